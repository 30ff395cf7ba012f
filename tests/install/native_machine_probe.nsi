; Runs the setup program's choice of DLLs by native machine alone, for a machine the test names or for
; this one. native_machine_probe.exe /out=FILE [/machine=N | /wow64=N] writes "MACHINE FOLDER WOW" to
; FILE: the machine value decided on, the DLL folder for its own view and 1 or 0 for the 32-bit view's
; x86 DLL. /machine=N hands N to the choice; /wow64=N makes the system answer, to this process, that it
; runs under WOW64 on machine N, and the choice then asks the system as the setup program does.
Unicode true
RequestExecutionLevel user
SilentInstall silent
OutFile "${OUTFILE}"

!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh
!include native_machine.nsh
!insertmacro SUFIMA_NATIVE_MACHINE_FUNCTIONS ""

; Stack in: an IMAGE_FILE_MACHINE value. Sends this process's IsWow64Process2 to code that reports an
; x86 process under WOW64 on that machine: the five bytes at the function's start jump to it.
Function AnswerWow64
    Exch $0
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    Push $6
    IntOp $1 $0 & 0xFF
    IntOp $2 $0 >> 8
    ; mov eax,[esp+8]; mov word [eax],0x014C; mov eax,[esp+12]; mov word [eax],N; mov eax,1; ret 12
    System::Call 'kernel32::VirtualAlloc(p 0, i 32, i 0x3000, i 0x40) p .r3'
    System::Call "*$3(&i1 0x8B, &i1 0x44, &i1 0x24, &i1 0x08, &i1 0x66, &i1 0xC7, &i1 0x00, &i1 0x4C, &i1 0x01, \
        &i1 0x8B, &i1 0x44, &i1 0x24, &i1 0x0C, &i1 0x66, &i1 0xC7, &i1 0x00, &i1 $1, &i1 $2, \
        &i1 0xB8, &i1 0x01, &i1 0x00, &i1 0x00, &i1 0x00, &i1 0xC2, &i1 0x0C, &i1 0x00)"
    System::Call 'kernel32::GetModuleHandleW(w "kernel32") p .r4'
    System::Call 'kernel32::GetProcAddress(p r4, m "IsWow64Process2") p .r4'
    System::Call 'kernel32::VirtualProtect(p r4, i 5, i 0x40, *i .r5)'
    ; jmp rel32, counted from the end of the jump
    IntOp $5 $3 - $4
    IntOp $5 $5 - 5
    IntOp $0 $5 & 0xFF
    IntOp $1 $5 >> 8
    IntOp $1 $1 & 0xFF
    IntOp $2 $5 >> 16
    IntOp $2 $2 & 0xFF
    IntOp $6 $5 >> 24
    IntOp $6 $6 & 0xFF
    System::Call "*$4(&i1 0xE9, &i1 $0, &i1 $1, &i1 $2, &i1 $6)"
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

Section
    ${GetParameters} $0
    ${GetOptions} $0 "/out=" $1
    ClearErrors
    ${GetOptions} $0 "/wow64=" $2
    ${IfNot} ${Errors}
        Push $2
        Call AnswerWow64
    ${EndIf}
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
