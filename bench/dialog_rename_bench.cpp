// The change dialog of the real DLL renaming many files, driven as Explorer drives it: the time
// from OK to the dialog's end against a bare loop of the shell's file operation over the same
// kind of files, and the longest wait for the dialog's answer to a message sent from another
// thread every 50 ms meanwhile, in runs of their own: the sender's own work would slow the runs that
// are timed. The dialog's fixed work, which a bare loop does not do (the busy state painted before
// the first file, the dialog's end), is measured on its own by a run in which every file already
// has the new extension, and the goal is set on the rest.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cmath>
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
    // A bare loop and a timed dialog run back to back, taking turns to go first, then a dialog run
    // with nothing to rename and one with the sender.
    int rounds;
    // Whether the slowdown goal is judged at this size. A run of 100 files is about 200 ms, and the
    // dialog's few milliseconds beyond the loop are smaller than the spread between two runs of the
    // same kind: its figure is shown with its interval, and the goal is judged where the files'
    // work outweighs the noise.
    bool judged;
};
constexpr Size Sizes[] = {{100, 16, false}, {1000, 8, true}, {5000, 4, true}};  // even: each kind goes first as often
constexpr double SlowerGoalPercent = 5;
constexpr double WaitGoalMilliseconds = 250;
constexpr DWORD SendEveryMilliseconds = 50;
constexpr DWORD ScriptLimitMilliseconds = 10 * 60 * 1000;
constexpr int SettleTicks = 8;  // of the script's 25 ms

// Named as a camera names them.
std::vector<std::string> MakeFiles(TempFolder& folder, int count, const char* extension) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.%s", i, extension);
        paths.push_back(folder.Write(name, "picture"));
    }
    return paths;
}

// Sends WM_NULL to the dialog every 50 ms until it has gone, keeping the longest wait. Between two
// sends it sleeps until the next is due.
class Sender {
public:
    Sender() : stopEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Sender() {
        Stop();
        CloseHandle(stopEvent);
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void Start(HWND window) {
        thread = std::thread([this, window] {
            for (;;) {
                double start = NowMilliseconds();
                DWORD_PTR result = 0;
                LRESULT answered =
                    SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, ScriptLimitMilliseconds, &result);
                double waited = NowMilliseconds() - start;
                worst = std::max(worst, waited);  // also the last one, which the dialog's end may cut off
                if (answered == 0) {
                    break;
                }
                ++sends;
                double untilNext = start + SendEveryMilliseconds - NowMilliseconds();
                if (WaitForSingleObject(stopEvent, untilNext > 0 ? static_cast<DWORD>(untilNext) : 0) != WAIT_TIMEOUT) {
                    break;
                }
            }
        });
    }

    void Stop() {
        SetEvent(stopEvent);
        if (thread.joinable()) {
            thread.join();
        }
    }

    double worst = 0;
    int sends = 0;

private:
    HANDLE stopEvent;
    std::thread thread;
};

// What the dialog does for each file, with nothing around it but the script's timer and watchdog,
// which a dialog run has too: under Wine a second thread in the process alone makes every file
// operation a few percent slower, and a comparison without it would charge that to the dialog.
double BareLoop(const std::vector<std::string>& paths, HWND owner) {
    UiScript script(ScriptLimitMilliseconds);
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

// The moment the change dialog's window is destroyed, seen through a subclass of it put in place
// just before OK. A hook would see it too, but every message the thread sends would then pass
// through the hook, at the cost of a call to Wine's server each: the busy state's painting and
// the dialog's end would be measured slower than they are.
double g_destroyed = 0;
WNDPROC g_dialogProc = nullptr;

LRESULT CALLBACK SeeDestroy(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        g_destroyed = NowMilliseconds();
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_dialogProc));
    }
    return CallWindowProcA(g_dialogProc, window, message, wParam, lParam);
}

