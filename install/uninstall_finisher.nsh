; The mutex that the finisher of an in-place uninstall holds (uninstaller.nsh), and the wait for it
; that every setup program and uninstaller makes before it takes the setup mutex.

!define SUFIMA_FINISHER_MUTEX "Global\SufimaSetupFinisher"
; With the PID of the uninstall that started the finisher: set once the finisher holds its mutex.
!define SUFIMA_FINISHER_READY "Global\SufimaFinisherReady-"
; How long an uninstall waits for its finisher to start, and anyone for the finisher to be done.
!define SUFIMA_FINISHER_START_MS 30000
!define SUFIMA_FINISHER_WAIT_MS 30000

; The finisher removes the uninstaller, the marker and the folder that an uninstall left: a setup
; program that started at that moment would find the folder half gone, or lose what it wrote.
; Waiting for the mutex owns it: it is let go at once. A finisher that ended without letting go
; (WAIT_ABANDONED) is done as well. One run by an administrator may not be opened by a user's
; program; that one works on a folder under Program Files that such a program does not write.
!macro SUFIMA_WAIT_FOR_FINISHER
    ; SYNCHRONIZE
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${SUFIMA_FINISHER_MUTEX}") p .R0'
    ${If} $R0 != 0
        System::Call 'kernel32::WaitForSingleObject(p R0, i ${SUFIMA_FINISHER_WAIT_MS}) i .R1'
        ${If} $R1 = 0
        ${OrIf} $R1 = 128
            System::Call 'kernel32::ReleaseMutex(p R0) i'
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p R0)'
    ${EndIf}
!macroend
