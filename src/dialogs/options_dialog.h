// The Options dialog (template IDD_OPTIONS), opened from the change dialog's system menu.
#pragma once
#include <windows.h>

INT_PTR CALLBACK OptionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
