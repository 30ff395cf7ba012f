; The setup program: the native machine's DLL and the x86 one in a folder per version, registered in both
; registry views, per user by default.
; Built by install/make_dist.cmake: makensis -INPUTCHARSET UTF8 -DVERSION=… -DX64_DLL=… -DX86_DLL=… -DARM64_DLL=…
;   -DX64_DLL_BYTES=… -DX86_DLL_BYTES=… -DARM64_DLL_BYTES=… -DTEXTS_BYTES=… -DHOMEPAGE=… -DART_DIR=…
;   -DLICENSE_FILE=… -DOUTFILE=… install/sufima.nsi; ART_DIR holds the icon, the wizard pictures of each
;   display scale, readme.txt and license.txt that make_dist.cmake made, TEXTS_BYTES their size.
; Exit codes: 0 done (or /? answered), 1 cancelled, 2 failed, 3 a newer version is installed,
;   4 administrator rights needed, 5 installed for the other scope, 6 another copy is running,
;   7 the folder holds files not ours, 8 an unknown switch (or a /D= folder that NSIS would not take
;   as written), 9 no DLL of ours runs on this machine, 10 an all-users folder outside Program Files,
;   13 the system's ANSI code page is not 932 and the install did not go on (code_page.nsh).
; This file is the outline: settings, pages and sections; the functions they call are in the include
; files beside it, one concern each.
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
!ifndef HOMEPAGE
    !error "HOMEPAGE is not defined"
!endif
!ifndef X64_DLL_BYTES | X86_DLL_BYTES | ARM64_DLL_BYTES | TEXTS_BYTES
    !error "X64_DLL_BYTES, X86_DLL_BYTES, ARM64_DLL_BYTES and TEXTS_BYTES must all be defined"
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
!include WinVer.nsh

!define CLASS_ID "{91C53C54-8B0C-4B9A-830E-47CF65F88748}"
!define CLASS_KEY "Software\Classes\CLSID\${CLASS_ID}"
; Written explicitly rather than through the 32-bit view: Windows keeps the 32-bit per-user classes
; there, and Wine would otherwise put both registrations in one key.
!define CLASS_KEY_32 "Software\Classes\Wow6432Node\CLSID\${CLASS_ID}"
!define HANDLERS_KEY "Software\Classes\*\shellex\ContextMenuHandlers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sufima"
; Where the DLL keeps the user's options.
!define SUFIMA_OPTIONS_KEY "SOFTWARE\Pimoku\Sufima"
; HOMEPAGE is the maker's home page, which the About dialog links to (the DLL's IDS_HOMEPAGE, which
; make_dist.cmake reads); the product has a page of its own there.
!define PRODUCT_PAGE "${HOMEPAGE}sufima/"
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
!define EXIT_FOLDER_NOT_SAFE 10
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
; This run's own mark in the install folder's marker: a folder that carries it is the one installed.
Var RunToken
; The earlier install's folder when this install moves it elsewhere, else "".
Var MovedFrom
Var SetupMutex
; Whether the install had begun to change the registry, and what was there before it wrote files.
Var RegistryWritten
Var FolderExisted
Var VersionFolderExisted
; 1 in the uninstaller's quiet sign-in cleanup.
Var CleanupOnly
; 1 when the uninstaller removes the options of the user who runs it as well; its check box.
Var DeleteSettings
Var DeleteSettingsBox
Var UserName
; 1 when an uninstall that ran in place leaves its own file to a copy that removes it afterwards.
Var StartFinisher
Var ScopeUserButton
Var ScopeAllButton
; 1 in the copy that the setup program started elevated: it goes on after the scope page.
Var Elevated
; The texts that depend on the scope and on what is installed, for the pages that show them.
Var ScopeWords
Var FinishTitle
Var FinishText
Var ProgressTitle
Var ProgressSubtitle
Var DoneTitle
Var DoneSubtitle
Var AbortedTitle
Var AbortedSubtitle
Var UnFinishText
; The DLL folder for the native view (arm64, x64, or x86 on 32-bit Windows), and 1 when the 32-bit
; view gets the x86 DLL as well.
Var NativeDllFolder
Var WithX86Dll
!ifdef SUFIMA_TEST_BUILD
; The account type that the tests name for this copy; empty for the real one.
Var TestAccountType
!endif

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
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryPageLeave
!define MUI_PAGE_HEADER_TEXT "$(DirectoryTitle)"
!define MUI_PAGE_HEADER_SUBTEXT "$(DirectorySubtitle)"
!define MUI_DIRECTORYPAGE_TEXT_TOP "$(DirectoryText)"
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "$(DirectoryDestination)"
!insertmacro MUI_PAGE_DIRECTORY

!define MUI_PAGE_CUSTOMFUNCTION_PRE ProgressPagePre
!define MUI_PAGE_HEADER_TEXT "$ProgressTitle"
!define MUI_PAGE_HEADER_SUBTEXT "$ProgressSubtitle"
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "$DoneTitle"
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT "$DoneSubtitle"
!define MUI_INSTFILESPAGE_ABORTHEADER_TEXT "$AbortedTitle"
!define MUI_INSTFILESPAGE_ABORTHEADER_SUBTEXT "$AbortedSubtitle"
!insertmacro MUI_PAGE_INSTFILES
; MUI2 leaves these two defined after its page (it undefines other names).
!undef MUI_INSTFILESPAGE_ABORTHEADER_TEXT
!undef MUI_INSTFILESPAGE_ABORTHEADER_SUBTEXT

!define MUI_PAGE_CUSTOMFUNCTION_PRE FinishPagePre
!define MUI_FINISHPAGE_TITLE "$FinishTitle"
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
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.ConfirmPageShow
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE un.ConfirmPageLeave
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

