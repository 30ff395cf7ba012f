// The extension-change dialog: shows the first file's extension, warns, places itself and starts the run.
#include "dialogs/extension_dialog.h"

#include <shellapi.h>

#include <new>

#include "dialogs/about_dialog.h"
#include "dialogs/options_dialog.h"
#include "dialogs/rename_run.h"
#include "extension/file_list.h"
#include "resource.h"
#include "server/module_state.h"
#include "settings/settings.h"
#include "util/format_text.h"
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

ExtensionDialogState* StateOf(HWND dialog) {
    return reinterpret_cast<ExtensionDialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// Explorer hands the handler the folders of the selection too; they are never renamed.
bool IsFolder(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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
        FormatText(title, sizeof title, AnsiText(UiText::TitleOneFile), name);
    } else {
        FormatText(title, sizeof title, AnsiText(UiText::TitleManyFiles), state.processCount);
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

// Tells the run whether the dialog is still the one that holds the state.
class StateWatch final : public RenameRunHost {
public:
    StateWatch(HWND dialog, const ExtensionDialogState& state) : dialog(dialog), state(state) {}

    bool DialogOutlivedLoop() override { return StateOf(dialog) == &state; }

private:
    HWND dialog;
    const ExtensionDialogState& state;
};

// False when the dialog was destroyed meanwhile: then nothing of it may be touched.
bool ConfirmAndRename(HWND dialog, ExtensionDialogState& state) {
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
    // The whole run counts as one nested loop, so that the state outlives it; the run itself asks
    // after each loop of its own whether the dialog did too.
    StateWatch watch(dialog, state);
    return OutlivesNestedLoop(dialog, state,
                              [&] { RenameFiles(dialog, state.files, state.processCount, newExtension, watch); });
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
                if (ConfirmAndRename(dialog, *state)) {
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
