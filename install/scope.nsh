; The scope an install is made for, its folder, and whether a folder is one it may write into.

; Sets the hive and folder for $SUFIMA_ALL_USERS and refuses a downgrade there. Pushes 0, or the
; exit code after saying why (then nothing is changed): EXIT_OTHER_SCOPE, EXIT_NEEDS_ADMIN,
; EXIT_FOLDER_NOT_OURS, EXIT_FOLDER_NOT_SAFE.
Function ChooseScope
    ${If} $SUFIMA_ALL_USERS == 1
        StrCpy $InstalledVersion $MachineVersion
        StrCpy $InstalledLocation $MachineLocation
        StrCpy $OtherVersion $UserVersion
    ${Else}
        StrCpy $InstalledVersion $UserVersion
        StrCpy $InstalledLocation $UserLocation
        StrCpy $OtherVersion $MachineVersion
    ${EndIf}
    ; Two installs would register the same class twice, and each uninstaller would leave the other.
    ${If} $OtherVersion != ""
        ${If} $SUFIMA_ALL_USERS == 1
            MessageBox MB_ICONSTOP|MB_OK "$(OtherScopeInstalledByUser)" /SD IDOK
        ${Else}
            MessageBox MB_ICONSTOP|MB_OK "$(OtherScopeInstalledByAll)" /SD IDOK
        ${EndIf}
        Push ${EXIT_OTHER_SCOPE}
        Return
    ${EndIf}
    ${If} $SUFIMA_ALL_USERS == 1
        !insertmacro SUFIMA_IS_ADMIN $R0
        ; Interactive, the page that the user leaves for all users starts an elevated copy
        ; (ElevateIfNeeded); silent, or in that copy, missing rights are an error.
        ${If} $R0 != "Admin"
            ${If} ${Silent}
            ${OrIf} $Elevated == 1
                MessageBox MB_ICONSTOP|MB_OK "$(NeedsAdmin)" /SD IDOK
                Push ${EXIT_NEEDS_ADMIN}
                Return
            ${EndIf}
        ${EndIf}
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
    ${If} $InstalledVersion != ""
        ${VersionCompare} "$InstalledVersion" "${VERSION}" $R0
        ${If} $R0 == 1
            MessageBox MB_ICONSTOP|MB_OK "$(NewerInstalled)" /SD IDOK
            SetErrorLevel ${EXIT_NEWER_INSTALLED}
            Quit
        ${EndIf}
    ${EndIf}
    ${If} $FolderFromCommandLine != ""
        StrCpy $INSTDIR $FolderFromCommandLine
    ${ElseIf} $InstalledLocation != ""
        StrCpy $INSTDIR $InstalledLocation
    ${ElseIf} $SUFIMA_ALL_USERS == 1
        ${If} ${RunningX64}
            StrCpy $INSTDIR "$PROGRAMFILES64\Sufima"
        ${Else}
            StrCpy $INSTDIR "$PROGRAMFILES\Sufima"
        ${EndIf}
    ${Else}
        StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Sufima"
    ${EndIf}
    Push $INSTDIR
    Call CanonicalPath
    Pop $INSTDIR
    ; A folder of the user's own (C:\Tools, a drive's root) gets a Sufima folder inside it, as the
    ; folder page's Browse does.
    Push $INSTDIR
    Call IsOwnFolder
    Pop $R0
    ${If} $R0 != 1
        StrCpy $R1 $INSTDIR 1 -1
        ${IfThen} $R1 == "\" ${|} StrCpy $INSTDIR $INSTDIR -1 ${|}
        StrCpy $INSTDIR "$INSTDIR\Sufima"
        Push $INSTDIR
        Call IsOwnFolder
        Pop $R0
        ${If} $R0 != 1
            MessageBox MB_ICONSTOP|MB_OK "$(FolderNotOurs)" /SD IDOK
            Push ${EXIT_FOLDER_NOT_OURS}
            Return
        ${EndIf}
    ${EndIf}
    Push $INSTDIR
    Call FolderRefusal
FunctionEnd

