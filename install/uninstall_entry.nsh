; The entry that Settings → Apps shows, written last by the install.

Function WriteUninstallEntry
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
    StrCpy $R2 "${DLL_NATIVE}"
    StrCpy $R0 '"$INSTDIR\uninstall.exe"'
    ${If} $SUFIMA_ALL_USERS == 1
        StrCpy $R0 "$R0 /allusers"
    ${EndIf}
    ; Only what this install put there: its version folder and the uninstaller.
    ${GetSize} "$INSTDIR\${VERSION}" "/S=0K" $R1 $R3 $R4
    ${GetSize} "$INSTDIR" "/M=uninstall.exe /S=0K /G=0" $R3 $R4 $R5
    IntOp $R1 $R1 + $R3
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Sufima"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$R2,0"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" "$R0"
    ; In place, so that it returns when the work is done, with the work's exit code; _?= comes last.
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" "$R0 /S _?=$INSTDIR"
    ; Apps shows these as the support links.
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "HelpLink" "${HOMEPAGE}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "URLUpdateInfo" "${HOMEPAGE}"
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $R1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    SetRegView default
FunctionEnd
