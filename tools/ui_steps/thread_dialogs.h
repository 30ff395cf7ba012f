// Finding the dialog-class windows of a thread, message boxes included.
#pragma once
#include <windows.h>

#include <vector>

// The thread's top-level dialog-class (#32770) windows, shown or not yet shown.
std::vector<HWND> DialogsOfThread(DWORD threadId);
// Those of them that are visible and, unless `owner` is null, owned by `owner`.
std::vector<HWND> VisibleDialogsOfThread(DWORD threadId, HWND owner = nullptr);
