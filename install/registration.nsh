; The class registration that the install writes and the uninstaller removes, in the scope's hive.

!macro SUFIMA_WRITE_CLASS KEY DLL
    WriteRegStr SHCTX "${KEY}" "" "Sufima"
    WriteRegStr SHCTX "${KEY}\InprocServer32" "" "${DLL}"
    WriteRegStr SHCTX "${KEY}\InprocServer32" "ThreadingModel" "Apartment"
!macroend

; The same values as install\register.cmd, in both views on 64-bit Windows: the 64-bit view names the
; native machine's DLL (ARM64 on ARM64, where x64 programs, emulated, read it too and get no item).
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
    !insertmacro SUFIMA_WRITE_CLASS "${CLASS_KEY}" "${DLL_NATIVE}"
    ${If} $WithX86Dll == 1
        !insertmacro SUFIMA_WRITE_CLASS "${CLASS_KEY_32}" "${DLL_32}"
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

; Stack out: 1 when the class that the registration names is served from this folder (or nothing
; is registered), else 0: a registration made from elsewhere (register.cmd from a ZIP) is not ours.
Function un.RegistrationIsOurs
    Push $R0
    Push $R1
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
    ReadRegStr $R0 SHCTX "${CLASS_KEY}\InprocServer32" ""
    SetRegView default
    StrCpy $R1 1
    ${If} $R0 != ""
        ${GetParent} $R0 $R0
        ${GetParent} $R0 $R0
        ${GetParent} $R0 $R0
        Push $R0
        Push $INSTDIR
        Call un.IsSameFolder
        Pop $R1
    ${EndIf}
    StrCpy $R0 $R1
    Pop $R1
    Exch $R0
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

; Stack out: 1 when no class key of ours is left in this scope.
Function un.IsUnregistered
    Push $R0
    Push $R1
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
    StrCpy $R1 1
    ClearErrors
    ReadRegStr $R0 SHCTX "${CLASS_KEY}\InprocServer32" ""
    ${IfNotThen} ${Errors} ${|} StrCpy $R1 0 ${|}
    ClearErrors
    ReadRegStr $R0 SHCTX "${CLASS_KEY_32}\InprocServer32" ""
    ${IfNotThen} ${Errors} ${|} StrCpy $R1 0 ${|}
    SetRegView default
    StrCpy $R0 $R1
    Pop $R1
    Exch $R0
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
