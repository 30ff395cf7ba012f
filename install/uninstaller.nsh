; The uninstaller's start (un.onInit): its scope, found from its own folder, its elevation, and the
; quiet cleanup at sign-in.

; The uninstaller's scope is the one that its folder's marker names, and the entry of that scope must
; name the folder when one of the entries does; a switch alone decides nothing. Where they disagree
; (the other scope's entry names the folder, or both do) it says so and removes nothing. /cleanup is
; the quiet mode that the sign-in cleanup starts.
Function un.onInit
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/?" $R1
    ${IfNot} ${Errors}
        MessageBox MB_ICONINFORMATION|MB_OK "$(UnUsage)" /SD IDOK
        SetErrorLevel 0
        Quit
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/help" $R1
    ${IfNot} ${Errors}
        MessageBox MB_ICONINFORMATION|MB_OK "$(UnUsage)" /SD IDOK
        SetErrorLevel 0
        Quit
    ${EndIf}
    ; Quiet before anything can speak: nobody is there to answer at sign-in.
    StrCpy $CleanupOnly 0
    ClearErrors
    ${GetOptions} $R0 "/cleanup" $R1
    ${IfNot} ${Errors}
        StrCpy $CleanupOnly 1
        SetSilent silent
    ${EndIf}
    Push $INSTDIR
    Call un.CanonicalPath
    Pop $INSTDIR
    ; Windows removed the RunOnce value before it started the cleanup: a setup program running at
    ; that moment must not cost it, so it comes again at the next sign-in.
    ${If} $CleanupOnly == 1
        System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p .R0 ?e'
        Pop $R1
        ${If} $R1 == ${ERROR_ALREADY_EXISTS}
        ${OrIf} $R1 == ${ERROR_ACCESS_DENIED}
            WriteRegStr HKCU "${SUFIMA_RUNONCE_KEY}" "${SUFIMA_CLEANUP_VALUE} $INSTDIR" '"$INSTDIR\uninstall.exe" /cleanup'
            SetErrorLevel ${EXIT_RUNNING}
            Quit
        ${EndIf}
        StrCpy $SetupMutex $R0
    ${Else}
        !insertmacro SUFIMA_TAKE_MUTEX
    ${EndIf}
    !insertmacro SUFIMA_READ_INSTALLS
    Push $INSTDIR
    Call un.MarkerScope
    Pop $SUFIMA_ALL_USERS
    StrCpy $InstalledVersion ""
    StrCpy $R2 ""
    Push $MachineLocation
    Push $INSTDIR
    Call un.IsSameFolder
    Pop $R0
    Push $UserLocation
    Push $INSTDIR
    Call un.IsSameFolder
    Pop $R1
    ${If} $R0 == 1
        StrCpy $InstalledVersion $MachineVersion
        ${IfThen} $SUFIMA_ALL_USERS != 1 ${|} StrCpy $R2 disagree ${|}
    ${EndIf}
    ${If} $R1 == 1
        StrCpy $InstalledVersion $UserVersion
        ${IfThen} $SUFIMA_ALL_USERS != 0 ${|} StrCpy $R2 disagree ${|}
    ${EndIf}
    ${If} $R0 == 1
    ${AndIf} $R1 == 1
        StrCpy $R2 disagree
    ${EndIf}
    ${If} $R2 == disagree
        ${If} $CleanupOnly == 1
            Quit
        ${EndIf}
        MessageBox MB_ICONSTOP|MB_OK "$(UnScopeDisagrees)" /SD IDOK
        SetErrorLevel ${EXIT_FAILED}
        Quit
    ${EndIf}
    ${If} $SUFIMA_ALL_USERS == ""
        ${If} $CleanupOnly == 1
            Quit
        ${EndIf}
        MessageBox MB_ICONSTOP|MB_OK "$(UnNotInstalledHere)" /SD IDOK
        SetErrorLevel ${EXIT_FAILED}
        Quit
    ${EndIf}
    ${If} $SUFIMA_ALL_USERS == 1
        !insertmacro SUFIMA_IS_ADMIN $R0
        ${If} $R0 != "Admin"
            ${If} $CleanupOnly == 1
                Quit
            ${EndIf}
            ; Settings → Apps and a double-click start the uninstaller without elevation: an
            ; interactive run asks for it once, a silent one (a deployment tool) is told by the exit code.
            ${IfNot} ${Silent}
                Call un.RunElevated
            ${EndIf}
            MessageBox MB_ICONSTOP|MB_OK "$(UnNeedsAdmin)" /SD IDOK
            SetErrorLevel ${EXIT_NEEDS_ADMIN}
            Quit
        ${EndIf}
        SetShellVarContext all
        StrCpy $ScopeWords "$(UnScopeWordsAll)"
    ${Else}
        SetShellVarContext current
        StrCpy $ScopeWords "$(UnScopeWordsUser)"
    ${EndIf}
    ${If} $CleanupOnly == 1
        Call un.CleanUp
        Quit
    ${EndIf}
FunctionEnd

; Starts this uninstaller again with the runas verb, waits for it and quits with its exit code;
; returns when Windows did not start it (the prompt was declined).
Function un.RunElevated
    ; The elevated copy takes the mutex itself.
    System::Call 'kernel32::CloseHandle(p $SetupMutex)'
    ; SHELLEXECUTEINFOW with SEE_MASK_NOCLOSEPROCESS; _?= keeps it in this folder and comes last.
    System::Call '*(&l4, i 0x40, p $HWNDPARENT, w "runas", w "$EXEPATH", w "_?=$INSTDIR", p 0, i 1, p, p, p, p, i, p, p) p .R1'
    System::Call 'shell32::ShellExecuteExW(p R1) i .R0'
    ${If} $R0 != 0
        System::Call '*$R1(i, i, p, p, p, p, p, i, p, p, p, p, i, p, p .R2)'
        System::Free $R1
        System::Call 'kernel32::WaitForSingleObject(p R2, i -1) i'
        System::Call 'kernel32::GetExitCodeProcess(p R2, *i .R3) i'
        System::Call 'kernel32::CloseHandle(p R2)'
        SetErrorLevel $R3
        Quit
    ${EndIf}
    System::Free $R1
FunctionEnd

; The sign-in cleanup: the version folders that could not go earlier, never the installed one; after
; an uninstall, the uninstaller, the marker and the folder as well once nothing of ours is left.
Function un.CleanUp
    Push $INSTDIR
    Push $InstalledVersion
    Call un.RemoveVersionFolders
    Pop $R0
    ${If} $InstalledVersion == ""
    ${AndIf} $R0 == 0
        ; After an uninstall that ran in place, that uninstaller may still be ending.
        ${ForEach} $R1 1 50 + 1
            Delete "$INSTDIR\uninstall.exe"
            ${IfNotThen} ${FileExists} "$INSTDIR\uninstall.exe" ${|} ${ExitFor} ${|}
            Sleep 100
        ${Next}
        ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
            Delete "$INSTDIR\${SUFIMA_MARKER}"
            RMDir "$INSTDIR"
        ${EndIf}
    ${EndIf}
FunctionEnd

; An uninstall that ran in place (_?=, as the entry's QuietUninstallString runs it, so that it returns
; when the work is done) cannot remove its own file: a copy of it in its quiet cleanup mode removes
; the uninstaller, the marker and the folder once this one has ended.
Function un.onUninstSuccess
    ${If} $StartFinisher == 1
        System::Call 'kernel32::CloseHandle(p $SetupMutex)'
        SetOutPath $TEMP
        Exec '"$INSTDIR\uninstall.exe" /cleanup'
    ${EndIf}
FunctionEnd
