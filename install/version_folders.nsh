; Which version folders of an install folder go, and how one that cannot go yet is removed later.
; Needs LogicLib.nsh and paths.nsh; SUFIMA_VERSION_FOLDER_FUNCTIONS "" (or "un.") defines the functions.
;
; Explorer keeps the DLL of the version it loaded, and Windows refuses to delete a loaded image,
; so each version has a folder of its own and an old one is removed whenever that succeeds.
; A folder that stays is removed at the user's next sign-in (per user: HKCU RunOnce starts the
; uninstaller of that install folder in its quiet cleanup mode, no rights needed, no console) or at
; the next restart (all users: the system's pending deletions, which need the administrator rights
; that an all-users install has anyway).
;
; Only a folder that carries the version marker is ours, and only the files that the setup program
; put there are deleted from it: whatever else the user keeps in it stays, and so does the folder.

!define SUFIMA_RUNONCE_KEY "Software\Microsoft\Windows\CurrentVersion\RunOnce"
!define SUFIMA_CLEANUP_VALUE "Sufima cleanup"
!define SUFIMA_VERSION_MARKER "sufima-version.marker"
; How the version marker lists a text that the setup program put beside the DLLs.
!define SUFIMA_TEXT_LINE "installed: "
; Listed in the marker as the texts are: versions before it had none, so an unlisted one is not ours.
!define SUFIMA_ARM64_DLL "arm64\sufima.dll"
; What Windows 11's first menu adds to a version folder (explorer_command.nsh), each listed in the
; marker when written, so that only a listed file goes: the package, and in the package's own folder
; (its external location) what the package names.
!define SUFIMA_COMMAND_FOLDER "package"
!define SUFIMA_COMMAND_DLL "sufima_command.dll"
!define SUFIMA_COMMAND_PROGRAM "sufima_package.exe"
!define SUFIMA_COMMAND_PACKAGE "sufima-command.msix"
!define SUFIMA_COMMAND_ASSETS "assets"
!macro SUFIMA_REMOVE_LISTED_COMMAND_FILE FOLDER LINE
    ${If} ${LINE} == "${SUFIMA_TEXT_LINE}${SUFIMA_COMMAND_FOLDER}\${SUFIMA_COMMAND_DLL}$\r$\n"
        Delete "${FOLDER}\${SUFIMA_COMMAND_FOLDER}\${SUFIMA_COMMAND_DLL}"
    ${ElseIf} ${LINE} == "${SUFIMA_TEXT_LINE}${SUFIMA_COMMAND_FOLDER}\${SUFIMA_COMMAND_PROGRAM}$\r$\n"
        Delete "${FOLDER}\${SUFIMA_COMMAND_FOLDER}\${SUFIMA_COMMAND_PROGRAM}"
    ${ElseIf} ${LINE} == "${SUFIMA_TEXT_LINE}${SUFIMA_COMMAND_PACKAGE}$\r$\n"
        Delete "${FOLDER}\${SUFIMA_COMMAND_PACKAGE}"
    ${ElseIf} ${LINE} == "${SUFIMA_TEXT_LINE}${SUFIMA_COMMAND_FOLDER}\${SUFIMA_COMMAND_ASSETS}\Square150x150Logo.png$\r$\n"
        Delete "${FOLDER}\${SUFIMA_COMMAND_FOLDER}\${SUFIMA_COMMAND_ASSETS}\Square150x150Logo.png"
    ${ElseIf} ${LINE} == "${SUFIMA_TEXT_LINE}${SUFIMA_COMMAND_FOLDER}\${SUFIMA_COMMAND_ASSETS}\Square44x44Logo.png$\r$\n"
        Delete "${FOLDER}\${SUFIMA_COMMAND_FOLDER}\${SUFIMA_COMMAND_ASSETS}\Square44x44Logo.png"
    ${ElseIf} ${LINE} == "${SUFIMA_TEXT_LINE}${SUFIMA_COMMAND_FOLDER}\${SUFIMA_COMMAND_ASSETS}\StoreLogo.png$\r$\n"
        Delete "${FOLDER}\${SUFIMA_COMMAND_FOLDER}\${SUFIMA_COMMAND_ASSETS}\StoreLogo.png"
    ${EndIf}
!macroend
!define SUFIMA_PENDING_KEY "System\CurrentControlSet\Control\Session Manager"
!define SUFIMA_PENDING_VALUE "PendingFileRenameOperations"
!define SUFIMA_MOVEFILE_DELAY_UNTIL_REBOOT 4

; 1 for an all-users install or uninstall, else 0.
Var SUFIMA_ALL_USERS

