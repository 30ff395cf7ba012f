// The Options and About dialogs that the change dialog opens from its system menu, driven as a
// user drives them inside a UiScript, and checks on the objects the About dialog holds.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

#include "support/change_dialog_driver.h"
#include "support/registry_scope.h"
#include "support/temp_folder.h"
#include "support/ui_driver.h"

// A nested dialog is known by a control of its own: IDC_POS_X for Options, IDC_ABOUT_LINK for
// About. Its command on the change dialog's system menu is IDM_OPTIONS or IDM_ABOUT.

// The nested dialog of the calling thread that has `controlId`, once it is shown, else null.
HWND ShownNestedDialog(int controlId);
// An action for the change dialog: posts the system-menu `command` to it.
std::function<void(HWND change)> OpenNestedDialog(WPARAM command);

// For a script about one nested dialog: the constructor adds the first steps (wait for the change
// dialog, run `beforeOpening` on it, open the nested dialog, wait until it is shown), later steps
// read the two handles, and CloseAll adds the last steps.
struct NestedDialog {
    NestedDialog(UiScript& script, WPARAM command, int controlId, std::function<void(HWND change)> beforeOpening = {});

    // Leaves the nested dialog by its close box if it is still open, waits until the change
    // dialog is back, then cancels it.
    void CloseAll();

    UiScript& script;
    HWND change = nullptr;
    HWND nested = nullptr;
};

// For a script about the change dialog (ActOnDialog's `seen`) that opens nested dialogs on its way.
// Waits until the change dialog is back (enabled, no nested dialog left), then runs `action` on it.
UiScript::Step BackInChangeDialog(const SeenDialog& seen, std::function<void(HWND change)> action);
// Waits for the nested dialog that has `controlId`, lets `look` see it, then presses `button` in
// it (0: its close box).
UiScript::Step LeaveNestedDialog(int controlId, std::function<void(HWND nested)> look, int button);

// A fresh settings key and folder for each test; Run hosts the change command on one file while
// the script works inside, and expects the script to have finished.
class SystemMenuDialogTest : public testing::Test {
protected:
    void Run(UiScript& script);

    RegistryScope registry;
    TempFolder folder;
};

// Sets the Options dialog's controls to show `flags` and the coordinates.
void ChooseOptions(HWND options, std::uint32_t flags, int x, int y);

bool FontAlive(HFONT font);
bool CursorAlive(HCURSOR cursor);
// The heavy font of an open About dialog's title.
HFONT AboutTitleFont(HWND about);
// The class cursor of the system's static controls, as the About dialog leaves it.
HCURSOR StaticClassCursor(HWND anyStatic);
