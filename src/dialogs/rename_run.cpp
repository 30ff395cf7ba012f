// The extension dialog's run: renames the files through the shell, handling waiting messages between them.
#include "dialogs/rename_run.h"

#include <shellapi.h>
#include <strsafe.h>

#include "resource.h"
#include "util/format_text.h"
#include "util/path_parts.h"
#include "util/ui_texts.h"

namespace {

constexpr int TitleBufferSize = 256;
// A run that lasts longer than the delay shows its count in the title, renewed at this pace.
constexpr DWORD ProgressDelayMilliseconds = 500;
constexpr DWORD ProgressEveryMilliseconds = 250;
// Bounds the handling of waiting messages between two files: a window that keeps posting to
// itself must not hold up the files.
constexpr DWORD PumpLimitMilliseconds = 50;
// The waiting messages are handled at this pace rather than after every file: within the tenth of
// a second after which a late repaint is seen, and seldom enough that the peeks (each a round trip
// to the window system, which also slows the file operation after it) cost the files little.
constexpr DWORD PumpEveryMilliseconds = 50;
// The target buffer is handed to the shell as a double-zero list, so the target leaves it two zeros.
constexpr int MaxTargetBytes = PathPartBufferSize - 2;

// Only an entry known to be a file is renamed: one whose attributes cannot be read is left alone too.
bool IsFile(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Byte length of the part of the path that the new extension follows: up to the file name's
// last ".", or the whole path when the file has no extension.
int BaseLength(const char* path) {
    int length = lstrlenA(path);
    if (!ExtensionDotIsInFileName(path)) {
        return length;
    }
    char extension[PathPartBufferSize];
    GetExtensionPart(path, extension);
    return length - lstrlenA(extension) - 1;
}

// "\" and "/" would move the file or rename its base; the wildcards give the shell's operation
// undefined results; ":" names an NTFS data stream; "|" and the control characters are refused.
constexpr char NotAllowedInName[] =
    "\\/*?\"<>:|"
    "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F";

bool HasCharacterNotAllowedInName(const char* text) {
    return FindFirstCharacterInSet(text, NotAllowedInName) != nullptr;
}

void RenameOneFile(HWND dialog, const char* path, const char* newExtension) {
    char currentExtension[PathPartBufferSize];
    GetFileExtension(path, currentExtension);
    if (SameExtension(newExtension, currentExtension)) {
        return;  // a change of letter case alone has no effect
    }
    int baseLength = BaseLength(path);
    if (baseLength + 1 + lstrlenA(newExtension) > MaxTargetBytes || HasCharacterNotAllowedInName(newExtension)) {
        return;
    }
    // Looked at when its turn comes, not when the dialog opens: one query per file costs little
    // beside the file operation, where a pass over the whole selection would delay the dialog.
    if (!IsFile(path)) {
        return;
    }
    char target[PathPartBufferSize] = {};
    StringCchCopyNA(target, PathPartBufferSize, path, static_cast<size_t>(baseLength));
    StringCchCatA(target, PathPartBufferSize, ".");
    StringCchCatA(target, PathPartBufferSize, newExtension);
    SHFILEOPSTRUCTA operation = {};
    operation.hwnd = dialog;
    operation.wFunc = FO_RENAME;
    operation.pFrom = path;  // the path's zero-filled block ends it with two zeros
    operation.pTo = target;
    operation.fFlags = FOF_ALLOWUNDO;
    SHFileOperationA(&operation);
}

// The pointer messages of pen and touch (WM_NCPOINTERUPDATE to WM_POINTERHWHEEL), named by
// number: the headers define them for later Windows versions than the one the module targets.
constexpr UINT FirstPointerMessage = 0x0241;
constexpr UINT LastPointerMessage = 0x024F;

// Keyboard, mouse, pen and touch input, and hotkeys: what the user aims at a window to make it act.
bool IsInputMessage(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) ||
           (message >= FirstPointerMessage && message <= LastPointerMessage) || message == WM_TOUCH ||
           message == WM_GESTURE || message == WM_HOTKEY;
}

// Touch and gesture messages carry a handle that whoever consumes the message must close; dropped
// here, they are consumed here, and the default handling that would close it never sees them.
void CloseInputHandle(const MSG& message) {
    if (message.message == WM_TOUCH) {
        CloseTouchInputHandle(reinterpret_cast<HTOUCHINPUT>(message.lParam));
    } else if (message.message == WM_GESTURE) {
        CloseGestureInfoHandle(reinterpret_cast<HGESTUREINFO>(message.lParam));
    }
}

// Handles what waits in the thread's queue between two files (paint, timers, posted messages,
// and, by the peek itself, messages sent from other threads), so that neither the dialog nor a
// window of the host on this thread is taken for hung. Input is dropped, not dispatched: the
// thread can own other windows than the two disabled ones, and a key or click must not start
// anything there in the middle of the run, nor reach them queued up once it has ended.
// False once WM_QUIT has come: it is posted again for the outer loops, and the pumping stops.
bool HandleWaitingMessages() {
    DWORD start = GetTickCount();
    MSG message;
    while (GetTickCount() - start < PumpLimitMilliseconds && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        if (IsInputMessage(message.message)) {
            CloseInputHandle(message);
        } else {
            DispatchMessageA(&message);
        }
    }
    return true;
}

// Digits in groups of three, as counts are written in the dialog's language.
void FormatCount(int value, char* out, size_t size) {
    char digits[16];
    FormatText(digits, sizeof digits, "%d", value);
    int length = lstrlenA(digits);
    size_t used = 0;
    for (int i = 0; i < length && used + 2 < size; ++i) {
        if (i > 0 && digits[i - 1] != '-' && (length - i) % 3 == 0) {
            out[used++] = ',';
        }
        out[used++] = digits[i];
    }
    out[used] = '\0';
}

// The busy title, with the count once the run has lasted a while; a short run never changes it.
class ProgressTitle {
public:
    ProgressTitle(HWND dialog, int total)
        : dialog(dialog), total(total), nextShow(GetTickCount() + ProgressDelayMilliseconds) {}

