// The tour's steps, the option-key guard and the pictures.
#include "walkthrough.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <vector>

#include "file_view.h"
#include "host_resource.h"
#include "resource.h"
#include "screen_capture.h"
#include "selection_menu.h"
#include "settings/settings.h"
#include "step_runner.h"
#include "thread_dialogs.h"

namespace {
constexpr UINT TickMilliseconds = 100;
constexpr DWORD StepLimitMilliseconds = 30000;

std::string Narrow(const std::wstring& text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &result[0], length, nullptr, nullptr);
    result.resize(static_cast<size_t>(length - 1));
    return result;
}

// The tour starts from the default options and leaves the user's own as it found them.
class SettingsGuard {
public:
    void Save() {
        HKEY key = nullptr;
        existed = RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKeyPath, 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (existed) {
            for (DWORD index = 0;; ++index) {
                char name[256];
                DWORD nameLength = 256;
                Value value;
                value.data.resize(4096);
                DWORD size = static_cast<DWORD>(value.data.size());
                if (RegEnumValueA(key, index, name, &nameLength, nullptr, &value.type, value.data.data(), &size) !=
                    ERROR_SUCCESS) {
                    break;
                }
                value.name = name;
                value.data.resize(size);
                values.push_back(value);
            }
            RegCloseKey(key);
        }
        RegDeleteTreeA(HKEY_CURRENT_USER, SettingsKeyPath);
        RegDeleteKeyA(HKEY_CURRENT_USER, SettingsKeyPath);
    }
    void Restore() {
        RegDeleteTreeA(HKEY_CURRENT_USER, SettingsKeyPath);
        RegDeleteKeyA(HKEY_CURRENT_USER, SettingsKeyPath);
        HKEY key = nullptr;
        if (existed && RegCreateKeyExA(HKEY_CURRENT_USER, SettingsKeyPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                       nullptr) == ERROR_SUCCESS) {
            for (const auto& value : values) {
                RegSetValueExA(key, value.name.c_str(), 0, value.type, value.data.data(),
                               static_cast<DWORD>(value.data.size()));
            }
            RegCloseKey(key);
        }
    }

private:
    struct Value {
        std::string name;
        DWORD type = 0;
        std::vector<BYTE> data;
    };
    bool existed = false;
    std::vector<Value> values;
};

RECT Union(HWND a, HWND b) {
    RECT first;
    RECT second;
    RECT both;
    GetWindowRect(a, &first);
    GetWindowRect(b, &second);
    UnionRect(&both, &first, &second);
    return both;
}

// The visible dialog-class windows of this thread, optionally only those owned by `owner`.
std::vector<HWND> VisibleDialogs(HWND owner = nullptr) { return VisibleDialogsOfThread(GetCurrentThreadId(), owner); }

HWND MenuWindow() {
    HWND menu = FindWindowW(L"#32768", nullptr);
    return menu != nullptr && IsWindowVisible(menu) ? menu : nullptr;
}

int PositionOf(HMENU menu, UINT id) {
    for (int position = 0; position < GetMenuItemCount(menu); ++position) {
        if (GetMenuItemID(menu, position) == id) {
            return position;
        }
    }
    return -1;
}

