; How the setup program decides that two folders are the same one, and whether a folder is one it made.
; Needs LogicLib.nsh; SUFIMA_PATH_FUNCTIONS "" (or "un.") defines the functions.
;
; A folder can be spelled many ways (C:\Tools\x\..\Sufima, an 8.3 name, other letter case, a
; trailing \): comparing the strings would take one folder for two. Every such decision goes through
; the canonical form instead: the full path in its long form without a trailing \, compared with
; NSIS's case-insensitive ==. A link, a junction or another drive letter reach a folder by another
; path altogether: two folders that are there are also the same when the volume and the file index
; that Windows gives them are.

; Written by the setup program into the install folder and into each version folder it makes: what
; carries it is ours to update and remove, what lacks it is not.
!define SUFIMA_MARKER "sufima-setup.marker"

!macro SUFIMA_PATH_FUNCTIONS PREFIX
; Stack in: a path. Pushes its canonical form. A part that does not exist yet keeps its spelling,
; after the long form of the part that does.
Function ${PREFIX}CanonicalPath
    Exch $R0
    Push $R1
    Push $R2
    Push $R3
    ; "C:" alone would be the current folder of that drive; NSIS gives a drive's root that way.
    StrLen $R2 $R0
    StrCpy $R3 $R0 1 1
    ${If} $R2 == 2
    ${AndIf} $R3 == ":"
        StrCpy $R0 "$R0\"
    ${EndIf}
    System::Call 'kernel32::GetFullPathNameW(w R0, i ${NSIS_MAX_STRLEN}, w .R1, p 0) i .R2'
    ${If} $R2 == 0
    ${OrIf} $R2 >= ${NSIS_MAX_STRLEN}
        StrCpy $R1 $R0
    ${EndIf}
    ; A root keeps its \, every other folder loses it.
    StrCpy $R2 $R1 1 -1
    StrLen $R3 $R1
    ${If} $R2 == "\"
    ${AndIf} $R3 > 3
        StrCpy $R1 $R1 -1
    ${EndIf}
    System::Call 'kernel32::GetLongPathNameW(w R1, w .R2, i ${NSIS_MAX_STRLEN}) i .R3'
    ${If} $R3 > 0
    ${AndIf} $R3 < ${NSIS_MAX_STRLEN}
        StrCpy $R1 $R2
    ${Else}
        ; Not there (yet): the long form of its parent, then the last part as it is.
        StrLen $R3 $R1
        ${Do}
            IntOp $R3 $R3 - 1
            ${IfThen} $R3 <= 0 ${|} ${ExitDo} ${|}
            StrCpy $R2 $R1 1 $R3
        ${LoopUntil} $R2 == "\"
        ; Below a root there is nothing to look up.
        ${If} $R3 > 2
            StrCpy $R2 $R1 $R3
            IntOp $R3 $R3 + 1
            StrCpy $R3 $R1 "" $R3
            Push $R2
            Call ${PREFIX}CanonicalPath
            Pop $R2
            StrCpy $R1 "$R2\$R3"
        ${EndIf}
    ${EndIf}
    StrCpy $R0 $R1
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

; Stack in: a folder, then another. Pushes 1 when they are the same folder, else 0.
Function ${PREFIX}IsSameFolder
    Exch $R1
    Exch
    Exch $R0
    ${If} $R0 == ""
    ${OrIf} $R1 == ""
        StrCpy $R0 0
    ${Else}
        Push $R0
        Call ${PREFIX}CanonicalPath
        Pop $R0
        Push $R1
        Call ${PREFIX}CanonicalPath
        Pop $R1
        ${If} $R0 == $R1
            StrCpy $R0 1
        ${Else}
            Push $R0
            Call ${PREFIX}FolderIdentity
            Pop $R0
            Push $R1
            Call ${PREFIX}FolderIdentity
            Pop $R1
            ${If} $R0 != ""
            ${AndIf} $R0 == $R1
                StrCpy $R0 1
            ${Else}
                StrCpy $R0 0
            ${EndIf}
        ${EndIf}
    ${EndIf}
    Exch $R0
    Exch
    Pop $R1
FunctionEnd

; Stack in: a folder. Pushes its volume's serial number and its file index, or "" when it cannot be
; opened. A link is followed to the folder it leads to.
Function ${PREFIX}FolderIdentity
    Exch $R0
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    ; No access asked for: only the attributes are read. FILE_SHARE_READ | WRITE | DELETE,
    ; OPEN_EXISTING, and FILE_FLAG_BACKUP_SEMANTICS, without which a folder cannot be opened.
    System::Call 'kernel32::CreateFileW(w R0, i 0, i 7, p 0, i 3, i 0x02000000, p 0) i .R1'
    StrCpy $R0 ""
    ${If} $R1 <> -1
        ; BY_HANDLE_FILE_INFORMATION: the serial after the attributes and three times, the index last.
        System::Call '*(&i52) p .R2'
        System::Call 'kernel32::GetFileInformationByHandle(i R1, p R2) i .R3'
        ${If} $R3 <> 0
            System::Call '*$R2(i, i, i, i, i, i, i, i .R3, i, i, i, i .R4, i .R5)'
            StrCpy $R0 "$R3:$R4:$R5"
        ${EndIf}
        System::Free $R2
        System::Call 'kernel32::CloseHandle(i R1)'
    ${EndIf}
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

