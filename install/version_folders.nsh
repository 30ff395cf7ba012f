; Which version folders of an install folder go, and how one that cannot go yet is removed later.
; Needs LogicLib.nsh; SUFIMA_VERSION_FOLDER_FUNCTIONS "" (or "un.") defines the functions.
;
; Explorer keeps the DLL of the version it loaded, and Windows refuses to delete a loaded image,
; so each version has a folder of its own and an old one is removed whenever that succeeds.
; A folder that stays is removed at the user's next sign-in (per user: HKCU RunOnce, no rights
; needed) or at the next restart (all users: the system's pending deletions, which need the
; administrator rights that an all-users install has anyway).

!define SUFIMA_RUNONCE_KEY "Software\Microsoft\Windows\CurrentVersion\RunOnce"
!define SUFIMA_CLEANUP_VALUE "Sufima cleanup"

; 1 for an all-users install or uninstall, else 0.
Var SUFIMA_ALL_USERS

!macro SUFIMA_VERSION_FOLDER_FUNCTIONS PREFIX
; Stack in: the install folder, then the version to keep ("" keeps none). Every subfolder whose
; name is a version (digits and dots) other than the one kept is deleted or scheduled; nothing
; else in the folder is touched. Pushes the number of folders left scheduled.
Function ${PREFIX}RemoveVersionFolders
    Exch $R1
    Exch
    Exch $R0
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    StrCpy $R5 0
    ; A folder of the kept version is in use again: an older run's scheduled removal must not
    ; take it away at the next sign-in.
    ${If} $R1 != ""
        DeleteRegValue HKCU "${SUFIMA_RUNONCE_KEY}" "${SUFIMA_CLEANUP_VALUE} $R1"
    ${EndIf}
    FindFirst $R2 $R3 "$R0\*"
    ${DoWhile} $R3 != ""
        ${If} ${FileExists} "$R0\$R3\*"
        ${AndIf} $R3 != $R1
            Push $R3
            Call ${PREFIX}IsVersionName
            Pop $R4
            ${If} $R4 == 1
                RMDir /r "$R0\$R3"
                ${If} ${FileExists} "$R0\$R3\*"
                    IntOp $R5 $R5 + 1
                    Push "$R0"
                    Push "$R3"
                    Call ${PREFIX}ScheduleFolderRemoval
                ${Else}
                    DeleteRegValue HKCU "${SUFIMA_RUNONCE_KEY}" "${SUFIMA_CLEANUP_VALUE} $R3"
                ${EndIf}
            ${EndIf}
        ${EndIf}
        FindNext $R2 $R3
    ${Loop}
    FindClose $R2
    StrCpy $R0 $R5
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

; Stack in: the install folder, then the version folder's name.
Function ${PREFIX}ScheduleFolderRemoval
    Exch $R1
    Exch
    Exch $R0
    ${If} $SUFIMA_ALL_USERS == 1
        RMDir /r /REBOOTOK "$R0\$R1"
        RMDir /REBOOTOK "$R0"
        ; The folder is already out of use: nothing waits for the restart.
        SetRebootFlag false
    ${Else}
        ; The second rd removes the install folder only once it is empty (after an uninstall).
        WriteRegStr HKCU "${SUFIMA_RUNONCE_KEY}" "${SUFIMA_CLEANUP_VALUE} $R1" \
            '"$SYSDIR\cmd.exe" /c rd /s /q "$R0\$R1" & rd "$R0"'
    ${EndIf}
    Pop $R0
    Pop $R1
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
