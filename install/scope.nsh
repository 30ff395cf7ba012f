; The scope an install is made for, its folder, and whether a folder is one it may write into.

; Sets the hive and folder for $SUFIMA_ALL_USERS and refuses a downgrade there. Pushes 0, or the
; exit code after saying why (then nothing is changed): EXIT_OTHER_SCOPE, EXIT_NEEDS_ADMIN,
; EXIT_FOLDER_NOT_OURS, EXIT_FOLDER_NOT_SAFE.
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
    Push $INSTDIR
    Call FolderRefusal
FunctionEnd

; Stack in: an install folder in its canonical form, which IsOwnFolder accepts. Pushes 0 when this
; scope may install there, else the exit code after saying why: EXIT_OTHER_SCOPE for a folder whose
; marker names the other scope (another user's install, whose entry this one may not see), for all
; users EXIT_FOLDER_NOT_SAFE outside Program Files, whose rights let only administrators change
; the DLL that every user's Explorer loads, and per user EXIT_FOLDER_OPEN_TO_OTHERS for a folder
; outside the profile that other users may change: they could replace the DLL that this user's
; Explorer loads.
Function FolderRefusal
    Exch $R0
    Push $R1
    Push $R0
    Call MarkerScope
    Pop $R1
    ${If} $R1 != ""
    ${AndIf} $R1 != $SUFIMA_ALL_USERS
        ${If} $R1 == 1
            MessageBox MB_ICONSTOP|MB_OK "$(FolderHeldByAll)" /SD IDOK
        ${Else}
            MessageBox MB_ICONSTOP|MB_OK "$(FolderHeldByUser)" /SD IDOK
        ${EndIf}
        StrCpy $R0 ${EXIT_OTHER_SCOPE}
    ${ElseIf} $SUFIMA_ALL_USERS == 1
        Push $R0
        Call IsUnderProgramFiles
        Pop $R1
        ${If} $R1 == 1
            StrCpy $R0 0
        ${Else}
            MessageBox MB_ICONSTOP|MB_OK "$(AllUsersOutsideProgramFiles)" /SD IDOK
            StrCpy $R0 ${EXIT_FOLDER_NOT_SAFE}
        ${EndIf}
    ${Else}
        Push $R0
        Call IsOpenToOthersOutsideProfile
        Pop $R1
        ${If} $R1 == 1
            MessageBox MB_ICONSTOP|MB_OK "$(FolderOpenToOthers)" /SD IDOK
            StrCpy $R0 ${EXIT_FOLDER_OPEN_TO_OTHERS}
        ${Else}
            StrCpy $R0 0
        ${EndIf}
    ${EndIf}
    Pop $R1
    Exch $R0
FunctionEnd

; Stack in: a folder in its canonical form. Pushes 1 when it lies below Program Files (either of the
; two on 64-bit Windows: a 32-bit program's folder is just as protected) and no part of it below there
; is a link or a junction, which could lead out of it. The uninstaller checks an all-users folder with
; it too (SUFIMA_PROGRAM_FILES_CHECK "un.").
!macro SUFIMA_PROGRAM_FILES_CHECK PREFIX
Function ${PREFIX}IsUnderProgramFiles
    Exch $R0
    Push $R1
    Push $R0
    Push $PROGRAMFILES64
    Call ${PREFIX}IsBelowWithoutLinks
    Pop $R1
    ${If} $R1 != 1
        Push $R0
        Push $PROGRAMFILES32
        Call ${PREFIX}IsBelowWithoutLinks
        Pop $R1
    ${EndIf}
    StrCpy $R0 $R1
    Pop $R1
    Exch $R0
FunctionEnd

; Stack in: a folder in its canonical form, then another folder. Pushes 1 when the first lies below
; the second and no part of it below there that is already on disk is a link or a junction
; (FILE_ATTRIBUTE_REPARSE_POINT), which could lead out of it.
Function ${PREFIX}IsBelowWithoutLinks
    Exch $R2
    Exch
    Exch $R0
    Push $R1
    Push $R3
    Push $R4
    Push $R2
    Call ${PREFIX}CanonicalPath
    Pop $R2
    StrCpy $R2 "$R2\"
    StrLen $R3 $R2
    StrCpy $R3 $R0 $R3
    StrCpy $R4 0
    ${If} $R3 == $R2
    ${AndIf} $R0 != $R2
        StrCpy $R4 1
        StrLen $R2 $R2
        StrCpy $R3 $R0
        ${Do}
            StrLen $R1 $R3
            ${IfThen} $R1 < $R2 ${|} ${ExitDo} ${|}
            System::Call 'kernel32::GetFileAttributesW(w R3) i .R1'
            ${If} $R1 <> -1
                IntOp $R1 $R1 & 0x400
                ${If} $R1 <> 0
                    StrCpy $R4 0
                    ${ExitDo}
                ${EndIf}
            ${EndIf}
            ${GetParent} $R3 $R3
        ${Loop}
    ${EndIf}
    StrCpy $R0 $R4
    Pop $R4
    Pop $R3
    Pop $R1
    Exch $R0
    Exch
    Pop $R2
FunctionEnd
!macroend
!insertmacro SUFIMA_PROGRAM_FILES_CHECK ""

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

; Rights that change a folder or what is in it: FILE_ADD_FILE, FILE_ADD_SUBDIRECTORY, FILE_WRITE_EA,
; FILE_DELETE_CHILD, FILE_WRITE_ATTRIBUTES, DELETE, WRITE_DAC, WRITE_OWNER, GENERIC_ALL, GENERIC_WRITE.
!define SUFIMA_CHANGE_RIGHTS 0x500D0156

; The user who runs this, as a SID's text (S-1-5-21-...), read once.
Var CurrentUserSid

Function ReadCurrentUserSid
    ${If} $CurrentUserSid != ""
        Return
    ${EndIf}
    Push $R0
    Push $R1
    Push $R2
    System::Call 'kernel32::GetCurrentProcess() p .R0'
    ; TOKEN_QUERY; TokenUser begins with the address of the user's SID.
    System::Call 'advapi32::OpenProcessToken(p R0, i 8, *p .R0) i .R1'
    ${If} $R1 <> 0
        System::Call '*(&i256) p .R2'
        System::Call 'advapi32::GetTokenInformation(p R0, i 1, p R2, i 256, *i .R1) i .R1'
        ${If} $R1 <> 0
            System::Call '*$R2(p .R1)'
            Push $R1
            Call SidText
            Pop $CurrentUserSid
        ${EndIf}
        System::Free $R2
        System::Call 'kernel32::CloseHandle(p R0)'
    ${EndIf}
    Pop $R2
    Pop $R1
    Pop $R0
FunctionEnd

; Stack in: a SID's address. Pushes its text (S-1-...), "" when it cannot be read.
Function SidText
    Exch $R0
    Push $R1
    Push $R2
    System::Call 'advapi32::ConvertSidToStringSidW(p R0, *p .R1) i .R2'
    StrCpy $R0 ""
    ${If} $R2 <> 0
        System::Call 'kernel32::lstrcpynW(w .R0, p R1, i ${NSIS_MAX_STRLEN})'
        System::Call 'kernel32::LocalFree(p R1)'
    ${EndIf}
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

; Stack in: a SID's text. Pushes 1 for this user, the system, the administrators and TrustedInstaller,
; and for CREATOR OWNER and OWNER RIGHTS, which stand for the owner (who is checked on its own).
Function IsTrustedSid
    Exch $R0
    Call ReadCurrentUserSid
    ${If} $R0 == "S-1-5-18"
    ${OrIf} $R0 == "S-1-5-32-544"
    ${OrIf} $R0 == "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
    ${OrIf} $R0 == "S-1-3-0"
    ${OrIf} $R0 == "S-1-3-4"
        StrCpy $R0 1
    ${ElseIf} $R0 != ""
    ${AndIf} $R0 == $CurrentUserSid
        StrCpy $R0 1
    ${Else}
        StrCpy $R0 0
    ${EndIf}
    Exch $R0
FunctionEnd

; Stack in: a folder in its canonical form. Pushes 1 when it is there, outside this user's profile (or
; reached from it through a link), and other users may change it (IsOpenToOthers). The profile's own
; rights keep other users out of what is below it.
Function IsOpenToOthersOutsideProfile
    Exch $R0
    Push $R1
    StrCpy $R1 0
    ${If} ${FileExists} "$R0\*"
        Push $R0
        Push $PROFILE
        Call IsBelowWithoutLinks
        Pop $R1
        ${If} $R1 == 1
            StrCpy $R1 0
        ${Else}
            Push $R0
            Call IsOpenToOthers
            Pop $R1
        ${EndIf}
    ${EndIf}
    StrCpy $R0 $R1
    Pop $R1
    Exch $R0
FunctionEnd

; Stack in: a folder that is there. Pushes 1 when anyone but this user, the administrators and the
; system may change it: its owner is someone else (an owner may always rewrite the access list), it has
; no access list (everyone may do everything), or an allow entry that applies to the folder itself
; (not inherit-only) gives anyone else a right that changes it or what is in it. Deny entries are not
; weighed, and an entry whose SID cannot be read counts against the folder: what cannot be shown to be
; closed counts as open. So does a descriptor that cannot be read.
Function IsOpenToOthers
    Exch $R0
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    Push $R6
    Push $R7
    Push $R8
    Push $R9
    StrCpy $R9 1
    StrCpy $R8 0
    StrCpy $R3 0
    StrCpy $R4 0
!ifdef SUFIMA_TEST_BUILD
    ; Wine makes a folder's descriptor from its Unix mode (the owner and Everyone): a test build takes
    ; the descriptor from SUFIMA_TEST_FOLDER_RIGHTS (SDDL) when it is set.
    ReadEnvStr $R1 SUFIMA_TEST_FOLDER_RIGHTS
!else
    StrCpy $R1 ""
!endif
    ${If} $R1 != ""
        System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w R1, i 1, *p .R8, p 0) i .R2'
        ${If} $R2 <> 0
            System::Call 'advapi32::GetSecurityDescriptorOwner(p R8, *p .R3, *i .R2) i'
            System::Call 'advapi32::GetSecurityDescriptorDacl(p R8, *i .R2, *p .R4, *i .R5) i'
            ${IfThen} $R2 = 0 ${|} StrCpy $R4 0 ${|}
        ${Else}
            StrCpy $R8 0
        ${EndIf}
    ${Else}
        ; SE_FILE_OBJECT; OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION
        System::Call 'advapi32::GetNamedSecurityInfoW(w R0, i 1, i 5, *p .R3, p 0, *p .R4, p 0, *p .R8) i .R2'
        ${IfThen} $R2 != 0 ${|} StrCpy $R8 0 ${|}
    ${EndIf}
    ${If} $R8 <> 0
    ${AndIf} $R3 <> 0
    ${AndIf} $R4 <> 0
        Push $R3
        Call SidText
        Call IsTrustedSid
        Pop $R1
        ${If} $R1 == 1
            ; ACL_SIZE_INFORMATION, whose first member is the number of entries (AclSizeInformation).
            System::Call '*(i, i, i) p .R5'
            System::Call 'advapi32::GetAclInformation(p R4, p R5, i 12, i 2) i .R2'
            System::Call '*$R5(i .R6)'
            System::Free $R5
            ${If} $R2 <> 0
                StrCpy $R9 0
                StrCpy $R7 0
                ${DoWhile} $R7 < $R6
                    System::Call 'advapi32::GetAce(p R4, i R7, *p .R5) i .R2'
                    ${If} $R2 = 0
                        StrCpy $R9 1
                        ${ExitDo}
                    ${EndIf}
                    ; ACE_HEADER (type, flags, size), then the access mask and the SID.
                    System::Call '*$R5(&i1 .R1, &i1 .R2, &i2, i .R3)'
                    IntOp $R2 $R2 & 0x08
                    IntOp $R3 $R3 & ${SUFIMA_CHANGE_RIGHTS}
                    ; Not INHERIT_ONLY_ACE: the entry applies to the folder itself.
                    ${If} $R2 = 0
                        ${If} $R1 = 0
                        ${OrIf} $R1 = 9
                            ; ACCESS_ALLOWED_ACE_TYPE, ACCESS_ALLOWED_CALLBACK_ACE_TYPE
                            ${If} $R3 <> 0
                                IntOp $R5 $R5 + 8
                                Push $R5
                                Call SidText
                                Call IsTrustedSid
                                Pop $R1
                                ${If} $R1 != 1
                                    StrCpy $R9 1
                                    ${ExitDo}
                                ${EndIf}
                            ${EndIf}
                        ${ElseIf} $R1 = 5
                        ${OrIf} $R1 = 11
                            ; The object types, whose SID lies elsewhere: whom they let in is not read.
                            StrCpy $R9 1
                            ${ExitDo}
                        ${EndIf}
                    ${EndIf}
                    IntOp $R7 $R7 + 1
                ${Loop}
            ${EndIf}
        ${EndIf}
    ${EndIf}
    ${If} $R8 <> 0
        System::Call 'kernel32::LocalFree(p R8)'
    ${EndIf}
    StrCpy $R0 $R9
    Pop $R9
    Pop $R8
    Pop $R7
    Pop $R6
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