void WatchForDestroy(HWND dialog) {
    g_destroyed = 0;
    g_dialogProc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SeeDestroy)));
}

struct DialogRun {
    double okToEnd = 0;     // until its window is destroyed
    double okToReturn = 0;  // until InvokeCommand has returned to the host
    double worstWait = 0;   // with the sender only
    int sends = 0;
};

bool RunDialog(const std::vector<std::string>& paths, HWND owner, bool withSender, DialogRun& run) {
    ComPtr<IContextMenu> menu = PrepareChangeCommand(paths);
    if (!menu) {
        return false;
    }
    Sender sender;
    double ok = 0;
    HRESULT invoked = E_FAIL;
    bool finished = false;
    {
        UiScript script(ScriptLimitMilliseconds);
        HWND dialog = nullptr;
        script.Then("change dialog shown", [&] {
            dialog = FindDialogWithControl(IDC_EXTENSION_EDIT);
            return dialog != nullptr && IsWindowVisible(dialog);
        });
        // A user takes longer than this to type: what the window system still does for a window
        // just shown (its events from the X server among them) is done before OK, as it would be.
        script.Then("dialog left alone for a moment", WaitTicks(SettleTicks));
        script.Then("OK", [&] {
            SetItemText(dialog, IDC_EXTENSION_EDIT, "png");
            WatchForDestroy(dialog);
            if (withSender) {
                sender.Start(dialog);
            }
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
    sender.Stop();
    run.worstWait = sender.worst;
    run.sends = sender.sends;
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

// A dialog run over fresh files of the given extension, its files checked afterwards.
bool TimeDialog(int count, const char* extension, bool withSender, HWND owner, DialogRun& run) {
    TempFolder folder;  // one folder at a time: a rename's cost grows with the folder
    std::vector<std::string> paths = MakeFiles(folder, count, extension);
    return RunDialog(paths, owner, withSender, run) && Renamed(paths);
}

bool TimeBareLoop(int count, HWND owner, double& time) {
    TempFolder folder;
    std::vector<std::string> paths = MakeFiles(folder, count, "JPG");
    time = BareLoop(paths, owner);
    return Renamed(paths);
}

struct Round {
    double bare = 0;
    DialogRun dialog;
    DialogRun nothingToRename;  // every file already named .png: the dialog's fixed work alone
    DialogRun withSender;
};

bool RunRound(int count, bool dialogFirst, HWND owner, Round& round) {
    bool ok = true;
    for (int turn = 0; ok && turn < 2; ++turn) {
        ok = (turn == 0) == dialogFirst ? TimeDialog(count, "JPG", false, owner, round.dialog)
                                        : TimeBareLoop(count, owner, round.bare);
    }
    return ok && TimeDialog(count, "png", false, owner, round.nothingToRename) &&
           TimeDialog(count, "JPG", true, owner, round.withSender);
}

double PercentOver(double time, double base) { return (time / base - 1) * 100; }

struct Interval {
    double low = 0, high = 0;
    double coverage = 0;  // 0 when the rounds are too few for any
};

// The distribution-free interval for the median of the rounds' comparisons: between the k-th
// smallest and the k-th largest, with the largest k that still covers the median with a chance of
// at least 95 %, from the binomial distribution of how many rounds fall below it.
Interval MedianInterval(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const int n = static_cast<int>(values.size());
    Interval interval;
    double below = 0;  // the chance that at most i of the n rounds lie below the median
    double term = std::pow(0.5, n);
    for (int i = 0; 2 * i + 1 < n; ++i) {
        below += term;
        if (1 - 2 * below < 0.95) {
            break;
        }
        // The (i+1)-th smallest and largest cover the median unless at most i rounds lie on one side of it.
        interval = {values[static_cast<size_t>(i)], values[static_cast<size_t>(n - 1 - i)], 1 - 2 * below};
        term = term * (n - i) / (i + 1);
    }
    return interval;
}

bool RenameTimes() {
    RegistryScope registry;
    RegistryScope::SetDword("Flags", 0x700);  // every file, neither warning, the template's position
    HWND owner = MakeOwnerWindow();
    std::printf("   renamed to .png: the dialog's OK-to-end time, the bare loop's time, and the longest wait\n");
    std::printf("   for the dialog's answer to WM_NULL sent from another thread every %lu ms during a run\n",
                static_cast<unsigned long>(SendEveryMilliseconds));
    bool ok = true;
    bool met = true;
    for (const Size& size : Sizes) {
        std::vector<double> bare, dialog, dialogReturn, fixed, roundsBeyondFixed;
        double worstWait = 0;
        int sends = 0;
        // Other work on the CPU only ever lengthens a run, by up to a third of a short one: each
        // kind's best run is its figure, the kinds taking turns to go first so that both meet the
        // same quiet spells. The median of the rounds' own comparisons is printed beside it.
        for (int index = 0; ok && index < size.rounds; ++index) {
            Round round;
            ok = RunRound(size.files, index % 2 != 0, owner, round);
            if (!ok) {
                break;
            }
            bare.push_back(round.bare);
            dialog.push_back(round.dialog.okToEnd);
            dialogReturn.push_back(round.dialog.okToReturn);
            fixed.push_back(round.nothingToRename.okToEnd);
            roundsBeyondFixed.push_back(PercentOver(round.dialog.okToEnd - round.nothingToRename.okToEnd, round.bare));
            worstWait = std::max(worstWait, round.withSender.worstWait);
            sends += round.withSender.sends;
        }
        if (!ok) {
            break;
        }
        std::string files = std::to_string(size.files) + " files";
        char medians[64];
        std::snprintf(medians, sizeof medians, "median %.2f", Median(bare));
        Figure(files + ": bare SHFileOperationA loop (best)", Best(bare), "ms", medians);
        std::snprintf(medians, sizeof medians, "median %.2f", Median(dialog));
        Figure(files + ": dialog, OK to its window's end (best)", Best(dialog), "ms", medians);
        Figure(files + ": dialog, OK to InvokeCommand's return (median)", Median(dialogReturn), "ms");
        Figure(files + ": dialog with nothing to rename (best)", Best(fixed), "ms", "its fixed work");
        Figure(files + ": dialog slower than the bare loop (bests)", PercentOver(Best(dialog), Best(bare)), "%",
               "fixed work included");
        const std::string beyondFixed = files + ": dialog slower than the bare loop, beyond its fixed work (bests)";
        const double slower = PercentOver(Best(dialog) - Best(fixed), Best(bare));
        if (size.judged) {
            met = Goal(beyondFixed, slower, "%", SlowerGoalPercent) && met;
        } else {
            Figure(beyondFixed, slower, "%", "not judged: inside the noise");
        }
        met = Goal(files + ": longest wait for the dialog's answer", worstWait, "ms", WaitGoalMilliseconds) && met;
        auto [least, most] = std::minmax_element(roundsBeyondFixed.begin(), roundsBeyondFixed.end());
        Interval interval = MedianInterval(roundsBeyondFixed);
        char spread[96] = "too few rounds for a 95 % interval of the median";
        if (interval.coverage > 0) {
            std::snprintf(spread, sizeof spread, "%.0f %% interval of the median %.1f %% to %.1f %%",
                          interval.coverage * 100, interval.low, interval.high);
        }
        std::printf(
            "   (%d rounds; beyond the fixed work, round by round: median %.1f %%, %s,\n"
            "   from %.1f %% to %.1f %%; %d messages answered in the runs with the sender)\n",
            size.rounds, Median(roundsBeyondFixed), spread, *least, *most, sends);
    }
    DestroyWindow(owner);
    return ok && met;
}

const bool registered = RegisterMeasurement("Change dialog: renaming many files", RenameTimes);

}  // namespace
