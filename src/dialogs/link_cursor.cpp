// LoadLinkCursor: the shared hand, or a copy of the Windows Help program's hand.
#include "dialogs/link_cursor.h"

#include <strsafe.h>

namespace {
constexpr WORD HelpProgramHandCursor = 106;
constexpr char HelpProgramName[] = "\\winhlp32.exe";

// The fallback copy, made once per loading of the module and shared by every opening on every thread.
HCURSOR g_helpCursorCopy = nullptr;
}  // namespace

HCURSOR CopyHelpProgramCursor(const char* windowsDirectory) {
    char path[MAX_PATH];
    // A path that does not fit is refused whole rather than cut to name another file.
    if (FAILED(StringCchCopyA(path, MAX_PATH, windowsDirectory)) ||
        FAILED(StringCchCatA(path, MAX_PATH, HelpProgramName))) {
        return nullptr;
    }
    // As data: no entry point, no imports, no TLS callbacks of the program are run.
    HMODULE program = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (program == nullptr) {
        return nullptr;
    }
    HCURSOR copy = nullptr;
    if (HCURSOR cursor = LoadCursorA(program, MAKEINTRESOURCEA(HelpProgramHandCursor))) {
        copy = CopyIcon(cursor);
    }
    FreeLibrary(program);
    return copy;
}

HCURSOR LoadLinkCursor() {
    // The system's own cursor, shared and never destroyed.
    if (HCURSOR hand = LoadCursorA(nullptr, IDC_HAND)) {
        return hand;
    }
    if (HCURSOR cached = static_cast<HCURSOR>(InterlockedCompareExchangePointer(
            reinterpret_cast<PVOID volatile*>(&g_helpCursorCopy), nullptr, nullptr))) {
        return cached;
    }
    char windowsDirectory[MAX_PATH];
    UINT length = GetWindowsDirectoryA(windowsDirectory, sizeof windowsDirectory);
    if (length == 0 || length >= sizeof windowsDirectory) {
        return nullptr;
    }
    HCURSOR copy = CopyHelpProgramCursor(windowsDirectory);
    if (copy == nullptr) {
        return nullptr;
    }
    // A copy that loses the race was never a class cursor, so it can go at once.
    if (HCURSOR winner = static_cast<HCURSOR>(
            InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&g_helpCursorCopy), copy, nullptr))) {
        DestroyCursor(copy);
        return winner;
    }
    return copy;
}
