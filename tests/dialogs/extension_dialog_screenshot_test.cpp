// Pictures of the change dialog for one file and for three, with the warning, for a person to look
// at: written only when SUFIMA_SCREENSHOT_DIR names a folder.
#include <windows.h>

#include <gtest/gtest.h>

#include "support/change_dialog_driver.h"
#include "support/extension_host.h"
#include "support/registry_scope.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace {

// The window with a margin, after it has painted.
UiScript::Step Shoot(HWND& window, const std::string& path) {
    return [&window, path] {
        RECT area = WindowRectangle(window);
        InflateRect(&area, 12, 12);
        EXPECT_TRUE(SaveScreenArea(area, path)) << path;
        return true;
    };
}

UiScript::Step WaitPainted(HWND& window, std::function<HWND()> find, int& ticks) {
    return [&window, find, &ticks] {
        window = find();
        return window != nullptr && ++ticks > 8;  // a few ticks so that X has drawn it
    };
}

TEST(ChangeDialogPictures, OneFileAndThreeFiles) {
    std::string folderOut = ScreenshotFolder();
    if (folderOut.empty()) {
        GTEST_SKIP() << "SUFIMA_SCREENSHOT_DIR is not set";
    }
    RegistryScope registry;
    RegistryScope::SetDword("Flags", 0x102);  // centred, so the pictures are alike
    TempFolder folder;
    auto changeDialog = [] {
        HWND dialog = ShownChangeDialog();
        return dialog != nullptr && FindMessageBox(dialog) == nullptr ? dialog : nullptr;
    };
    {
        HWND window = nullptr;
        int ticks = 0;
        UiScript script(8000);
        script.Then("painted", WaitPainted(window, changeDialog, ticks));
        script.Then("shot", Shoot(window, folderOut + "change-one-file.bmp"));
        script.Then("cancel", [&] { return PressButton(window, IDCANCEL), true; });
        InvokeChangeCommand({folder.Write("photo.JPG")});
        EXPECT_TRUE(script.Finished()) << script.Pending();
    }
    {
        HWND box = nullptr, window = nullptr;
        int boxTicks = 0, ticks = 0;
        UiScript script(8000);
        script.Then("warning painted", WaitPainted(
                                           box, [] { return FindMessageBox(); }, boxTicks));
        script.Then("warning shot", Shoot(box, folderOut + "change-three-files-warning.bmp"));
        script.Then("warning OK", [&] { return PressButton(box, IDOK), true; });
        script.Then("painted", WaitPainted(window, changeDialog, ticks));
        script.Then("shot", Shoot(window, folderOut + "change-three-files.bmp"));
        script.Then("cancel", [&] { return PressButton(window, IDCANCEL), true; });
        InvokeChangeCommand({folder.Write("a.txt"), folder.Write("b.TXT"), folder.Write("c.txt")});
        EXPECT_TRUE(script.Finished()) << script.Pending();
    }
}

}  // namespace
