; Runs the setup program's choice of DLLs by native machine alone, for a machine the test names or for
; this one. native_machine_probe.exe /out=FILE [/machine=N] writes "MACHINE FOLDER WOW" to FILE: the
; machine value decided on, the DLL folder for its own view and 1 or 0 for the 32-bit view's x86 DLL.
Unicode true
RequestExecutionLevel user
SilentInstall silent
OutFile "${OUTFILE}"

!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh
!include native_machine.nsh
!insertmacro SUFIMA_NATIVE_MACHINE_FUNCTIONS ""

Section
    ${GetParameters} $0
    ${GetOptions} $0 "/out=" $1
    ClearErrors
    ${GetOptions} $0 "/machine=" $2
    ${If} ${Errors}
        Call NativeMachine
        Pop $2
        Call NativeDlls
    ${Else}
        Push $2
        Call DllsForMachine
    ${EndIf}
    Pop $3
    Pop $4
    FileOpen $5 $1 w
    FileWrite $5 "$2 $3 $4"
    FileClose $5
SectionEnd
