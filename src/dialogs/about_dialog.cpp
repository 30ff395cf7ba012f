// The About dialog: a minimal frame that later work fills in.
#include "dialogs/about_dialog.h"

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return 1;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            EndDialog(dialog, 1);
            return 1;
        }
        return 0;
    case WM_CLOSE:
        EndDialog(dialog, 1);
        return 1;
    default:
        return 0;
    }
}

HCURSOR LoadLinkCursor() { return LoadCursorA(nullptr, MAKEINTRESOURCEA(32649)); }
