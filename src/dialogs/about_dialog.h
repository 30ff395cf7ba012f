// The About dialog (template IDD_ABOUT), opened from the change dialog's system menu.
#pragma once
#include <windows.h>

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The hand cursor for the link: the system's shared one, or a copy of the Windows Help
// program's cursor 106; null when neither exists.
HCURSOR LoadLinkCursor();
