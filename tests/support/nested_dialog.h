// Opening a dialog from the change dialog's system menu, as a user does, inside a UiScript.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/registry_scope.h"
#include "support/temp_folder.h"
#include "support/ui_driver.h"

// The first steps of a script: wait for the change dialog, post `command` (40001 or 40002) to it,
// wait until the nested dialog that has `controlId` is shown. Later steps read the two handles.
// `beforeOpening` runs once the change dialog is shown, before the command is posted.
struct NestedDialog {
    NestedDialog(UiScript& script, WPARAM command, int controlId, std::function<void(HWND change)> beforeOpening = {});

    // Steps that end the nested dialog with a posted WM_CLOSE if it is still open, wait until it
    // has gone, then cancel the change dialog.
    void CloseAll();

    UiScript& script;
    HWND change = nullptr;
    HWND nested = nullptr;
};

// A fresh settings key and folder for each test; Run hosts the change command on one file while
// the script works inside, and expects the script to have finished.
class SystemMenuDialogTest : public testing::Test {
protected:
    void Run(UiScript& script);

    RegistryScope registry;
    TempFolder folder;
};

// A step that lets the dialog's loop run for `ticks` ticks of the script before the next step.
UiScript::Step WaitTicks(int ticks);

// The window's screen rectangle as "<SUFIMA_SCREENSHOT_DIR><name>.bmp", when that variable is set.
// Wine shows drawing on the screen only once the thread has idled: wait a few ticks after a change.
void SaveDialogShot(HWND window, const std::string& name);

// A keystroke posted to the control of `dialog` that holds the focus (the dialog itself when none
// does), so that the dialog's own loop handles it as it handles the keyboard.
void PostKey(HWND dialog, WPARAM virtualKey);
// A click sent to a button control: it changes its own check mark and has told its dialog when
// this returns, so that the same step can look at the result.
void ClickButton(HWND dialog, int controlId);
