// SetupWizard: the shared setup driver, with the test's failures reported where a step finds nothing.
#include "install/setup_wizard.h"

#include <commctrl.h>

#include <gtest/gtest.h>

namespace {
constexpr DWORD LimitMilliseconds = 30000;
constexpr DWORD PageSettleMilliseconds = 300;
constexpr DWORD BoxSettleMilliseconds = 200;
constexpr int HeaderTitle = 1037;
constexpr int HeaderSubtitle = 1038;
constexpr int ProgressList = 1016;  // the progress page's list of lines, shown or not

std::string TextOf(HWND window) {
    char text[4096] = {};
    SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}
}  // namespace

SetupWizard::SetupWizard(const std::string& commandLine) : run(commandLine) {
    if (!run.Started()) {
        ADD_FAILURE() << "cannot start " << commandLine << ", error " << run.StartError();
    }
}

HWND SetupWizard::NextPage() {
    HWND wizard = run.NextPage(LimitMilliseconds, PageSettleMilliseconds);
    if (wizard == nullptr) {
        ADD_FAILURE() << "no new page";
        return nullptr;
    }
    window = wizard;
    return ShownPage(wizard);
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

void SetupWizard::Press(int id) const { ::Press(window, id); }

std::string SetupWizard::AnswerBox(int button) {
    HWND box = SetupRun::NextBox(LimitMilliseconds, BoxSettleMilliseconds);
    if (box == nullptr) {
        ADD_FAILURE() << "no message box";
        return "";
    }
    std::string text = Texts(box);
    ::Press(box, button);
    return text;
}

DWORD SetupWizard::ExitCode() {
    DWORD code = 0xFFFFFFFF;
    run.Ended(LimitMilliseconds, code);
    return code;
}

bool SetupWizard::IsOwn(HWND window) const {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    return run.Started() && owner == run.ProcessId();
}
