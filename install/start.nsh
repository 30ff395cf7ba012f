; How the setup program starts (.onInit): its switches, the native machine's DLLs, one copy at a time,
; both scopes' installs and the elevated copy; the macros here serve the uninstaller's start too.

!macro SUFIMA_IS_ADMIN OUT
    ; Under UAC an administrator's ordinary token is not counted, which is what decides whether
    ; HKLM and Program Files can be written.
!ifdef SUFIMA_TEST_BUILD
    StrCpy ${OUT} $TestAccountType
    ${If} ${OUT} == ""
        UserInfo::GetAccountType
        Pop ${OUT}
    ${EndIf}
!else
    UserInfo::GetAccountType
    Pop ${OUT}
!endif
!macroend

; One setup program or uninstaller at a time; the second says so and changes nothing.
!macro SUFIMA_TAKE_MUTEX
    System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p .R0 ?e'
    Pop $R1
    ${If} $R1 == ${ERROR_ALREADY_EXISTS}
    ${OrIf} $R1 == ${ERROR_ACCESS_DENIED}
        MessageBox MB_ICONSTOP|MB_OK "$(AlreadyRunning)" /SD IDOK
        SetErrorLevel ${EXIT_RUNNING}
        Quit
    ${EndIf}
    StrCpy $SetupMutex $R0
!macroend

; Both scopes' uninstall entries, always in the 64-bit view on 64-bit Windows, where they are written.
!macro SUFIMA_READ_INSTALLS
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
    ReadRegStr $UserVersion HKCU "${UNINSTALL_KEY}" "DisplayVersion"
    ReadRegStr $UserLocation HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $MachineVersion HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ReadRegStr $MachineLocation HKLM "${UNINSTALL_KEY}" "InstallLocation"
    SetRegView default
!macroend

Function .onInit
    ; Before anything else: asking for help or misspelling a switch changes nothing.
    ${GetParameters} $R0
    Push $R0
    Call CheckSwitches
    Pop $R1
    ${If} $R1 == "/?"
        MessageBox MB_ICONINFORMATION|MB_OK "$(Usage)" /SD IDOK
        SetErrorLevel 0
        Quit
    ${ElseIf} $R1 != ""
        ; A lower-case /s or /d= is NSIS's switch misspelt: the box says how it is written.
        StrCpy $R2 ""
        StrCpy $R3 $R1 3
        ${If} $R1 == "/S"
        ${OrIf} $R3 == "/D="
            StrCpy $R2 "$\r$\n$(SwitchCase)"
        ${EndIf}
        MessageBox MB_ICONSTOP|MB_OK "$(UnknownSwitch)$\r$\n$\r$\n$(Usage)" /SD IDOK
        SetErrorLevel ${EXIT_BAD_SWITCH}
        Quit
    ${EndIf}
!ifdef SUFIMA_TEST_BUILD
    ; A test build answers for this copy alone with the account type that SUFIMA_TEST_ACCOUNT_TYPE
    ; names: the copy that it starts elevated does not inherit it, as an administrator's would not.
    ReadEnvStr $TestAccountType SUFIMA_TEST_ACCOUNT_TYPE
    System::Call 'kernel32::SetEnvironmentVariableW(w "SUFIMA_TEST_ACCOUNT_TYPE", p 0)'
