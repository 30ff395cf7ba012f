; The uninstaller's start (un.onInit): its scope, found from its own folder, its elevation, and the
; quiet cleanup at sign-in.

; The uninstaller's scope is the one whose entry names its folder, else the one its folder's marker
; names; a switch alone decides nothing. /cleanup is the quiet mode that the sign-in cleanup starts.
Function un.onInit
    ; Quiet before anything can speak: nobody is there to answer at sign-in.
    ${GetParameters} $R0
    StrCpy $CleanupOnly 0
    ClearErrors
    ${GetOptions} $R0 "/cleanup" $R1
    ${IfNot} ${Errors}
        StrCpy $CleanupOnly 1
        SetSilent silent
    ${EndIf}
    !insertmacro SUFIMA_TAKE_MUTEX
    Push $INSTDIR
    Call un.CanonicalPath
    Pop $INSTDIR
    !insertmacro SUFIMA_READ_INSTALLS
    StrCpy $SUFIMA_ALL_USERS ""
    StrCpy $InstalledVersion ""
    Push $MachineLocation
    Push $INSTDIR
    Call un.IsSameFolder
    Pop $R0
    ${If} $R0 == 1
        StrCpy $SUFIMA_ALL_USERS 1
        StrCpy $InstalledVersion $MachineVersion
    ${Else}
        Push $UserLocation
        Push $INSTDIR
        Call un.IsSameFolder
        Pop $R0
        ${If} $R0 == 1
            StrCpy $SUFIMA_ALL_USERS 0
            StrCpy $InstalledVersion $UserVersion
        ${EndIf}
    ${EndIf}
    ${If} $SUFIMA_ALL_USERS == ""
        ClearErrors
        FileOpen $R0 "$INSTDIR\${SUFIMA_MARKER}" r
        ${IfNot} ${Errors}
            FileRead $R0 $R1
            FileRead $R0 $R1
            FileClose $R0
            ${If} $R1 == "all users$\r$\n"
                StrCpy $SUFIMA_ALL_USERS 1
            ${ElseIf} $R1 == "per user$\r$\n"
                StrCpy $SUFIMA_ALL_USERS 0
            ${EndIf}
        ${EndIf}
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
        Delete "$INSTDIR\uninstall.exe"
        Delete "$INSTDIR\${SUFIMA_MARKER}"
        RMDir "$INSTDIR"
    ${EndIf}
FunctionEnd
