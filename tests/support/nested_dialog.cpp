// The system-menu route into the Options and About dialogs, and checks on what About holds.
#include "support/nested_dialog.h"

#include "resource.h"
#include "support/extension_host.h"

namespace {
bool BackIn(HWND change) {
    return change != nullptr && IsWindowEnabled(change) && FindDialogWithControl(IDC_POS_X) == nullptr &&
           FindDialogWithControl(IDC_ABOUT_LINK) == nullptr;
}

void Leave(HWND nested, int button) {
    if (button == 0) {
        PostSystemCommand(nested, SC_CLOSE);
    } else {
        PressButton(nested, button);
    }
}
}  // namespace

HWND ShownNestedDialog(int controlId) {
    HWND dialog = FindDialogWithControl(controlId);
    return dialog != nullptr && IsWindowVisible(dialog) ? dialog : nullptr;
}

std::function<void(HWND)> OpenNestedDialog(WPARAM command) {
    return [command](HWND change) {
        PostSystemCommand(change, command);
    };
}

NestedDialog::NestedDialog(UiScript& script, WPARAM command, int controlId,
                           std::function<void(HWND change)> beforeOpening)
    : script(script) {
    script
        .Then("change dialog shown",
              [this, command, beforeOpening] {
                  change = ShownChangeDialog();
                  if (change == nullptr) {
                      return false;
                  }
                  if (beforeOpening) {
                      beforeOpening(change);
                  }
                  OpenNestedDialog(command)(change);
                  return true;
              })
        .Then("nested dialog shown", [this, controlId] { return (nested = ShownNestedDialog(controlId)) != nullptr; });
}

void NestedDialog::CloseAll() {
    script
        .Then("nested dialog closed",
              [this] {
                  if (IsWindow(nested)) {
                      Leave(nested, 0);
                  }
                  return true;
              })
        .Then("nested dialog gone, change dialog cancelled", [this] {
            if (!BackIn(change)) {
                return false;
            }
            PressButton(change, IDCANCEL);
            return true;
        });
}

UiScript::Step BackInChangeDialog(const SeenDialog& seen, std::function<void(HWND)> action) {
    return [&seen, action] {
        if (!BackIn(seen.window)) {
            return false;
        }
        action(seen.window);
        return true;
    };
}

UiScript::Step LeaveNestedDialog(int controlId, std::function<void(HWND)> look, int button) {
    return [controlId, look, button] {
        HWND nested = ShownNestedDialog(controlId);
        if (nested == nullptr) {
            return false;
        }
        if (look) {
            look(nested);
        }
        Leave(nested, button);
        return true;
    };
}

void SystemMenuDialogTest::Run(UiScript& script) {
    EXPECT_TRUE(SUCCEEDED(InvokeChangeCommand({folder.Write("a.txt")})));
    EXPECT_TRUE(script.Finished()) << "pending: " << script.Pending();
}

void ChooseOptions(HWND options, std::uint32_t flags, int x, int y) {
    const int modeButtons[] = {IDC_POS_NONE, IDC_POS_LAST, IDC_POS_CENTER, IDC_POS_COORDS, IDC_POS_CURSOR};
    for (int mode = 0; mode < 5; ++mode) {
        CheckDlgButton(options, modeButtons[mode],
                       (flags & 0xFF) == static_cast<std::uint32_t>(mode) ? BST_CHECKED : BST_UNCHECKED);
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
