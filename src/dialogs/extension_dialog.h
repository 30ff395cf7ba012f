// The extension-change dialog (template IDD_EXTENSION).
#pragma once
#include <windows.h>

// lParam of WM_INITDIALOG is the address of the caller's FileList, borrowed for the dialog's life.
INT_PTR CALLBACK ExtensionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
