// The About dialog: icon, heavy title, version, copyright line and the home-page link.
#include "dialogs/about_dialog.h"

#include <shellapi.h>

#include "dialogs/link_cursor.h"
#include "resource.h"
#include "server/module_state.h"
#include "util/window_placement.h"

namespace {

// The process-wide slot for the heavy font: it names the font of the About dialog opened last, so
// that a debugger or a leak hunt finds the live font in one place. Nothing reads it to draw or to
// delete: two dialogs open at once on two threads would share the slot, so each keeps its own font
// in its window data and deletes only that one.
HFONT g_titleFont = nullptr;

constexpr COLORREF LinkColour = RGB(64, 64, 255);
constexpr int VersionBufferSize = 64;
constexpr int LinkBufferSize = 128;

void SetHeavyTitleFont(HWND dialog) {
    LOGFONTA description = {};
    auto dialogFont = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
    GetObjectA(dialogFont, sizeof description, &description);
    description.lfWeight = FW_EXTRABOLD;
    HFONT titleFont = CreateFontIndirectA(&description);
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(titleFont));
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&g_titleFont), titleFont);
    SendDlgItemMessageA(dialog, IDC_ABOUT_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont), 1);
}

void DeleteTitleFont(HWND dialog) {
    auto titleFont = reinterpret_cast<HFONT>(GetWindowLongPtrA(dialog, DWLP_USER));
    SetWindowLongPtrA(dialog, DWLP_USER, 0);
    // Empty the slot only if it still names this dialog's font; another dialog may own it now.
    InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&g_titleFont), nullptr, titleFont);
    if (titleFont != nullptr) {
        DeleteObject(titleFont);
    }
}

void InitializeDialog(HWND dialog) {
    CenterWindow(GetParent(dialog), dialog);
    SetHeavyTitleFont(dialog);

    char version[VersionBufferSize] = "";
    LoadStringA(g_moduleInstance, IDS_VERSION, version, sizeof version);
    SetDlgItemTextA(dialog, IDC_ABOUT_VERSION, version);

    // The class's cursor, not the control's: every static control of the process gets the hand,
    // and it shows only where a control takes mouse input (SS_NOTIFY), here the link alone.
    SetClassLongPtrA(GetDlgItem(dialog, IDC_ABOUT_LINK), GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadLinkCursor()));

    char link[LinkBufferSize] = "";
    LoadStringA(g_moduleInstance, IDS_HOMEPAGE, link, sizeof link);
    SetDlgItemTextA(dialog, IDC_ABOUT_LINK, link);
}

void OpenLink(HWND dialog) {
    char link[LinkBufferSize] = "";
    GetDlgItemTextA(dialog, IDC_ABOUT_LINK, link, sizeof link);
    ShellExecuteA(nullptr, "open", link, nullptr, nullptr, SW_SHOW);
}

INT_PTR LinkColours(HWND dialog, HDC context, HWND control) {
    if (control != GetDlgItem(dialog, IDC_ABOUT_LINK)) {
        return 0;  // the system's default colours
    }
    SetBkMode(context, TRANSPARENT);
    SetTextColor(context, LinkColour);
    return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
}

}  // namespace

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitializeDialog(dialog);
        return 1;  // the system gives the focus to OK
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            EndDialog(dialog, 1);
            return 1;
        case IDC_ABOUT_LINK:
            OpenLink(dialog);
            return 1;
        default:
            return 0;  // IDCANCEL too: Escape does not close the dialog
        }
    case WM_CTLCOLORSTATIC:
        return LinkColours(dialog, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_CLOSE:
        EndDialog(dialog, 1);
        return 1;
    case WM_DESTROY:
        DeleteTitleFont(dialog);
        return 1;
    default:
        return 0;
    }
}
