; Windows 11's first menu: the signed sparse package of the change command, registered where it can
; work with a folder of its own as its external location (the version's package folder), updated in
; place by a newer version, and removed again on uninstall. Built in only when make_dist.cmake made the
; packages (with a certificate: X64_PACKAGE, ARM64_PACKAGE, X64_COMMAND_DLL, ARM64_COMMAND_DLL,
; X64_PACKAGE_PROGRAM, ARM64_PACKAGE_PROGRAM, COMMAND_ASSETS, PACKAGE_PUBLISHER); without them the
; install only removes what an earlier install registered.
;
; Registering adds the package's identities to the external location's access list, and removing the
; package leaves them there: the package folder holds only what the manifest names, so that the install
; folder and the classic DLLs keep the rights that their parent gives them, and it goes with its version.
;
; The registration goes through PowerShell's Appx cmdlets, as the platform documents them, one step
; to a PowerShell process, each stopped at its first error and at a time limit. The classic
; registration stays whole whatever happens here: the command module hides the packaged command in
; the classic menu, so each menu shows one item, and a user without the package keeps the classic one.

!define SUFIMA_PACKAGE_NAME "Pimoku.Sufima"
; Windows 11's first build: the first menu and packaged commands.
!define SUFIMA_FIRST_MENU_BUILD 22000
; Set under the uninstall entry once the package is registered: only then does anything remove one.
; It holds the package's publisher as the certificate writes it, which the removal matches with the
; package's name.
!define SUFIMA_COMMAND_VALUE "ExplorerCommandPackage"
; The 64-bit PowerShell from this 32-bit program: the Appx cmdlets are there on every 64-bit Windows.
!define SUFIMA_POWERSHELL "$WINDIR\Sysnative\WindowsPowerShell\v1.0\powershell.exe"
; A step that has not ended by then is ended and counts as failed: a hung deployment must not hold
; the setup mutex for good. Provisioning runs the system's servicing stack, which can take minutes.
!define SUFIMA_POWERSHELL_LIMIT_MS 300000
!define SUFIMA_WAIT_TIMEOUT 258
; While a change dialog of the command is open, its thread holds this event (sufima_command.dll).
!define SUFIMA_CHANGE_DIALOG_EVENT "Local\Pimoku.Sufima.ChangeDialogOpen"
!define SUFIMA_SYNCHRONIZE 0x00100000
!define EXIT_CHANGE_DIALOGS_OPEN 12

; 1 when this install registers its package over the one that the earlier version registered.
Var CommandUpdateInPlace

!macro SUFIMA_EXPLORER_COMMAND_FUNCTIONS PREFIX
; Stack in: a text. Pushes it as the inside of a PowerShell string in single quotes, where the
; typographic single quotes end the string as well, and a folder's name may hold them. The one
; place that quotes for PowerShell: whatever is stored (the record) is stored as it is.
Function ${PREFIX}QuotedForPowerShell
    Exch $R0
    ${WordReplace} $R0 "'" "''" "+" $R0
    ${WordReplace} $R0 "${U+2018}" "${U+2018}${U+2018}" "+" $R0
    ${WordReplace} $R0 "${U+2019}" "${U+2019}${U+2019}" "+" $R0
    ${WordReplace} $R0 "${U+201A}" "${U+201A}${U+201A}" "+" $R0
    ${WordReplace} $R0 "${U+201B}" "${U+201B}${U+201B}" "+" $R0
    Exch $R0
FunctionEnd

; Stack in: one PowerShell step. Runs it hidden, stopped at its first error (a failed cmdlet would
; otherwise let the next statement's status stand for the whole command) and ended at the time
; limit; pushes its exit code, "error" when it did not start, "timeout" when it was ended.
Function ${PREFIX}RunPowerShell
    Exch $R0
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    StrCpy $R4 ${SUFIMA_POWERSHELL_LIMIT_MS}
!ifdef SUFIMA_TEST_BUILD
    ReadEnvStr $R1 SUFIMA_TEST_POWERSHELL_LIMIT_MS
    ${IfThen} $R1 != "" ${|} StrCpy $R4 $R1 ${|}
!endif
    ; On the command line a double quote would end -Command's argument.
    ${WordReplace} $R0 '"' '\"' "+" $R0
    StrCpy $R0 '"${SUFIMA_POWERSHELL}" -NoProfile -NonInteractive -WindowStyle Hidden -ExecutionPolicy Bypass -Command "$$ErrorActionPreference = $\'Stop$\'; try { $R0 } catch { exit 1 }"'
    ; STARTUPINFOW (68 bytes in this 32-bit program) with its window hidden, and PROCESS_INFORMATION.
    System::Call '*(i 68, p 0, p 0, p 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 1, &i2 0, &i2 0, p 0, p 0, p 0, p 0) p .R1'
    System::Call '*(p 0, p 0, i 0, i 0) p .R2'
    ; CREATE_NO_WINDOW: no console flashes up for a hidden step.
    System::Call 'kernel32::CreateProcessW(p 0, w R0, p 0, p 0, i 0, i 0x08000000, p 0, p 0, p R1, p R2) i .R3'
    ${If} $R3 == 0
        StrCpy $R0 "error"
    ${Else}
        System::Call '*$R2(p .R3, p .R5)'
        System::Call 'kernel32::CloseHandle(p R5)'
        System::Call 'kernel32::WaitForSingleObject(p R3, i R4) i .R0'
        ${If} $R0 == ${SUFIMA_WAIT_TIMEOUT}
            System::Call 'kernel32::TerminateProcess(p R3, i 1) i'
            System::Call 'kernel32::WaitForSingleObject(p R3, i 10000) i'
            StrCpy $R0 "timeout"
        ${Else}
            System::Call 'kernel32::GetExitCodeProcess(p R3, *i .R0) i'
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p R3)'
    ${EndIf}
    System::Free $R1
    System::Free $R2
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

; Stack in: the publisher of the package that an install of ours registered. Removes the packages of
; our name and that publisher for this user; for an all-users install, the ones that it provisioned,
; for every user that has them, and their provisioning, never a package that another user registered
; with a per-user install of their own. Pushes PowerShell's exit code.
Function ${PREFIX}RemoveCommandPackage
    Call ${PREFIX}QuotedForPowerShell
    Exch $R0
    StrCpy $R0 "Where-Object { $$_.Name -eq '${SUFIMA_PACKAGE_NAME}' -and $$_.Publisher -eq '$R0' }"
    ${If} $SUFIMA_ALL_USERS == 1
        StrCpy $R0 "$$v = @(Get-AppxProvisionedPackage -Online | Where-Object { $$_.DisplayName -eq '${SUFIMA_PACKAGE_NAME}' }); $$n = @($$v | ForEach-Object { $$_.PackageName }); Get-AppxPackage -AllUsers | $R0 | Where-Object { $$n -contains $$_.PackageFullName } | Remove-AppxPackage -AllUsers; $$v | Remove-AppxProvisionedPackage -Online -AllUsers"
    ${Else}
        StrCpy $R0 "Get-AppxPackage | $R0 | Remove-AppxPackage"
    ${EndIf}
    Push $R0
    Call ${PREFIX}RunPowerShell
    Exch
    Pop $R0
FunctionEnd

; Pushes the package's publisher that this scope's uninstall entry records, or "" when none is.
Function ${PREFIX}RecordedCommandPackage
    Push $R0
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
    ClearErrors
    ReadRegStr $R0 SHCTX "${UNINSTALL_KEY}" "${SUFIMA_COMMAND_VALUE}"
    ${IfThen} ${Errors} ${|} StrCpy $R0 "" ${|}
    SetRegView default
    Exch $R0
FunctionEnd

; What an install of ours registered goes, before anything that it names is removed; the record
; goes only with it. Pushes 0, or what PowerShell answered (then the record stays).
Function ${PREFIX}UnregisterExplorerCommand
    Call ${PREFIX}RecordedCommandPackage
    Pop $R0
    ${If} $R0 == ""
        Push 0
        Return
    ${EndIf}
    Push $R0
    Call ${PREFIX}RemoveCommandPackage
    Pop $R0
    ${If} $R0 == 0
        ${If} ${RunningX64}
            SetRegView 64
        ${EndIf}
        DeleteRegValue SHCTX "${UNINSTALL_KEY}" "${SUFIMA_COMMAND_VALUE}"
        SetRegView default
    ${EndIf}
    Push $R0
FunctionEnd

; Before an update or uninstall changes anything: a change dialog of the packaged command still open
; would end half way when its package goes. Interactive, the user is asked to close them and try
; again; quiet, or cancelled, the run ends with EXIT_CHANGE_DIALOGS_OPEN and nothing changed.
Function ${PREFIX}WaitForChangeDialogs
    Call ${PREFIX}RecordedCommandPackage
    Pop $R0
    ${If} $R0 == ""
        Return
    ${EndIf}
    retry:
    System::Call 'kernel32::OpenEventW(i ${SUFIMA_SYNCHRONIZE}, i 0, w "${SUFIMA_CHANGE_DIALOG_EVENT}") p .R0'
    ${If} $R0 == 0
        Return
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p R0)'
    MessageBox MB_ICONEXCLAMATION|MB_RETRYCANCEL "$(ChangeDialogsOpen)" /SD IDCANCEL IDRETRY retry
    SetErrorLevel ${EXIT_CHANGE_DIALOGS_OPEN}
    Quit
