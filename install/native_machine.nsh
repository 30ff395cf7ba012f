; Which of our DLLs each registry view gets, by the machine Windows runs on natively.
; Needs LogicLib.nsh and x64.nsh; SUFIMA_NATIVE_MACHINE_FUNCTIONS "" (or "un.") defines the functions.
;
; ${RunningX64} is true on ARM64 as well, where this x86 program runs under WOW64 too, and ARM64
; Explorer cannot load an x64 DLL: the choice goes by the native machine (IsWow64Process2, before
; Windows 10 the system's shared data page, as x64.nsh reads it). The 64-bit view names one DLL, and
; on ARM64 it is Explorer's: emulated x64 programs read that view too and so get no item.

!define SUFIMA_MACHINE_I386 332
!define SUFIMA_MACHINE_AMD64 34404
!define SUFIMA_MACHINE_ARM64 43620

!macro SUFIMA_NATIVE_MACHINE_FUNCTIONS PREFIX
; Pushes the native machine's IMAGE_FILE_MACHINE value.
Function ${PREFIX}NativeMachine
    Push $R0
    ${GetNativeMachineArchitecture} $R0
    Exch $R0
FunctionEnd

; Stack in: an IMAGE_FILE_MACHINE value. Pushes, below, whether the 32-bit view gets the x86 DLL
; (1 or 0) and, on top, the DLL folder for the machine's own view: "arm64" or "x64" for the 64-bit
; view, "x86" on 32-bit Windows (its only view), "" for a machine none of our DLLs runs on natively,
; where nothing may be registered.
Function ${PREFIX}DllsForMachine
    Exch $R0
    Push $R1
    ${If} $R0 = ${SUFIMA_MACHINE_ARM64}
        StrCpy $R0 arm64
        StrCpy $R1 1
    ${ElseIf} $R0 = ${SUFIMA_MACHINE_AMD64}
        StrCpy $R0 x64
        StrCpy $R1 1
    ${ElseIf} $R0 = ${SUFIMA_MACHINE_I386}
        StrCpy $R0 x86
        StrCpy $R1 0
    ${Else}
        StrCpy $R0 ""
        StrCpy $R1 0
    ${EndIf}
    ; The answers go to the stack as the saved registers come back: the 32-bit one below the folder.
    Exch $R1
    Exch
    Exch $R0
FunctionEnd

; The same for this machine: pushes the 32-bit view's answer, then the native view's DLL folder.
Function ${PREFIX}NativeDlls
    Call ${PREFIX}NativeMachine
    Call ${PREFIX}DllsForMachine
FunctionEnd
!macroend
