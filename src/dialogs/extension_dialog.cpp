// The extension-change dialog: shows the first file's extension, warns, renames through the shell, places itself.
#include "dialogs/extension_dialog.h"

#include <shellapi.h>
#include <strsafe.h>

#include <new>

#include "dialogs/about_dialog.h"
#include "dialogs/options_dialog.h"
#include "extension/file_list.h"
#include "resource.h"
#include "server/module_state.h"
#include "settings/settings.h"
#include "util/path_parts.h"
#include "util/ui_texts.h"
#include "util/window_placement.h"

namespace {

// What the dialog acts on. Commands that arrive before it is shown (dispatched by the start-up
// warning's loop inside WM_INITDIALOG, or by the modal loop before its first show) are ignored
// rather than deferred: nobody could have aimed them at a dialog not yet seen, and acting on them
// would rename with an edit box not yet filled. Once renaming, nothing goes back to Open.
enum class DialogPhase {
    Initialising,  // WM_INITDIALOG running
    SetUp,         // initialised, not yet shown
    Open,          // shown and waiting for the user: the only phase that acts on commands
    Renaming,      // OK acted on, so a second OK cannot rename again
};

// One per open dialog, kept in the dialog's DWLP_USER slot from WM_INITDIALOG to WM_DESTROY.
struct ExtensionDialogState {
    char** files;  // borrowed from the extension's FileList
    int fileCount;
    int processCount;
    bool extensionsDiffer;
    HICON fileIcon;  // the shell's icon put into IDC_FILE_ICON, owned by the dialog; null if none
    DialogPhase phase;
    // Nested loops now running (a message box, a nested dialog, the shell's operation): one of
    // them can see the dialog destroyed, and the state then lives on until the last has returned.
    int nestedLoops;
};

constexpr int TextBufferSize = 256;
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

ExtensionDialogState* StateOf(HWND dialog) {
    return reinterpret_cast<ExtensionDialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// The file's own extension. When the last "." of the path lies in a folder's name the file has
// none: the text after that dot would name the folder's rest and the file, not an extension.
void GetFileExtension(const char* path, char* out) {
    if (ExtensionDotIsInFileName(path)) {
        GetExtensionPart(path, out);
    } else {
        out[0] = '\0';
    }
}

// Explorer hands the handler the folders of the selection too; they are never renamed.
bool IsFolder(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Only an entry known to be a file is renamed: one whose attributes cannot be read is left alone too.
bool IsFile(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// What the edit box starts with: the first entry's extension, or nothing when it is a folder.
// The one look at an entry's kind before the dialog opens: the others are known by their names
// until their turn comes, so that a large selection opens as fast as one file.
void GetStartingExtension(const char* path, char* out) {
    if (IsFolder(path)) {
        out[0] = '\0';
    } else {
        GetFileExtension(path, out);
    }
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

// Compares lower-cased copies, so that both texts keep their letter case.
bool SameExtension(const char* first, const char* second) {
    char firstLower[PathPartBufferSize];
    char secondLower[PathPartBufferSize];
    StringCchCopyA(firstLower, PathPartBufferSize, first);
    StringCchCopyA(secondLower, PathPartBufferSize, second);
    return lstrcmpA(CharLowerA(firstLower), CharLowerA(secondLower)) == 0;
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

// Runs a nested message loop and tells whether the dialog outlived it. When false the caller
// returns at once and touches nothing more: the window is gone and so may be the state. While
// the state lives no other window can hold its address, so a reused handle cannot pass.
template <typename Loop>
bool OutlivesNestedLoop(HWND dialog, ExtensionDialogState& state, Loop&& loop) {
    ++state.nestedLoops;
    loop();
    --state.nestedLoops;
    if (StateOf(dialog) == &state) {
        return true;
    }
    if (state.nestedLoops == 0) {
        delete &state;
    }
    return false;
}

int ShowMessage(HWND dialog, UINT textId, UINT type) {
    char text[TextBufferSize];
    LoadStringA(g_moduleInstance, textId, text, sizeof text);
    return MessageBoxA(dialog, text, AnsiText(UiText::MessageCaption), type);
}

void ExtendSystemMenu(HWND dialog) {
    HMENU systemMenu = GetSystemMenu(dialog, FALSE);
    AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(systemMenu, MF_STRING, IDM_OPTIONS, AnsiText(UiText::MenuOptions));
    AppendMenuA(systemMenu, MF_STRING, IDM_ABOUT, AnsiText(UiText::MenuAbout));
    DrawMenuBar(dialog);
}

// Each entry's extension by its name, folders' included, against the one the edit box starts with.
bool AnyExtensionDiffers(const ExtensionDialogState& state, const char* first) {
    char other[PathPartBufferSize];
    for (int i = 1; i < state.processCount; ++i) {
        GetFileExtension(state.files[i], other);
        if (!SameExtension(first, other)) {
            return true;
        }
    }
    return false;
}

void SetTitleAndIcon(HWND dialog, ExtensionDialogState& state) {
    // The file name is at most 259 bytes; the rest of the title is short.
    char title[PathPartBufferSize + 64];
    if (state.processCount < 2) {
        SHFILEINFOA info = {};
        SHGetFileInfoA(state.files[0], 0, &info, sizeof info, SHGFI_ICON);
        if (info.hIcon != nullptr) {
            SendDlgItemMessageA(dialog, IDC_FILE_ICON, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);
            state.fileIcon = info.hIcon;
        }
        char name[PathPartBufferSize];
        GetFileNamePart(state.files[0], name);
        StringCchPrintfA(title, sizeof title, AnsiText(UiText::TitleOneFile), name);
    } else {
        StringCchPrintfA(title, sizeof title, AnsiText(UiText::TitleManyFiles), state.processCount);
    }
    SetWindowTextA(dialog, title);
}

void MoveThenClamp(HWND dialog, int x, int y) {
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ClampWindowToWorkArea(dialog);
}

void PlaceDialog(HWND dialog) {
    switch (g_settings.flags.load() & PlacementModeMask) {
    case PlacementLastPosition:
        MoveThenClamp(dialog, g_settings.lastLeft.load(), g_settings.lastTop.load());
        break;
    case PlacementScreenCenter:
        CenterWindow(nullptr, dialog);
        break;
    case PlacementCoordinates:
        MoveThenClamp(dialog, g_settings.customLeft.load(), g_settings.customTop.load());
        break;
    case PlacementMouseCursor: {
        POINT cursor = {};
        GetCursorPos(&cursor);
        RECT rect = {};
        GetWindowRect(dialog, &rect);
        MoveThenClamp(dialog, cursor.x - (rect.right - rect.left) / 2, cursor.y - (rect.bottom - rect.top) / 2);
        break;
    }
    default:  // PlacementDefault and the values that name no mode: where the template puts it
        break;
    }
}

// The analyzer loses the state in the window's slot, an integer, and takes it for leaked.
// NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
void InitializeDialog(HWND dialog, const FileList* list) {
    ExtensionDialogState* state = nullptr;
    if (list != nullptr && list->count > 0 && list->paths != nullptr) {
        state = new (std::nothrow)
            ExtensionDialogState{list->paths, list->count, 1, false, nullptr, DialogPhase::Initialising, 0};
    }
    if (state == nullptr) {
        // Nothing to show; every way out still ends with 1 and saves the position.
        EndDialog(dialog, 1);
        return;
    }
    // From here the window's slot owns the state, until WM_DESTROY or the last nested loop frees it.
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));

    LoadSettings();
    ExtendSystemMenu(dialog);

    std::uint32_t flags = g_settings.flags.load();
    state->processCount = (flags & FlagMultipleFiles) != 0 ? state->fileCount : 1;
    char extension[PathPartBufferSize];
    GetStartingExtension(state->files[0], extension);
    if (state->processCount > 1) {
        state->extensionsDiffer = AnyExtensionDiffers(*state, extension);
    }
    if ((flags & FlagNoMultipleWarning) == 0 && state->processCount > 1 &&
        !OutlivesNestedLoop(dialog, *state, [&] { ShowMessage(dialog, IDS_WARN_MULTIPLE, MB_OK | MB_ICONWARNING); })) {
        return;
    }

    SetDlgItemTextA(dialog, IDC_EXTENSION_EDIT, extension);

    SetTitleAndIcon(dialog, *state);
    PlaceDialog(dialog);
    state->phase = DialogPhase::SetUp;
}
// NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)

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
    StringCchPrintfA(digits, sizeof digits, "%d", value);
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
        char title[TextBufferSize];
        StringCchPrintfA(title, TextBufferSize, AnsiText(UiText::TitleRenamingCount), AnsiText(UiText::TitleRenaming),
                         doneText, totalText);
        SetWindowTextA(dialog, title);
    }

private:
    HWND dialog;
    int total;
    DWORD nextShow;
};

// False when the dialog was destroyed meanwhile: then nothing of it may be touched.
bool RenameFiles(HWND dialog, ExtensionDialogState& state) {
    EnterBusyState(dialog);
    if ((g_settings.flags.load() & FlagNoMixedWarning) == 0 && state.extensionsDiffer) {
        int answer = 0;
        if (!OutlivesNestedLoop(dialog, state, [&] {
                answer = ShowMessage(dialog, IDS_CONFIRM_MIXED, MB_OKCANCEL | MB_ICONWARNING);
            })) {
            return false;
        }
        // 0: the box could not be shown or was destroyed; only a real OK goes on.
        if (answer == IDCANCEL || answer == 0) {
            return true;
        }
    }
    // Read once: the box is disabled, but a message handled mid-run could still change it.
    char newExtension[PathPartBufferSize];
    GetDlgItemTextA(dialog, IDC_EXTENSION_EDIT, newExtension, sizeof newExtension);
    HWND owner = GetWindow(dialog, GW_OWNER);
    ProgressTitle progress(dialog, state.processCount);
    bool pumping = true;
    DWORD lastPump = GetTickCount();
    for (int i = 0; i < state.processCount; ++i) {
        bool pumpDue = pumping && GetTickCount() - lastPump >= PumpEveryMilliseconds;
        // The shell's own messages run a loop of their own, and so does the pump.
        if (!OutlivesNestedLoop(dialog, state, [&] { RenameOneFile(dialog, state.files[i], newExtension); }) ||
            (pumpDue && !OutlivesNestedLoop(dialog, state, [&] { pumping = HandleWaitingMessages(); }))) {
            return false;
        }
        if (pumpDue) {
            lastPump = GetTickCount();
        }
        if (owner != nullptr && !IsWindow(owner)) {
            break;  // an owner on another thread can go without taking the dialog along
        }
        progress.Done(i + 1);
    }
    return true;
}

// Whether the dialog is shown and waiting for the user. The template is not visible, and the modal
// loop shows the dialog only once its queue is empty: what it dispatches before that finds the
// dialog hidden.
bool IsOpen(HWND dialog, ExtensionDialogState& state) {
    if (state.phase == DialogPhase::SetUp && IsWindowVisible(dialog)) {
        state.phase = DialogPhase::Open;
    }
    return state.phase == DialogPhase::Open;
}

// False before the dialog is shown and while it renames. A dialog without a state has ended itself
// in WM_INITDIALOG and may be closed.
bool ActsOnCommands(HWND dialog) {
    ExtensionDialogState* state = StateOf(dialog);
    return state == nullptr || IsOpen(dialog, *state);
}

// Windows sends these to the foreground window; swallowed, no screen saver (nor the lock that a
// policy ties to it) would start during a long run. Only the top 12 bits name the command.
bool IsPowerCommand(WPARAM command) {
    WPARAM kind = command & 0xFFF0;
    return kind == SC_SCREENSAVE || kind == SC_MONITORPOWER;
}

void DestroyDialog(HWND dialog) {
    RECT rect = {};
    GetWindowRect(dialog, &rect);
    SaveLastPosition(rect.left, rect.top);
    ExtensionDialogState* state = StateOf(dialog);
    if (state == nullptr) {
        return;
    }
    if (state->fileIcon != nullptr) {
        SendDlgItemMessageA(dialog, IDC_FILE_ICON, STM_SETICON, 0, 0);
        DestroyIcon(state->fileIcon);
    }
    SetWindowLongPtrA(dialog, DWLP_USER, 0);
    if (state->nestedLoops == 0) {
        delete state;  // otherwise the nested loop that returns last frees it
    }
}

}  // namespace

INT_PTR CALLBACK ExtensionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitializeDialog(dialog, reinterpret_cast<const FileList*>(lParam));
        return 1;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            ExtensionDialogState* state = StateOf(dialog);
            // A command that arrives while the confirmation box is open must not rename twice.
            if (state != nullptr && IsOpen(dialog, *state)) {
                state->phase = DialogPhase::Renaming;
                if (RenameFiles(dialog, *state)) {
                    EndDialog(dialog, 1);
                }
            }
        } else if (LOWORD(wParam) == IDCANCEL && ActsOnCommands(dialog)) {
            EndDialog(dialog, 1);
        }
        return 1;
    case WM_CLOSE:
        // While renaming, the dialog ends when the files are done; ending it now would enable
        // and show its owner in the middle of the run.
        if (ActsOnCommands(dialog)) {
            EndDialog(dialog, 1);
        }
        return 1;
    case WM_SYSCOMMAND: {
        if (!ActsOnCommands(dialog)) {
            // Handled: neither a nested dialog nor the system's own modal loops before the dialog
            // is shown or mid-run; the power commands alone go on to the default handling.
            return IsPowerCommand(wParam) ? 0 : 1;
        }
        ExtensionDialogState* state = StateOf(dialog);
        // The whole wParam, unmasked; 0 lets the system handle its own commands.
        if (state != nullptr && (wParam == IDM_ABOUT || wParam == IDM_OPTIONS)) {
            bool about = wParam == IDM_ABOUT;
            if (!OutlivesNestedLoop(dialog, *state, [&] {
                    DialogBoxParamA(g_moduleInstance, MAKEINTRESOURCEA(about ? IDD_ABOUT : IDD_OPTIONS), dialog,
                                    about ? AboutDialogProc : OptionsDialogProc, 0);
                })) {
                return 1;  // destroyed: not even the default handling for a window that is gone
            }
        }
        return 0;
    }
    case WM_DESTROY:
        DestroyDialog(dialog);
        return 1;
    default:
        return 0;
    }
}