!endif
    ; NSIS drops from /D= what it cannot take (C:\Tools/x becomes C:\Toolsx) or takes its default
    ; folder instead (C:/x, a relative path): a folder that it did not take as written is refused, and
    ; so is \\?\, which would be written into the registration and the entry as it is.
    Call FolderSwitch
    Pop $R1
    ${If} $R1 != ""
        StrCpy $R2 $R1
        ${Do}
            StrCpy $R3 $R2 1 -1
            ${If} $R3 != "\"
            ${AndIf} $R3 != " "
                ${ExitDo}
            ${EndIf}
            StrCpy $R2 $R2 -1
        ${Loop}
        StrCpy $R3 $R1 4
        ${If} $R3 == "\\?\"
        ${OrIf} $R2 S!= $INSTDIR
            MessageBox MB_ICONSTOP|MB_OK "$(FolderSwitchRefused)" /SD IDOK
            SetErrorLevel ${EXIT_BAD_SWITCH}
            Quit
        ${EndIf}
    ${EndIf}
    Call ChooseDlls
    ${If} $NativeDllFolder == ""
        MessageBox MB_ICONSTOP|MB_OK "$(MachineNotSupported)" /SD IDOK
        SetErrorLevel ${EXIT_MACHINE_NOT_SUPPORTED}
        Quit
    ${EndIf}
    Call CheckCodePage
    !insertmacro SUFIMA_TAKE_MUTEX
    ; Written into the install folder's marker, where it is looked for to tell the same folder.
    System::Call 'ole32::CoCreateGuid(g .R0) i'
    StrCpy $RunToken $R0
    ; /D= replaces InstallDir before this runs; anything else is a folder given on the command line.
    StrCpy $FolderFromCommandLine ""
    ${If} $INSTDIR != "$LOCALAPPDATA\Programs\Sufima"
        StrCpy $FolderFromCommandLine $INSTDIR
    ${EndIf}
    !insertmacro SUFIMA_READ_INSTALLS
    StrCpy $SUFIMA_ALL_USERS 0
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/allusers" $R1
    ${IfNot} ${Errors}
        StrCpy $SUFIMA_ALL_USERS 1
    ${EndIf}
    StrCpy $Elevated 0
    ClearErrors
    ${GetOptions} $R0 "/elevated" $R1
    ${IfNot} ${Errors}
        StrCpy $Elevated 1
    ${EndIf}
    ; The pages start on the scope that holds an install; a silent run does what its switch says, and
    ; so does the elevated copy: its own user's entries are not the user's who chose.
    ${IfNot} ${Silent}
    ${AndIf} $Elevated != 1
        ${If} $UserVersion != ""
            StrCpy $SUFIMA_ALL_USERS 0
        ${ElseIf} $MachineVersion != ""
            StrCpy $SUFIMA_ALL_USERS 1
        ${EndIf}
    ${EndIf}
    Call ChooseScope
    Pop $R0
    ${If} $R0 != 0
        SetErrorLevel $R0
        Quit
    ${EndIf}
FunctionEnd

; Sets $NativeDllFolder and $WithX86Dll for the machine that Windows runs natively. A test build
; (SUFIMA_TEST_BUILD, which only the tests make) takes the machine from SUFIMA_TEST_NATIVE_MACHINE
; when it is set, so that an install under Wine on x64 can be made to act as on ARM64.
Function ChooseDlls
!ifdef SUFIMA_TEST_BUILD
    ReadEnvStr $R0 SUFIMA_TEST_NATIVE_MACHINE
    ${If} $R0 != ""
        Push $R0
        Call DllsForMachine
    ${Else}
        Call NativeDlls
    ${EndIf}
!else
    Call NativeDlls
!endif
    Pop $NativeDllFolder
    Pop $WithX86Dll
FunctionEnd

; Stack in: the command line's switches. Pushes "" when NSIS and this script know every one, "/?"
; for /? or /help, else the first unknown one. /S and /D= count only as NSIS spells them, so that a
; misspelt /s is not taken for an interactive run.
Function CheckSwitches
    Exch $R0
    Push $R1
    Push $R2
    Push $R3
    StrCpy $R3 ""
    ${Do}
        StrCpy $R1 $R0 1
        ${If} $R1 == " "
            StrCpy $R0 $R0 "" 1
            ${Continue}
        ${EndIf}
        ${IfThen} $R0 == "" ${|} ${ExitDo} ${|}
        ; /D= takes the rest of the line, spaces and all.
        StrCpy $R1 $R0 3
        ${IfThen} $R1 S== "/D=" ${|} ${ExitDo} ${|}
        StrCpy $R2 0
        ${Do}
            StrCpy $R1 $R0 1 $R2
            ${IfThen} $R1 == "" ${|} ${ExitDo} ${|}
            ${IfThen} $R1 == " " ${|} ${ExitDo} ${|}
            IntOp $R2 $R2 + 1
        ${Loop}
        StrCpy $R1 $R0 $R2
        StrCpy $R0 $R0 "" $R2
        ${If} $R1 == "/?"
        ${OrIf} $R1 == "/help"
            StrCpy $R3 "/?"
            ${ExitDo}
        ${EndIf}
        ${IfThen} $R1 S== "/S" ${|} ${Continue} ${|}
        ${IfThen} $R1 S== "/NCRC" ${|} ${Continue} ${|}
        ${IfThen} $R1 == "/allusers" ${|} ${Continue} ${|}
        ${IfThen} $R1 == "/elevated" ${|} ${Continue} ${|}
        ${IfThen} $R1 == "/anycodepage" ${|} ${Continue} ${|}
        StrCpy $R3 $R1
        ${ExitDo}
    ${Loop}
    StrCpy $R0 $R3
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

