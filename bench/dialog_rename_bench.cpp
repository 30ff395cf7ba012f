// The change dialog of the real DLL renaming many files, driven as Explorer drives it: the time
// from OK to the dialog's end against a bare loop of the shell's file operation over the same
// kind of files, and the longest wait for the dialog's answer to a message sent from another
// thread every 50 ms meanwhile.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "resource.h"
#include "support/extension_host.h"
#include "support/registry_scope.h"
#include "support/temp_folder.h"
#include "support/ui_driver.h"

namespace {

struct Size {
    int files;
    int pairs;  // a bare loop and a dialog run back to back, taking turns to go first
};
constexpr Size Sizes[] = {{100, 9}, {1000, 5}, {5000, 2}};
constexpr double SlowerGoalPercent = 5;
constexpr double WaitGoalMilliseconds = 250;
constexpr DWORD SendEveryMilliseconds = 50;

// Named as a camera names them, each in a zeroed block as the dialog's list holds them.
std::vector<std::string> MakeFiles(TempFolder& folder, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.JPG", i);
        paths.push_back(folder.Write(name, "picture"));
    }
    return paths;
}

// What the dialog does for each file, with nothing around it.
double BareLoop(const std::vector<std::string>& paths, HWND owner) {
    double start = NowMilliseconds();
    for (const std::string& path : paths) {
        std::string from = path + '\0';
        std::string to = path.substr(0, path.rfind('.')) + ".png" + '\0';
        SHFILEOPSTRUCTA operation = {};
        operation.hwnd = owner;
        operation.wFunc = FO_RENAME;
        operation.pFrom = from.c_str();
        operation.pTo = to.c_str();
        operation.fFlags = FOF_ALLOWUNDO;
        SHFileOperationA(&operation);
    }
    return NowMilliseconds() - start;
}

// Sends WM_NULL to the dialog every 50 ms until it has gone, keeping the longest wait.
class Prodder {
public:
    void Start(HWND dialog) {
        thread = std::thread([this, dialog] {
            while (!stop) {
                double start = NowMilliseconds();
                DWORD_PTR result = 0;
                LRESULT answered = SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 10 * 60 * 1000, &result);
                double waited = NowMilliseconds() - start;
                worst = std::max(worst, waited);  // also the last one, which the dialog's end may cut off
                if (answered == 0) {
                    break;
                }
                ++sends;
                double next = start + SendEveryMilliseconds;
                while (!stop && NowMilliseconds() < next) {
                    Sleep(1);
                }
            }
        });
    }
    void Stop() {
        stop = true;
        if (thread.joinable()) {
            thread.join();
        }
    }

    double worst = 0;
    int sends = 0;

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

// The moment the change dialog's window is destroyed, seen by a hook on the thread. The hook is
// in place through the bare loops too, so that both kinds run under the same conditions.
double g_destroyed = 0;

