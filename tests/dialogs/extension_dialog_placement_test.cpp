// Where the change dialog places itself in each placement mode, on a work area and with a
// cursor position set for this process.
#include <windows.h>

#include <gtest/gtest.h>

#include "support/change_dialog_driver.h"
#include "support/extension_host.h"
#include "support/registry_scope.h"
#include "support/temp_folder.h"

namespace {

class Placement : public testing::Test {
protected:
    void SetUp() override {
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &savedWorkArea, 0);
        path = folder.Write("photo.jpg");
    }
    void TearDown() override { SystemParametersInfoA(SPI_SETWORKAREA, 0, &savedWorkArea, 0); }

    static void SetWorkArea(RECT area) { ASSERT_TRUE(SystemParametersInfoA(SPI_SETWORKAREA, 0, &area, 0)); }

    // Opens the dialog with these settings, records where it shows, and cancels it.
    SeenDialog Open(std::uint32_t flags, POINT custom = {}, POINT last = {}, HWND owner = nullptr) {
        RegistryScope::RemoveKey();
        RegistryScope::SetDword("Flags", flags);
        RegistryScope::SetDword("CLeft", static_cast<std::uint32_t>(custom.x));
        RegistryScope::SetDword("CTop", static_cast<std::uint32_t>(custom.y));
        RegistryScope::SetDword("Left", static_cast<std::uint32_t>(last.x));
        RegistryScope::SetDword("Top", static_cast<std::uint32_t>(last.y));
        SeenDialog seen;
        UiScript script(5000);
        script.Then("change dialog", ActOnDialog(seen, TypeAndPress("jpg", IDCANCEL)));
        EXPECT_EQ(S_FALSE, InvokeChangeCommand({path}, owner));
        EXPECT_TRUE(script.Finished()) << script.Pending();
        return seen;
    }

    static int Width(const SeenDialog& seen) { return seen.rect.right - seen.rect.left; }
    static int Height(const SeenDialog& seen) { return seen.rect.bottom - seen.rect.top; }

    static void ExpectAt(const SeenDialog& seen, LONG x, LONG y) {
        EXPECT_EQ(x, seen.rect.left);
        EXPECT_EQ(y, seen.rect.top);
        // What it saved at its end is where it stood.
        EXPECT_EQ(static_cast<std::uint32_t>(seen.rect.left), RegistryScope::ReadDword("Left"));
        EXPECT_EQ(static_cast<std::uint32_t>(seen.rect.top), RegistryScope::ReadDword("Top"));
    }

    RegistryScope registry;
    TempFolder folder;
    std::string path;
    RECT savedWorkArea = {};
};

TEST_F(Placement, DefaultAndUnknownModesStayWhereTheTemplatePutsThem) {
    HWND owner = CreateWindowExA(0, "Static", "owner", WS_POPUP | WS_VISIBLE, 300, 200, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
    POINT client = {0, 0};
    ClientToScreen(owner, &client);
    for (std::uint32_t flags : {0x100u, 0x105u, 0x1FFu}) {
        SCOPED_TRACE(flags);
        SeenDialog seen = Open(flags, {700, 700}, {800, 800}, owner);
        // The dialog manager puts the dialog's client area at the template's position.
        EXPECT_EQ(client.x + seen.templatePosition.x, seen.clientOrigin.x);
        EXPECT_EQ(client.y + seen.templatePosition.y, seen.clientOrigin.y);
        ExpectAt(seen, seen.rect.left, seen.rect.top);
    }
    DestroyWindow(owner);
}

TEST_F(Placement, LastPositionAndCoordinatesMoveThenClamp) {
    SetWorkArea({0, 0, 1920, 1040});
    SeenDialog seen = Open(0x101, {}, {5000, 5000});
    ExpectAt(seen, 1920 - Width(seen), 1040 - Height(seen));

    seen = Open(0x101, {}, {-150, -40});  // saved on a display left of and above the primary one
    ExpectAt(seen, 0, 0);

    seen = Open(0x101, {}, {123, 456});
    ExpectAt(seen, 123, 456);

    SetWorkArea({0, 40, 1920, 1080});  // taskbar at the top: the limit is the height, 1040
    seen = Open(0x103, {100, 950}, {5, 5});
    ExpectAt(seen, 100, 1040 - Height(seen));

    SetWorkArea({60, 0, 1920, 1080});  // taskbar on the left: the lower limit is 0, the right one 1860
    seen = Open(0x103, {-50, 10});
    ExpectAt(seen, 0, 10);
    seen = Open(0x103, {1700, 10});
    ExpectAt(seen, 1860 - Width(seen), 10);
    seen = Open(0x103, {2500, 300});  // on a second display to the right
    ExpectAt(seen, 1860 - Width(seen), 300);
}

TEST_F(Placement, ScreenCenterCentresOnTheWorkArea) {
    SetWorkArea({0, 40, 1920, 1080});
    SeenDialog seen = Open(0x102, {5, 5}, {5, 5});
    ExpectAt(seen, (1920 - Width(seen)) / 2, 40 + (1040 - Height(seen)) / 2);
}

TEST_F(Placement, MouseCursorCentresOnTheCursorThenClamps) {
    SetWorkArea({0, 0, 1920, 1040});
    SetCursorPos(1000, 500);
    SeenDialog seen = Open(0x104);
    ExpectAt(seen, 1000 - Width(seen) / 2, 500 - Height(seen) / 2);

    SetCursorPos(10, 10);
    seen = Open(0x104);
    ExpectAt(seen, 0, 0);

    SetCursorPos(1915, 1075);
    seen = Open(0x104);
    ExpectAt(seen, 1920 - Width(seen), 1040 - Height(seen));
}

TEST_F(Placement, WorkAreaSmallerThanTheDialogLeavesANegativeSavedPosition) {
    SetWorkArea({0, 0, 200, 60});
    SeenDialog seen = Open(0x103, {10, 10});
    ASSERT_GT(Width(seen), 200);
    ExpectAt(seen, 200 - Width(seen), 60 - Height(seen));
    EXPECT_LT(seen.rect.left, 0);
    LONG savedLeft = seen.rect.left;

    SetWorkArea({0, 0, 1920, 1040});
    seen = Open(0x101, {}, {savedLeft, 5});
    ExpectAt(seen, 0, 5);
}

}  // namespace
