// Walks the setup program and its uninstaller through every page, as a user clicks, and saves a picture of each.
// Usage: setup_pictures SETUP.exe OLDER-SETUP.exe OUTDIR   (in a prefix of its own: it installs and uninstalls)
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "process_start.h"
#include "screen_capture.h"

namespace {
constexpr DWORD StepLimitMilliseconds = 60000;
constexpr DWORD SettleMilliseconds = 700;
// The control ids of NSIS's outer window: the buttons, and the frame that the pages are placed in.
constexpr int NextButton = 1;
constexpr int CancelButton = 2;
constexpr int PageFrame = 1018;
const wchar_t UninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sufima";

std::wstring g_folder;
bool g_failed = false;

void Fail(const char* what) {
    std::fprintf(stderr, "setup_pictures: %s\n", what);
    g_failed = true;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

struct Search {
    bool wantWizard;
    HWND found;
};

BOOL CALLBACK CheckTopLevel(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    if (!IsWindowVisible(window) || ClassOf(window) != L"#32770") {
        return TRUE;
    }
    bool wizard = GetDlgItem(window, PageFrame) != nullptr;
    if (wizard == search->wantWizard) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The shown window of the setup program or uninstaller (any process: the uninstaller runs from a copy), or a
// message box.
HWND FindTopLevel(bool wizard) {
    Search search{wizard, nullptr};
    EnumWindows(CheckTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND CurrentPage(HWND wizard) {
    for (HWND child = GetWindow(wizard, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child) && ClassOf(child) == L"#32770") {
            return child;
        }
    }
    return nullptr;
}

void Pump(DWORD milliseconds) {
    ULONGLONG until = GetTickCount64() + milliseconds;
    while (GetTickCount64() < until) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        Sleep(20);
    }
}

HWND g_lastPage = nullptr;

// A new page that waits for the user (its Next button enabled, so no progress page) and has stayed so a while.
HWND WaitForPage() {
    for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < StepLimitMilliseconds;) {
        HWND wizard = FindTopLevel(true);
        HWND page = wizard != nullptr ? CurrentPage(wizard) : nullptr;
        if (page != nullptr && page != g_lastPage && IsWindowEnabled(GetDlgItem(wizard, NextButton))) {
            Pump(SettleMilliseconds);
            if (CurrentPage(wizard) == page && IsWindowEnabled(GetDlgItem(wizard, NextButton))) {
                g_lastPage = page;
                return wizard;
            }
        }
        Pump(50);
    }
    Fail("no new page appeared");
    return nullptr;
}

HWND WaitForBox() {
    for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < StepLimitMilliseconds; Pump(50)) {
        if (HWND box = FindTopLevel(false)) {
            Pump(SettleMilliseconds);
            return box;
        }
    }
    Fail("no message box appeared");
    return nullptr;
}

void Save(HWND window, const wchar_t* name) {
    RECT area;
    GetWindowRect(window, &area);
    if (!SaveScreenArea(area, g_folder + L"\\" + name + L".bmp")) {
        Fail("a picture could not be saved");
    }
}

void Press(HWND window, int id) {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

// The page's picture, when it has a name, then its button.
void Page(const wchar_t* name, int button = NextButton) {
    HWND wizard = WaitForPage();
    if (wizard == nullptr) {
        return;
    }
    if (name != nullptr) {
        Save(wizard, name);
    }
    Press(wizard, button);
}

// The finish page without opening the readme in Notepad.
void FinishPage(const wchar_t* name) {
    HWND wizard = WaitForPage();
    if (wizard == nullptr) {
        return;
    }
    if (name != nullptr) {
        Save(wizard, name);
    }
    HWND page = CurrentPage(wizard);
    for (HWND child = GetWindow(page, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassOf(child) == L"Button" && (GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
            SendMessageW(child, BM_SETCHECK, BST_UNCHECKED, 0);
        }
    }
    Press(wizard, NextButton);
}

void Box(const wchar_t* name, int button) {
    HWND box = WaitForBox();
    if (box == nullptr) {
        return;
    }
    if (name != nullptr) {
        Save(box, name);
    }
    Press(box, button);
}

HANDLE Start(const std::wstring& commandLine) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!StartProcess(commandLine, startup, process)) {
        Fail("a program could not be started");
        return nullptr;
    }
    CloseHandle(process.hThread);
    g_lastPage = nullptr;
    return process.hProcess;
}

void Finish(HANDLE process) {
    if (process != nullptr) {
        if (WaitForSingleObject(process, StepLimitMilliseconds) != WAIT_OBJECT_0) {
            Fail("a program did not end");
            TerminateProcess(process, 1);
        }
        CloseHandle(process);
    }
}

std::wstring UninstallCommand() {
    wchar_t command[1024] = {};
    DWORD size = sizeof command;
    RegGetValueW(HKEY_CURRENT_USER, UninstallKey, L"UninstallString", RRF_RT_REG_SZ, nullptr, command, &size);
    return command;
}

// The uninstaller continues from a copy of itself: it is done when its entry is gone.
void WaitUninstalled() {
    for (ULONGLONG start = GetTickCount64(); !UninstallCommand().empty(); Pump(100)) {
        if (GetTickCount64() - start > StepLimitMilliseconds) {
            Fail("the uninstaller did not finish");
            return;
        }
    }
    Pump(1000);
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }
}  // namespace

int wmain(int argc, wchar_t** argv) {
    AnnounceStart();
    if (argc != 4) {
        std::fprintf(stderr, "usage: setup_pictures SETUP.exe OLDER-SETUP.exe OUTDIR\n");
        return 2;
    }
    std::wstring setup = Quoted(argv[1]);
    std::wstring older = Quoted(argv[2]);
    g_folder = argv[3];

    HANDLE process = Start(setup + L" /?");
    Box(L"setup-help", IDOK);
    Finish(process);

    // An update over an older version, with the pages a user meets first.
    Finish(Start(older + L" /S"));
    process = Start(setup);
    Page(L"setup-welcome");
    Page(L"setup-license");
    Page(L"setup-scope-installed");
    Page(L"setup-update");
    FinishPage(L"setup-finish");
    Finish(process);

    // The same version again: the page says so, and the user cancels there.
    process = Start(setup);
    Page(nullptr);
    Page(nullptr);
    Page(nullptr);
    Page(L"setup-reinstall", CancelButton);
    Box(nullptr, IDYES);
    Finish(process);

    // The uninstaller's pages; then a fresh install shows the pages that an update skips.
    process = Start(UninstallCommand());
    Page(L"uninstall-confirm");
    FinishPage(L"uninstall-finish");
    Finish(process);
    WaitUninstalled();

    process = Start(setup);
    Page(nullptr);
    Page(nullptr);
    Page(L"setup-scope");
    Page(L"setup-folder");
    FinishPage(nullptr);
    Finish(process);
    return g_failed ? 1 : 0;
}