!macro SUFIMA_VERSION_FOLDER_FUNCTIONS PREFIX
; Stack in: the install folder, then the version to keep ("" keeps none). Every subfolder that is a
; version folder of ours (a version name and our marker) other than the one kept is removed or
; scheduled; nothing else in the folder is touched. Pushes the number of folders left scheduled.
Function ${PREFIX}RemoveVersionFolders
    Exch $R1
    Exch
    Exch $R0
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    StrCpy $R5 0
    ; The scheduled removal that an earlier setup program wrote for the kept version.
    ${If} $R1 != ""
        DeleteRegValue HKCU "${SUFIMA_RUNONCE_KEY}" "${SUFIMA_CLEANUP_VALUE} $R1"
    ${EndIf}
    FindFirst $R2 $R3 "$R0\*"
    ${DoWhile} $R3 != ""
        ${If} ${FileExists} "$R0\$R3\${SUFIMA_VERSION_MARKER}"
        ${AndIf} $R3 != $R1
            Push $R3
            Call ${PREFIX}IsVersionName
            Pop $R4
            ${If} $R4 == 1
                Push "$R0"
                Push "$R3"
                Call ${PREFIX}RemoveVersionFolder
                Pop $R4
                IntOp $R5 $R5 + $R4
            ${EndIf}
        ${EndIf}
        FindNext $R2 $R3
    ${Loop}
    FindClose $R2
    ${If} $R5 == 0
        DeleteRegValue HKCU "${SUFIMA_RUNONCE_KEY}" "${SUFIMA_CLEANUP_VALUE} $R0"
    ${EndIf}
    StrCpy $R0 $R5
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Exch $R0
    Exch
    Pop $R1
FunctionEnd

; Stack in: the install folder, then the name of a version folder of ours. Deletes the files that
; the setup program put there; pushes 1 when some are held and their removal is scheduled, else 0.
Function ${PREFIX}RemoveVersionFolder
    Exch $R1
    Exch
    Exch $R0
    Push $R2
    Push $R3
    Push $R4
    StrCpy $R2 "$R0\$R1"
    Push $R2
    Push "${SUFIMA_ARM64_DLL}"
    Call ${PREFIX}MarkerLists
    Pop $R4
    Delete "$R2\x64\sufima.dll"
    Delete "$R2\x86\sufima.dll"
    ${If} $R4 == 1
        Delete "$R2\${SUFIMA_ARM64_DLL}"
        RMDir "$R2\arm64"
    ${EndIf}
    Push $R2
    Call ${PREFIX}RemoveListedTexts
    RMDir "$R2\x64"
    RMDir "$R2\x86"
    StrCpy $R3 0
    ${If} ${FileExists} "$R2\x64\sufima.dll"
    ${OrIf} ${FileExists} "$R2\x86\sufima.dll"
        StrCpy $R3 1
    ${EndIf}
    ${If} $R4 == 1
    ${AndIf} ${FileExists} "$R2\${SUFIMA_ARM64_DLL}"
        StrCpy $R3 1
    ${EndIf}
    ${If} $R3 == 0
        ; The marker goes last: a folder that keeps a file of ours keeps its proof as well.
        Delete "$R2\${SUFIMA_VERSION_MARKER}"
        RMDir "$R2"
        DeleteRegValue HKCU "${SUFIMA_RUNONCE_KEY}" "${SUFIMA_CLEANUP_VALUE} $R1"
    ${ElseIf} $SUFIMA_ALL_USERS == 1
        Delete /REBOOTOK "$R2\x64\sufima.dll"
        Delete /REBOOTOK "$R2\x86\sufima.dll"
        RMDir /REBOOTOK "$R2\x64"
        RMDir /REBOOTOK "$R2\x86"
        ${If} $R4 == 1
            Delete /REBOOTOK "$R2\${SUFIMA_ARM64_DLL}"
            RMDir /REBOOTOK "$R2\arm64"
        ${EndIf}
        System::Call 'kernel32::MoveFileExW(w "$R2\${SUFIMA_VERSION_MARKER}", p 0, i ${SUFIMA_MOVEFILE_DELAY_UNTIL_REBOOT}) i'
        RMDir /REBOOTOK "$R2"
        ; The folder is already out of use: nothing waits for the restart.
        SetRebootFlag false
    ${Else}
        ; Started by the shell, not by cmd: no AutoRun, no console, and nothing in the folder's
        ; name is read as a command or a variable.
        WriteRegStr HKCU "${SUFIMA_RUNONCE_KEY}" "${SUFIMA_CLEANUP_VALUE} $R0" '"$R0\uninstall.exe" /cleanup'
    ${EndIf}
    StrCpy $R0 $R3
    Pop $R4
    Pop $R3
    Pop $R2
    Exch $R0
    Exch
    Pop $R1
FunctionEnd

