// A DLL that does nothing, built like sufima.dll, as the floor of what loading a DLL costs.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
