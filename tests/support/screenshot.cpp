// Screenshots for the tests: ANSI paths and the folder they go to.
#include "support/screenshot.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/ui_driver.h"

bool SaveScreenArea(const RECT& area, const std::string& bmpPath) {
    WCHAR path[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, bmpPath.c_str(), -1, path, MAX_PATH) <= 0) {
        return false;
    }
    return SaveScreenArea(area, std::wstring(path));
}

std::string ScreenshotFolder() {
    const char* folder = std::getenv("SUFIMA_SCREENSHOT_DIR");
    if (folder == nullptr || *folder == '\0') {
        return std::string();
    }
    std::string path = folder;
    if (path.back() != '\\' && path.back() != '/') {
        path += '\\';
    }
    return path;
}

void SaveDialogShot(HWND window, const std::string& name) {
    std::string folder = ScreenshotFolder();
    if (!folder.empty()) {
        EXPECT_TRUE(SaveScreenArea(WindowRectangle(window), folder + name + ".bmp")) << name;
    }
}