; Stack in: a version folder, then a file name in it. Pushes 1 when the folder's marker lists the file.
Function ${PREFIX}MarkerLists
    Exch $R1
    Exch
    Exch $R0
    Push $R2
    Push $R3
    StrCpy $R3 0
    ClearErrors
    FileOpen $R2 "$R0\${SUFIMA_VERSION_MARKER}" r
    ${IfNot} ${Errors}
        ${Do}
            ClearErrors
            FileRead $R2 $R0
            ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
            ${If} $R0 == "${SUFIMA_TEXT_LINE}$R1$\r$\n"
                StrCpy $R3 1
                ${ExitDo}
            ${EndIf}
        ${Loop}
        FileClose $R2
    ${EndIf}
    StrCpy $R0 $R3
    Pop $R3
    Pop $R2
    Exch $R0
    Exch
    Pop $R1
FunctionEnd

; Stack in: a version folder of ours. Deletes readme.txt and license.txt when its marker lists them:
; a version made by an earlier setup program had none, and a file of that name there is the user's.
; The same for the files of Windows 11's first menu (explorer_command.nsh).
Function ${PREFIX}RemoveListedTexts
    Exch $R0
    Push $R1
    Push $R2
    ClearErrors
    FileOpen $R1 "$R0\${SUFIMA_VERSION_MARKER}" r
    ${IfNot} ${Errors}
        ${Do}
            ClearErrors
            FileRead $R1 $R2
            ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
            ${If} $R2 == "${SUFIMA_TEXT_LINE}readme.txt$\r$\n"
                Delete "$R0\readme.txt"
            ${ElseIf} $R2 == "${SUFIMA_TEXT_LINE}license.txt$\r$\n"
                Delete "$R0\license.txt"
            ${Else}
                !insertmacro SUFIMA_REMOVE_LISTED_COMMAND_FILE $R0 $R2
            ${EndIf}
        ${Loop}
        FileClose $R1
        ; Plain RMDir: a folder that still holds a file, the user's or one held, stays.
        RMDir "$R0\${SUFIMA_COMMAND_FOLDER}\${SUFIMA_COMMAND_ASSETS}"
        RMDir "$R0\${SUFIMA_COMMAND_FOLDER}"
    ${EndIf}
    Pop $R2
    Pop $R1
    Pop $R0
FunctionEnd

; Stack in: a name. Pushes 1 when it is digits and dots, starting with a digit, else 0.
Function ${PREFIX}IsVersionName
    Exch $R0
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    StrCpy $R1 $R0 1
    StrCpy $R3 1
    ${If} $R1 == ""
    ${OrIf} $R1 == "."
        StrCpy $R3 0
    ${EndIf}
    StrCpy $R2 0
    ${DoWhile} $R3 == 1
        StrCpy $R1 $R0 1 $R2
        ${IfThen} $R1 == "" ${|} ${ExitDo} ${|}
        StrCpy $R4 0
        ${Do}
            StrCpy $R5 "0123456789." 1 $R4
            ${If} $R5 == ""
                StrCpy $R3 0
                ${ExitDo}
            ${EndIf}
            ${IfThen} $R5 == $R1 ${|} ${ExitDo} ${|}
            IntOp $R4 $R4 + 1
        ${Loop}
        IntOp $R2 $R2 + 1
    ${Loop}
    StrCpy $R0 $R3
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd
!macroend

; What only the setup program does: mark the folders it makes, and take back an earlier run's
; scheduled deletions of what it keeps.
!macro SUFIMA_KEEP_FUNCTIONS
; Stack in: a version folder. Writes the version marker into it.
Function MarkVersionFolder
    Exch $R0
    Push $R1
    ClearErrors
    FileOpen $R1 "$R0\${SUFIMA_VERSION_MARKER}" w
    ${IfNot} ${Errors}
        FileWrite $R1 "Made by the Sufima setup program; removed with this version.$\r$\n"
        FileClose $R1
    ${EndIf}
    Pop $R1
    Pop $R0
FunctionEnd

; Stack in: a version folder with its marker, then a file name in it. Lists the file in the marker, so
; that RemoveListedTexts removes it with the version.
Function ListTextInMarker
    Exch $R1
    Exch
    Exch $R0
    Push $R2
    ClearErrors
    FileOpen $R2 "$R0\${SUFIMA_VERSION_MARKER}" a
    ${IfNot} ${Errors}
        FileSeek $R2 0 END
        FileWrite $R2 "${SUFIMA_TEXT_LINE}$R1$\r$\n"
        FileClose $R2
    ${EndIf}
    Pop $R2
    Pop $R0
    Pop $R1
FunctionEnd

