// Saving what the screen shows in a rectangle as a 24-bit BMP, for pictures of the dialogs.
#pragma once
#include <windows.h>

#include <string>

// The rectangle is cut to the screen first; false when nothing is left or the file cannot be written.
bool SaveScreenArea(RECT area, const std::wstring& bmpPath);
