// The change dialog of the real DLL on one real file: the time from InvokeCommand until the
// dialog is visible, and until it is painted and waits for the user.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "resource.h"
#include "support/extension_host.h"
#include "support/registry_scope.h"
#include "support/temp_folder.h"
#include "support/ui_driver.h"

namespace {

constexpr int Runs = 20;

// Moments of the current run, in NowMilliseconds; 0 until seen.
struct Moments {
    double initialised = 0;  // the module's WM_INITDIALOG returned
    double visible = 0;      // the dialog's window became visible
    double ready = 0;        // shown, painted, and its modal loop idle
    double seen = 0;         // the UI script's first tick that found it visible
};
Moments g_moments;

bool IsChangeDialog(HWND window) { return GetDlgItem(window, IDC_EXTENSION_EDIT) != nullptr; }

// The dialog's window procedure is the module's; a hook sees the show as it happens, where the
// UI script only looks at its next timer tick.
LRESULT CALLBACK AfterWindowMessage(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_INITDIALOG && g_moments.initialised == 0 &&
        IsChangeDialog(message->hwnd)) {
        g_moments.initialised = NowMilliseconds();
    }
    if (code == HC_ACTION && g_moments.visible == 0 && message->message == WM_WINDOWPOSCHANGED &&
        (reinterpret_cast<const WINDOWPOS*>(message->lParam)->flags & SWP_SHOWWINDOW) != 0 &&
        IsChangeDialog(message->hwnd) && IsWindowVisible(message->hwnd)) {
        g_moments.visible = NowMilliseconds();
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL CALLBACK FindUnpainted(HWND window, LPARAM found) {
    if (GetUpdateRect(window, nullptr, FALSE)) {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
    }
    return TRUE;
}

bool Painted(HWND dialog) {
    bool unpainted = GetUpdateRect(dialog, nullptr, FALSE) != FALSE;
    if (!unpainted) {
        EnumChildWindows(dialog, FindUnpainted, reinterpret_cast<LPARAM>(&unpainted));
    }
    return !unpainted;
}

// The dialog's modal loop tells its owner whenever it runs out of messages.
LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX && g_moments.visible != 0 && g_moments.ready == 0) {
        HWND dialog = reinterpret_cast<HWND>(lParam);
        if (IsWindowVisible(dialog) && Painted(dialog)) {
            g_moments.ready = NowMilliseconds();
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Stands in for Explorer's window, which owns the dialog.
HWND MakeOwner() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = OwnerProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "SufimaBenchOwner";
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, "SufimaBenchOwner", "owner", WS_OVERLAPPEDWINDOW, 100, 100, 800, 600, nullptr, nullptr,
                           windowClass.hInstance, nullptr);
}

struct Run {
    double initialisation;
    double visible;
    double ready;
    double seen;
};

// One InvokeCommand on a freshly initialised object; the script presses Cancel once the dialog is ready.
bool RunDialog(const std::string& path, HWND owner, Run& run) {
    ComPtr<IContextMenu> menu = PrepareChangeCommand({path});
    if (!menu) {
        return false;
    }

    g_moments = Moments();
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROCRET, AfterWindowMessage, nullptr, GetCurrentThreadId());
    HRESULT invoked = E_FAIL;
    bool finished = false;
    double start = 0;
    {
        UiScript script(10000);
        script.Then("change dialog ready, then Cancel", [] {
            HWND dialog = FindDialogWithControl(IDC_EXTENSION_EDIT);
            if (dialog == nullptr || !IsWindowVisible(dialog)) {
                return false;
            }
            double now = NowMilliseconds();
            if (g_moments.seen == 0) {
                g_moments.seen = now;
            }
            // Should the idle notice never come, Cancel all the same and report the run as failed.
            if (g_moments.ready == 0 && now - g_moments.seen < 2000) {
                return false;
            }
            PressButton(dialog, IDCANCEL);
            return true;
        });
        CMINVOKECOMMANDINFO info = ChangeCommandInfo(owner);
        start = NowMilliseconds();
        invoked = menu->InvokeCommand(&info);
        finished = script.Finished() && !script.TimedOut();
    }
    UnhookWindowsHookEx(hook);
    if (invoked != S_FALSE || !finished || g_moments.initialised == 0 || g_moments.visible == 0 ||
        g_moments.ready == 0) {
        std::printf("   run failed: InvokeCommand 0x%08lX, script %s, visible %s, ready %s\n",
                    static_cast<unsigned long>(invoked), finished ? "done" : "stuck",
                    g_moments.visible != 0 ? "seen" : "never seen", g_moments.ready != 0 ? "seen" : "never seen");
        return false;
    }
    run = {g_moments.initialised - start, g_moments.visible - start, g_moments.ready - start, g_moments.seen - start};
    return true;
}

bool ChangeDialogTime() {
    RegistryScope registry;  // default settings: no warning for one file, the template's position
    TempFolder folder;
    std::string path = folder.Write("photo.JPG");
    HWND owner = MakeOwner();
    // Explorer has drawn file icons long before a menu opens; the shell's first icon costs some
    // 70 ms under Wine, which would otherwise fall to the first dialog.
    SHFILEINFOA icon = {};
    SHGetFileInfoA(path.c_str(), 0, &icon, sizeof icon, SHGFI_ICON);
    DestroyIcon(icon.hIcon);
    std::vector<Run> runs;
    bool ok = true;
    for (int i = 0; ok && i <= Runs; ++i) {
        Run run = {};
        ok = RunDialog(path, owner, run);
        runs.push_back(run);
    }
    DestroyWindow(owner);
    if (!ok) {
        return false;
    }
    std::printf("   one file, default settings (no warning), owned by a window of the host, shell icons warm\n");
    std::printf("   from InvokeCommand until %-45s | %10s | %10s %10s\n", "", "first run", "best", "median");
    auto row = [&](const char* moment, double Run::*field) {
        std::vector<double> later;
        for (size_t i = 1; i < runs.size(); ++i) {
            later.push_back(runs[i].*field);
        }
        std::printf("   from InvokeCommand until %-45s | %7.2f ms | %7.2f ms %7.2f ms\n", moment, runs.front().*field,
                    Best(later), Median(later));
    };
    row("its WM_INITDIALOG returned", &Run::initialisation);
    row("visible (window shown; a message hook)", &Run::visible);
    row("painted and waiting (its loop's first idle)", &Run::ready);
    row("seen by the UI script (25 ms timer ticks)", &Run::seen);
    std::printf("   best and median of the %d runs after the first; no goal: figures for comparison\n", Runs);
    return true;
}

const bool registered = RegisterMeasurement("Change dialog: InvokeCommand to visible", ChangeDialogTime);

}  // namespace
