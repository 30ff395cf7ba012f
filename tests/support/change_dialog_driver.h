// Driving the change dialog of the real DLL: observations of the dialog and its message boxes,
// script steps that act on them, and the texts the dialog shows.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ui_driver.h"

// The change dialog of the calling thread once it is shown, else null.
HWND ShownChangeDialog();

// The dialog's titles and the message boxes' texts, in the ANSI code page.
std::string OneFileTitle(const std::string& fileName);
std::string ManyFilesTitle(int count);
std::string RenamingTitle();
std::string MultipleWarningText();  // string entry IDS_WARN_MULTIPLE of the DLL
std::string MixedConfirmText();     // string entry IDS_CONFIRM_MIXED of the DLL

struct SeenDialog {
    HWND window = nullptr;
    std::string title;
    std::string editText;
    bool editFocusedAndSelected = false;
    HICON icon = nullptr;
    bool iconIsTemplates = false;  // IDC_FILE_ICON still shows IDI_EXTENSION
    RECT rect = {};
    POINT clientOrigin = {};                  // the client area's top-left corner on the screen
    POINT templatePosition = {};              // 20, 20 dialog units in pixels
    std::vector<std::string> systemMenuTail;  // the last three entries; "-" for a separator
};

struct SeenMessageBox {
    HWND owner = nullptr;
    std::string caption;
    std::string text;
    bool hasCancel = false;
    bool warningIcon = false;
    bool ownerVisible = false;
    bool ownerEnabled = false;
    std::string ownerTitle;
};

// Waits for the change dialog to be shown, records it into `seen`, then runs `action` on it.
UiScript::Step ActOnDialog(SeenDialog& seen, std::function<void(HWND)> action);
// Waits for a message box, records it into `seen`, then presses `button` in it.
UiScript::Step AnswerMessageBox(SeenMessageBox& seen, int button);

// Actions for ActOnDialog.
std::function<void(HWND)> TypeAndPress(const std::string& extension, int button = IDOK);
std::function<void(HWND)> PressKey(UINT virtualKey);  // Enter, Escape: through the dialog's keyboard handling
std::function<void(HWND)> CloseBox();
