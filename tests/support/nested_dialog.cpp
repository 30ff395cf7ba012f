// NestedDialog: the system-menu route into the Options and About dialogs.
#include "support/nested_dialog.h"

#include "resource.h"
#include "support/extension_host.h"
#include "support/screenshot.h"

NestedDialog::NestedDialog(UiScript& script, WPARAM command, int controlId,
                           std::function<void(HWND change)> beforeOpening)
    : script(script) {
    script
        .Then("change dialog shown",
              [this, command, beforeOpening] {
                  change = FindDialogWithControl(IDC_EXTENSION_EDIT);
                  if (change == nullptr || !IsWindowVisible(change)) {
                      return false;
                  }
                  if (beforeOpening) {
                      beforeOpening(change);
                  }
                  PostSystemCommand(change, command);
                  return true;
              })
        .Then("nested dialog shown", [this, controlId] {
            nested = FindDialogWithControl(controlId);
            return nested != nullptr && IsWindowVisible(nested);
        });
}

void NestedDialog::CloseAll() {
    script
        .Then("nested dialog closed",
              [this] {
                  if (IsWindow(nested)) {
                      PostMessageA(nested, WM_CLOSE, 0, 0);
                  }
                  return true;
              })
        .Then("nested dialog gone, change dialog cancelled", [this] {
            if (IsWindow(nested)) {
                return false;
            }
            PressButton(change, IDCANCEL);
            return true;
        });
}

void PostKey(HWND dialog, WPARAM virtualKey) {
    HWND focus = GetFocus();
    if (focus == nullptr || (focus != dialog && !IsChild(dialog, focus))) {
        focus = dialog;
    }
    PostMessageA(focus, WM_KEYDOWN, virtualKey, 1);
    PostMessageA(focus, WM_KEYUP, virtualKey, 0xC0000001);
}

void ClickButton(HWND dialog, int controlId) { SendMessageA(GetDlgItem(dialog, controlId), BM_CLICK, 0, 0); }

UiScript::Step WaitTicks(int ticks) {
    return [ticks, seen = 0]() mutable { return ++seen > ticks; };
}

void SystemMenuDialogTest::Run(UiScript& script) {
    EXPECT_TRUE(SUCCEEDED(InvokeChangeCommand({folder.Write("a.txt")})));
    EXPECT_TRUE(script.Finished()) << "pending: " << script.Pending();
}

void SaveDialogShot(HWND window, const std::string& name) {
    std::string folder = ScreenshotFolder();
    if (!folder.empty()) {
        EXPECT_TRUE(SaveScreenArea(WindowRectangle(window), folder + name + ".bmp")) << name;
    }
}
