// The About dialog (template IDD_ABOUT), opened from the change dialog's system menu.
#pragma once
#include <windows.h>

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
