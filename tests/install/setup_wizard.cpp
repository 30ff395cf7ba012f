// SetupWizard: the shared setup driver, with the test's failures reported where a step finds nothing.
#include "install/setup_wizard.h"

#include <gtest/gtest.h>

namespace {
constexpr DWORD LimitMilliseconds = 30000;
constexpr DWORD PageSettleMilliseconds = 300;
constexpr DWORD BoxSettleMilliseconds = 200;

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