; A per-user install folder that this run makes gets rights for this user, the administrators and the
; system alone, not the ones it would inherit (on a default Windows a new folder below C:\ lets every
; signed-in user change what is in it): a protected access list, set as the folder is made. Its
; version folders and files inherit it.
Function MakeInstallFolder
    ${If} $SUFIMA_ALL_USERS == 1
    ${OrIf} ${FileExists} "$INSTDIR\*"
        Return
    ${EndIf}
    Call ReadCurrentUserSid
    ${If} $CurrentUserSid == ""
        Call Fail
    ${EndIf}
    ${GetParent} $INSTDIR $R0
    CreateDirectory $R0
    System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "D:P(A;OICI;FA;;;$CurrentUserSid)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", i 1, *p .R1, p 0) i .R2'
    ${If} $R2 = 0
        Call Fail
    ${EndIf}
    ; SECURITY_ATTRIBUTES: its size, the descriptor, no inherited handle.
    System::Call '*(i 12, p R1, i 0) p .R2'
    System::Call 'kernel32::CreateDirectoryW(w "$INSTDIR", p R2) i .R3'
    System::Free $R2
    System::Call 'kernel32::LocalFree(p R1)'
    ${If} $R3 = 0
        ; Someone made it meanwhile: it is used only as a folder that was there would be.
        ${IfNot} ${FileExists} "$INSTDIR\*"
            Call Fail
        ${EndIf}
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
    ${EndIf}
FunctionEnd