FunctionEnd
!macroend

!insertmacro SUFIMA_EXPLORER_COMMAND_FUNCTIONS ""
!insertmacro SUFIMA_EXPLORER_COMMAND_FUNCTIONS "un."

; Pushes 1 when this install registers the package (Windows 11, a 64-bit native machine, a build
; that carries the packages), else 0.
Function CommandPackageFits
!ifdef X64_PACKAGE
    ${If} $NativeDllFolder != x64
    ${AndIf} $NativeDllFolder != arm64
        Push 0
        Return
    ${EndIf}
    Push $R0
!ifdef SUFIMA_TEST_BUILD
    ReadEnvStr $R0 SUFIMA_TEST_WINDOWS_BUILD
    ${If} $R0 == ""
        ${WinVerGetBuild} $R0
    ${EndIf}
!else
    ${WinVerGetBuild} $R0
!endif
    ${If} $R0 < ${SUFIMA_FIRST_MENU_BUILD}
        StrCpy $R0 0
    ${Else}
        StrCpy $R0 1
    ${EndIf}
    Exch $R0
!else
    Push 0
!endif
FunctionEnd

; The install's first hook, before it changes anything: open change dialogs stop it; the package
; that an earlier version registered is updated in place when this one registers a newer version
; (so that no user is ever without the first menu's item); otherwise it goes now, and when it
; cannot, the install stops with nothing changed, since its files are the ones that package names.
Function PrepareExplorerCommand
    StrCpy $CommandUpdateInPlace 0
    Call WaitForChangeDialogs
    Call RecordedCommandPackage
    Pop $R0
    ${If} $R0 == ""
        Return
    ${EndIf}
    Call CommandPackageFits
    Pop $R0
    ; A move to another install folder registers anew; a newer version in the same one registers over
    ; the older, with its own version's package folder as the external location.
    ${If} $R0 == 1
    ${AndIf} $InstalledVersion != ""
        Push $InstalledLocation
        Push $INSTDIR
        Call IsSameFolder
        Pop $R0
        ${VersionCompare} "$InstalledVersion" "${VERSION}" $R1
        ${If} $R0 == 1
        ${AndIf} $R1 == 2
            StrCpy $CommandUpdateInPlace 1
            Return
        ${EndIf}
    ${EndIf}
    Call UnregisterExplorerCommand
    Pop $R0
    ${If} $R0 != 0
        MessageBox MB_ICONSTOP|MB_OK "$(CommandPackageStays)" /SD IDOK
        SetErrorLevel ${EXIT_FAILED}
        Quit
    ${EndIf}
FunctionEnd

!ifdef X64_PACKAGE
; Stack in: a version folder and a file name in it, written there: listed in the marker.
!macro SUFIMA_LIST_COMMAND_FILE NAME
    Push "$INSTDIR\${VERSION}"
    Push "${NAME}"
    Call ListTextInMarker
!macroend

; Stack in: the package and the external location, quoted for PowerShell. Registers the package for
; the user who runs this; pushes PowerShell's answer.
Function AddCommandPackageForThisUser
    Exch $R2
    Exch
    Exch $R1
    ; An update in place ends the package's surrogate, which holds no open change dialog (checked
    ; before the install began), so that the newer version registers now rather than at its next start.
    ${If} $CommandUpdateInPlace == 1
        Push "Add-AppxPackage -Path '$R1' -ExternalLocation '$R2' -ForceApplicationShutdown"
    ${Else}
        Push "Add-AppxPackage -Path '$R1' -ExternalLocation '$R2'"
    ${EndIf}
    Call RunPowerShell
    Exch
    Pop $R1
    Exch
    Pop $R2
