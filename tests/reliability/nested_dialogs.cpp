// Steps and checks for the nested dialogs.
#include "reliability/nested_dialogs.h"

#include "resource.h"

UiScript::Step BackInChangeDialog(const SeenDialog& seen, std::function<void(HWND)> action) {
    return [&seen, action] {
        if (seen.window == nullptr || !IsWindowEnabled(seen.window) || FindDialogWithControl(IDC_POS_X) != nullptr ||
            FindDialogWithControl(IDC_ABOUT_LINK) != nullptr) {
            return false;
        }
        action(seen.window);
        return true;
    };
}

std::function<void(HWND)> OpenFromSystemMenu(WPARAM command) {
    return [command](HWND dialog) { PostSystemCommand(dialog, command); };
}

UiScript::Step CloseNestedDialog(int controlId, std::function<void(HWND)> look, int button) {
    return [controlId, look, button] {
        HWND dialog = FindDialogWithControl(controlId);
        if (dialog == nullptr || !IsWindowVisible(dialog)) {
            return false;
        }
        if (look) {
            look(dialog);
        }
        if (button == 0) {
            PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        } else {
            PressButton(dialog, button);
        }
        return true;
    };
}

void ChooseOptions(HWND options, std::uint32_t flags, int x, int y) {
    const int modeButtons[] = {IDC_POS_NONE, IDC_POS_LAST, IDC_POS_CENTER, IDC_POS_COORDS, IDC_POS_CURSOR};
    for (int mode = 0; mode < 5; ++mode) {
        CheckDlgButton(options, modeButtons[mode], (flags & 0xFF) == static_cast<std::uint32_t>(mode) ? BST_CHECKED : BST_UNCHECKED);
    }
    CheckDlgButton(options, IDC_MULTIPLE_FILES, (flags & 0x100) != 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(options, IDC_NO_MULTIPLE_WARNING, (flags & 0x200) != 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(options, IDC_NO_MIXED_WARNING, (flags & 0x400) != 0 ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemInt(options, IDC_POS_X, static_cast<UINT>(x), TRUE);
    SetDlgItemInt(options, IDC_POS_Y, static_cast<UINT>(y), TRUE);
}

bool FontAlive(HFONT font) { return font != nullptr && GetObjectType(font) == OBJ_FONT; }

bool CursorAlive(HCURSOR cursor) {
    ICONINFO info = {};
    if (cursor == nullptr || !GetIconInfo(cursor, &info)) {
        return false;
    }
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return true;
}

HFONT AboutTitleFont(HWND about) {
    return reinterpret_cast<HFONT>(SendDlgItemMessageA(about, IDC_ABOUT_TITLE, WM_GETFONT, 0, 0));
}

HCURSOR StaticClassCursor(HWND anyStatic) {
    return reinterpret_cast<HCURSOR>(GetClassLongPtrA(anyStatic, GCLP_HCURSOR));
}
