// DialogsOfThread and VisibleDialogsOfThread.
#include "thread_dialogs.h"

namespace {
bool IsDialogClass(HWND window) {
    // A longer class name is cut to 15 characters, which still cannot equal the 6 of "#32770".
    char className[16];
    return GetClassNameA(window, className, sizeof className) > 0 && lstrcmpA(className, "#32770") == 0;
}

BOOL CALLBACK CollectDialog(HWND window, LPARAM list) {
    if (IsDialogClass(window)) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    }
    // Returning FALSE here would end the enumeration at the first window.
    return TRUE;
}
}  // namespace

std::vector<HWND> DialogsOfThread(DWORD threadId) {
    std::vector<HWND> dialogs;
    // The call returns only after the last callback, so passing the local vector's address is
    // sound.
    EnumThreadWindows(threadId, CollectDialog, reinterpret_cast<LPARAM>(&dialogs));
    return dialogs;
}

std::vector<HWND> VisibleDialogsOfThread(DWORD threadId, HWND owner) {
    std::vector<HWND> visible;
    for (HWND dialog : DialogsOfThread(threadId)) {
        // Only the direct owner counts: a message box opened by a dialog is not matched by that
        // dialog's owner.
        if (IsWindowVisible(dialog) && (owner == nullptr || GetWindow(dialog, GW_OWNER) == owner)) {
            visible.push_back(dialog);
        }
    }
    return visible;
}
