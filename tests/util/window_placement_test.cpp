// Centring and pulling windows back onto the work area: the clamping rule with the edge numbers,
// and the two window operations on real windows with a work area set for this process.
#include <windows.h>

#include <gtest/gtest.h>

#include "support/ui_driver.h"
#include "util/window_placement.h"

namespace {

TEST(ClampToWorkArea, LimitsAreZeroAndTheWorkAreasWidthAndHeight) {
    struct Case {
        const char* name;
        RECT workArea;
        POINT proposed;
        SIZE window;
        POINT expected;
    } cases[] = {
        {"above and left of the screen", {0, 0, 1920, 1040}, {-50, -20}, {300, 200}, {0, 0}},
        {"past the bottom right", {0, 0, 1920, 1040}, {1700, 900}, {300, 200}, {1620, 840}},
        {"inside, untouched", {0, 0, 1920, 1040}, {99, 100}, {303, 200}, {99, 100}},
        {"taskbar left: lower limit is 0", {60, 0, 1920, 1080}, {-50, 10}, {300, 200}, {0, 10}},
        {"taskbar left: right limit is the width", {60, 0, 1920, 1080}, {1700, 10}, {300, 200}, {1560, 10}},
        {"taskbar top: bottom limit is the height", {0, 40, 1920, 1080}, {100, 950}, {300, 200}, {100, 840}},
        {"wider than the work area ends negative", {0, 0, 1920, 1040}, {100, 10}, {2000, 200}, {-80, 10}},
        {"higher than the work area ends negative", {0, 0, 1920, 1040}, {-5, -5}, {300, 1100}, {0, -60}},
        {"second display to the right", {0, 0, 1920, 1040}, {2500, 300}, {300, 200}, {1620, 300}},
        {"exactly at the limit", {0, 0, 1920, 1040}, {1620, 840}, {300, 200}, {1620, 840}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        POINT result = ClampToWorkArea(c.proposed, c.window, c.workArea);
        EXPECT_EQ(c.expected.x, result.x);
        EXPECT_EQ(c.expected.y, result.y);
    }
}

// Real popup windows on a work area that this process sets and restores.
class WindowPlacement : public testing::Test {
protected:
    void SetUp() override { SystemParametersInfoA(SPI_GETWORKAREA, 0, &savedWorkArea, 0); }
    void TearDown() override {
        for (HWND window : windows) {
            DestroyWindow(window);
        }
        SystemParametersInfoA(SPI_SETWORKAREA, 0, &savedWorkArea, 0);
    }

    void SetWorkArea(RECT area) {
        ASSERT_TRUE(SystemParametersInfoA(SPI_SETWORKAREA, 0, &area, 0));
        RECT read = {};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &read, 0);
        ASSERT_TRUE(EqualRect(&area, &read));
    }

    HWND MakeWindow(int x, int y, int width, int height) {
        HWND window = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                                      nullptr, nullptr);
        EXPECT_NE(nullptr, window);
        windows.push_back(window);
        return window;
    }

    static void ExpectRect(HWND window, int left, int top, int width, int height) {
        RECT rect = WindowRectangle(window);
        EXPECT_EQ(left, rect.left);
        EXPECT_EQ(top, rect.top);
        EXPECT_EQ(width, rect.right - rect.left) << "size is never changed";
        EXPECT_EQ(height, rect.bottom - rect.top) << "size is never changed";
    }

    RECT savedWorkArea = {};
    std::vector<HWND> windows;
};

TEST_F(WindowPlacement, CenterWindowWithoutReferenceCentresOnTheWorkArea) {
    SetWorkArea({0, 0, 1920, 1040});
    HWND window = MakeWindow(5, 5, 301, 121);
    CenterWindow(nullptr, window);
    ExpectRect(window, 809, 459, 301, 121);

    SetWorkArea({200, 100, 1000, 700});  // centred in the area's own rectangle
    CenterWindow(nullptr, window);
    ExpectRect(window, 449, 339, 301, 121);

    SetWorkArea({200, 100, 600, 400});  // centred at (249, 189), then limited by the area's size
    CenterWindow(nullptr, window);
    ExpectRect(window, 99, 179, 301, 121);
}

TEST_F(WindowPlacement, CenterWindowOnAReferenceTruncatesTowardZeroAndClamps) {
    SetWorkArea({0, 0, 1920, 1040});
    HWND reference = MakeWindow(100, 100, 300, 200);
    HWND window = MakeWindow(0, 0, 303, 200);
    CenterWindow(reference, window);
    ExpectRect(window, 99, 100, 303, 200);

    MoveWindow(reference, 1800, 950, 300, 100, TRUE);  // partly off the screen
    CenterWindow(reference, window);
    ExpectRect(window, 1617, 840, 303, 200);
}

TEST_F(WindowPlacement, ClampWindowToWorkAreaPullsBackByTheAreasWidthAndHeight) {
    struct Case {
        const char* name;
        RECT workArea;
        POINT start;
        SIZE size;
        POINT expected;
    } cases[] = {
        {"above left", {0, 0, 1920, 1040}, {-50, -20}, {300, 200}, {0, 0}},
        {"bottom right", {0, 0, 1920, 1040}, {1700, 900}, {300, 200}, {1620, 840}},
        {"taskbar left", {60, 0, 1920, 1080}, {-50, 10}, {300, 200}, {0, 10}},
        {"taskbar left, right edge", {60, 0, 1920, 1080}, {1700, 10}, {300, 200}, {1560, 10}},
        {"taskbar top", {0, 40, 1920, 1080}, {100, 950}, {300, 200}, {100, 840}},
        {"wider than the work area", {0, 0, 1920, 1040}, {100, 10}, {2000, 200}, {-80, 10}},
        {"on a second display", {0, 0, 1920, 1040}, {2500, 300}, {300, 200}, {1620, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetWorkArea(c.workArea);
        HWND window = MakeWindow(c.start.x, c.start.y, c.size.cx, c.size.cy);
        ExpectRect(window, c.start.x, c.start.y, c.size.cx, c.size.cy);
        ClampWindowToWorkArea(window);
        ExpectRect(window, c.expected.x, c.expected.y, c.size.cx, c.size.cy);
    }
}

}  // namespace