FunctionEnd

; After the classic registration: on Windows 11 with a 64-bit native machine, what the package names
; (the command's module, the program named as the application's, the logos) goes into the version's
; package folder, the package itself into the version folder, and the package is registered: for this user,
; or for all users staged with its external location and provisioned (Windows registers a provisioned
; package for each user at their next sign-in), then registered for the user who started the setup
; program (by this copy, or by the one that started this elevated copy, which runs as another user
; when an administrator's credentials were typed). A failure removes what it did and says so.
Function RegisterExplorerCommand
    Call CommandPackageFits
    Pop $R0
    ${If} $R0 != 1
        Return
    ${EndIf}
    SetOutPath "$INSTDIR\${VERSION}\${SUFIMA_COMMAND_FOLDER}"
    ${If} $NativeDllFolder == x64
        File "/oname=${SUFIMA_COMMAND_DLL}" "${X64_COMMAND_DLL}"
        File "/oname=${SUFIMA_COMMAND_PROGRAM}" "${X64_PACKAGE_PROGRAM}"
    ${Else}
        File "/oname=${SUFIMA_COMMAND_DLL}" "${ARM64_COMMAND_DLL}"
        File "/oname=${SUFIMA_COMMAND_PROGRAM}" "${ARM64_PACKAGE_PROGRAM}"
    ${EndIf}
    !insertmacro SUFIMA_LIST_COMMAND_FILE "${SUFIMA_COMMAND_FOLDER}\${SUFIMA_COMMAND_DLL}"
    !insertmacro SUFIMA_LIST_COMMAND_FILE "${SUFIMA_COMMAND_FOLDER}\${SUFIMA_COMMAND_PROGRAM}"
    SetOutPath "$INSTDIR\${VERSION}\${SUFIMA_COMMAND_FOLDER}\${SUFIMA_COMMAND_ASSETS}"
    File "${COMMAND_ASSETS}\Square150x150Logo.png"
    File "${COMMAND_ASSETS}\Square44x44Logo.png"
    File "${COMMAND_ASSETS}\StoreLogo.png"
    !insertmacro SUFIMA_LIST_COMMAND_FILE "${SUFIMA_COMMAND_FOLDER}\${SUFIMA_COMMAND_ASSETS}\Square150x150Logo.png"
    !insertmacro SUFIMA_LIST_COMMAND_FILE "${SUFIMA_COMMAND_FOLDER}\${SUFIMA_COMMAND_ASSETS}\Square44x44Logo.png"
    !insertmacro SUFIMA_LIST_COMMAND_FILE "${SUFIMA_COMMAND_FOLDER}\${SUFIMA_COMMAND_ASSETS}\StoreLogo.png"
    ; The package is what registration reads, not what it names: it stays outside the package folder.
    SetOutPath "$INSTDIR\${VERSION}"
    ${If} $NativeDllFolder == x64
        File "/oname=${SUFIMA_COMMAND_PACKAGE}" "${X64_PACKAGE}"
    ${Else}
        File "/oname=${SUFIMA_COMMAND_PACKAGE}" "${ARM64_PACKAGE}"
    ${EndIf}
    !insertmacro SUFIMA_LIST_COMMAND_FILE "${SUFIMA_COMMAND_PACKAGE}"
    SetOutPath "$INSTDIR"

    Push "$INSTDIR\${VERSION}\${SUFIMA_COMMAND_PACKAGE}"
    Call QuotedForPowerShell
    Pop $R1
    Push "$INSTDIR\${VERSION}\${SUFIMA_COMMAND_FOLDER}"
    Call QuotedForPowerShell
    Pop $R2
    ${If} $SUFIMA_ALL_USERS == 1
        Push "Add-AppxPackage -Stage '$R1' -ExternalLocation '$R2'"
        Call RunPowerShell
        Pop $R0
        ${If} $R0 == 0
            Push "Add-AppxProvisionedPackage -Online -PackagePath '$R1' -SkipLicense"
            Call RunPowerShell
            Pop $R0
        ${EndIf}
        ${If} $R0 == 0
        ${AndIf} $Elevated != 1
            Push $R1
            Push $R2
            Call AddCommandPackageForThisUser
            Pop $R0
        ${EndIf}
    ${Else}
        Push $R1
        Push $R2
        Call AddCommandPackageForThisUser
        Pop $R0
    ${EndIf}
    ${If} $R0 != 0
        ; Whatever it left half done goes again (an older version updated in place too, since its
        ; files are about to go), and the record with it when that works.
        Push "${PACKAGE_PUBLISHER}"
        Call RemoveCommandPackage
        Pop $R0
        ${If} $R0 == 0
            ${If} ${RunningX64}
                SetRegView 64
            ${EndIf}
            DeleteRegValue SHCTX "${UNINSTALL_KEY}" "${SUFIMA_COMMAND_VALUE}"
            SetRegView default
        ${EndIf}
        MessageBox MB_ICONEXCLAMATION|MB_OK "$(CommandNotRegistered)" /SD IDOK
        Return
    ${EndIf}
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "${SUFIMA_COMMAND_VALUE}" "${PACKAGE_PUBLISHER}"
    SetRegView default
FunctionEnd

; In the copy that started the elevated one, after it succeeded: the package that it provisioned is
; registered for this copy's user, who would otherwise get it only at their next sign-in. A failure
; leaves that user the classic item, and the install stands.
Function AddCommandPackageForStartingUser
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
    ClearErrors
    ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "${SUFIMA_COMMAND_VALUE}"
    ReadRegStr $R1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $R2 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    SetRegView default
    ${If} ${Errors}
    ${OrIf} $R0 == ""
        Return
    ${EndIf}
    Push "$R1\$R2\${SUFIMA_COMMAND_PACKAGE}"
    Call QuotedForPowerShell
    Push "$R1\$R2\${SUFIMA_COMMAND_FOLDER}"
    Call QuotedForPowerShell
    ; The elevated copy found no change dialog open in this session before it began.
    StrCpy $CommandUpdateInPlace 1
    Call AddCommandPackageForThisUser
    Pop $R0
    ${If} $R0 != 0
        MessageBox MB_ICONEXCLAMATION|MB_OK "$(CommandNotRegistered)" /SD IDOK
    ${EndIf}
FunctionEnd
!endif

; The install's hook at its start, before anything is written.
!macro SUFIMA_PREPARE_EXPLORER_COMMAND
    Call PrepareExplorerCommand
!macroend

; The install's hook after the classic registration.
!macro SUFIMA_REGISTER_EXPLORER_COMMAND
!ifdef X64_PACKAGE
    Call RegisterExplorerCommand
!endif
!macroend

; The setup program's hook after the elevated copy that it started ended with EXIT_CODE.
!macro SUFIMA_AFTER_ELEVATED_INSTALL EXIT_CODE
!ifdef X64_PACKAGE
    ${If} ${EXIT_CODE} == 0
        Call AddCommandPackageForStartingUser
    ${EndIf}
!endif
!macroend

; The uninstaller's hook before it changes anything: open change dialogs stop it, and so does a
; package that cannot be removed, with its record and the files it names kept.
!macro SUFIMA_UNREGISTER_EXPLORER_COMMAND
    Call un.WaitForChangeDialogs
    Call un.UnregisterExplorerCommand
    Pop $R0
    ${If} $R0 != 0
        MessageBox MB_ICONSTOP|MB_OK "$(CommandPackageStays)" /SD IDOK
        SetErrorLevel ${EXIT_FAILED}
        Quit
    ${EndIf}
!macroend
