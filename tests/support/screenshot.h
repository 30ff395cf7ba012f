// Saving what the screen shows in a rectangle, to look at the dialogs as a user sees them.
#pragma once
#include <windows.h>

#include <string>

#include "screen_capture.h"

// SaveScreenArea with an ANSI path, as the tests build them.
bool SaveScreenArea(const RECT& area, const std::string& bmpPath);

// The folder named by SUFIMA_SCREENSHOT_DIR, with a trailing backslash; empty when unset.
std::string ScreenshotFolder();

// The window's screen rectangle as "<SUFIMA_SCREENSHOT_DIR><name>.bmp", when that variable is set.
// Wine shows drawing on the screen only once the thread has idled: wait a few ticks after a change.
void SaveDialogShot(HWND window, const std::string& name);
