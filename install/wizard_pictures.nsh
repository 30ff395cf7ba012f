; The wizard pictures that the setup program and the uninstaller show.

; The wizard pictures drawn for the display's scale, so that MUI2 stretches them only by what the
; dialog font adds; at 100 % the ones that MUI2 unpacked are already right.
!macro SUFIMA_WIZARD_PICTURES PREFIX
Function ${PREFIX}SetWizardPictures
    System::Call 'user32::GetDC(p 0) p .R0'
    System::Call 'gdi32::GetDeviceCaps(p R0, i 88) i .R1' ; LOGPIXELSX
    System::Call 'user32::ReleaseDC(p 0, p R0)'
    ${If} $R1 >= 192
        File "/oname=$PLUGINSDIR\modern-wizard.bmp" "${ART_DIR}\wizard-200.bmp"
        File "/oname=$PLUGINSDIR\modern-header.bmp" "${ART_DIR}\header-200.bmp"
    ${ElseIf} $R1 >= 168
        File "/oname=$PLUGINSDIR\modern-wizard.bmp" "${ART_DIR}\wizard-175.bmp"
        File "/oname=$PLUGINSDIR\modern-header.bmp" "${ART_DIR}\header-175.bmp"
    ${ElseIf} $R1 >= 144
        File "/oname=$PLUGINSDIR\modern-wizard.bmp" "${ART_DIR}\wizard-150.bmp"
        File "/oname=$PLUGINSDIR\modern-header.bmp" "${ART_DIR}\header-150.bmp"
    ${ElseIf} $R1 >= 120
        File "/oname=$PLUGINSDIR\modern-wizard.bmp" "${ART_DIR}\wizard-125.bmp"
        File "/oname=$PLUGINSDIR\modern-header.bmp" "${ART_DIR}\header-125.bmp"
    ${Else}
        Return
    ${EndIf}
    ; The header's picture was loaded before this runs: load it again.
    SetBrandingImage /IMGID=1046 /RESIZETOFIT "$PLUGINSDIR\modern-header.bmp"
FunctionEnd
!macroend
!insertmacro SUFIMA_WIZARD_PICTURES ""
!insertmacro SUFIMA_WIZARD_PICTURES "un."
