// The extension-change dialog: a minimal frame that later work fills in.
#include "dialogs/extension_dialog.h"

#include "dialogs/about_dialog.h"
#include "dialogs/options_dialog.h"
#include "resource.h"
#include "server/module_state.h"
#include "util/ui_texts.h"

INT_PTR CALLBACK ExtensionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        HMENU systemMenu = GetSystemMenu(dialog, FALSE);
        AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(systemMenu, MF_STRING, IDM_OPTIONS, AnsiText(UiText::MenuOptions));
        AppendMenuA(systemMenu, MF_STRING, IDM_ABOUT, AnsiText(UiText::MenuAbout));
        DrawMenuBar(dialog);
        return 1;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 1);
        }
        return 1;
    case WM_CLOSE:
        EndDialog(dialog, 1);
        return 1;
    case WM_SYSCOMMAND:
        if (wParam == IDM_ABOUT) {
            DialogBoxParamA(g_moduleInstance, MAKEINTRESOURCEA(IDD_ABOUT), dialog, AboutDialogProc, 0);
        } else if (wParam == IDM_OPTIONS) {
            DialogBoxParamA(g_moduleInstance, MAKEINTRESOURCEA(IDD_OPTIONS), dialog, OptionsDialogProc, 0);
        }
        return 0;
    default:
        return 0;
    }
}
