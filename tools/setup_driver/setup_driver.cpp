// The setup driver: NSIS's outer window and its shown page found through the window tree, clicks posted to them.
#include "setup_driver.h"

#include "process_start.h"

namespace {
constexpr DWORD PollMilliseconds = 50;

bool IsDialog(HWND window) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return std::wstring(name) == L"#32770";
}

struct Search {
    bool wizard;
    HWND found;
};

BOOL CALLBACK CheckTopLevel(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    if (IsWindowVisible(window) && IsDialog(window) && (GetDlgItem(window, PageFrame) != nullptr) == search->wizard) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The program started, or nothing and the error of its start.
template <typename Text>
PROCESS_INFORMATION Start(const Text& commandLine, DWORD& error) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!StartProcess(commandLine, startup, process)) {
        error = GetLastError();
        process = {};
    }
    return process;
}

// Polls `found` until it gives a window or `limit` has passed.
template <typename Find>
HWND WaitFor(DWORD limitMilliseconds, Find found) {
    for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < limitMilliseconds; Pause(PollMilliseconds)) {
        if (HWND window = found()) {
            return window;
        }
    }
    return nullptr;
}
}  // namespace

HWND FindShownDialog(bool wizard) {
    Search search{wizard, nullptr};
    EnumWindows(CheckTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND ShownPage(HWND wizard) {
    for (HWND child = GetWindow(wizard, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child) && IsDialog(child)) {
            return child;
        }
    }
    return nullptr;
}

void Press(HWND window, int id) {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

void Pause(DWORD milliseconds) {
    ULONGLONG until = GetTickCount64() + milliseconds;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        Sleep(milliseconds < 20 ? milliseconds : 20);
    } while (GetTickCount64() < until);
}

SetupRun::SetupRun(const std::wstring& commandLine) { process = Start(commandLine, startError); }

SetupRun::SetupRun(const std::string& commandLine) { process = Start(commandLine, startError); }

SetupRun::~SetupRun() {
    if (process.hProcess != nullptr) {
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process.hProcess, 99);
            WaitForSingleObject(process.hProcess, 5000);
        }
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
}

HWND SetupRun::NextPage(DWORD limitMilliseconds, DWORD settleMilliseconds) {
    return WaitFor(limitMilliseconds, [&]() -> HWND {
        HWND wizard = FindShownDialog(true);
        HWND page = wizard != nullptr ? ShownPage(wizard) : nullptr;
        if (page == nullptr || page == lastPage || !IsWindowEnabled(GetDlgItem(wizard, NextButton))) {
            return nullptr;
        }
        // The page fills in its texts after it is shown.
        Pause(settleMilliseconds);
        if (ShownPage(wizard) != page || !IsWindowEnabled(GetDlgItem(wizard, NextButton))) {
            return nullptr;
        }
        lastPage = page;
        return wizard;
    });
}

HWND SetupRun::NextBox(DWORD limitMilliseconds, DWORD settleMilliseconds) {
    HWND box = WaitFor(limitMilliseconds, [] { return FindShownDialog(false); });
    if (box != nullptr) {
        Pause(settleMilliseconds);
    }
    return box;
}

bool SetupRun::Ended(DWORD limitMilliseconds, DWORD& exitCode) const {
    if (process.hProcess == nullptr || WaitForSingleObject(process.hProcess, limitMilliseconds) != WAIT_OBJECT_0) {
        return false;
    }
    return GetExitCodeProcess(process.hProcess, &exitCode) != FALSE;
}
