// The tour's steps, its watchdog, the option-key guard and the screen capture.
#include "walkthrough.h"

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "file_view.h"
#include "host_resource.h"
#include "screen_capture.h"
#include "selection_menu.h"

namespace {
constexpr UINT TickMilliseconds = 100;
constexpr ULONGLONG StepLimitMilliseconds = 30000;
constexpr int ExtensionEditId = 1000;  // the change dialog's edit box
constexpr WPARAM OptionsCommand = 40002;
constexpr WPARAM AboutCommand = 40001;
const wchar_t* const SettingsKey = L"SOFTWARE\\Pimoku\\Sufima";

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
        existed = RegOpenKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (existed) {
            for (DWORD index = 0;; ++index) {
                wchar_t name[256];
                DWORD nameLength = 256;
                Value value;
                value.data.resize(4096);
                DWORD size = static_cast<DWORD>(value.data.size());
                if (RegEnumValueW(key, index, name, &nameLength, nullptr, &value.type, value.data.data(), &size) !=
                    ERROR_SUCCESS) {
                    break;
                }
                value.name = name;
                value.data.resize(size);
                values.push_back(value);
            }
            RegCloseKey(key);
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, SettingsKey);
        RegDeleteKeyW(HKEY_CURRENT_USER, SettingsKey);
    }
    void Restore() {
        RegDeleteTreeW(HKEY_CURRENT_USER, SettingsKey);
        RegDeleteKeyW(HKEY_CURRENT_USER, SettingsKey);
        HKEY key = nullptr;
        if (existed && RegCreateKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                       nullptr) == ERROR_SUCCESS) {
            for (const auto& value : values) {
                RegSetValueExW(key, value.name.c_str(), 0, value.type, value.data.data(),
                               static_cast<DWORD>(value.data.size()));
            }
            RegCloseKey(key);
        }
    }

