; Windows 11's first menu: the signed sparse package of the change command, registered with the
; install folder as its external location where it can work, and removed again on uninstall and
; before an update registers its own. Built in only when make_dist.cmake made the packages (with a
; certificate: X64_PACKAGE, ARM64_PACKAGE, X64_COMMAND_DLL, ARM64_COMMAND_DLL, COMMAND_ASSETS,
; PACKAGE_PUBLISHER); without them every function here does nothing.
;
; The registration goes through PowerShell's Appx cmdlets, as the platform documents them. A failure
; leaves the classic handler whole and says so; it never fails the install.

!define SUFIMA_PACKAGE_NAME "Pimoku.Sufima"
; Windows 11's first build: the first menu and packaged commands.
!define SUFIMA_FIRST_MENU_BUILD 22000
; Set under the uninstall entry once the package is registered: only then does anything remove one.
; It holds the package's publisher, which the removal matches with the package's name.
!define SUFIMA_COMMAND_VALUE "ExplorerCommandPackage"
; The 64-bit PowerShell from this 32-bit program: the Appx cmdlets are there on every 64-bit Windows.
!define SUFIMA_POWERSHELL "$WINDIR\Sysnative\WindowsPowerShell\v1.0\powershell.exe"

!macro SUFIMA_EXPLORER_COMMAND_FUNCTIONS PREFIX
; Stack in: a text. Pushes it as the inside of a PowerShell string in single quotes, where the
; typographic single quotes end the string as well, and a folder's name may hold them.
Function ${PREFIX}QuotedForPowerShell
    Exch $R0
    ${WordReplace} $R0 "'" "''" "+" $R0
    ${WordReplace} $R0 "${U+2018}" "${U+2018}${U+2018}" "+" $R0
    ${WordReplace} $R0 "${U+2019}" "${U+2019}${U+2019}" "+" $R0
    ${WordReplace} $R0 "${U+201A}" "${U+201A}${U+201A}" "+" $R0
    ${WordReplace} $R0 "${U+201B}" "${U+201B}${U+201B}" "+" $R0
    Exch $R0
FunctionEnd

; Stack in: a PowerShell command. Runs it hidden and pushes its exit code ("error" when it did not start).
Function ${PREFIX}RunPowerShell
    Exch $R0
    ClearErrors
    ExecWait '"${SUFIMA_POWERSHELL}" -NoProfile -NonInteractive -WindowStyle Hidden -ExecutionPolicy Bypass -Command "$R0"' $R0
    ${IfThen} ${Errors} ${|} StrCpy $R0 "error" ${|}
    Exch $R0
FunctionEnd

; Stack in: the publisher of the package that an install of ours registered. Removes the packages of
; our name and that publisher, for this user or, for an all-users install, for every user and from
; the provisioned ones; pushes PowerShell's exit code.
Function ${PREFIX}RemoveCommandPackage
    Call ${PREFIX}QuotedForPowerShell
    Exch $R0
    StrCpy $R0 "Where-Object { $$_.Name -eq '${SUFIMA_PACKAGE_NAME}' -and $$_.Publisher -eq '$R0' }"
    ${If} $SUFIMA_ALL_USERS == 1
        StrCpy $R0 "$$p = @(Get-AppxPackage -AllUsers | $R0); Get-AppxProvisionedPackage -Online | Where-Object { $$p.PackageFullName -contains $$_.PackageName } | Remove-AppxProvisionedPackage -Online -AllUsers; $$p | Remove-AppxPackage -AllUsers"
    ${Else}
        StrCpy $R0 "Get-AppxPackage | $R0 | Remove-AppxPackage"
    ${EndIf}
    Push $R0
    Call ${PREFIX}RunPowerShell
    Exch
    Pop $R0
FunctionEnd

; What an install of ours registered goes, before anything that it names is removed; the record
; goes only with it.
Function ${PREFIX}UnregisterExplorerCommand
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
    ClearErrors
    ReadRegStr $R0 SHCTX "${UNINSTALL_KEY}" "${SUFIMA_COMMAND_VALUE}"
    SetRegView default
    ${If} ${Errors}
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
FunctionEnd
!macroend

!insertmacro SUFIMA_EXPLORER_COMMAND_FUNCTIONS ""
!insertmacro SUFIMA_EXPLORER_COMMAND_FUNCTIONS "un."

