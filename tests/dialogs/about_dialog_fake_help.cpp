// A stand-in Windows Help program that tells when any of its code runs; its cursor 106 is a hand.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        SetEnvironmentVariableA("SUFIMA_FAKE_HELP_RAN", "1");
    }
    return TRUE;
}