!if "${PREFIX}" == ""
; Stack in: a path, then a folder. Pushes 1 when the path is the folder or lies inside it: by its
; canonical form, or on disk, when the path or a part of it that is there has the folder's volume
; and file index (the path spelled through a link, a junction or another drive letter).
Function IsSameOrBelow
    Exch $R1
    Exch
    Exch $R0
    Push $R2
    Push $R3
    Push $R4
    Push $R0
    Call CanonicalPath
    Pop $R0
    Push $R1
    Call CanonicalPath
    Pop $R1
    StrCpy $R2 "$R1\"
    StrLen $R3 $R2
    StrCpy $R3 $R0 $R3
    ${If} $R0 == $R1
    ${OrIf} $R3 == $R2
        StrCpy $R0 1
    ${Else}
        Push $R1
        Call FolderIdentity
        Pop $R2
        StrCpy $R4 0
        ${If} $R2 != ""
            ${Do}
                Push $R0
                Call FolderIdentity
                Pop $R3
                ${If} $R3 == $R2
                    StrCpy $R4 1
                    ${ExitDo}
                ${EndIf}
                ${GetParent} $R0 $R0
                ; "C:" alone would be the drive's current folder.
                StrLen $R3 $R0
            ${LoopUntil} $R3 <= 2
        ${EndIf}
        StrCpy $R0 $R4
    ${EndIf}
    Pop $R4
    Pop $R3
    Pop $R2
    Exch $R0
    Exch
    Pop $R1
FunctionEnd
!endif

; Stack in: a folder. Pushes the scope that its marker names: 1 for all users, 0 per user, "" when it
; has no marker that can be read. An editor may have saved the marker again with other line ends (CRLF,
; LF, CR) or as UTF-8 with a BOM or UTF-16LE with a BOM: its lines are ASCII, so each of those reads the
; same. Read byte by byte and bounded, so that no file there can make it read on without end.
Function ${PREFIX}MarkerScope
    Exch $R0
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    Push $R6
    Push $R7
    Push $R8
    ClearErrors
    FileOpen $R1 "$R0\${SUFIMA_MARKER}" r
    StrCpy $R0 ""
    ${IfNot} ${Errors}
        ; $R5: 2 bytes a character (UTF-16LE), else 1.
        StrCpy $R5 1
        FileReadByte $R1 $R2
        FileReadByte $R1 $R3
        FileReadByte $R1 $R4
        ${If} $R2 == 255
        ${AndIf} $R3 == 254
            StrCpy $R5 2
            FileSeek $R1 2 SET
        ${ElseIf} $R2 == 239
        ${AndIf} $R3 == 187
        ${AndIf} $R4 == 191
            FileSeek $R1 3 SET
        ${Else}
            FileSeek $R1 0 SET
        ${EndIf}
        ; $R3 counts the lines ended, $R4 is the current one, $R7 is 1 after a CR (a CRLF ends one line).
        StrCpy $R3 0
        StrCpy $R4 ""
        StrCpy $R7 0
        ${ForEach} $R8 1 512 + 1
            ClearErrors
            FileReadByte $R1 $R2
            ${If} $R5 == 2
            ${AndIfNot} ${Errors}
                FileReadByte $R1 $R6
                ; Not ASCII: no marker line holds it.
                ${IfThen} $R6 != 0 ${|} StrCpy $R2 63 ${|}
            ${EndIf}
            ${If} ${Errors}
            ${OrIf} $R2 == 13
            ${OrIf} $R2 == 10
                ${If} $R2 == 10
                ${AndIf} $R7 == 1
                    StrCpy $R7 0
                    ${Continue}
                ${EndIf}
                StrCpy $R7 0
                ${IfThen} $R2 == 13 ${|} StrCpy $R7 1 ${|}
                ${If} $R3 == 1
                    ${If} $R4 == "all users"
                        StrCpy $R0 1
                    ${ElseIf} $R4 == "per user"
                        StrCpy $R0 0
                    ${EndIf}
                    ${ExitFor}
                ${EndIf}
                ${IfThen} ${Errors} ${|} ${ExitFor} ${|}
                IntOp $R3 $R3 + 1
                StrCpy $R4 ""
            ${Else}
                StrCpy $R7 0
                IntFmt $R2 "%c" $R2
                StrCpy $R4 "$R4$R2"
            ${EndIf}
        ${Next}
        FileClose $R1
    ${EndIf}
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
!macroend
