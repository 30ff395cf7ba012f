// The Options dialog: placement mode, coordinates, the multiple-file switch and the two warnings.
#include "dialogs/options_dialog.h"

#include <cstdint>

#include "resource.h"
#include "settings/settings.h"
#include "util/window_placement.h"

namespace {

struct ModeButton {
    std::uint32_t mode;
    int buttonId;
};

// The order in which OK looks for the first checked button.
constexpr ModeButton ModeButtons[] = {
    {PlacementDefault, IDC_POS_NONE},        {PlacementLastPosition, IDC_POS_LAST},
    {PlacementScreenCenter, IDC_POS_CENTER}, {PlacementCoordinates, IDC_POS_COORDS},
    {PlacementMouseCursor, IDC_POS_CURSOR},
};

struct FlagBox {
    std::uint32_t flag;
    int boxId;
};

constexpr FlagBox FlagBoxes[] = {
    {FlagMultipleFiles, IDC_MULTIPLE_FILES},
    {FlagNoMultipleWarning, IDC_NO_MULTIPLE_WARNING},
    {FlagNoMixedWarning, IDC_NO_MIXED_WARNING},
};

void EnableItem(HWND dialog, int controlId, bool enable) { EnableWindow(GetDlgItem(dialog, controlId), enable); }

void EnableCoordinates(HWND dialog, bool enable) {
    EnableItem(dialog, IDC_POS_X, enable);
    EnableItem(dialog, IDC_POS_Y, enable);
}

void EnableWarnings(HWND dialog) {
    bool multiple = IsDlgButtonChecked(dialog, IDC_MULTIPLE_FILES) == BST_CHECKED;
    EnableItem(dialog, IDC_NO_MULTIPLE_WARNING, multiple);
    EnableItem(dialog, IDC_NO_MIXED_WARNING, multiple);
}

void InitializeDialog(HWND dialog) {
    LoadOptionSettings();
    // One load of flags, so that every control shows the same value even if another thread saves meanwhile.
    std::uint32_t flags = g_settings.flags.load();
    SetDlgItemInt(dialog, IDC_POS_X, static_cast<UINT>(g_settings.customLeft.load()), FALSE);
    SetDlgItemInt(dialog, IDC_POS_Y, static_cast<UINT>(g_settings.customTop.load()), FALSE);
    std::uint32_t mode = flags & PlacementModeMask;
    for (const ModeButton& button : ModeButtons) {
        if (button.mode == mode) {
            CheckDlgButton(dialog, button.buttonId, BST_CHECKED);
        }
    }
    EnableCoordinates(dialog, mode == PlacementCoordinates);
    for (const FlagBox& box : FlagBoxes) {
        if ((flags & box.flag) != 0) {
            CheckDlgButton(dialog, box.boxId, BST_CHECKED);
        }
    }
    EnableWarnings(dialog);
    CenterWindow(nullptr, dialog);
}

// The whole value is built here before anyone else can see it.
std::uint32_t FlagsFromControls(HWND dialog) {
    std::uint32_t flags = PlacementDefault;
    for (const ModeButton& button : ModeButtons) {
        if (IsDlgButtonChecked(dialog, button.buttonId) == BST_CHECKED) {
            flags = button.mode;
            break;
        }
    }
    for (const FlagBox& box : FlagBoxes) {
        if (IsDlgButtonChecked(dialog, box.boxId) == BST_CHECKED) {
            flags |= box.flag;
        }
    }
    return flags;
}

void SaveOptions(HWND dialog) {
    std::uint32_t flags = FlagsFromControls(dialog);
    // GetDlgItemInt gives 0 for a text that is no number or lies outside the signed range.
    auto x = static_cast<std::int32_t>(GetDlgItemInt(dialog, IDC_POS_X, nullptr, TRUE));
    auto y = static_cast<std::int32_t>(GetDlgItemInt(dialog, IDC_POS_Y, nullptr, TRUE));
    SaveOptionSettings(flags, x, y);
}

}  // namespace

INT_PTR CALLBACK OptionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        InitializeDialog(dialog);
        return 1;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            SaveOptions(dialog);
            SendMessageA(dialog, WM_CLOSE, 0, 0);
            break;
        case IDCANCEL:
            SendMessageA(dialog, WM_CLOSE, 0, 0);
            break;
        case IDC_POS_NONE:
        case IDC_POS_LAST:
        case IDC_POS_CENTER:
        case IDC_POS_CURSOR:
        case IDC_POS_COORDS:
            EnableCoordinates(dialog, LOWORD(wParam) == IDC_POS_COORDS);
            break;
        case IDC_MULTIPLE_FILES:
            EnableWarnings(dialog);
            break;
        default:
            break;
        }
        return 1;
    case WM_CLOSE:
        EndDialog(dialog, 1);
        return 1;
    default:
        return 0;
    }
}
