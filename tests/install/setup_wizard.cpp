// SetupWizard: finds NSIS's outer window and its current page, reads and clicks them from the test's thread.
#include "install/setup_wizard.h"

#include <gtest/gtest.h>

#include "process_start.h"

namespace {
constexpr ULONGLONG LimitMilliseconds = 30000;
constexpr int PageFrame = 1018;  // the outer window's frame that each page is placed in

bool IsDialog(HWND window) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    return std::string(name) == "#32770";
}

struct Search {
    bool wizard;
    HWND found;
};

BOOL CALLBACK Check(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    if (IsWindowVisible(window) && IsDialog(window) && (GetDlgItem(window, PageFrame) != nullptr) == search->wizard) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Any process's: the uninstaller's pages are shown by its copy in the temp folder.
HWND FindShown(bool wizard) {
    Search search{wizard, nullptr};
    EnumWindows(Check, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND ShownPage(HWND window) {
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child) && IsDialog(child)) {
            return child;
        }
    }
    return nullptr;
}

std::string TextOf(HWND window) {
    char text[4096] = {};
    SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}
}  // namespace

SetupWizard::SetupWizard(const std::string& commandLine) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!StartProcess(commandLine, startup, started)) {
        ADD_FAILURE() << "cannot start " << commandLine << ", error " << GetLastError();
        return;
    }
    CloseHandle(started.hThread);
    process = started.hProcess;
}

SetupWizard::~SetupWizard() {
    if (process != nullptr) {
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process, 1);
        }
        CloseHandle(process);
    }
}

HWND SetupWizard::NextPage() {
    for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < LimitMilliseconds; Sleep(50)) {
        window = FindShown(true);
        HWND page = window != nullptr ? ShownPage(window) : nullptr;
        if (page == nullptr || page == lastPage || !IsWindowEnabled(GetDlgItem(window, 1))) {
            continue;
        }
        // The page fills in its texts after it is shown.
        Sleep(300);
        if (ShownPage(window) == page) {
            lastPage = page;
            return page;
        }
    }
    ADD_FAILURE() << "no new page";
    return nullptr;
}

std::string SetupWizard::Texts(HWND page) {
    std::string texts;
    for (HWND child = GetWindow(page, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        texts += TextOf(child) + "\n";
    }
    return texts;
}

std::string SetupWizard::ButtonText(int id) const { return TextOf(GetDlgItem(window, id)); }

void SetupWizard::Press(int id) const {
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

std::string SetupWizard::AnswerBox(int button) {
    for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < LimitMilliseconds; Sleep(50)) {
        if (HWND box = FindShown(false)) {
            Sleep(200);
            std::string text = Texts(box);
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
            return text;
        }
    }
    ADD_FAILURE() << "no message box";
    return "";
}

DWORD SetupWizard::ExitCode() {
    DWORD code = 0xFFFFFFFF;
    if (process != nullptr && WaitForSingleObject(process, static_cast<DWORD>(LimitMilliseconds)) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process, &code);
    }
    return code;
}