; A test build's progress page waits for Next when the test asks for it (SUFIMA_TEST_KEEP_PROGRESS=1),
; so that the test can read every line it showed; the shipped one has no such hook.
!macro SUFIMA_TEST_KEEP_PROGRESS
!ifdef SUFIMA_TEST_BUILD
    ReadEnvStr $R0 SUFIMA_TEST_KEEP_PROGRESS
    ${IfThen} $R0 == 1 ${|} SetAutoClose false ${|}
!endif
!macroend

; Both sections tell Explorer that the registration changed.
!macro SUFIMA_NOTIFY_SHELL
    System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
!macroend

; The setup program's start, its pictures, its scope and its pages' callbacks.
; Windows 11's first menu: the hooks that the setup program's start and the install and uninstall
; sections insert.
!include explorer_command.nsh
!include start.nsh
!include code_page.nsh
!include wizard_pictures.nsh
!include scope.nsh
!include setup_pages.nsh

Section "Sufima" SectionSufima
    !insertmacro SUFIMA_TEST_KEEP_PROGRESS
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
    Push $INSTDIR
    Call FolderRefusal
    Pop $R0
    ${If} $R0 != 0
        SetErrorLevel $R0
        Quit
    ${EndIf}
    !insertmacro SUFIMA_PREPARE_EXPLORER_COMMAND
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
    Call FindMovedFrom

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
    !insertmacro SUFIMA_REGISTER_EXPLORER_COMMAND
    !insertmacro SUFIMA_NOTIFY_SHELL

    Push "$INSTDIR"
    Push "${VERSION}"
    Call RemoveVersionFolders
    Pop $R0
    ; A move to another folder: what the earlier install left there goes as well, never the folder
    ; just installed, however the two are reached.
    ${If} $MovedFrom != ""
        Push "$MovedFrom"
        Push ""
        Call RemoveVersionFolders
        Pop $R0
        ${If} $R0 == 0
            Delete "$MovedFrom\uninstall.exe"
            Delete "$MovedFrom\${SUFIMA_MARKER}"
            RMDir "$MovedFrom"
        ${ElseIf} $SUFIMA_ALL_USERS == 1
            ; The restart removes the held version's folder, then the marker and the folder: nothing
            ; would ever run an uninstaller there.
            Delete "$MovedFrom\uninstall.exe"
            System::Call 'kernel32::MoveFileExW(w "$MovedFrom\${SUFIMA_MARKER}", p 0, i ${SUFIMA_MOVEFILE_DELAY_UNTIL_REBOOT}) i'
            RMDir /REBOOTOK "$MovedFrom"
            SetRebootFlag false
        ${Else}
            ; The sign-in cleanup runs this uninstaller there, in its quiet mode.
            WriteUninstaller "$MovedFrom\uninstall.exe"
            Push $INSTDIR
            StrCpy $INSTDIR $MovedFrom
            Call WriteFolderMarker
            Pop $INSTDIR
        ${EndIf}
    ${EndIf}
    ; Whatever happened above, the registration must name DLLs that are there.
    Call CheckDlls
    ; Last, so that its size counts only what stays.
    Call WriteUninstallEntry
SectionEnd

; What the section calls, the uninstaller's start, the registration, the uninstall entry and the
; uninstaller's page callbacks.
!include install_steps.nsh
!include uninstaller.nsh
!include registration.nsh
!include uninstall_entry.nsh
!include uninstall_pages.nsh

Section "Uninstall"
    !insertmacro SUFIMA_TEST_KEEP_PROGRESS
    ; The package of the first menu goes before the files that it names; its record is in the
    ; entry, which is this install's only when it names this folder.
    ${If} $InstalledVersion != ""
        !insertmacro SUFIMA_UNREGISTER_EXPLORER_COMMAND
    ${EndIf}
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
    StrCpy $StartFinisher 0
    Push $EXEDIR
    Push $INSTDIR
    Call un.IsSameFolder
    Pop $R1
    ${If} $R0 == 0
    ${AndIf} $R1 == 1
        StrCpy $StartFinisher 1
        StrCpy $UnFinishText "$(UnFinishGone)"
    ${ElseIf} $R0 == 0
        Delete "$INSTDIR\uninstall.exe"
        Delete "$INSTDIR\${SUFIMA_MARKER}"
        RMDir "$INSTDIR"
        ${If} ${FileExists} "$INSTDIR\*"
            StrCpy $UnFinishText "$(UnFinishKept)"
        ${Else}
            StrCpy $UnFinishText "$(UnFinishGone)"
        ${EndIf}
    ${ElseIf} $SUFIMA_ALL_USERS == 1
        ; Run in place, the uninstaller is in use: the restart removes it with the rest.
        Delete /REBOOTOK "$INSTDIR\uninstall.exe"
        System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${SUFIMA_MARKER}", p 0, i ${SUFIMA_MOVEFILE_DELAY_UNTIL_REBOOT}) i'
        RMDir /REBOOTOK "$INSTDIR"
        SetRebootFlag false
        StrCpy $UnFinishText "$(UnFinishAtRestart)"
    ${Else}
        StrCpy $UnFinishText "$(UnFinishAtSignIn)"
    ${EndIf}
    ; Asked for, the options of the user who runs this (for all users too) go, and nothing beside them.
    ${If} $DeleteSettings == 1
        ${If} ${RunningX64}
            SetRegView 64
        ${EndIf}
        DeleteRegKey HKCU "${SUFIMA_OPTIONS_KEY}"
        SetRegView default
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