!ifdef X64_PACKAGE
; Pushes the build of Windows that runs. A test build takes it from SUFIMA_TEST_WINDOWS_BUILD when
; that is set, as it takes the machine from SUFIMA_TEST_NATIVE_MACHINE.
Function WindowsBuild
    Push $R0
!ifdef SUFIMA_TEST_BUILD
    ReadEnvStr $R0 SUFIMA_TEST_WINDOWS_BUILD
    ${If} $R0 == ""
        ${WinVerGetBuild} $R0
    ${EndIf}
!else
    ${WinVerGetBuild} $R0
!endif
    Exch $R0
FunctionEnd

; Stack in: a version folder and a file name in it, written there: listed in the marker.
!macro SUFIMA_LIST_COMMAND_FILE NAME
    Push "$INSTDIR\${VERSION}"
    Push "${NAME}"
    Call ListTextInMarker
!macroend

; After the classic registration: on Windows 11 with a 64-bit native machine, the command's module,
; its logos and its package go into the version folder and the package is registered. Then the
; 64-bit view's class loses its server, so that the second menu shows the packaged command alone;
; the 32-bit view keeps the classic item for 32-bit programs. A failure keeps everything classic.
Function RegisterExplorerCommand
    ${If} $NativeDllFolder != x64
    ${AndIf} $NativeDllFolder != arm64
        Return
    ${EndIf}
    Call WindowsBuild
    Pop $R0
    ${If} $R0 < ${SUFIMA_FIRST_MENU_BUILD}
        Return
    ${EndIf}
    SetOutPath "$INSTDIR\${VERSION}\$NativeDllFolder"
    ${If} $NativeDllFolder == x64
        File "/oname=${SUFIMA_COMMAND_DLL}" "${X64_COMMAND_DLL}"
    ${Else}
        File "/oname=${SUFIMA_COMMAND_DLL}" "${ARM64_COMMAND_DLL}"
    ${EndIf}
    !insertmacro SUFIMA_LIST_COMMAND_FILE "$NativeDllFolder\${SUFIMA_COMMAND_DLL}"
    SetOutPath "$INSTDIR\${VERSION}\${SUFIMA_COMMAND_ASSETS}"
    File "${COMMAND_ASSETS}\Square150x150Logo.png"
    File "${COMMAND_ASSETS}\Square44x44Logo.png"
    File "${COMMAND_ASSETS}\StoreLogo.png"
    !insertmacro SUFIMA_LIST_COMMAND_FILE "${SUFIMA_COMMAND_ASSETS}\Square150x150Logo.png"
    !insertmacro SUFIMA_LIST_COMMAND_FILE "${SUFIMA_COMMAND_ASSETS}\Square44x44Logo.png"
    !insertmacro SUFIMA_LIST_COMMAND_FILE "${SUFIMA_COMMAND_ASSETS}\StoreLogo.png"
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
    Push "$INSTDIR"
    Call QuotedForPowerShell
    Pop $R2
    ; For all users the package is provisioned: Windows registers it for every user at sign-in.
    ${If} $SUFIMA_ALL_USERS == 1
        Push "Add-AppxProvisionedPackage -Online -PackagePath '$R1' -SkipLicense; Add-AppxPackage -Path '$R1' -ExternalLocation '$R2'"
    ${Else}
        Push "Add-AppxPackage -Path '$R1' -ExternalLocation '$R2'"
    ${EndIf}
    Call RunPowerShell
    Pop $R0
    ${If} $R0 != 0
        ; Whatever it left half done goes again; the classic item is whole.
        Push "${PACKAGE_PUBLISHER}"
        Call RemoveCommandPackage
        Pop $R0
        MessageBox MB_ICONEXCLAMATION|MB_OK "$(CommandNotRegistered)" /SD IDOK
        Return
    ${EndIf}
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "${SUFIMA_COMMAND_VALUE}" "${PACKAGE_PUBLISHER}"
    DeleteRegKey SHCTX "${CLASS_KEY}\InprocServer32"
    SetRegView default
FunctionEnd
!endif

; The install's hook, after the classic registration: what an earlier version registered goes
; first, so that the new one replaces it (or, in a build without a package, leaves none behind
; that names files about to go).
!macro SUFIMA_REGISTER_EXPLORER_COMMAND
    Call UnregisterExplorerCommand
!ifdef X64_PACKAGE
    Call RegisterExplorerCommand
!endif
!macroend