LRESULT CALLBACK SeeDestroy(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_DESTROY && GetDlgItem(message->hwnd, IDC_EXTENSION_EDIT)) {
        g_destroyed = NowMilliseconds();
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

struct DialogRun {
    double okToEnd = 0;     // until its window is destroyed
    double okToReturn = 0;  // until InvokeCommand has returned to the host
    double worstWait = 0;
    int sends = 0;
};

bool RunDialog(const std::vector<std::string>& paths, HWND owner, DialogRun& run) {
    ComPtr<IContextMenu> menu = PrepareChangeCommand(paths);
    if (!menu) {
        return false;
    }
    Prodder prodder;
    double ok = 0;
    g_destroyed = 0;
    HRESULT invoked = E_FAIL;
    bool finished = false;
    {
        UiScript script(10 * 60 * 1000);
        script.Then("change dialog shown, then OK", [&] {
            HWND dialog = FindDialogWithControl(IDC_EXTENSION_EDIT);
            if (dialog == nullptr || !IsWindowVisible(dialog)) {
                return false;
            }
            SetItemText(dialog, IDC_EXTENSION_EDIT, "png");
            prodder.Start(dialog);
            ok = NowMilliseconds();
            PressButton(dialog, IDOK);
            return true;
        });
        CMINVOKECOMMANDINFO info = ChangeCommandInfo(owner);
        invoked = menu->InvokeCommand(&info);
        run.okToReturn = NowMilliseconds() - ok;
        run.okToEnd = g_destroyed - ok;
        finished = script.Finished() && !script.TimedOut();
    }
    prodder.Stop();
    run.worstWait = prodder.worst;
    run.sends = prodder.sends;
    if (invoked != S_FALSE || !finished || g_destroyed == 0) {
        std::printf("   run failed: InvokeCommand 0x%08lX, script %s\n", static_cast<unsigned long>(invoked),
                    finished ? "done" : "stuck");
        return false;
    }
    return true;
}

bool Renamed(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::string target = path.substr(0, path.rfind('.')) + ".png";
        if (GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::printf("   not renamed: %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

bool RenameTimes() {
    RegistryScope registry;
    RegistryScope::SetDword("Flags", 0x700);  // every file, neither warning, the template's position
    HWND owner = MakeOwnerWindow();
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, SeeDestroy, nullptr, GetCurrentThreadId());
    std::printf("   renamed to .png: the dialog's OK-to-end time, the bare loop's time, and the longest wait\n");
    std::printf("   for the dialog's answer to WM_NULL sent from another thread every %lu ms during the run\n",
                static_cast<unsigned long>(SendEveryMilliseconds));
    bool ok = true;
    bool met = true;
    for (const Size& size : Sizes) {
        std::vector<double> bare, dialog, dialogReturn, slower;
        double worstWait = 0;
        int sends = 0;
        // A rename's cost drifts with the machine's load and the disk's write-back, in spells
        // longer than a run: each dialog run is compared with the bare loop run next to it, the
        // two taking turns to go first, and the median of those comparisons is the figure.
        for (int pair = 0; ok && pair < size.pairs; ++pair) {
            double pairTimes[2] = {};  // bare, dialog
            for (int turn = 0; ok && turn < 2; ++turn) {
                bool dialogTurn = (turn == 0) == (pair % 2 != 0);
                TempFolder folder;  // one folder at a time: a rename's cost grows with the folder
                std::vector<std::string> paths = MakeFiles(folder, size.files);
                if (!dialogTurn) {
                    pairTimes[0] = BareLoop(paths, owner);
                    bare.push_back(pairTimes[0]);
                    ok = Renamed(paths);
                    continue;
                }
                DialogRun dialogRun;
                ok = RunDialog(paths, owner, dialogRun) && Renamed(paths);
                pairTimes[1] = dialogRun.okToEnd;
                dialog.push_back(dialogRun.okToEnd);
                dialogReturn.push_back(dialogRun.okToReturn);
                worstWait = std::max(worstWait, dialogRun.worstWait);
                sends += dialogRun.sends;
            }
            slower.push_back((pairTimes[1] / pairTimes[0] - 1) * 100);
        }
        if (!ok) {
            break;
        }
        std::string files = std::to_string(size.files) + " files";
        Figure(files + ": bare SHFileOperationA loop (median)", Median(bare), "ms");
        Figure(files + ": dialog, OK to its window's end (median)", Median(dialog), "ms");
        Figure(files + ": dialog, OK to InvokeCommand's return (median)", Median(dialogReturn), "ms");
        met =
            Goal(files + ": dialog slower than the bare loop (median)", Median(slower), "%", SlowerGoalPercent) && met;
        met = Goal(files + ": longest wait for the dialog's answer", worstWait, "ms", WaitGoalMilliseconds) && met;
        std::printf("   (%d pairs; %d messages answered during the dialog's runs)\n", size.pairs, sends);
    }
    UnhookWindowsHookEx(hook);
    DestroyWindow(owner);
    return ok && met;
}

const bool registered = RegisterMeasurement("Change dialog: renaming many files", RenameTimes);

}  // namespace