    void Done(int done) {
        DWORD now = GetTickCount();
        if (static_cast<LONG>(now - nextShow) < 0) {
            return;
        }
        nextShow = now + ProgressEveryMilliseconds;
        char doneText[32];
        char totalText[32];
        FormatCount(done, doneText, sizeof doneText);
        FormatCount(total, totalText, sizeof totalText);
        char title[TitleBufferSize];
        FormatText(title, TitleBufferSize, AnsiText(UiText::TitleRenamingCount), AnsiText(UiText::TitleRenaming),
                   doneText, totalText);
        SetWindowTextA(dialog, title);
    }

private:
    HWND dialog;
    int total;
    DWORD nextShow;
};

}  // namespace

void EnterBusyState(HWND dialog) {
    SetWindowTextA(dialog, AnsiText(UiText::TitleRenaming));
    const int controls[] = {IDC_FILE_ICON, IDC_PROMPT, IDC_EXTENSION_LABEL, IDC_EXTENSION_EDIT, IDOK, IDCANCEL};
    for (int id : controls) {
        EnableWindow(GetDlgItem(dialog, id), FALSE);
    }
    EnableWindow(dialog, FALSE);
    InvalidateRect(dialog, nullptr, FALSE);
    UpdateWindow(dialog);
}

void RenameFiles(HWND dialog, char* const* files, int count, const char* newExtension, RenameRunHost& host) {
    HWND owner = GetWindow(dialog, GW_OWNER);
    ProgressTitle progress(dialog, count);
    bool pumping = true;
    DWORD lastPump = GetTickCount();
    for (int i = 0; i < count; ++i) {
        bool pumpDue = pumping && GetTickCount() - lastPump >= PumpEveryMilliseconds;
        // The shell's own messages run a loop of their own, and so does the pump.
        RenameOneFile(dialog, files[i], newExtension);
        if (!host.DialogOutlivedLoop()) {
            return;
        }
        if (pumpDue) {
            pumping = HandleWaitingMessages();
            if (!host.DialogOutlivedLoop()) {
                return;
            }
            lastPump = GetTickCount();
        }
        if (owner != nullptr && !IsWindow(owner)) {
            break;  // an owner on another thread can go without taking the dialog along
        }
        progress.Done(i + 1);
    }
}
