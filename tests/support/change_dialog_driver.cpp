// Observations and actions on the change dialog and its message boxes.
#include "support/change_dialog_driver.h"

#include <cstdio>

#include "resource.h"
#include "support/dll_under_test.h"

namespace {

std::string DllString(UINT id) {
    char text[256];
    int length = LoadStringA(SufimaModule(), id, text, sizeof text);
    return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

std::string MenuEntry(HMENU menu, int position) {
    MENUITEMINFOA info = {};
    char text[128] = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = sizeof text;
    if (!GetMenuItemInfoA(menu, position, TRUE, &info)) {
        return "(none)";
    }
    if (info.fType & MFT_SEPARATOR) {
        return "-";
    }
    return std::to_string(info.wID) + " " + text;
}

HICON TemplateIcon() {
    // The static control loads its icon shared, so the same load gives the same handle.
    return static_cast<HICON>(
        LoadImageA(SufimaModule(), MAKEINTRESOURCEA(IDI_EXTENSION), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
}
}  // namespace

HWND ShownChangeDialog() {
    for (HWND dialog : ThreadDialogs()) {
        if (GetDlgItem(dialog, IDC_EXTENSION_EDIT) != nullptr && IsWindowVisible(dialog)) {
            return dialog;
        }
    }
    return nullptr;
}

std::string OneFileTitle(const std::string& fileName) {
    char title[512];
    std::snprintf(title, sizeof title, Ansi("%s - 拡張子の変更").c_str(), fileName.c_str());
    return title;
}

std::string ManyFilesTitle(int count) {
    char title[512];
    std::snprintf(title, sizeof title, Ansi("%d個のファイル - 拡張子の変更").c_str(), count);
    return title;
}

std::string RenamingTitle() { return Ansi("拡張子を変更しています。"); }
std::string MultipleWarningText() { return DllString(IDS_WARN_MULTIPLE); }
std::string MixedConfirmText() { return DllString(IDS_CONFIRM_MIXED); }

UiScript::Step ActOnDialog(SeenDialog& seen, std::function<void(HWND)> action) {
    return [&seen, action] {
        HWND dialog = ShownChangeDialog();
        if (dialog == nullptr || FindMessageBox(dialog) != nullptr) {
            return false;
        }
        seen.window = dialog;
        seen.title = WindowText(dialog);
        seen.editText = ItemText(dialog, IDC_EXTENSION_EDIT);
        HWND edit = GetDlgItem(dialog, IDC_EXTENSION_EDIT);
        DWORD start = 0, end = 0;
        SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        seen.editFocusedAndSelected = FocusOf(dialog) == edit && start == 0 && end == seen.editText.size();
        seen.icon = reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, IDC_FILE_ICON, STM_GETICON, 0, 0));
        seen.iconIsTemplates = seen.icon != nullptr && seen.icon == TemplateIcon();
        seen.rect = WindowRectangle(dialog);
        seen.clientOrigin = {0, 0};
        ClientToScreen(dialog, &seen.clientOrigin);
        RECT units = {20, 20, 0, 0};
        MapDialogRect(dialog, &units);
        seen.templatePosition = {units.left, units.top};
        HMENU menu = GetSystemMenu(dialog, FALSE);
        int count = GetMenuItemCount(menu);
        seen.systemMenuTail.clear();
        for (int i = count - 3; i < count; ++i) {
            seen.systemMenuTail.push_back(MenuEntry(menu, i));
        }
        action(dialog);
        return true;
    };
}

UiScript::Step AnswerMessageBox(SeenMessageBox& seen, int button) {
    return [&seen, button] {
        HWND box = FindMessageBox();
        if (box == nullptr) {
            return false;
        }
        seen.owner = GetWindow(box, GW_OWNER);
        seen.caption = WindowText(box);
        seen.text = StaticTexts(box);
        HWND cancel = GetDlgItem(box, IDCANCEL);
        seen.hasCancel = cancel != nullptr && IsWindowVisible(cancel);
        HICON warning = LoadIconA(nullptr, MAKEINTRESOURCEA(32515));  // IDI_WARNING
        seen.warningIcon = false;
        for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            if (reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0)) == warning) {
                seen.warningIcon = true;
            }
        }
        seen.ownerVisible = seen.owner != nullptr && IsWindowVisible(seen.owner);
        seen.ownerEnabled = seen.owner != nullptr && IsWindowEnabled(seen.owner);
        seen.ownerTitle = seen.owner != nullptr ? WindowText(seen.owner) : "";
        PressButton(box, button);
        return true;
    };
}

std::function<void(HWND)> TypeAndPress(const std::string& extension, int button) {
    return [extension, button](HWND dialog) {
        SetItemText(dialog, IDC_EXTENSION_EDIT, extension);
        PressButton(dialog, button);
    };
}

std::function<void(HWND)> PressKey(UINT virtualKey) {
    return [virtualKey](HWND dialog) {
        PostKeystroke(GetDlgItem(dialog, IDC_EXTENSION_EDIT), virtualKey);
    };
}

std::function<void(HWND)> CloseBox() {
    return [](HWND dialog) {
        PostSystemCommand(dialog, SC_CLOSE);
    };
}
