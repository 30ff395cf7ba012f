// Walks the setup program and its uninstaller through every page, as a user clicks, and saves a picture of each.
// Usage: setup_pictures SETUP.exe OLDER-SETUP.exe OUTDIR   (in a prefix of its own: it installs and uninstalls)
#include <windows.h>

#include <cstdio>
#include <string>

#include "process_start.h"
#include "screen_capture.h"
#include "setup_driver.h"

namespace {
constexpr DWORD StepLimitMilliseconds = 60000;
constexpr DWORD SettleMilliseconds = 700;
const wchar_t UninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sufima";

std::wstring g_folder;
bool g_failed = false;

void Fail(const char* what) {
    std::fprintf(stderr, "setup_pictures: %s\n", what);
    g_failed = true;
}

void Save(HWND window, const wchar_t* name) {
    RECT area;
    GetWindowRect(window, &area);
    if (!SaveScreenArea(area, g_folder + L"\\" + name + L".bmp")) {
        Fail("a picture could not be saved");
    }
}

// A new page that waits for the user and has stayed so a while.
HWND WaitForPage(SetupRun& run) {
    HWND wizard = run.NextPage(StepLimitMilliseconds, SettleMilliseconds);
    if (wizard == nullptr) {
        Fail("no new page appeared");
    }
    return wizard;
}

// The page's picture, when it has a name, then its button.
void Page(SetupRun& run, const wchar_t* name, int button = NextButton) {
    HWND wizard = WaitForPage(run);
    if (wizard == nullptr) {
        return;
    }
    if (name != nullptr) {
        Save(wizard, name);
    }
    Press(wizard, button);
}

// The finish page without opening the readme in Notepad.
void FinishPage(SetupRun& run, const wchar_t* name) {
    HWND wizard = WaitForPage(run);
    if (wizard == nullptr) {
        return;
    }
    if (name != nullptr) {
        Save(wizard, name);
    }
    HWND page = ShownPage(wizard);
    for (HWND child = GetWindow(page, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[16] = {};
        GetClassNameW(child, className, 16);
        if (std::wstring(className) == L"Button" &&
            (GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
            SendMessageW(child, BM_SETCHECK, BST_UNCHECKED, 0);
        }
    }
    Press(wizard, NextButton);
}

void Box(const wchar_t* name, int button) {
    HWND box = SetupRun::NextBox(StepLimitMilliseconds, SettleMilliseconds);
    if (box == nullptr) {
        Fail("no message box appeared");
        return;
    }
    if (name != nullptr) {
        Save(box, name);
    }
    Press(box, button);
}

void Finish(const SetupRun& run) {
    if (!run.Started()) {
        Fail("a program could not be started");
        return;
    }
    DWORD exitCode = 0;
    if (!run.Ended(StepLimitMilliseconds, exitCode)) {
        Fail("a program did not end");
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
    for (ULONGLONG start = GetTickCount64(); !UninstallCommand().empty(); Pause(100)) {
        if (GetTickCount64() - start > StepLimitMilliseconds) {
            Fail("the uninstaller did not finish");
            return;
        }
    }
    Pause(1000);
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

    {
        SetupRun help(setup + L" /?");
        Box(L"setup-help", IDOK);
        Finish(help);
    }

    // An update over an older version, with the pages a user meets first.
    Finish(SetupRun(older + L" /S"));
    {
        SetupRun update(setup);
        Page(update, L"setup-welcome");
        Page(update, L"setup-license");
        Page(update, L"setup-scope-installed");
        Page(update, L"setup-update");
        FinishPage(update, L"setup-finish");
        Finish(update);
    }

    // The same version again: the page says so, and the user cancels there.
    {
        SetupRun again(setup);
        Page(again, nullptr);
        Page(again, nullptr);
        Page(again, nullptr);
        Page(again, L"setup-reinstall", CancelButton);
        Box(nullptr, IDYES);
        Finish(again);
    }

    // The uninstaller's pages; then a fresh install shows the pages that an update skips.
    {
        SetupRun uninstall(UninstallCommand());
        Page(uninstall, L"uninstall-confirm");
        FinishPage(uninstall, L"uninstall-finish");
        Finish(uninstall);
        WaitUninstalled();
    }

    SetupRun fresh(setup);
    Page(fresh, nullptr);
    Page(fresh, nullptr);
    Page(fresh, L"setup-scope");
    Page(fresh, L"setup-folder");
    FinishPage(fresh, nullptr);
    Finish(fresh);
    return g_failed ? 1 : 0;
}
