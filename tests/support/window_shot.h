// Pictures of windows for a person to look at: saved only when SUFIMA_SHOT_DIR names a folder.
#pragma once
#include <windows.h>

#include <string>

// Copies the window's screen rectangle into "<SUFIMA_SHOT_DIR>/<name>.bmp"; does nothing when the
// variable is not set. A Linux path in the variable is taken through Wine's Z: drive. Wine shows
// drawing on the screen only once the thread has idled a little: call it a few ticks after a change.
void SaveWindowShot(HWND window, const std::string& name);
