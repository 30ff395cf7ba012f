; The setup program: both DLLs in a folder per version, registered in both registry views, per user by default.
; Built by install/make_dist.cmake: makensis -INPUTCHARSET UTF8 -DVERSION=… -DX64_DLL=… -DX86_DLL=…
;   -DLICENSE_FILE=… -DOUTFILE=… install/sufima.nsi
; Exit codes: 0 done, 1 cancelled, 2 failed, 3 a newer version is installed, 4 administrator rights needed.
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

!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include nsDialogs.nsh
!include MUI2.nsh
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

Name "Sufima"
OutFile "${OUTFILE}"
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

Var InstalledVersion
Var InstalledLocation
Var FolderFromCommandLine
Var ScopeUserButton
Var ScopeAllButton

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
Page custom ScopePage ScopePageLeave
!define MUI_PAGE_CUSTOMFUNCTION_PRE DirectoryPagePre
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one used when the system's is neither.
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "English"

LangString WelcomeText ${LANG_JAPANESE} "Sufima は、エクスプローラーでファイルを右クリックしたときのメニューに「拡張子の変更」を加えます。$\r$\n$\r$\nこのユーザーだけにインストールするときは管理者権限は要りません。インストールや更新のあとに、エクスプローラーの再起動やサインアウトは要りません。$\r$\n$\r$\n$_CLICK"
LangString WelcomeText ${LANG_ENGLISH} "Sufima adds $\"Change extension$\" to the menu that opens when you right-click files in Explorer.$\r$\n$\r$\nInstalling only for you needs no administrator rights. Explorer need not be restarted, and you need not sign out, after installing or updating.$\r$\n$\r$\n$_CLICK"
LangString ScopeTitle ${LANG_JAPANESE} "インストールの種類"
LangString ScopeTitle ${LANG_ENGLISH} "Installation type"
LangString ScopeSubtitle ${LANG_JAPANESE} "Sufima を使うユーザーを選んでください。"
LangString ScopeSubtitle ${LANG_ENGLISH} "Choose who will use Sufima."
LangString ScopeUser ${LANG_JAPANESE} "このユーザーだけ (管理者権限は不要です)"
LangString ScopeUser ${LANG_ENGLISH} "Only for me (no administrator rights needed)"
LangString ScopeAll ${LANG_JAPANESE} "このコンピューターのすべてのユーザー (管理者権限が必要です)"
LangString ScopeAll ${LANG_ENGLISH} "For all users of this computer (administrator rights needed)"
LangString NeedsAdmin ${LANG_JAPANESE} "すべてのユーザーへのインストールには管理者権限が必要です。何も変更していません。"
LangString NeedsAdmin ${LANG_ENGLISH} "Installing for all users needs administrator rights. Nothing was changed."
LangString UnNeedsAdmin ${LANG_JAPANESE} "すべてのユーザー用の Sufima を削除するには管理者権限が必要です。何も変更していません。"
LangString UnNeedsAdmin ${LANG_ENGLISH} "Removing Sufima for all users needs administrator rights. Nothing was changed."
LangString NewerInstalled ${LANG_JAPANESE} "より新しいバージョン ($InstalledVersion) の Sufima がインストールされています。バージョン ${VERSION} はインストールしません。"
LangString NewerInstalled ${LANG_ENGLISH} "A newer version of Sufima ($InstalledVersion) is installed. Version ${VERSION} was not installed."
LangString WriteFailed ${LANG_JAPANESE} "Sufima を登録できませんでした。"
LangString WriteFailed ${LANG_ENGLISH} "Sufima could not be registered."

!insertmacro SUFIMA_VERSION_FOLDER_FUNCTIONS ""
!insertmacro SUFIMA_VERSION_FOLDER_FUNCTIONS "un."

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

