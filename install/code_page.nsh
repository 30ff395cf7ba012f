; The check that the system's language for non-Unicode programs is Japanese: the DLL's menu item and
; dialog take their texts in the ANSI code page, which elsewhere cannot hold them.

!define SUFIMA_JAPANESE_CODE_PAGE 932
!define EXIT_CODE_PAGE_NOT_JAPANESE 13

; Called from .onInit once the switches are known good. Elsewhere than on code page 932 the user is
; told what the item would look like and where Windows sets the language, and the install goes on
; only when the user says so, or when /anycodepage says so for a quiet one. The elevated copy goes on:
; its user answered in the copy that started it.
Function CheckCodePage
    System::Call 'kernel32::GetACP() i .R0'
    ${If} $R0 == ${SUFIMA_JAPANESE_CODE_PAGE}
        Return
    ${EndIf}
    ${GetParameters} $R1
    ClearErrors
    ${GetOptions} $R1 "/anycodepage" $R2
    ${IfNot} ${Errors}
        Return
    ${EndIf}
    ClearErrors
    ${GetOptions} $R1 "/elevated" $R2
    ${IfNot} ${Errors}
        Return
    ${EndIf}
    MessageBox MB_ICONEXCLAMATION|MB_YESNO|MB_DEFBUTTON2 "$(CodePageNotJapanese)" /SD IDNO IDYES goOn
    SetErrorLevel ${EXIT_CODE_PAGE_NOT_JAPANESE}
    Quit
goOn:
FunctionEnd
