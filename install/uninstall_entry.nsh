; The entry that Settings → Apps shows, written last by the install, and the space that an install takes:
; asked for on the folder page and written into the entry, both counted file by file.

; Adds the size of FILE in bytes to VAR (AddFileBytes).
!macro SUFIMA_ADD_FILE_BYTES VAR FILE
    Push ${VAR}
    Push "${FILE}"
    Call AddFileBytes
    Pop ${VAR}
!macroend

; Stack in: a number of bytes, then a file. Pushes the sum of both; a missing file adds nothing.
Function AddFileBytes
    Exch $R1
    Exch
    Exch $R0
    Push $R2
    Push $R3
    ClearErrors
    FileOpen $R2 $R1 r
    ${IfNot} ${Errors}
        FileSeek $R2 0 END $R3
        FileClose $R2
        IntOp $R0 $R0 + $R3
    ${EndIf}
    Pop $R3
    Pop $R2
    Exch
    Pop $R1
    Exch $R0
FunctionEnd

; The space that the folder page asks for: the DLLs that this machine gets (not all that the setup
; program carries), the texts, and the uninstaller, whose size is known only once it is written.
Function SetRequiredSize
    StrCpy $R0 ${TEXTS_BYTES}
    ${If} $NativeDllFolder == x86
    ${OrIf} $WithX86Dll == 1
        IntOp $R0 $R0 + ${X86_DLL_BYTES}
    ${EndIf}
    ${If} $NativeDllFolder == x64
        IntOp $R0 $R0 + ${X64_DLL_BYTES}
    ${ElseIf} $NativeDllFolder == arm64
        IntOp $R0 $R0 + ${ARM64_DLL_BYTES}
    ${EndIf}
    InitPluginsDir
    WriteUninstaller "$PLUGINSDIR\uninstall.exe"
    !insertmacro SUFIMA_ADD_FILE_BYTES $R0 "$PLUGINSDIR\uninstall.exe"
    Delete "$PLUGINSDIR\uninstall.exe"
    IntOp $R0 $R0 + 1023
    IntOp $R0 $R0 / 1024
    SectionSetSize ${SectionSufima} $R0
FunctionEnd

Function WriteUninstallEntry
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
    StrCpy $R2 "${DLL_NATIVE}"
    StrCpy $R0 '"$INSTDIR\uninstall.exe"'
    ${If} $SUFIMA_ALL_USERS == 1
        StrCpy $R0 "$R0 /allusers"
    ${EndIf}
    ; Only what this install put there, file by file: its version folder, the uninstaller and the marker.
    StrCpy $R1 0
    !insertmacro SUFIMA_ADD_FILE_BYTES $R1 "${DLL_NATIVE}"
    ${If} $WithX86Dll == 1
        !insertmacro SUFIMA_ADD_FILE_BYTES $R1 "${DLL_32}"
    ${EndIf}
    !insertmacro SUFIMA_ADD_FILE_BYTES $R1 "$INSTDIR\${VERSION}\readme.txt"
    !insertmacro SUFIMA_ADD_FILE_BYTES $R1 "$INSTDIR\${VERSION}\license.txt"
    !insertmacro SUFIMA_ADD_FILE_BYTES $R1 "$INSTDIR\${VERSION}\${SUFIMA_VERSION_MARKER}"
    !insertmacro SUFIMA_ADD_FILE_BYTES $R1 "$INSTDIR\uninstall.exe"
    !insertmacro SUFIMA_ADD_FILE_BYTES $R1 "$INSTDIR\${SUFIMA_MARKER}"
    IntOp $R1 $R1 + 1023
    IntOp $R1 $R1 / 1024
    ${GetTime} "" "L" $R3 $R4 $R5 $R6 $R7 $R8 $R9
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Sufima"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$R2,0"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" "$R0"
    ; In place, so that it returns when the work is done, with the work's exit code; _?= comes last.
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" "$R0 /S _?=$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallDate" "$R5$R4$R3"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Readme" "$INSTDIR\${VERSION}\readme.txt"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Comments" "$(EntryComments)"
    ; Apps shows these as the support links.
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "URLInfoAbout" "${PRODUCT_PAGE}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "HelpLink" "${PRODUCT_PAGE}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "URLUpdateInfo" "${PRODUCT_PAGE}"
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $R1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    SetRegView default
FunctionEnd
