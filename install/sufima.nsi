; The setup program: both DLLs in a folder per version, registered in both registry views, per user by default.
; Built by install/make_dist.cmake: makensis -INPUTCHARSET UTF8 -DVERSION=… -DX64_DLL=… -DX86_DLL=…
;   -DLICENSE_FILE=… -DOUTFILE=… install/sufima.nsi
; Exit codes: 0 done, 1 cancelled, 2 failed, 3 a newer version is installed, 4 administrator rights needed,
;   5 installed for the other scope, 6 another copy is running, 7 the folder holds files not ours.
Unicode true
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef VERSION
    !error "VERSION is not defined"
!endif
!ifndef X64_DLL
    !error "X64_DLL is not defined"
!endif
!ifndef X86_DLL
    !error "X86_DLL is not defined"
!endif

!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include nsDialogs.nsh
!include MUI2.nsh
!include paths.nsh
!include version_folders.nsh

!define CLASS_ID "{91C53C54-8B0C-4B9A-830E-47CF65F88748}"
!define CLASS_KEY "Software\Classes\CLSID\${CLASS_ID}"
; Written explicitly rather than through the 32-bit view: Windows keeps the 32-bit per-user classes
; there, and Wine would otherwise put both registrations in one key.
!define CLASS_KEY_32 "Software\Classes\Wow6432Node\CLSID\${CLASS_ID}"
!define HANDLERS_KEY "Software\Classes\*\shellex\ContextMenuHandlers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sufima"
!define HOMEPAGE "https://sufima.example.com/"
!define PUBLISHER "Pimoku"
!define SHCNE_ASSOCCHANGED 0x08000000
!define EXIT_FAILED 2
!define EXIT_NEWER_INSTALLED 3
!define EXIT_NEEDS_ADMIN 4
!define EXIT_OTHER_SCOPE 5
!define EXIT_RUNNING 6
!define EXIT_FOLDER_NOT_OURS 7
; Global, so that installs of two users (or of one user, elevated and not) exclude each other too.
!define SETUP_MUTEX "Global\SufimaSetup"
!define ERROR_ACCESS_DENIED 5
!define ERROR_ALREADY_EXISTS 183

Name "Sufima"
OutFile "${OUTFILE}"
; Only its last part counts: the folder page's Browse appends it to the folder picked. Which folder
; an install starts on is decided in ChooseScope.
InstallDir "$LOCALAPPDATA\Programs\Sufima"
BrandingText "Sufima ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "Sufima"
VIAddVersionKey /LANG=0 "FileDescription" "Sufima setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) 2026 Sufima developers"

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
; 1 in the uninstaller's quiet sign-in cleanup.
Var CleanupOnly
Var ScopeUserButton
Var ScopeAllButton

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
Page custom ScopePage ScopePageLeave
!define MUI_PAGE_CUSTOMFUNCTION_PRE DirectoryPagePre
!define MUI_DIRECTORYPAGE_TEXT_TOP "$(DirectoryText)"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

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

; The DLLs that the registration names live in one folder per version, so that a DLL that Explorer
; holds is never overwritten.
!define DLL_64 "$INSTDIR\${VERSION}\x64\sufima.dll"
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
        ${If} ${Silent}
        ${OrIf} $R0 != ${EXIT_NEEDS_ADMIN}
            SetErrorLevel $R0
            Quit
        ${EndIf}
    ${EndIf}
FunctionEnd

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
        ${If} $R0 != "Admin"
            MessageBox MB_ICONSTOP|MB_OK "$(NeedsAdmin)" /SD IDOK
            Push ${EXIT_NEEDS_ADMIN}
            Return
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

Function ScopePage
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
FunctionEnd

Function DirectoryPagePre
    ; An update stays where the installed version is.
    ${If} $InstalledLocation != ""
        Abort
    ${EndIf}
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

    SetOverwrite try
    SetOutPath "$INSTDIR\${VERSION}\x86"
    File "/oname=sufima.dll" "${X86_DLL}"
    ${If} ${RunningX64}
        SetOutPath "$INSTDIR\${VERSION}\x64"
        File "/oname=sufima.dll" "${X64_DLL}"
    ${EndIf}
    SetOverwrite on
    ; A reinstall of the loaded version keeps the file that is there; a missing file is a failure.
    Call CheckDlls
    Push "$INSTDIR\${VERSION}"
    Call MarkVersionFolder
    Call WriteFolderMarker
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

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
    ${IfNot} ${FileExists} "${DLL_32}"
        Call Fail
    ${EndIf}
    ${If} ${RunningX64}
    ${AndIfNot} ${FileExists} "${DLL_64}"
        Call Fail
    ${EndIf}
FunctionEnd

Function Fail
    MessageBox MB_ICONSTOP|MB_OK "$(WriteFailed)" /SD IDOK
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

; The same values as install\register.cmd, in both views on 64-bit Windows.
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
    ${If} ${RunningX64}
        !insertmacro SUFIMA_WRITE_CLASS "${CLASS_KEY}" "${DLL_64}"
        !insertmacro SUFIMA_WRITE_CLASS "${CLASS_KEY_32}" "${DLL_32}"
    ${Else}
        !insertmacro SUFIMA_WRITE_CLASS "${CLASS_KEY}" "${DLL_32}"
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
        StrCpy $R2 "${DLL_64}"
    ${Else}
        StrCpy $R2 "${DLL_32}"
    ${EndIf}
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
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $R1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    SetRegView default
FunctionEnd

; The uninstaller's scope is the one whose entry names its folder, else the one its folder's marker
; names; a switch alone decides nothing. /cleanup is the quiet mode that the sign-in cleanup starts.
Function un.onInit
    !insertmacro SUFIMA_TAKE_MUTEX
    ${GetParameters} $R0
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
    ${Else}
        SetShellVarContext current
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
    ${If} $R0 == 0
        Delete "$INSTDIR\uninstall.exe"
        Delete "$INSTDIR\${SUFIMA_MARKER}"
        RMDir "$INSTDIR"
    ${ElseIf} $SUFIMA_ALL_USERS == 1
        Delete "$INSTDIR\uninstall.exe"
        System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${SUFIMA_MARKER}", p 0, i ${SUFIMA_MOVEFILE_DELAY_UNTIL_REBOOT}) i'
        RMDir /REBOOTOK "$INSTDIR"
        SetRebootFlag false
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
