// UiScript and the window helpers.
#include "support/ui_driver.h"

#include <gtest/gtest.h>

#include "resource.h"
#include "thread_dialogs.h"

namespace {
constexpr UINT TickMilliseconds = 25;

volatile LONG g_everyThread = 0;

BOOL CALLBACK CollectProcessDialog(HWND window, LPARAM list) {
    DWORD process = 0;
    char className[16];
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && GetClassNameA(window, className, sizeof className) > 0 &&
        lstrcmpA(className, "#32770") == 0) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    }
    return TRUE;
}

// The thread's dialogs, or while a DialogsOfEveryThread lives, the whole process's.
std::vector<HWND> DialogsInScope(DWORD threadId) {
    if (InterlockedCompareExchange(&g_everyThread, 0, 0) == 0) {
        return DialogsOfThread(threadId);
    }
    std::vector<HWND> dialogs;
    EnumWindows(CollectProcessDialog, reinterpret_cast<LPARAM>(&dialogs));
    return dialogs;
}

bool IsOwnDialog(HWND dialog) {
    // Each of the module's dialogs has a control that a message box never has.
    return GetDlgItem(dialog, IDC_EXTENSION_EDIT) != nullptr || GetDlgItem(dialog, IDC_POS_X) != nullptr ||
           GetDlgItem(dialog, IDC_ABOUT_LINK) != nullptr;
}
}  // namespace

UiScript::UiScript(DWORD watchdogMilliseconds)
    : runner({TickMilliseconds, true}, {watchdogMilliseconds, false, [this] {
                                            DismissEverything();
                                        }}) {
    runner.Start();
}

UiScript::~UiScript() {
    runner.Stop();
    if (runner.Stalled()) {
        ADD_FAILURE() << "UI script timed out; pending step: " << Pending();
    }
}

UiScript& UiScript::Then(std::string description, Step step) {
    runner.Add(std::move(description), [step = std::move(step)](ULONGLONG) { return step(); });
    return *this;
}

void UiScript::DismissEverything() {
    // Whatever the thread shows, until its modal loops have all returned.
    for (int round = 0; round < 100 && !runner.Stopping(); ++round) {
        for (HWND dialog : DialogsInScope(runner.ThreadId())) {
            PostMessageA(dialog, WM_CLOSE, 0, 0);
            if (!IsOwnDialog(dialog)) {
                PostMessageA(dialog, WM_COMMAND, round < 3 ? IDCANCEL : IDOK, 0);
            }
        }
        Sleep(100);
    }
}

UiScript::Step WaitTicks(int ticks) {
    return [ticks, seen = 0]() mutable {
        return ++seen > ticks;
    };
}

DialogsOfEveryThread::DialogsOfEveryThread() { InterlockedIncrement(&g_everyThread); }
DialogsOfEveryThread::~DialogsOfEveryThread() { InterlockedDecrement(&g_everyThread); }

HWND FocusOf(HWND window) {
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (thread == GetCurrentThreadId()) {
        return GetFocus();
    }
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

std::vector<HWND> ThreadDialogs() { return DialogsInScope(GetCurrentThreadId()); }

HWND FindDialogWithControl(int controlId) {
    for (HWND dialog : ThreadDialogs()) {
        if (GetDlgItem(dialog, controlId) != nullptr) {
            return dialog;
        }
    }
    return nullptr;
}

HWND FindMessageBox(HWND owner) {
    for (HWND dialog : DialogsInScope(GetCurrentThreadId())) {
        if (IsWindowVisible(dialog) && (owner == nullptr || GetWindow(dialog, GW_OWNER) == owner) &&
            !IsOwnDialog(dialog)) {
            return dialog;
        }
    }
    return nullptr;
}

std::string StaticTexts(HWND dialog) {
    std::string texts;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        char className[16];
        GetClassNameA(child, className, sizeof className);
        std::string text = WindowText(child);
        if (lstrcmpiA(className, "Static") == 0 && !text.empty()) {
            texts += (texts.empty() ? "" : "\n") + text;
        }
    }
    return texts;
}

std::string WindowText(HWND window) {
    char text[1024];
    int length = GetWindowTextA(window, text, sizeof text);
    return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

std::string ItemText(HWND dialog, int controlId) { return WindowText(GetDlgItem(dialog, controlId)); }

void SetItemText(HWND dialog, int controlId, const std::string& text) {
    SetDlgItemTextA(dialog, controlId, text.c_str());
}

void PressButton(HWND dialog, int controlId) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, controlId)));
}

void PostSystemCommand(HWND dialog, WPARAM command) { PostMessageA(dialog, WM_SYSCOMMAND, command, 0); }

void ClickButton(HWND dialog, int controlId) { SendMessageA(GetDlgItem(dialog, controlId), BM_CLICK, 0, 0); }

void PostKeystroke(HWND window, WPARAM virtualKey) {
    PostMessageA(window, WM_KEYDOWN, virtualKey, 1);
    PostMessageA(window, WM_KEYUP, virtualKey, 0xC0000001);
}

void PostKey(HWND dialog, WPARAM virtualKey) {
    HWND focus = FocusOf(dialog);
    if (focus == nullptr || (focus != dialog && !IsChild(dialog, focus))) {
        focus = dialog;
    }
    PostKeystroke(focus, virtualKey);
}

RECT WindowRectangle(HWND window) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

std::string Ansi(const char* utf8) {
    WCHAR wide[1024];
    char ansi[2048];
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 1024);
    if (length <= 0 || WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, nullptr, nullptr) <= 0) {
        return std::string();
    }
    return ansi;
}