// Ctrl+A as the keyboard sends it, to the window with the focus.
void PressControlA() {
    INPUT keys[4] = {};
    const WORD sequence[4] = {VK_CONTROL, 'A', 'A', VK_CONTROL};
    for (int i = 0; i < 4; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = sequence[i];
        keys[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
    }
    SendInput(4, keys, sizeof(INPUT));
}

class Tour {
public:
    Tour(FileView& view, std::wstring folder)
        : view(view),
          folder(std::move(folder)),
          runner({TickMilliseconds, false}, {StepLimitMilliseconds, true, [this] {
                                                 GiveUp();
                                             }}) {}

    void Start() {
        settings.Save();
        AddSteps();
        runner.OnProgress([this] { ReportProgress(); });
        runner.Start();
    }
    int Result() const { return result; }

private:
    void Then(const char* description, StepRunner::Step step) { runner.Add(description, std::move(step)); }

    void ReportProgress() {
        if (runner.Finished()) {
            Finish();
            return;
        }
        std::printf("walkthrough: %s\n", runner.Pending().c_str());
        std::fflush(stdout);
    }

    // On the watchdog's thread: the view's thread is stuck in a step, so the process ends from here.
    void GiveUp() {
        std::fprintf(stderr, "walkthrough: stuck at \"%s\"\n", runner.Pending().c_str());
        settings.Restore();
        ExitProcess(WalkthroughStuck);
    }

    void Finish() {
        runner.Stop();
        settings.Restore();
        DestroyWindow(view.Window());
    }

    void Fail(const char* message) {
        std::fprintf(stderr, "walkthrough: %s\n", message);
        result = WalkthroughFailed;
        Finish();
    }

    void Capture(RECT area, const wchar_t* name) {
        std::wstring path = folder + L"\\" + name + L".bmp";
        if (SaveScreenArea(area, path)) {
            std::printf("walkthrough: saved %s\n", Narrow(path).c_str());
        } else {
            std::fprintf(stderr, "walkthrough: could not save %s\n", Narrow(path).c_str());
            result = WalkthroughPictureMissing;
        }
        std::fflush(stdout);
    }
    void CaptureWindow(HWND window, const wchar_t* name) {
        RECT area;
        GetWindowRect(window, &area);
        Capture(area, name);
    }

    HWND ChangeDialog() const {
        for (HWND dialog : VisibleDialogs(view.Window())) {
            if (GetDlgItem(dialog, IDC_EXTENSION_EDIT) != nullptr) {
                return dialog;
            }
        }
        return nullptr;
    }

    // False, after failing the tour, when the change dialog is gone.
    bool FindChangeDialog() {
        changeDialog = ChangeDialog();
        if (changeDialog == nullptr) {
            Fail("the change dialog went away");
            return false;
        }
        return true;
    }

    void AddSteps() {
        Then("show the window", [this](ULONGLONG elapsed) { return elapsed > 800 && !view.Names().empty(); });
        AddSelectAllSteps();
        AddChangeOneFileSteps();
        AddChangeThreeFilesSteps();
        AddNestedDialogSteps("open the options", IDM_OPTIONS, L"options");
        AddNestedDialogSteps("open the About box", IDM_ABOUT, L"about");
        AddChangeAndConfirmSteps();
        AddRenameInPlaceSteps();
        Then("show the new names", [this](ULONGLONG elapsed) { return ShowNewNames(elapsed); });
    }

    void AddSelectAllSteps() {
        Then("select every item with Ctrl+A", [this](ULONGLONG) {
            SetForegroundWindow(view.Window());
            SetFocus(view.List());
            PressControlA();
            return true;
        });
        Then("see them all selected", [this](ULONGLONG elapsed) { return CheckAllSelected(elapsed); });
    }

    void AddChangeOneFileSteps() {
        AddMenuSteps({L"photo.JPG"}, true);
        AddChangeDialogPictureStep("wait for the change dialog", L"change-one");
        Then("cancel it", [this](ULONGLONG elapsed) { return CloseGently(changeDialog, elapsed); });
        AddWaitForViewStep("wait for the view");
    }

    void AddChangeThreeFilesSteps() {
        AddMenuSteps({L"a.txt", L"b.TXT", L"c.log"}, false);
        Then("wait for the warning or the dialog",
             [this](ULONGLONG elapsed) { return AnswerMultipleWarning(elapsed); });
        AddChangeDialogPictureStep("wait for the change dialog for three files", L"change-three");
    }

    void AddChangeAndConfirmSteps() {
        Then("type a new extension and press OK", [this](ULONGLONG) {
            if (FindChangeDialog()) {
                SetDlgItemTextW(changeDialog, IDC_EXTENSION_EDIT, L"md");
                PostMessageW(changeDialog, WM_COMMAND, IDOK, 0);
            }
            return true;
        });
        Then("answer the confirmation", [this](ULONGLONG elapsed) { return AnswerMixedConfirmation(elapsed); });
        AddWaitForViewStep("wait for the view after the change");
    }

    void AddRenameInPlaceSteps() {
        AddMenuSteps({L"README"}, false, IDM_ITEM_RENAME);
        Then("rename in place", [this](ULONGLONG) {
            HWND edit = ListView_GetEditControl(view.List());
            if (edit == nullptr) {
                return false;
            }
            SetWindowTextW(edit, L"README.txt");
            PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
            return true;
        });
    }

    // Selects `names`, opens their context menu, highlights the first handler item (or the host's
    // own command `ownCommand` when it is not 0), shows its help text and chooses it.
    void AddMenuSteps(std::vector<std::wstring> names, bool capture, UINT ownCommand = 0) {
        Then("select the files", [this, names](ULONGLONG) {
            if (!view.SelectNames(names)) {
                Fail("the sample files are not in the list");
            }
            return true;
        });
        Then("open the context menu", [this](ULONGLONG) {
            POINT point = view.SelectionPoint();
            PostMessageW(view.Window(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(view.List()),
                         MAKELPARAM(point.x, point.y));
            return true;
        });
        Then("highlight the item",
             [this, ownCommand](ULONGLONG elapsed) { return HighlightItem(elapsed, ownCommand); });
        Then("show its help text",
             [this, capture](ULONGLONG elapsed) { return ChooseHighlightedItem(elapsed, capture); });
    }

    // Waits for a dialog owned by the change dialog to show, pictures it, then closes it.
    void AddNestedDialogSteps(const char* description, WPARAM command, const wchar_t* name) {
        Then(description, [this, command](ULONGLONG) {
            if (FindChangeDialog()) {
                PostMessageW(changeDialog, WM_SYSCOMMAND, command, 0);
            }
            return true;
        });
        Then("wait for it", [this](ULONGLONG) {
            auto dialogs = VisibleDialogs(changeDialog);
            if (dialogs.empty()) {
                return false;
            }
            nested = dialogs[0];
            return true;
        });
        Then("picture it", [this, name](ULONGLONG elapsed) {
            if (elapsed < 500) {
                return false;
            }
            CaptureWindow(nested, name);
            return true;
        });
        Then("close it", [this](ULONGLONG elapsed) { return CloseGently(nested, elapsed); });
    }

    void AddChangeDialogPictureStep(const char* description, const wchar_t* name) {
        Then(description, [this, name](ULONGLONG elapsed) {
            changeDialog = ChangeDialog();
            if (changeDialog == nullptr || elapsed < 500) {
                return false;
            }
            CaptureWindow(changeDialog, name);
            return true;
        });
    }

    void AddWaitForViewStep(const char* description) {
        Then(description, [this](ULONGLONG) { return !view.Busy() && VisibleDialogs().empty(); });
    }

    bool CheckAllSelected(ULONGLONG elapsed) {
        int items = ListView_GetItemCount(view.List());
        int selected = static_cast<int>(ListView_GetSelectedCount(view.List()));
        if (selected < items && elapsed < 1000) {
            return false;
        }
        if (selected != items) {
            Fail("Ctrl+A did not select every item");
            return true;
        }
        std::printf("walkthrough: Ctrl+A selected all %d items\n", items);
        return true;
    }

    // Posts the keys that move the menu's highlight onto the first handler item, or onto the
    // host's own command `ownCommand` when it is not 0.
    bool HighlightItem(ULONGLONG elapsed, UINT ownCommand) {
        const SelectionMenu* menu = view.OpenMenu();
        if (MenuWindow() == nullptr || menu == nullptr) {
            return false;
        }
        int target = ownCommand != 0 ? PositionOf(menu->Menu(), ownCommand) : menu->FirstHandlerPosition();
        if (target < 0) {
            if (elapsed > 2000) {
                Fail(
                    "no handler added an item to the menu: is sufima.dll registered (install\\register.cmd /machine)?");
            }
            return false;
        }
        for (int position = 0; position <= target; ++position) {
            if ((GetMenuState(menu->Menu(), static_cast<UINT>(position), MF_BYPOSITION) & MF_SEPARATOR) == 0) {
                PostMessageW(view.Window(), WM_KEYDOWN, VK_DOWN, 0);
            }
        }
        return true;
    }

    bool ChooseHighlightedItem(ULONGLONG elapsed, bool capture) {
        if (elapsed < 600) {
            return false;
        }
        if (capture) {
            Capture(Union(view.Window(), MenuWindow()), L"menu");
        }
        std::printf("walkthrough: status bar says \"%s\"\n", Narrow(view.StatusText()).c_str());
        PostMessageW(view.Window(), WM_KEYDOWN, VK_RETURN, 0);
        return true;
    }

    bool AnswerMultipleWarning(ULONGLONG elapsed) {
        auto dialogs = VisibleDialogs();
        if (dialogs.empty() || elapsed < 300) {
            return false;
        }
        if (GetDlgItem(dialogs[0], IDC_EXTENSION_EDIT) == nullptr) {
            CaptureWindow(dialogs[0], L"warning-multiple");
            PostMessageW(dialogs[0], WM_COMMAND, IDOK, 0);
        } else {
            std::printf("walkthrough: no multiple-selection warning was shown\n");
        }
        return true;
    }

    bool AnswerMixedConfirmation(ULONGLONG elapsed) {
        for (HWND dialog : VisibleDialogs()) {
            if (dialog != changeDialog && GetDlgItem(dialog, IDC_EXTENSION_EDIT) == nullptr) {
                if (elapsed < 400) {
                    return false;
                }
                CaptureWindow(dialog, L"confirm-mixed");
                PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                return true;
            }
        }
        return !view.Busy();  // the dialog ended without asking
    }

    bool ShowNewNames(ULONGLONG elapsed) {
        if (view.Busy() || elapsed < 800) {
            return false;
        }
        CaptureWindow(view.Window(), L"renamed");
        std::string names;
        for (const auto& name : view.Names()) {
            names += " " + Narrow(name);
        }
        std::printf("walkthrough: the folder now holds%s\n", names.c_str());
        return true;
    }

    // Cancel first (nothing saved), then the close box, then OK for a dialog that knows only that.
    bool CloseGently(HWND dialog, ULONGLONG elapsed) {
        if (!IsWindow(dialog) || !IsWindowVisible(dialog)) {
            closeStage = 0;
            return true;
        }
        const ULONGLONG stages[] = {0, 1500, 3000};
        if (closeStage < 3 && elapsed >= stages[closeStage]) {
            if (closeStage == 0) {
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            } else if (closeStage == 1) {
                PostMessageW(dialog, WM_CLOSE, 0, 0);
            } else {
                PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            }
            ++closeStage;
        }
        return false;
    }

    FileView& view;
    std::wstring folder;
    SettingsGuard settings;
    StepRunner runner;
    int result = WalkthroughSucceeded;
    HWND changeDialog = nullptr;
    HWND nested = nullptr;
    int closeStage = 0;
};

Tour* g_tour = nullptr;
}  // namespace

void StartWalkthrough(FileView& view, const std::wstring& outputFolder) {
    g_tour = new Tour(view, outputFolder);  // lives until the process ends; the watchdog uses it
    g_tour->Start();
}

int WalkthroughResult() { return g_tour != nullptr ? g_tour->Result() : WalkthroughSucceeded; }