; Pushes what follows /D= on the command line as it was given, "" without one. NSIS takes the first
; " /D=" as the folder's start, and no program path holds a /; $CMDLINE has it cut off.
Function FolderSwitch
    Push $R0
    Push $R1
    Push $R2
    System::Call 'kernel32::GetCommandLineW() w .R0'
    StrCpy $R1 0
    ${Do}
        StrCpy $R2 $R0 4 $R1
        ${If} $R2 == ""
            StrCpy $R0 ""
            ${ExitDo}
        ${EndIf}
        ${If} $R2 S== " /D="
            IntOp $R1 $R1 + 4
            StrCpy $R0 $R0 "" $R1
            ${ExitDo}
        ${EndIf}
        IntOp $R1 $R1 + 1
    ${Loop}
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

; An interactive install for all users without the rights for it: this setup program starts again
; with the runas verb and the same switches, the copy going on after the page left here, and this
; one ends with its exit code. Returns only when Windows did not start it (the prompt was declined),
; after saying that nothing changed; the page then stays.
Function ElevateIfNeeded
    ${If} $SUFIMA_ALL_USERS != 1
        Return
    ${EndIf}
    !insertmacro SUFIMA_IS_ADMIN $R0
    ${If} $R0 == "Admin"
        Return
    ${EndIf}
    ; The elevated copy takes the mutex itself.
    System::Call 'kernel32::CloseHandle(p $SetupMutex)'
    ${GetParameters} $R0
    ; In front, since /D= has to stay last; NSIS leaves it out of the parameters.
    StrCpy $R0 "/allusers /elevated $R0"
    ${If} $FolderFromCommandLine != ""
        StrCpy $R0 "$R0 /D=$FolderFromCommandLine"
    ${EndIf}
    ; SHELLEXECUTEINFOW with SEE_MASK_NOCLOSEPROCESS, as the uninstaller does it.
    System::Call '*(&l4, i 0x40, p $HWNDPARENT, w "runas", w "$EXEPATH", w R0, p 0, i 1, p, p, p, p, i, p, p) p .R1'
    System::Call 'shell32::ShellExecuteExW(p R1) i .R0'
    ${If} $R0 != 0
        System::Call '*$R1(i, i, p, p, p, p, p, i, p, p, p, p, i, p, p .R2)'
        System::Free $R1
        HideWindow
        System::Call 'kernel32::WaitForSingleObject(p R2, i -1) i'
        System::Call 'kernel32::GetExitCodeProcess(p R2, *i .R3) i'
        System::Call 'kernel32::CloseHandle(p R2)'
        !insertmacro SUFIMA_AFTER_ELEVATED_INSTALL $R3
        SetErrorLevel $R3
        Quit
    ${EndIf}
    System::Free $R1
    System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p .R0'
    StrCpy $SetupMutex $R0
    MessageBox MB_ICONSTOP|MB_OK "$(NeedsAdmin)"
    Abort
FunctionEnd

; The pages before the one that started the elevated copy were seen there already.
Function SkipWhenElevated
    ${If} $Elevated == 1
        Abort
    ${EndIf}
FunctionEnd