; Stack in: the install folder, then the version kept. The pending deletions that an earlier
; uninstall left for the folder, its files of ours and that version's folder are taken back, so that
; the restart does not remove what this install registers; other entries stay as they are.
Function CancelPendingDeletions
    Exch $R1
    Exch
    Exch $R0
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    Push $R6
    Push $R7
    Push $R8
    Push $R9
    Push $0
    Push $1
    Push $2
    ; HKEY_LOCAL_MACHINE; KEY_QUERY_VALUE | KEY_SET_VALUE
    System::Call 'advapi32::RegOpenKeyExW(p 0x80000002, w "${SUFIMA_PENDING_KEY}", i 0, i 0x3, *p .R2) i .R3'
    ${If} $R3 == 0
        System::Call 'advapi32::RegQueryValueExW(p R2, w "${SUFIMA_PENDING_VALUE}", p 0, *i .R4, p 0, *i .R5) i .R3'
        ${If} $R3 == 0
        ${AndIf} $R4 == 7
        ${AndIf} $R5 > 0
            ; Room for a missing terminator: the value need not end as it should.
            IntOp $R6 $R5 + 8
            System::Alloc $R6
            Pop $R6
            System::Alloc $R5
            Pop $R7
            System::Call 'advapi32::RegQueryValueExW(p R2, w "${SUFIMA_PENDING_VALUE}", p 0, *i .R4, p R6, *i R5 .R5) i .R3'
            ${If} $R3 == 0
                ; $R8 walks the pairs (source, then target: empty for a deletion), $R9 is where the
                ; next kept pair goes, $0 is the value's end, $2 counts the pairs taken back.
                StrCpy $R8 $R6
                StrCpy $R9 $R7
                IntOp $0 $R6 + $R5
                StrCpy $2 0
                ${DoWhile} $R8 < $0
                    System::Call 'kernel32::lstrlenW(p R8) i .R3'
                    ${IfThen} $R3 == 0 ${|} ${ExitDo} ${|}
                    IntOp $R4 $R3 + 1
                    IntOp $R4 $R4 * 2
                    IntOp $R4 $R8 + $R4
                    ${IfThen} $R4 >= $0 ${|} ${ExitDo} ${|}
                    System::Call 'kernel32::lstrlenW(p R4) i .R5'
                    IntOp $1 $R5 + 1
                    IntOp $1 $1 * 2
                    IntOp $1 $R4 + $1
                    StrCpy $R4 0
                    ${If} $R5 == 0
                        System::Call 'kernel32::lstrcpynW(w .R5, p R8, i ${NSIS_MAX_STRLEN})'
                        Push $R5
                        Call IsPathKept
                        Pop $R4
                    ${EndIf}
                    ${If} $R4 == 1
                        IntOp $2 $2 + 1
                    ${Else}
                        IntOp $R4 $1 - $R8
                        System::Call 'kernel32::RtlMoveMemory(p R9, p R8, i R4)'
                        IntOp $R9 $R9 + $R4
                    ${EndIf}
                    StrCpy $R8 $1
                ${Loop}
                ${If} $2 > 0
                    IntOp $R4 $R9 - $R7
                    ${If} $R4 == 0
                        System::Call 'advapi32::RegDeleteValueW(p R2, w "${SUFIMA_PENDING_VALUE}") i'
                    ${Else}
                        ; The list ends with an empty string.
                        System::Call 'kernel32::RtlZeroMemory(p R9, i 2)'
                        IntOp $R4 $R4 + 2
                        System::Call 'advapi32::RegSetValueExW(p R2, w "${SUFIMA_PENDING_VALUE}", i 0, i 7, p R7, i R4) i'
                    ${EndIf}
                ${EndIf}
            ${EndIf}
            System::Free $R7
            System::Free $R6
        ${EndIf}
        System::Call 'advapi32::RegCloseKey(p R2)'
    ${EndIf}
    Pop $2
    Pop $1
    Pop $0
    Pop $R9
    Pop $R8
    Pop $R7
    Pop $R6
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R0
    Pop $R1
FunctionEnd

; Stack in: a pending deletion's source (\??\ and a path). Uses $R0 (the install folder) and $R1
; (the version kept) of CancelPendingDeletions. Pushes 1 when the path is one that the install keeps.
Function IsPathKept
    Exch $R2
    Push $R3
    Push $R4
    StrCpy $R3 $R2 4
    ${If} $R3 == "\??\"
        StrCpy $R2 $R2 "" 4
    ${EndIf}
    Push $R2
    Call CanonicalPath
    Pop $R2
    StrCpy $R3 "$R0\$R1\"
    StrLen $R4 $R3
    StrCpy $R4 $R2 $R4
    ${If} $R2 == $R0
    ${OrIf} $R2 == "$R0\uninstall.exe"
    ${OrIf} $R2 == "$R0\${SUFIMA_MARKER}"
    ${OrIf} $R2 == "$R0\$R1"
    ${OrIf} $R4 == $R3
        StrCpy $R2 1
    ${Else}
        StrCpy $R2 0
    ${EndIf}
    Pop $R4
    Pop $R3
    Exch $R2
FunctionEnd
!macroend
