// The Options dialog: a minimal frame that later work fills in.
#include "dialogs/options_dialog.h"

INT_PTR CALLBACK OptionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return 1;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 1);
        }
        return 1;
    case WM_CLOSE:
        EndDialog(dialog, 1);
        return 1;
    default:
        return 0;
    }
}
