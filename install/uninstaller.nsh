; The uninstaller's start (un.onInit): its scope, found from its own folder, its elevation, the quiet
; cleanup at sign-in, and the finisher of an uninstall that ran in place.

!insertmacro SUFIMA_PROGRAM_FILES_CHECK "un."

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
!ifdef SUFIMA_TEST_BUILD
    ; As the setup program's test build does: this copy alone, not the one that it starts elevated.
    ReadEnvStr $TestAccountType SUFIMA_TEST_ACCOUNT_TYPE
    System::Call 'kernel32::SetEnvironmentVariableW(w "SUFIMA_TEST_ACCOUNT_TYPE", p 0)'
!endif
    StrCpy $DeleteSettings 0
    ClearErrors
    ${GetOptions} $R0 "/deletesettings" $R1
    ${IfNot} ${Errors}
    ${AndIf} $CleanupOnly == 0
        StrCpy $DeleteSettings 1
    ${EndIf}
    Push $INSTDIR
    Call un.CanonicalPath
    Pop $INSTDIR
    ; The finisher works while the uninstall that started it still holds the setup mutex.
    ClearErrors
    ${GetOptions} $R0 "/finisher=" $R1
    ${IfNot} ${Errors}
    ${AndIf} $CleanupOnly == 1
        IntOp $R1 $R1 + 0
        ; The uninstall's scope, which it found; the marker may be one that it could not read.
        StrCpy $SUFIMA_ALL_USERS 0
        ClearErrors
        ${GetOptions} $R0 "/allusers" $R2
        ${IfNot} ${Errors}
            StrCpy $SUFIMA_ALL_USERS 1
            Push $INSTDIR
            Call un.IsUnderProgramFiles
            Pop $R2
            ${IfThen} $R2 != 1 ${|} Quit ${|}
            SetShellVarContext all
        ${EndIf}
        Push $R1
        Call un.Finish
        Quit
    ${EndIf}
    ; Windows removed the RunOnce value before it started the cleanup: a setup program running at
    ; that moment must not cost it, so it comes again at the next sign-in.
    ${If} $CleanupOnly == 1
        !insertmacro SUFIMA_WAIT_FOR_FINISHER
        System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p .R0 ?e'
        Pop $R1
        ${If} $R1 == ${ERROR_ALREADY_EXISTS}
        ${OrIf} $R1 == ${ERROR_ACCESS_DENIED}
            ; Only a per-user folder is ever left to the sign-in: a user's own token can remove it. What
            ; an all-users uninstall leaves goes at the restart, as the system's pending deletions.
            Push $INSTDIR
            Call un.MarkerScope
            Pop $R1
            ${If} $R1 == 0
                WriteRegStr HKCU "${SUFIMA_RUNONCE_KEY}" "${SUFIMA_CLEANUP_VALUE} $INSTDIR" '"$INSTDIR\uninstall.exe" /cleanup'
            ${EndIf}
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
    ; A marker that is missing or cannot be read leaves the scope to the one entry that names the
    ; folder, where the folder holds that entry's version folder with its marker.
    ${If} $SUFIMA_ALL_USERS == ""
        ${If} $R0 == 1
        ${AndIf} $R1 != 1
        ${AndIf} $MachineVersion != ""
        ${AndIf} ${FileExists} "$INSTDIR\$MachineVersion\${SUFIMA_VERSION_MARKER}"
            StrCpy $SUFIMA_ALL_USERS 1
        ${ElseIf} $R1 == 1
        ${AndIf} $R0 != 1
        ${AndIf} $UserVersion != ""
        ${AndIf} ${FileExists} "$INSTDIR\$UserVersion\${SUFIMA_VERSION_MARKER}"
            StrCpy $SUFIMA_ALL_USERS 0
        ${EndIf}
    ${EndIf}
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
    ; What an administrator deletes for all users is only the install that the machine records, in a
    ; folder that only administrators can change: elsewhere, fixed names in a folder that a user
    ; controls could lead anywhere, whatever _?= names.
    ${If} $SUFIMA_ALL_USERS == 1
        ${If} $R0 != 1
            ${IfThen} $CleanupOnly == 1 ${|} Quit ${|}
            MessageBox MB_ICONSTOP|MB_OK "$(UnNotInstalledHere)" /SD IDOK
            SetErrorLevel ${EXIT_FAILED}
            Quit
        ${EndIf}
        Push $INSTDIR
        Call un.IsUnderProgramFiles
        Pop $R0
        ${If} $R0 != 1
            ${IfThen} $CleanupOnly == 1 ${|} Quit ${|}
            MessageBox MB_ICONSTOP|MB_OK "$(UnAllUsersFolderNotSafe)" /SD IDOK
            SetErrorLevel ${EXIT_FAILED}
            Quit
        ${EndIf}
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
        UserInfo::GetName
        Pop $UserName
    ${Else}
        SetShellVarContext current
        StrCpy $ScopeWords "$(UnScopeWordsUser)"
    ${EndIf}
    ${If} $CleanupOnly == 1
        Call un.CleanUp
        Quit
    ${EndIf}