Function .onInit
    ; No InstallDir attribute, so $INSTDIR holds something only when /D= was given.
    StrCpy $FolderFromCommandLine $INSTDIR
    StrCpy $SUFIMA_ALL_USERS 0
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/allusers" $R1
    ${IfNot} ${Errors}
        StrCpy $SUFIMA_ALL_USERS 1
    ${EndIf}
    Call ChooseScope
    Pop $R0
    ${If} $R0 == ${EXIT_NEEDS_ADMIN}
    ${AndIf} ${Silent}
        SetErrorLevel ${EXIT_NEEDS_ADMIN}
        Quit
    ${EndIf}
FunctionEnd

; Sets the hive and folder for $SUFIMA_ALL_USERS and refuses a downgrade there.
; Pushes 0, or EXIT_NEEDS_ADMIN after saying so (then nothing is changed).
Function ChooseScope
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
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
    ReadRegStr $InstalledVersion SHCTX "${UNINSTALL_KEY}" "DisplayVersion"
    ReadRegStr $InstalledLocation SHCTX "${UNINSTALL_KEY}" "InstallLocation"
    SetRegView default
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
    Push 0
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

Section "Sufima"
    SetOverwrite try
    SetOutPath "$INSTDIR\${VERSION}\x86"
    File "/oname=sufima.dll" "${X86_DLL}"
    ${If} ${RunningX64}
        SetOutPath "$INSTDIR\${VERSION}\x64"
        File "/oname=sufima.dll" "${X64_DLL}"
    ${EndIf}
    SetOverwrite on
    ; A reinstall of the loaded version keeps the file that is there; a missing file is a failure.
    ${IfNot} ${FileExists} "${DLL_32}"
        Call Fail
    ${EndIf}
    ${If} ${RunningX64}
    ${AndIfNot} ${FileExists} "${DLL_64}"
        Call Fail
    ${EndIf}
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    Call Register
    !insertmacro SUFIMA_NOTIFY_SHELL

    Push "$INSTDIR"
    Push "${VERSION}"
    Call RemoveVersionFolders
    Pop $R0
    ; A move to another folder: what the earlier install left there goes as well.
    ${If} $InstalledLocation != ""
    ${AndIf} $InstalledLocation != $INSTDIR
        Push "$InstalledLocation"
        Push ""
        Call RemoveVersionFolders
        Pop $R0
        Delete "$InstalledLocation\uninstall.exe"
        RMDir "$InstalledLocation"
    ${EndIf}
    ; Last, so that its size counts only what stays.
    Call WriteUninstallEntry
SectionEnd

Function Fail
    MessageBox MB_ICONSTOP|MB_OK "$(WriteFailed)" /SD IDOK
    SetErrorLevel ${EXIT_FAILED}
    Quit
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
    ${GetSize} "$INSTDIR" "/S=0K" $R1 $R3 $R4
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

Function un.onInit
    StrCpy $SUFIMA_ALL_USERS 0
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/allusers" $R1
    ${IfNot} ${Errors}
        StrCpy $SUFIMA_ALL_USERS 1
    ${EndIf}
    ${If} $SUFIMA_ALL_USERS == 1
        !insertmacro SUFIMA_IS_ADMIN $R0
        ${If} $R0 != "Admin"
            ; Settings → Apps starts the uninstaller without elevation: an interactive run asks for
            ; it once, a silent one (a deployment tool) is told by the exit code.
            ${IfNot} ${Silent}
                ClearErrors
                ExecShell "runas" "$EXEPATH" "/allusers _?=$INSTDIR"
                ${IfNot} ${Errors}
                    Quit
                ${EndIf}
            ${EndIf}
            MessageBox MB_ICONSTOP|MB_OK "$(UnNeedsAdmin)" /SD IDOK
            SetErrorLevel ${EXIT_NEEDS_ADMIN}
            Quit
        ${EndIf}
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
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
    ; The registration goes first, so that no new menu loads a DLL that is about to be removed.
    Call un.Unregister
    !insertmacro SUFIMA_NOTIFY_SHELL
    Delete "$INSTDIR\uninstall.exe"
    Push "$INSTDIR"
    Push ""
    Call un.RemoveVersionFolders
    Pop $R0
    RMDir "$INSTDIR"
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    SetRegView default
SectionEnd
