// SetupWizard: finds NSIS's outer window and its current page, reads and clicks them from the test's thread.
#include "install/setup_wizard.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include "process_start.h"

namespace {
constexpr ULONGLONG LimitMilliseconds = 30000;
constexpr int PageFrame = 1018;  // the outer window's frame that each page is placed in
constexpr int HeaderTitle = 1037;
constexpr int HeaderSubtitle = 1038;
constexpr int ProgressList = 1016;  // the progress page's list of lines, shown or not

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

std::string SetupWizard::Header() const {
    return TextOf(GetDlgItem(window, HeaderTitle)) + "\n" + TextOf(GetDlgItem(window, HeaderSubtitle));
}

std::vector<std::string> SetupWizard::ProgressLines(HWND page) {
    std::vector<std::string> lines;
    HWND list = GetDlgItem(page, ProgressList);
    DWORD processId = 0;
    GetWindowThreadProcessId(list, &processId);
    HANDLE owner = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
    if (list == nullptr || owner == nullptr) {
        ADD_FAILURE() << "no progress list";
        return lines;
    }
    // The list answers with text in its own process's memory, laid out for that 32-bit process.
    struct Item32 {
        UINT mask;
        int item;
        int subItem;
        UINT state;
        UINT stateMask;
        DWORD text;
        int textMax;
    };
    constexpr int TextMax = 2048;
    char* remote = static_cast<char*>(
        VirtualAllocEx(owner, nullptr, sizeof(Item32) + TextMax, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    const auto count = SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    for (LRESULT index = 0; remote != nullptr && index < count; ++index) {
        Item32 item = {};
        item.mask = LVIF_TEXT;
        item.text = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(remote + sizeof item));
        item.textMax = TextMax;
        char text[TextMax] = {};
        if (!WriteProcessMemory(owner, remote, &item, sizeof item, nullptr) ||
            SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(remote)) < 0 ||
            !ReadProcessMemory(owner, remote + sizeof item, text, TextMax - 1, nullptr)) {
            ADD_FAILURE() << "line " << index << " could not be read";
            break;
        }
        lines.push_back(text);
    }
    if (remote != nullptr) {
        VirtualFreeEx(owner, remote, 0, MEM_RELEASE);
    }
    CloseHandle(owner);
    return lines;
}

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