FunctionEnd

; Starts the install folder's uninstaller with the runas verb, waits for it and quits with its exit
; code; returns when Windows did not start it (the prompt was declined). Never this process's own
; file: run without _?=, that is NSIS's copy in the user's temporary folder, which the user could
; replace before the prompt. The folder is the machine's record's, under Program Files (un.onInit).
Function un.RunElevated
    ; The elevated copy takes the mutex itself.
    System::Call 'kernel32::CloseHandle(p $SetupMutex)'
    ; SHELLEXECUTEINFOW with SEE_MASK_NOCLOSEPROCESS; _?= keeps it in this folder and comes last.
    StrCpy $R0 "_?=$INSTDIR"
    ${IfThen} $DeleteSettings == 1 ${|} StrCpy $R0 "/deletesettings $R0" ${|}
    System::Call '*(&l4, i 0x40, p $HWNDPARENT, w "runas", w "$INSTDIR\uninstall.exe", w R0, p 0, i 1, p, p, p, p, i, p, p) p .R1'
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
; an uninstall, the uninstaller, the marker and the folder as well once nothing of ours is left. It
; runs from NSIS's copy in the temporary folder, long after any uninstall of the folder has ended.
Function un.CleanUp
    Push $INSTDIR
    Push $InstalledVersion
    Call un.RemoveVersionFolders
    Pop $R0
    ${If} $InstalledVersion == ""
    ${AndIf} $R0 == 0
        Delete "$INSTDIR\uninstall.exe"
        ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
            Delete "$INSTDIR\${SUFIMA_MARKER}"
            RMDir "$INSTDIR"
        ${EndIf}
    ${EndIf}
FunctionEnd

; An uninstall that ran in place (_?=, as the entry's QuietUninstallString runs it, so that it returns
; when the work is done) cannot remove its own file: NSIS keeps it open, and Windows does not delete
; a running program. A copy of it in its quiet cleanup mode (the finisher, un.Finish) removes the
; uninstaller, the marker and the folder once this process has ended. It holds the finisher's mutex
; from before this process returns until it is done, and every setup program and uninstaller waits
; for that mutex before it takes its own (SUFIMA_WAIT_FOR_FINISHER): a following install starts only
; on what the finisher has left. This process keeps the setup mutex to its end, which the finisher
; never asks for.
Function un.onUninstSuccess
    ${If} $StartFinisher == 1
        System::Call 'kernel32::GetCurrentProcessId() i .R0'
        ; Manual reset, not signalled: set by the finisher once it holds its mutex.
        System::Call 'kernel32::CreateEventW(p 0, i 1, i 0, w "${SUFIMA_FINISHER_READY}$R0") p .R1'
        SetOutPath $TEMP
        StrCpy $R2 ""
        ${IfThen} $SUFIMA_ALL_USERS == 1 ${|} StrCpy $R2 " /allusers" ${|}
        Exec '"$INSTDIR\uninstall.exe" /cleanup /finisher=$R0$R2'
        System::Call 'kernel32::WaitForSingleObject(p R1, i ${SUFIMA_FINISHER_START_MS}) i .R2'
        System::Call 'kernel32::CloseHandle(p R1)'
        ; Not started in time: a finisher that starts later finds this process gone and does
        ; nothing, and the folder waits with the uninstaller and the marker, as when a DLL is held.
        ${If} $R2 != 0
            ${If} $SUFIMA_ALL_USERS == 1
                Delete /REBOOTOK "$INSTDIR\uninstall.exe"
                System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${SUFIMA_MARKER}", p 0, i ${SUFIMA_MOVEFILE_DELAY_UNTIL_REBOOT}) i'
                RMDir /REBOOTOK "$INSTDIR"
                SetRebootFlag false
            ${Else}
                WriteRegStr HKCU "${SUFIMA_RUNONCE_KEY}" "${SUFIMA_CLEANUP_VALUE} $INSTDIR" '"$INSTDIR\uninstall.exe" /cleanup'
            ${EndIf}
        ${EndIf}
    ${EndIf}