; Stack in: an install folder in its canonical form, which IsOwnFolder accepts. Pushes 0 when this
; scope may install there, else the exit code after saying why: EXIT_OTHER_SCOPE for a folder whose
; marker names the other scope (another user's install, whose entry this one may not see), and for all
; users EXIT_FOLDER_NOT_SAFE outside Program Files, whose rights let only administrators change
; the DLL that every user's Explorer loads.
Function FolderRefusal
    Exch $R0
    Push $R1
    Push $R0
    Call MarkerScope
    Pop $R1
    ${If} $R1 != ""
    ${AndIf} $R1 != $SUFIMA_ALL_USERS
        ${If} $R1 == 1
            MessageBox MB_ICONSTOP|MB_OK "$(FolderHeldByAll)" /SD IDOK
        ${Else}
            MessageBox MB_ICONSTOP|MB_OK "$(FolderHeldByUser)" /SD IDOK
        ${EndIf}
        StrCpy $R0 ${EXIT_OTHER_SCOPE}
    ${ElseIf} $SUFIMA_ALL_USERS == 1
        Push $R0
        Call IsUnderProgramFiles
        Pop $R1
        ${If} $R1 == 1
            StrCpy $R0 0
        ${Else}
            MessageBox MB_ICONSTOP|MB_OK "$(AllUsersOutsideProgramFiles)" /SD IDOK
            StrCpy $R0 ${EXIT_FOLDER_NOT_SAFE}
        ${EndIf}
    ${Else}
        StrCpy $R0 0
    ${EndIf}
    Pop $R1
    Exch $R0
FunctionEnd

; Stack in: a folder in its canonical form. Pushes 1 when it lies below Program Files (either of the
; two on 64-bit Windows) and no part of it below there that is already on disk is a link or a junction,
; which could lead out of it. The uninstaller checks an all-users folder with it too (SUFIMA_PROGRAM_FILES_CHECK "un.").
!macro SUFIMA_PROGRAM_FILES_CHECK PREFIX
Function ${PREFIX}IsUnderProgramFiles
    Exch $R0
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    StrCpy $R4 0
    ${ForEach} $R1 0 1 + 1
        ${If} $R1 == 0
            Push $PROGRAMFILES64
        ${Else}
            Push $PROGRAMFILES32
        ${EndIf}
        Call ${PREFIX}CanonicalPath
        Pop $R2
        StrCpy $R2 "$R2\"
        StrLen $R3 $R2
        StrCpy $R3 $R0 $R3
        ${If} $R3 == $R2
        ${AndIf} $R0 != $R2
            StrCpy $R4 1
            ${ExitFor}
        ${EndIf}
    ${Next}
    ; From the folder up to Program Files: FILE_ATTRIBUTE_REPARSE_POINT on any part already made.
    ${If} $R4 == 1
        StrLen $R2 $R2
        StrCpy $R3 $R0
        ${Do}
            StrLen $R1 $R3
            ${IfThen} $R1 < $R2 ${|} ${ExitDo} ${|}
            System::Call 'kernel32::GetFileAttributesW(w R3) i .R1'
            ${If} $R1 <> -1
                IntOp $R1 $R1 & 0x400
                ${If} $R1 <> 0
                    StrCpy $R4 0
                    ${ExitDo}
                ${EndIf}
            ${EndIf}
            ${GetParent} $R3 $R3
        ${Loop}
    ${EndIf}
    StrCpy $R0 $R4
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd
!macroend
!insertmacro SUFIMA_PROGRAM_FILES_CHECK ""

; Stack in: a folder. Pushes 1 when this install may write into it and later remove from it what it
; wrote: it is missing or empty, carries our marker, or is the folder of the install being updated.
Function IsOwnFolder
    Exch $R0
    Push $R1
    Push $R2
    Push $R3
    StrCpy $R3 0
    ${If} ${FileExists} "$R0\${SUFIMA_MARKER}"
        StrCpy $R3 1
    ${ElseIf} ${FileExists} "$R0\*"
        ; Empty when nothing but . and .. is found.
        StrCpy $R3 1
        FindFirst $R1 $R2 "$R0\*"
        ${DoWhile} $R2 != ""
            ${If} $R2 != "."
            ${AndIf} $R2 != ".."
                StrCpy $R3 0
                ${ExitDo}
            ${EndIf}
            FindNext $R1 $R2
        ${Loop}
        FindClose $R1
        ${If} $R3 == 0
            Push $R0
            Push $InstalledLocation
            Call IsSameFolder
            Pop $R3
        ${EndIf}
    ${ElseIfNot} ${FileExists} "$R0"
        StrCpy $R3 1
    ${EndIf}
    StrCpy $R0 $R3
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd
