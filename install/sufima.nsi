; The setup program: the native machine's DLL and the x86 one in a folder per version, registered in both
; registry views, per user by default.
; Built by install/make_dist.cmake: makensis -INPUTCHARSET UTF8 -DVERSION=… -DX64_DLL=… -DX86_DLL=… -DARM64_DLL=…
;   -DART_DIR=… -DLICENSE_FILE=… -DOUTFILE=… install/sufima.nsi; ART_DIR holds the icon, the wizard
;   pictures of each display scale, readme.txt and license.txt that make_dist.cmake made.
; Exit codes: 0 done (or /? answered), 1 cancelled, 2 failed, 3 a newer version is installed,
;   4 administrator rights needed, 5 installed for the other scope, 6 another copy is running,
;   7 the folder holds files not ours, 8 an unknown switch, 9 no DLL of ours runs on this machine.
Unicode true
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
; Signed with the maker's certificate by the script that signs the DLLs; without one it does nothing.
!uninstfinalize 'bash "${__FILEDIR__}/sign.sh" "%1"' = 0
!finalize 'bash "${__FILEDIR__}/sign.sh" "%1"' = 0

!ifndef VERSION
    !error "VERSION is not defined"
!endif
!ifndef X64_DLL
    !error "X64_DLL is not defined"
!endif
!ifndef X86_DLL
    !error "X86_DLL is not defined"
!endif
!ifndef ARM64_DLL
    !error "ARM64_DLL is not defined"
!endif
!ifndef ART_DIR
    !error "ART_DIR is not defined"
!endif

!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include nsDialogs.nsh
!include MUI2.nsh
!include paths.nsh
!include version_folders.nsh
!include native_machine.nsh

!define CLASS_ID "{91C53C54-8B0C-4B9A-830E-47CF65F88748}"
!define CLASS_KEY "Software\Classes\CLSID\${CLASS_ID}"
; Written explicitly rather than through the 32-bit view: Windows keeps the 32-bit per-user classes
; there, and Wine would otherwise put both registrations in one key.
!define CLASS_KEY_32 "Software\Classes\Wow6432Node\CLSID\${CLASS_ID}"
!define HANDLERS_KEY "Software\Classes\*\shellex\ContextMenuHandlers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sufima"
; The About dialog links here too (the DLL's IDS_HOMEPAGE).
!define HOMEPAGE "https://pimoku.github.io/"
!define PUBLISHER "Pimoku"
!define SHCNE_ASSOCCHANGED 0x08000000
!define EXIT_FAILED 2
!define EXIT_NEWER_INSTALLED 3
!define EXIT_NEEDS_ADMIN 4
!define EXIT_OTHER_SCOPE 5
!define EXIT_RUNNING 6
!define EXIT_FOLDER_NOT_OURS 7
!define EXIT_BAD_SWITCH 8
!define EXIT_MACHINE_NOT_SUPPORTED 9
; Global, so that installs of two users (or of one user, elevated and not) exclude each other too.
!define SETUP_MUTEX "Global\SufimaSetup"
!define ERROR_ACCESS_DENIED 5
!define ERROR_ALREADY_EXISTS 183

Name "Sufima"
OutFile "${OUTFILE}"
; Only its last part counts: the folder page's Browse appends it to the folder picked. Which folder
; an install starts on is decided in ChooseScope.
InstallDir "$LOCALAPPDATA\Programs\Sufima"
; Lets /D= name a drive's root, so that the install goes into a Sufima folder there rather than
; quietly into the default folder.
AllowRootDirInstall true
BrandingText "Sufima ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "Sufima"
VIAddVersionKey /LANG=0 "FileDescription" "Sufima setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) 2026 ${PUBLISHER}"

; Both scopes' uninstall entries, read once; then the chosen scope's and the other's.
Var UserVersion
Var UserLocation
Var MachineVersion
Var MachineLocation
Var InstalledVersion
Var InstalledLocation
Var OtherVersion
Var FolderFromCommandLine
Var SetupMutex
; Whether the install had begun to change the registry, and what was there before it wrote files.
Var RegistryWritten
Var FolderExisted
Var VersionFolderExisted
; 1 in the uninstaller's quiet sign-in cleanup.
Var CleanupOnly
Var ScopeUserButton
Var ScopeAllButton
; 1 in the copy that the setup program started elevated: it goes on after the scope page.
Var Elevated
; The texts that depend on the scope and on what is installed, for the pages that show them.
Var ScopeWords
Var FinishText
Var UnFinishText
; The DLL folder for the native view (arm64, x64, or x86 on 32-bit Windows), and 1 when the 32-bit
; view gets the x86 DLL as well.
Var NativeDllFolder
Var WithX86Dll

; The product's icon and pictures; SetWizardPictures swaps in those of the display's scale.
!define MUI_ICON "${ART_DIR}\sufima.ico"
!define MUI_UNICON "${ART_DIR}\sufima.ico"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${ART_DIR}\wizard-100.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${ART_DIR}\wizard-100.bmp"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${ART_DIR}\header-100.bmp"
!define MUI_CUSTOMFUNCTION_GUIINIT SetWizardPictures
!define MUI_CUSTOMFUNCTION_UNGUIINIT un.SetWizardPictures
!define MUI_ABORTWARNING
!define MUI_ABORTWARNING_TEXT "$(AbortWarning)"
; Our own texts replace every stock one that a page shows (lang/*.nsh says why).
UninstallButtonText "$(UninstallButton)"

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenElevated
!define MUI_WELCOMEPAGE_TITLE "$(WelcomeTitle)"
!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
!insertmacro MUI_PAGE_WELCOME

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenElevated
!define MUI_PAGE_HEADER_TEXT "$(LicenseTitle)"
!define MUI_PAGE_HEADER_SUBTEXT "$(LicenseSubtitle)"
!define MUI_LICENSEPAGE_TEXT_TOP "$(LicenseTop)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "$(LicenseBottom)"
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"

Page custom ScopePage ScopePageLeave

Page custom PageReinstall


!define MUI_PAGE_CUSTOMFUNCTION_PRE DirectoryPagePre
!define MUI_PAGE_HEADER_TEXT "$(DirectoryTitle)"
!define MUI_PAGE_HEADER_SUBTEXT "$(DirectorySubtitle)"
!define MUI_DIRECTORYPAGE_TEXT_TOP "$(DirectoryText)"
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "$(DirectoryDestination)"
!insertmacro MUI_PAGE_DIRECTORY

!define MUI_PAGE_HEADER_TEXT "$(InstallingTitle)"
!define MUI_PAGE_HEADER_SUBTEXT "$(InstallingSubtitle)"
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "$(InstalledTitle)"
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT "$(InstalledSubtitle)"
!define MUI_INSTFILESPAGE_ABORTHEADER_TEXT "$(InstallAbortedTitle)"
!define MUI_INSTFILESPAGE_ABORTHEADER_SUBTEXT "$(InstallAbortedSubtitle)"
!insertmacro MUI_PAGE_INSTFILES
; MUI2 leaves these two defined after its page (it undefines other names).
!undef MUI_INSTFILESPAGE_ABORTHEADER_TEXT
!undef MUI_INSTFILESPAGE_ABORTHEADER_SUBTEXT

!define MUI_PAGE_CUSTOMFUNCTION_PRE FinishPagePre
!define MUI_FINISHPAGE_TITLE "$(FinishTitle)"
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\${VERSION}\readme.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "$(ShowReadme)"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_FINISHPAGE_BUTTON "$(FinishButton)"
!insertmacro MUI_PAGE_FINISH

!define MUI_PAGE_HEADER_TEXT "$(UnConfirmTitle)"
!define MUI_PAGE_HEADER_SUBTEXT "$(UnConfirmSubtitle)"
!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(UnConfirmText)"
!define MUI_UNCONFIRMPAGE_TEXT_LOCATION "$(UnConfirmLocation)"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.WidenUninstallButton
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE un.RestoreUninstallButton
!insertmacro MUI_UNPAGE_CONFIRM

!define MUI_PAGE_HEADER_TEXT "$(UninstallingTitle)"
!define MUI_PAGE_HEADER_SUBTEXT "$(UninstallingSubtitle)"
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "$(UninstalledTitle)"
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT "$(UninstalledSubtitle)"
!define MUI_INSTFILESPAGE_ABORTHEADER_TEXT "$(UninstallAbortedTitle)"
!define MUI_INSTFILESPAGE_ABORTHEADER_SUBTEXT "$(UninstallAbortedSubtitle)"
!insertmacro MUI_UNPAGE_INSTFILES

!define MUI_FINISHPAGE_TITLE "$(UnFinishTitle)"
!define MUI_FINISHPAGE_TEXT "$UnFinishText"
!define MUI_FINISHPAGE_BUTTON "$(FinishButton)"
!insertmacro MUI_UNPAGE_FINISH

; The first language is the one used when the system's is neither.
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "English"

!include lang/Japanese.nsh
!include lang/English.nsh

!insertmacro SUFIMA_PATH_FUNCTIONS ""
!insertmacro SUFIMA_PATH_FUNCTIONS "un."
!insertmacro SUFIMA_VERSION_FOLDER_FUNCTIONS ""
!insertmacro SUFIMA_VERSION_FOLDER_FUNCTIONS "un."
!insertmacro SUFIMA_KEEP_FUNCTIONS
; The uninstaller needs no choice: it removes whichever of our DLLs the version folder holds.
!insertmacro SUFIMA_NATIVE_MACHINE_FUNCTIONS ""

; The DLLs that the registration names live in one folder per version, so that a DLL that Explorer
; holds is never overwritten.
!define DLL_NATIVE "$INSTDIR\${VERSION}\$NativeDllFolder\sufima.dll"
!define DLL_32 "$INSTDIR\${VERSION}\x86\sufima.dll"

!macro SUFIMA_IS_ADMIN OUT
    ; Under UAC an administrator's ordinary token is not counted, which is what decides whether
    ; HKLM and Program Files can be written.
    UserInfo::GetAccountType
    Pop ${OUT}
!macroend

!macro SUFIMA_NOTIFY_SHELL
    System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
!macroend

!macro SUFIMA_WRITE_CLASS KEY DLL
    WriteRegStr SHCTX "${KEY}" "" "Sufima"
    WriteRegStr SHCTX "${KEY}\InprocServer32" "" "${DLL}"
    WriteRegStr SHCTX "${KEY}\InprocServer32" "ThreadingModel" "Apartment"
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
        MessageBox MB_ICONSTOP|MB_OK "$(UnknownSwitch)$\r$\n$\r$\n$(Usage)" /SD IDOK
        SetErrorLevel ${EXIT_BAD_SWITCH}
        Quit
    ${EndIf}
    Call ChooseDlls
    ${If} $NativeDllFolder == ""
        MessageBox MB_ICONSTOP|MB_OK "$(MachineNotSupported)" /SD IDOK
        SetErrorLevel ${EXIT_MACHINE_NOT_SUPPORTED}
        Quit
    ${EndIf}
    !insertmacro SUFIMA_TAKE_MUTEX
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
    ; The pages start on the scope that holds an install; a silent run does what its switch says.
    ${IfNot} ${Silent}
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
        StrCpy $R3 $R1
        ${ExitDo}
    ${Loop}
    StrCpy $R0 $R3
    Pop $R3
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
    ; In front, since /D= has to stay last.
    StrCpy $R0 "/allusers /elevated $R0"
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

; The wizard pictures drawn for the display's scale, so that MUI2 stretches them only by what the
; dialog font adds; at 100 % the ones that MUI2 unpacked are already right.
!macro SUFIMA_WIZARD_PICTURES PREFIX
Function ${PREFIX}SetWizardPictures
    System::Call 'user32::GetDC(p 0) p .R0'
    System::Call 'gdi32::GetDeviceCaps(p R0, i 88) i .R1' ; LOGPIXELSX
    System::Call 'user32::ReleaseDC(p 0, p R0)'
    ${If} $R1 >= 192
        File "/oname=$PLUGINSDIR\modern-wizard.bmp" "${ART_DIR}\wizard-200.bmp"
        File "/oname=$PLUGINSDIR\modern-header.bmp" "${ART_DIR}\header-200.bmp"
    ${ElseIf} $R1 >= 168
        File "/oname=$PLUGINSDIR\modern-wizard.bmp" "${ART_DIR}\wizard-175.bmp"
        File "/oname=$PLUGINSDIR\modern-header.bmp" "${ART_DIR}\header-175.bmp"
    ${ElseIf} $R1 >= 144
        File "/oname=$PLUGINSDIR\modern-wizard.bmp" "${ART_DIR}\wizard-150.bmp"
        File "/oname=$PLUGINSDIR\modern-header.bmp" "${ART_DIR}\header-150.bmp"
    ${ElseIf} $R1 >= 120
        File "/oname=$PLUGINSDIR\modern-wizard.bmp" "${ART_DIR}\wizard-125.bmp"
        File "/oname=$PLUGINSDIR\modern-header.bmp" "${ART_DIR}\header-125.bmp"
    ${Else}
        Return
    ${EndIf}
    ; The header's picture was loaded before this runs: load it again.
    SetBrandingImage /IMGID=1046 /RESIZETOFIT "$PLUGINSDIR\modern-header.bmp"
FunctionEnd
!macroend
!insertmacro SUFIMA_WIZARD_PICTURES ""
!insertmacro SUFIMA_WIZARD_PICTURES "un."

; Sets the hive and folder for $SUFIMA_ALL_USERS and refuses a downgrade there. Pushes 0, or the
; exit code after saying why (then nothing is changed): EXIT_OTHER_SCOPE, EXIT_NEEDS_ADMIN,
; EXIT_FOLDER_NOT_OURS.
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
    Push 0
FunctionEnd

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

; Says which version is installed, for whom and where, and what the button does to it. It comes after
; the scope page, which starts on the scope that holds the install, so the elevated copy shows it too.
Function PageReinstall
    ${If} $InstalledVersion == ""
        Abort
    ${EndIf}
    Call SetScopeWords
    ${VersionCompare} "$InstalledVersion" "${VERSION}" $R0
    ${If} $R0 == 0
        !insertmacro MUI_HEADER_TEXT "$(ReinstallTitle)" "$(ReinstallSubtitle)"
        StrCpy $R1 "$(ReinstallText)"
        StrCpy $R2 "$(ReinstallButton)"
    ${Else}
        !insertmacro MUI_HEADER_TEXT "$(UpdateTitle)" "$(UpdateSubtitle)"
        StrCpy $R1 "$(UpdateText)"
        StrCpy $R2 "$(UpdateButton)"
    ${EndIf}
    nsDialogs::Create 1018
    Pop $R0
    ${NSD_CreateLabel} 0 0 100% 100% "$R1"
    Pop $R0
    ; The folder page is skipped for an install that has its folder: then this button starts the work.
    ${If} $InstalledLocation != ""
        GetDlgItem $R0 $HWNDPARENT 1
        SendMessage $R0 ${WM_SETTEXT} 0 "STR:$R2"
    ${EndIf}
    nsDialogs::Show
FunctionEnd

Function SetScopeWords
    ${If} $SUFIMA_ALL_USERS == 1
        StrCpy $ScopeWords "$(ScopeWordsAll)"
    ${Else}
        StrCpy $ScopeWords "$(ScopeWordsUser)"
    ${EndIf}
FunctionEnd

Function ScopePage
    ${If} $Elevated == 1
        Abort
    ${EndIf}
    !insertmacro MUI_HEADER_TEXT "$(ScopeTitle)" "$(ScopeSubtitle)"
    nsDialogs::Create 1018
    Pop $R0
    ${NSD_CreateRadioButton} 0 10u 100% 14u "$(ScopeUser)"
    Pop $ScopeUserButton
    ${NSD_CreateRadioButton} 0 34u 100% 14u "$(ScopeAll)"
    Pop $ScopeAllButton
    ${If} $SUFIMA_ALL_USERS == 1
        ${NSD_Check} $ScopeAllButton
    ${Else}
        ${NSD_Check} $ScopeUserButton
    ${EndIf}
    ; An install of one scope rules out the other: the page says which and offers only that one.
    ${If} $UserVersion != ""
        StrCpy $OtherVersion $UserVersion
        ${NSD_CreateLabel} 0 62u 100% 30u "$(ScopeHeldByUser)"
        Pop $R0
        EnableWindow $ScopeAllButton 0
    ${ElseIf} $MachineVersion != ""
        StrCpy $OtherVersion $MachineVersion
        ${NSD_CreateLabel} 0 62u 100% 30u "$(ScopeHeldByAll)"
        Pop $R0
        EnableWindow $ScopeUserButton 0
    ${EndIf}
    nsDialogs::Show
FunctionEnd

Function ScopePageLeave
    ${NSD_GetState} $ScopeAllButton $R0
    ${If} $R0 == ${BST_CHECKED}
        StrCpy $SUFIMA_ALL_USERS 1
    ${Else}
        StrCpy $SUFIMA_ALL_USERS 0
    ${EndIf}
    Call ChooseScope
    Pop $R0
    ${If} $R0 != 0
        Abort
    ${EndIf}
    Call ElevateIfNeeded
FunctionEnd

Function DirectoryPagePre
    ; An update stays where the installed version is.
    ${If} $InstalledLocation != ""
        Abort
    ${EndIf}
FunctionEnd

Function FinishPagePre
    Call SetScopeWords
    StrCpy $FinishText "$(FinishText)"
FunctionEnd

; The folder page's Next stays disabled on a folder that holds files but is not ours.
Function .onVerifyInstDir
    Push $INSTDIR
    Call IsOwnFolder
    Pop $R0
    ${If} $R0 != 1
        Abort
    ${EndIf}
FunctionEnd

Section "Sufima"
    Push $INSTDIR
    Call CanonicalPath
    Pop $INSTDIR
    Push $INSTDIR
    Call IsOwnFolder
    Pop $R0
    ${If} $R0 != 1
        MessageBox MB_ICONSTOP|MB_OK "$(FolderNotOurs)" /SD IDOK
        SetErrorLevel ${EXIT_FOLDER_NOT_OURS}
        Quit
    ${EndIf}
    ; What a failure before the registration has to take back.
    StrCpy $RegistryWritten 0
    StrCpy $FolderExisted 0
    StrCpy $VersionFolderExisted 0
    ${IfThen} ${FileExists} "$INSTDIR\*" ${|} StrCpy $FolderExisted 1 ${|}
    ${IfThen} ${FileExists} "$INSTDIR\${VERSION}\*" ${|} StrCpy $VersionFolderExisted 1 ${|}

    SetOverwrite try
    ${If} $NativeDllFolder == x86
    ${OrIf} $WithX86Dll == 1
        SetOutPath "$INSTDIR\${VERSION}\x86"
        File "/oname=sufima.dll" "${X86_DLL}"
    ${EndIf}
    ${If} $NativeDllFolder == x64
        SetOutPath "$INSTDIR\${VERSION}\x64"
        File "/oname=sufima.dll" "${X64_DLL}"
    ${ElseIf} $NativeDllFolder == arm64
        SetOutPath "$INSTDIR\${VERSION}\arm64"
        File "/oname=sufima.dll" "${ARM64_DLL}"
    ${EndIf}
    SetOverwrite on
    ; Listed in the version's marker below, so that they go with the version's DLLs.
    SetOutPath "$INSTDIR\${VERSION}"
    File "/oname=readme.txt" "${ART_DIR}\readme.txt"
    File "/oname=license.txt" "${ART_DIR}\license.txt"
    Push "$INSTDIR\${VERSION}"
    Call MarkVersionFolder
    Push "$INSTDIR\${VERSION}"
    Push "readme.txt"
    Call ListTextInMarker
    Push "$INSTDIR\${VERSION}"
    Push "license.txt"
    Call ListTextInMarker
    ; Earlier versions wrote no ARM64 DLL: only a listed one is ours to remove.
    ${If} $NativeDllFolder == arm64
        Push "$INSTDIR\${VERSION}"
        Push "${SUFIMA_ARM64_DLL}"
        Call ListTextInMarker
    ${EndIf}
    ; A reinstall of the loaded version keeps the file that is there; a missing file is a failure.
    Call CheckDlls
    Call WriteFolderMarker
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
        Call Fail
    ${EndIf}

    StrCpy $RegistryWritten 1
    ; What an earlier uninstall scheduled for removal is in use again.
    ${If} $SUFIMA_ALL_USERS == 1
        Push $INSTDIR
        Push ${VERSION}
        Call CancelPendingDeletions
    ${Else}
        DeleteRegValue HKCU "${SUFIMA_RUNONCE_KEY}" "${SUFIMA_CLEANUP_VALUE} $INSTDIR"
        DeleteRegValue HKCU "${SUFIMA_RUNONCE_KEY}" "${SUFIMA_CLEANUP_VALUE} ${VERSION}"
    ${EndIf}
    Call MarkInstalledVersionFolder
    Call Register
    !insertmacro SUFIMA_NOTIFY_SHELL

    Push "$INSTDIR"
    Push "${VERSION}"
    Call RemoveVersionFolders
    Pop $R0
    ; A move to another folder: what the earlier install left there goes as well, never the folder
    ; just installed, however the two are spelled.
    Push $InstalledLocation
    Push $INSTDIR
    Call IsSameFolder
    Pop $R0
    ${If} $InstalledLocation != ""
    ${AndIf} $R0 == 0
        Push "$InstalledLocation"
        Push ""
        Call RemoveVersionFolders
        Pop $R0
        ${If} $R0 == 0
            Delete "$InstalledLocation\uninstall.exe"
            Delete "$InstalledLocation\${SUFIMA_MARKER}"
            RMDir "$InstalledLocation"
        ${Else}
            ; The sign-in cleanup runs this uninstaller there, in its quiet mode.
            WriteUninstaller "$InstalledLocation\uninstall.exe"
            Push $INSTDIR
            StrCpy $INSTDIR $InstalledLocation
            Call WriteFolderMarker
            Pop $INSTDIR
        ${EndIf}
    ${EndIf}
    ; Whatever happened above, the registration must name DLLs that are there.
    Call CheckDlls
    ; Last, so that its size counts only what stays.
    Call WriteUninstallEntry
SectionEnd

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
    FileClose $R0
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

; The same values as install\register.cmd, in both views on 64-bit Windows: the 64-bit view names the
; native machine's DLL (ARM64 on ARM64, where x64 programs, emulated, read it too and get no item).
Function Register
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
    ; The topmost handler key that this install creates is noted, as register.cmd does, so that
    ; the uninstaller removes it and never a key it found.
    StrCpy $R1 ""
    ClearErrors
    EnumRegKey $R0 SHCTX "${HANDLERS_KEY}" 0
    ${IfThen} ${Errors} ${|} StrCpy $R1 "*\shellex\ContextMenuHandlers" ${|}
    ClearErrors
    EnumRegKey $R0 SHCTX "Software\Classes\*\shellex" 0
    ${IfThen} ${Errors} ${|} StrCpy $R1 "*\shellex" ${|}
    ClearErrors
    EnumRegKey $R0 SHCTX "Software\Classes\*" 0
    ${IfThen} ${Errors} ${|} StrCpy $R1 "*" ${|}
    ClearErrors
    ReadRegStr $R0 SHCTX "${CLASS_KEY}" "CreatedKey"
    ${IfNot} ${Errors}
        StrCpy $R1 ""
    ${EndIf}

    ClearErrors
    !insertmacro SUFIMA_WRITE_CLASS "${CLASS_KEY}" "${DLL_NATIVE}"
    ${If} $WithX86Dll == 1
        !insertmacro SUFIMA_WRITE_CLASS "${CLASS_KEY_32}" "${DLL_32}"
    ${EndIf}
    ${If} $R1 != ""
        WriteRegStr SHCTX "${CLASS_KEY}" "CreatedKey" "$R1"
    ${EndIf}
    WriteRegStr SHCTX "${HANDLERS_KEY}\Sufima" "" "${CLASS_ID}"
    ${If} ${Errors}
        SetRegView default
        Call Fail
    ${EndIf}
    SetRegView default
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
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" "$R0 /S"
    ; Apps shows these as the support links.
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "HelpLink" "${HOMEPAGE}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "URLUpdateInfo" "${HOMEPAGE}"
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $R1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    SetRegView default
FunctionEnd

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

; Stack out: 1 when the class that the registration names is served from this folder (or nothing
; is registered), else 0: a registration made from elsewhere (register.cmd from a ZIP) is not ours.
Function un.RegistrationIsOurs
    Push $R0
    Push $R1
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
    ReadRegStr $R0 SHCTX "${CLASS_KEY}\InprocServer32" ""
    SetRegView default
    StrCpy $R1 1
    ${If} $R0 != ""
        ${GetParent} $R0 $R0
        ${GetParent} $R0 $R0
        ${GetParent} $R0 $R0
        Push $R0
        Push $INSTDIR
        Call un.IsSameFolder
        Pop $R1
    ${EndIf}
    StrCpy $R0 $R1
    Pop $R1
    Exch $R0
FunctionEnd

; Removes what Register wrote; the user's options under HKCU\SOFTWARE\Pimoku\Sufima stay.
Function un.Unregister
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
    ReadRegStr $R1 SHCTX "${CLASS_KEY}" "CreatedKey"
    DeleteRegKey SHCTX "${HANDLERS_KEY}\Sufima"
    DeleteRegKey SHCTX "${CLASS_KEY}"
    ${If} ${RunningX64}
        DeleteRegKey SHCTX "${CLASS_KEY_32}"
    ${EndIf}
    ${If} $R1 == "*\shellex\ContextMenuHandlers"
    ${OrIf} $R1 == "*\shellex"
    ${OrIf} $R1 == "*"
        Push "${HANDLERS_KEY}"
        Call un.DeleteKeyIfEmpty
    ${EndIf}
    ${If} $R1 == "*\shellex"
    ${OrIf} $R1 == "*"
        Push "Software\Classes\*\shellex"
        Call un.DeleteKeyIfEmpty
    ${EndIf}
    ${If} $R1 == "*"
        Push "Software\Classes\*"
        Call un.DeleteKeyIfEmpty
    ${EndIf}
    SetRegView default
FunctionEnd

; Stack out: 1 when no class key of ours is left in this scope.
Function un.IsUnregistered
    Push $R0
    Push $R1
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
    StrCpy $R1 1
    ClearErrors
    ReadRegStr $R0 SHCTX "${CLASS_KEY}\InprocServer32" ""
    ${IfNotThen} ${Errors} ${|} StrCpy $R1 0 ${|}
    ClearErrors
    ReadRegStr $R0 SHCTX "${CLASS_KEY_32}\InprocServer32" ""
    ${IfNotThen} ${Errors} ${|} StrCpy $R1 0 ${|}
    SetRegView default
    StrCpy $R0 $R1
    Pop $R1
    Exch $R0
FunctionEnd

; Stack in: a key under SHCTX. Deleted only when it has neither subkeys nor values, since something
; else may have been put there since the install.
Function un.DeleteKeyIfEmpty
    Exch $R0
    Push $R2
    Push $R3
    StrCpy $R3 0
    ClearErrors
    EnumRegKey $R2 SHCTX "$R0" 0
    ${IfNot} ${Errors}
    ${AndIf} $R2 == ""
        EnumRegValue $R2 SHCTX "$R0" 0
        ${IfThen} $R2 == "" ${|} StrCpy $R3 1 ${|}
        ClearErrors
        ReadRegStr $R2 SHCTX "$R0" ""
        ${IfNotThen} ${Errors} ${|} StrCpy $R3 0 ${|}
    ${EndIf}
    ${If} $R3 == 1
        DeleteRegKey /ifempty SHCTX "$R0"
    ${EndIf}
    Pop $R3
    Pop $R2
    Pop $R0
FunctionEnd

; アンインストール(&U) is wider than the button made for the half-width text: on the first page, where
; there is no Back button, the button grows to the left, and it is put back when the page is left.
Var UninstallButtonLeft
Function un.WidenUninstallButton
    GetDlgItem $R0 $HWNDPARENT 1
    System::Call '*(i, i, i, i) p .R1'
    System::Call 'user32::GetWindowRect(p R0, p R1)'
    System::Call 'user32::MapWindowPoints(p 0, p $HWNDPARENT, p R1, i 2)'
    System::Call '*$R1(i .R2, i .R3, i .R4, i .R5)'
    System::Free $R1
    StrCpy $UninstallButtonLeft $R2
    IntOp $R6 $R4 - $R2
    IntOp $R6 $R6 * 3
    IntOp $R6 $R6 / 5
    IntOp $R2 $R2 - $R6
    IntOp $R4 $R4 - $R2
    IntOp $R5 $R5 - $R3
    System::Call 'user32::SetWindowPos(p R0, p 0, i R2, i R3, i R4, i R5, i 0x14)'
FunctionEnd

Function un.RestoreUninstallButton
    GetDlgItem $R0 $HWNDPARENT 1
    System::Call '*(i, i, i, i) p .R1'
    System::Call 'user32::GetWindowRect(p R0, p R1)'
    System::Call 'user32::MapWindowPoints(p 0, p $HWNDPARENT, p R1, i 2)'
    System::Call '*$R1(i .R2, i .R3, i .R4, i .R5)'
    System::Free $R1
    IntOp $R4 $R4 - $UninstallButtonLeft
    IntOp $R5 $R5 - $R3
    System::Call 'user32::SetWindowPos(p R0, p 0, i $UninstallButtonLeft, i R3, i R4, i R5, i 0x14)'
FunctionEnd

Section "Uninstall"
    ; The registration goes first, so that no new menu loads a DLL that is about to be removed,
    ; and when it cannot go, no file that it names goes either.
    Call un.RegistrationIsOurs
    Pop $R0
    ${If} $R0 == 1
        Call un.Unregister
        Call un.IsUnregistered
        Pop $R0
        ${If} $R0 != 1
            MessageBox MB_ICONSTOP|MB_OK "$(UnRegistrationStays)" /SD IDOK
            SetErrorLevel ${EXIT_FAILED}
            Quit
        ${EndIf}
        !insertmacro SUFIMA_NOTIFY_SHELL
    ${EndIf}
    Push "$INSTDIR"
    Push ""
    Call un.RemoveVersionFolders
    Pop $R0
    ; The finish page says whether the folder went, and when it goes if it had to wait.
    ${If} $R0 == 0
        Delete "$INSTDIR\uninstall.exe"
        Delete "$INSTDIR\${SUFIMA_MARKER}"
        RMDir "$INSTDIR"
        ${If} ${FileExists} "$INSTDIR\*"
            StrCpy $UnFinishText "$(UnFinishKept)"
        ${Else}
            StrCpy $UnFinishText "$(UnFinishGone)"
        ${EndIf}
    ${ElseIf} $SUFIMA_ALL_USERS == 1
        Delete "$INSTDIR\uninstall.exe"
        System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${SUFIMA_MARKER}", p 0, i ${SUFIMA_MOVEFILE_DELAY_UNTIL_REBOOT}) i'
        RMDir /REBOOTOK "$INSTDIR"
        SetRebootFlag false
        StrCpy $UnFinishText "$(UnFinishAtRestart)"
    ${Else}
        StrCpy $UnFinishText "$(UnFinishAtSignIn)"
    ${EndIf}
    ; Per user, what stays waits for the sign-in cleanup, which needs the uninstaller and the marker.
    ; The entry goes only when it is this folder's.
    ${If} $InstalledVersion != ""
        ${If} ${RunningX64}
            SetRegView 64
        ${EndIf}
        DeleteRegKey SHCTX "${UNINSTALL_KEY}"
        SetRegView default
    ${EndIf}
SectionEnd
