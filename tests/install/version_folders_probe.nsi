; Runs the setup program's version-folder cleanup alone, on a folder the test prepares.
; version_folders_probe.exe /dir=FOLDER /keep=VERSION [/allusers]; the exit code is the number of folders scheduled.
Unicode true
RequestExecutionLevel user
SilentInstall silent
OutFile "${OUTFILE}"

!include LogicLib.nsh
!include FileFunc.nsh
!include version_folders.nsh
!insertmacro SUFIMA_VERSION_FOLDER_FUNCTIONS ""

Section
    ${GetParameters} $0
    ${GetOptions} $0 "/dir=" $1
    ${GetOptions} $0 "/keep=" $2
    StrCpy $SUFIMA_ALL_USERS 0
    ClearErrors
    ${GetOptions} $0 "/allusers" $3
    ${IfNot} ${Errors}
        StrCpy $SUFIMA_ALL_USERS 1
    ${EndIf}
    Push $1
    Push $2
    Call RemoveVersionFolders
    Pop $3
    SetErrorLevel $3
SectionEnd
