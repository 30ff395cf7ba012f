; The install section's steps: the DLL check, the failure that takes back what it made, the folder's
; marker and the marking of an earlier version's folder.

Function CheckDlls
    ${IfNot} ${FileExists} "${DLL_NATIVE}"
        Call Fail
    ${EndIf}
    ${If} $WithX86Dll == 1
    ${AndIfNot} ${FileExists} "${DLL_32}"
        Call Fail
    ${EndIf}
FunctionEnd

; Before the registry is written, what this run made is taken back and the system is as it was.
Function Fail
    ${If} $RegistryWritten == 1
        MessageBox MB_ICONSTOP|MB_OK "$(WriteFailed)" /SD IDOK
    ${Else}
        ${If} $VersionFolderExisted == 0
            Push $INSTDIR
            Push ${VERSION}
            Call RemoveVersionFolder
            Pop $R0
        ${EndIf}
        ${If} $FolderExisted == 0
            Delete "$INSTDIR\uninstall.exe"
            Delete "$INSTDIR\${SUFIMA_MARKER}"
            RMDir "$INSTDIR"
        ${EndIf}
        MessageBox MB_ICONSTOP|MB_OK "$(WriteFailedUnchanged)" /SD IDOK
    ${EndIf}
    SetErrorLevel ${EXIT_FAILED}
    Quit
FunctionEnd

; The install folder's marker, which also tells the uninstaller its scope when no entry names it.
Function WriteFolderMarker
    ClearErrors
    FileOpen $R0 "$INSTDIR\${SUFIMA_MARKER}" w
    ${If} ${Errors}
        Call Fail
    ${EndIf}
    FileWrite $R0 "Made by the Sufima setup program.$\r$\n"
    ${If} $SUFIMA_ALL_USERS == 1
        FileWrite $R0 "all users$\r$\n"
    ${Else}
        FileWrite $R0 "per user$\r$\n"
    ${EndIf}
    FileWrite $R0 "written by run $RunToken$\r$\n"
    FileClose $R0
FunctionEnd

; Sets $MovedFrom after this run has written its marker. The installed folder may be this one reached
; another way (\\?\ is refused, but a link, a junction, a subst or mapped drive are not): it is when its
; marker is the one just written, and then this install keeps the folder's name that the entry and the
; registration know. A marker that cannot be read leaves the old folder alone.
Function FindMovedFrom
    StrCpy $MovedFrom ""
    ${If} $InstalledLocation == ""
        Return
    ${EndIf}
    ${IfNot} ${FileExists} "$InstalledLocation\${SUFIMA_MARKER}"
        StrCpy $MovedFrom $InstalledLocation
        Return
    ${EndIf}
    ClearErrors
    FileOpen $R0 "$InstalledLocation\${SUFIMA_MARKER}" r
    ${If} ${Errors}
        Return
    ${EndIf}
    StrCpy $R2 0
    ${Do}
        ClearErrors
        FileRead $R0 $R1
        ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
        ${If} $R1 == "written by run $RunToken$\r$\n"
            StrCpy $R2 1
            ${ExitDo}
        ${EndIf}
    ${Loop}
    FileClose $R0
    ${If} $R2 == 1
        StrCpy $INSTDIR $InstalledLocation
    ${Else}
        StrCpy $MovedFrom $InstalledLocation
    ${EndIf}
FunctionEnd

; An install by an earlier setup program wrote no markers: the version folder that its entry names
; is ours, and only that one.
Function MarkInstalledVersionFolder
    ${If} $InstalledLocation == ""
    ${OrIf} $InstalledVersion == ""
        Return
    ${EndIf}
    Push $InstalledVersion
    Call IsVersionName
    Pop $R0
    ${If} $R0 == 1
    ${AndIf} ${FileExists} "$InstalledLocation\$InstalledVersion\*"
    ${AndIfNot} ${FileExists} "$InstalledLocation\$InstalledVersion\${SUFIMA_VERSION_MARKER}"
        Push "$InstalledLocation\$InstalledVersion"
        Call MarkVersionFolder
    ${EndIf}
FunctionEnd