FunctionEnd

; The finisher (/cleanup /finisher=PID, started by un.onUninstSuccess of process PID, run from NSIS's
; copy in the temporary folder): takes its mutex, says so, waits for that process to end, then
; removes the uninstaller, the marker and the folder. What cannot go yet waits for the sign-in (per
; user) or the restart (all users: this copy has the elevated process's rights, which the pending
; deletions need and a sign-in's RunOnce would not give).
Function un.Finish
    Exch $R0
    System::Call 'kernel32::CreateMutexW(p 0, i 1, w "${SUFIMA_FINISHER_MUTEX}") p .R1 ?e'
    Pop $R2
    ${If} $R2 == ${ERROR_ALREADY_EXISTS}
        System::Call 'kernel32::WaitForSingleObject(p R1, i ${SUFIMA_FINISHER_WAIT_MS}) i'
    ${EndIf}
    ; SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, before the event lets it end.
    System::Call 'kernel32::OpenProcess(i 0x00101000, i 0, i R0) p .R3'
    System::Call 'kernel32::OpenEventW(i 0x00100002, i 0, w "${SUFIMA_FINISHER_READY}$R0") p .R2'
    ; No event: that process gave up waiting and may be gone; its PID may be another's by now.
    ${If} $R2 == 0
    ${OrIf} $R3 == 0
        ${If} $R3 != 0
            System::Call 'kernel32::CloseHandle(p R3)'
        ${EndIf}
        ${If} $R2 != 0
            System::Call 'kernel32::CloseHandle(p R2)'
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p R1)'
        Pop $R0
        Return
    ${EndIf}
    System::Call 'kernel32::SetEvent(p R2) i'
    System::Call 'kernel32::CloseHandle(p R2)'
    System::Call 'kernel32::WaitForSingleObject(p R3, i ${SUFIMA_FINISHER_WAIT_MS}) i'
    System::Call 'kernel32::CloseHandle(p R3)'
    ; On Windows a process's file can stay in use for a moment after the process has ended (and the
    ; NSIS stub that started this copy runs from it too): tried again for a few seconds.
    ${ForEach} $R2 1 50 + 1
        Delete "$INSTDIR\uninstall.exe"
        ${IfNotThen} ${FileExists} "$INSTDIR\uninstall.exe" ${|} ${ExitFor} ${|}
        Sleep 100
    ${Next}
    ${If} ${FileExists} "$INSTDIR\uninstall.exe"
        ${If} $SUFIMA_ALL_USERS == 1
            Delete /REBOOTOK "$INSTDIR\uninstall.exe"
            System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${SUFIMA_MARKER}", p 0, i ${SUFIMA_MOVEFILE_DELAY_UNTIL_REBOOT}) i'
            RMDir /REBOOTOK "$INSTDIR"
            SetRebootFlag false
        ${Else}
            WriteRegStr HKCU "${SUFIMA_RUNONCE_KEY}" "${SUFIMA_CLEANUP_VALUE} $INSTDIR" '"$INSTDIR\uninstall.exe" /cleanup'
        ${EndIf}
    ${Else}
        Delete "$INSTDIR\${SUFIMA_MARKER}"
        RMDir "$INSTDIR"
    ${EndIf}
    System::Call 'kernel32::ReleaseMutex(p R1) i'
    System::Call 'kernel32::CloseHandle(p R1)'
    Pop $R0
FunctionEnd