private:
    struct Value {
        std::wstring name;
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

bool IsVisibleDialog(HWND window) {
    wchar_t className[16];
    return IsWindowVisible(window) && GetClassNameW(window, className, 16) > 0 && lstrcmpW(className, L"#32770") == 0;
}

struct DialogSearch {
    HWND owner;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectDialog(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<DialogSearch*>(context);
    if (IsVisibleDialog(window) && (search->owner == nullptr || GetWindow(window, GW_OWNER) == search->owner)) {
        search->found.push_back(window);
    }
    return TRUE;
}

// The visible dialog-class windows of this thread, optionally only those owned by `owner`.
std::vector<HWND> VisibleDialogs(HWND owner = nullptr) {
    DialogSearch search{owner, {}};
    EnumThreadWindows(GetCurrentThreadId(), CollectDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND MenuWindow() {
    HWND menu = FindWindowW(L"#32768", nullptr);
    return menu != nullptr && IsWindowVisible(menu) ? menu : nullptr;
}

class Tour {
public:
    Tour(FileView& view, std::wstring folder) : view(view), folder(std::move(folder)) {}

    void Start() {
        settings.Save();
        BuildSteps();
        stepStart = GetTickCount64();
        std::printf("walkthrough: %s\n", steps[0].description);
        timer = SetTimer(nullptr, 0, TickMilliseconds, Tick);
        watchdog = std::thread([this] { Watch(); });
        watchdog.detach();
    }
    int Result() const { return result; }

private:
    using Action = std::function<bool(ULONGLONG elapsed)>;
    struct Step {
        const char* description;
        Action action;
    };

    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) { active->RunStep(); }

    void RunStep() {
        if (running || next >= steps.size()) {
            return;
        }
        running = true;  // a step that opens a modal loop must not be re-entered from it
        if (steps[next].action(GetTickCount64() - stepStart)) {
            next = next + 1;
            stepStart = GetTickCount64();
            if (next < steps.size()) {
                std::printf("walkthrough: %s\n", steps[next].description);
                std::fflush(stdout);
            } else {
                Finish(0);
            }
        }
        running = false;
    }

    void Watch() {
        while (!finished) {
            Sleep(500);
            if (!finished && GetTickCount64() - stepStart > StepLimitMilliseconds) {
                std::fprintf(stderr, "walkthrough: stuck at \"%s\"\n",
                             next < steps.size() ? steps[next].description : "the end");
                settings.Restore();
                ExitProcess(3);
            }
        }
    }

    void Finish(int code) {
        finished = true;
        if (code != 0) {
            result = code;
        }
        KillTimer(nullptr, timer);
        settings.Restore();
        DestroyWindow(view.Window());
    }

    void Fail(const char* message) {
        std::fprintf(stderr, "walkthrough: %s\n", message);
        next = steps.size();
        Finish(4);
    }

    void Capture(RECT area, const wchar_t* name) {
        std::wstring path = folder + L"\\" + name + L".bmp";
        if (SaveScreenArea(area, path)) {
            std::printf("walkthrough: saved %s\n", Narrow(path).c_str());
        } else {
            std::fprintf(stderr, "walkthrough: could not save %s\n", Narrow(path).c_str());
            result = 5;
        }
        std::fflush(stdout);
    }
    void CaptureWindow(HWND window, const wchar_t* name) {
        RECT area;
        GetWindowRect(window, &area);
        Capture(area, name);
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

    static int PositionOf(HMENU menu, UINT id) {
        for (int position = 0; position < GetMenuItemCount(menu); ++position) {
            if (GetMenuItemID(menu, position) == id) {
                return position;
            }
        }
        return -1;
    }

    void AddMenuSteps(std::vector<std::wstring> names, bool capture, UINT ownCommand = 0) {
        steps.push_back({"select the files", [this, names](ULONGLONG) {
                             if (!view.SelectNames(names)) {
                                 Fail("the sample files are not in the list");
                             }
                             return true;
                         }});
        steps.push_back({"open the context menu", [this](ULONGLONG) {
                             POINT point = view.SelectionPoint();
                             PostMessageW(view.Window(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(view.List()),
                                          MAKELPARAM(point.x, point.y));
                             return true;
                         }});
        steps.push_back({"highlight the item", [this, ownCommand](ULONGLONG elapsed) {
                             return HighlightItem(elapsed, ownCommand);
                         }});
        steps.push_back({"show its help text", [this, capture](ULONGLONG elapsed) {
                             if (elapsed < 600) {
                                 return false;
                             }
                             if (capture) {
                                 Capture(Union(view.Window(), MenuWindow()), L"menu");
                             }
                             std::printf("walkthrough: status bar says \"%s\"\n", Narrow(view.StatusText()).c_str());
                             PostMessageW(view.Window(), WM_KEYDOWN, VK_RETURN, 0);
                             return true;
                         }});
    }

    HWND ChangeDialog() const {
        for (HWND dialog : VisibleDialogs(view.Window())) {
            if (GetDlgItem(dialog, ExtensionEditId) != nullptr) {
                return dialog;
            }
        }
        return nullptr;
    }

    // Waits for a dialog owned by `owner` to show, pictures it, then closes it by the gentlest means that works.
    void AddNestedDialogSteps(const char* description, WPARAM command, const wchar_t* name) {
        steps.push_back({description, [this, command](ULONGLONG) {
                             changeDialog = ChangeDialog();
                             if (changeDialog == nullptr) {
                                 Fail("the change dialog went away");
                                 return true;
                             }
                             PostMessageW(changeDialog, WM_SYSCOMMAND, command, 0);
                             return true;
                         }});
        steps.push_back({"wait for it", [this, name](ULONGLONG) {
                             auto dialogs = VisibleDialogs(changeDialog);
                             if (dialogs.empty()) {
                                 return false;
                             }
                             nested = dialogs[0];
                             return true;
                         }});
        steps.push_back({"picture it", [this, name](ULONGLONG elapsed) {
                             if (elapsed < 500) {
                                 return false;
                             }
                             CaptureWindow(nested, name);
                             return true;
                         }});
        steps.push_back({"close it", [this](ULONGLONG elapsed) {
                             return CloseGently(nested, elapsed);
                         }});
    }

    bool CloseGently(HWND dialog, ULONGLONG elapsed) {
        if (!IsWindow(dialog) || !IsWindowVisible(dialog)) {
            closeStage = 0;
            return true;
        }
        // Cancel first (nothing saved), then the close box, then OK for a dialog that knows only that.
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

    void BuildSteps() {
        steps.push_back({"show the window", [this](ULONGLONG elapsed) {
                             return elapsed > 800 && !view.Names().empty();
                         }});

        AddMenuSteps({L"photo.JPG"}, true);
        steps.push_back({"wait for the change dialog", [this](ULONGLONG elapsed) {
                             changeDialog = ChangeDialog();
                             if (changeDialog == nullptr || elapsed < 500) {
                                 return false;
                             }
                             CaptureWindow(changeDialog, L"change-one");
                             return true;
                         }});
        steps.push_back({"cancel it", [this](ULONGLONG elapsed) {
                             return CloseGently(changeDialog, elapsed);
                         }});
        steps.push_back({"wait for the view", [this](ULONGLONG) {
                             return !view.Busy() && VisibleDialogs().empty();
                         }});

        AddMenuSteps({L"a.txt", L"b.TXT", L"c.log"}, false);
        steps.push_back({"wait for the warning or the dialog", [this](ULONGLONG elapsed) {
                             auto dialogs = VisibleDialogs();
                             if (dialogs.empty() || elapsed < 300) {
                                 return false;
                             }
                             if (GetDlgItem(dialogs[0], ExtensionEditId) == nullptr) {
                                 CaptureWindow(dialogs[0], L"warning-multiple");
                                 PostMessageW(dialogs[0], WM_COMMAND, IDOK, 0);
                             } else {
                                 std::printf("walkthrough: no multiple-selection warning was shown\n");
                             }
                             return true;
                         }});
        steps.push_back({"wait for the change dialog for three files", [this](ULONGLONG elapsed) {
                             changeDialog = ChangeDialog();
                             if (changeDialog == nullptr || elapsed < 500) {
                                 return false;
                             }
                             CaptureWindow(changeDialog, L"change-three");
                             return true;
                         }});
        AddNestedDialogSteps("open the options", OptionsCommand, L"options");
        AddNestedDialogSteps("open the About box", AboutCommand, L"about");

        steps.push_back({"type a new extension and press OK", [this](ULONGLONG) {
                             changeDialog = ChangeDialog();
                             if (changeDialog == nullptr) {
                                 Fail("the change dialog went away");
                                 return true;
                             }
                             SetDlgItemTextW(changeDialog, ExtensionEditId, L"md");
                             PostMessageW(changeDialog, WM_COMMAND, IDOK, 0);
                             return true;
                         }});
        steps.push_back({"answer the confirmation", [this](ULONGLONG elapsed) {
                             for (HWND dialog : VisibleDialogs()) {
                                 if (dialog != changeDialog && GetDlgItem(dialog, ExtensionEditId) == nullptr) {
                                     if (elapsed < 400) {
                                         return false;
                                     }
                                     CaptureWindow(dialog, L"confirm-mixed");
                                     PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                                     return true;
                                 }
                             }
                             return !view.Busy();  // the dialog ended without asking
                         }});
        steps.push_back({"wait for the view after the change", [this](ULONGLONG) {
                             return !view.Busy() && VisibleDialogs().empty();
                         }});
        AddMenuSteps({L"README"}, false, IDM_ITEM_RENAME);
        steps.push_back({"rename in place", [this](ULONGLONG) {
                             HWND edit = ListView_GetEditControl(view.List());
                             if (edit == nullptr) {
                                 return false;
                             }
                             SetWindowTextW(edit, L"README.txt");
                             PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
                             return true;
                         }});
        steps.push_back({"show the new names", [this](ULONGLONG elapsed) {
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
                         }});
    }

    FileView& view;
    std::wstring folder;
    SettingsGuard settings;
    std::vector<Step> steps;
    std::atomic<size_t> next{0};
    bool running = false;
    std::atomic<ULONGLONG> stepStart{0};
    UINT_PTR timer = 0;
    std::thread watchdog;
    std::atomic<bool> finished{false};
    int result = 0;
    HWND changeDialog = nullptr;
    HWND nested = nullptr;
    int closeStage = 0;

public:
    static Tour* active;
};

Tour* Tour::active = nullptr;
}  // namespace

void StartWalkthrough(FileView& view, const std::wstring& outputFolder) {
    Tour::active = new Tour(view, outputFolder);  // lives until the process ends; the watchdog uses it
    Tour::active->Start();
}

int WalkthroughResult() { return Tour::active != nullptr ? Tour::active->Result() : 0; }
