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
#include <cstring>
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
    // The verdict is first looked at after this many rounds (each a bare loop and a timed dialog run
    // back to back, taking turns to go first, then a dialog run with nothing to rename), and while
    // its interval straddles the goal, again after every `moreRounds` more, up to `maxRounds`.
    int rounds;
    int moreRounds;
    int maxRounds;
    // How many of the first rounds have the run with the sender: the longest wait needs only some,
    // and at 5,000 files that run takes as long as a bare loop.
    int senderRounds;
    // Whether the slowdown goal is judged at this size. A run of 100 files is about 100 ms, and the
    // dialog's few milliseconds beyond the loop are smaller than the spread between two runs of the
    // same kind: its figure is shown with its interval, and the goal is judged where the files'
    // work outweighs the noise.
    bool judged;
};
// Even first batches: each kind goes first as often.
constexpr Size Sizes[] = {{100, 16, 0, 16, 16, false}, {1000, 8, 4, 24, 8, true}, {5000, 6, 2, 8, 2, true}};
// The chance, over all the looks at one size together, that an interval misses the true slowdown.
constexpr double MissChance = 0.05;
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

bool RunRound(int count, bool dialogFirst, bool withSender, HWND owner, Round& round) {
    bool ok = true;
    for (int turn = 0; ok && turn < 2; ++turn) {
        ok = (turn == 0) == dialogFirst ? TimeDialog(count, "JPG", false, owner, round.dialog)
                                        : TimeBareLoop(count, owner, round.bare);
    }
    return ok && TimeDialog(count, "png", false, owner, round.nothingToRename) &&
           (!withSender || TimeDialog(count, "JPG", true, owner, round.withSender));
}

double PercentOver(double time, double base) { return (time / base - 1) * 100; }

// The regularized incomplete beta function I_x(a, b), from its continued fraction (evaluated by
// Lentz's method), on the side of x where the fraction converges fast.
double IncompleteBeta(double a, double b, double x) {
    if (x <= 0 || x >= 1) {
        return x <= 0 ? 0 : 1;
    }
    if (x > (a + 1) / (a + b + 2)) {
        return 1 - IncompleteBeta(b, a, 1 - x);
    }
    const double tiny = 1e-300;
    double front =
        std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x)) / a;
    double f = 1, c = 1, d = 0;
    for (int i = 0; i <= 400; ++i) {
        double m = i / 2;
        double term = i == 0       ? 1
                      : i % 2 == 0 ? m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m))
                                   : -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1));
        d = 1 + term * d;
        d = 1 / (std::fabs(d) < tiny ? tiny : d);
        c = 1 + term / c;
        c = std::fabs(c) < tiny ? tiny : c;
        f *= c * d;
        if (std::fabs(1 - c * d) < 1e-12) {
            break;
        }
    }
    return front * (f - 1);
}

// The t with P(T <= t) = p for Student's t distribution with `degrees` degrees of freedom, p > 0.5.
double StudentQuantile(double p, int degrees) {
    const double nu = degrees;
    double low = 0, high = 1e4;
    for (int i = 0; i < 200; ++i) {
        double t = (low + high) / 2;
        double below = 1 - 0.5 * IncompleteBeta(nu / 2, 0.5, nu / (nu + t * t));
        (below < p ? low : high) = t;
    }
    return (low + high) / 2;
}

struct Interval {
    double mean = 0, low = 0, high = 0;
    double level = 0;  // its confidence
};

// Student's t interval, two-sided at `level`, for the slowdown of the rounds' typical ratio: the
// mean and the interval are taken on the ratios' logarithms and given back as percentages. A run
// that a busy spell makes 40 % longer gives +40 % when it is the dialog's and -29 % when it is the
// loop's; their logarithms are equal and opposite, so such spells do not lift the mean.
Interval MeanInterval(const std::vector<double>& slowdownPercents, double level) {
    std::vector<double> logs;
    for (double percent : slowdownPercents) {
        logs.push_back(std::log1p(percent / 100));
    }
    const size_t n = logs.size();
    double mean = 0;
    for (double value : logs) {
        mean += value / static_cast<double>(n);
    }
    double squares = 0;
    for (double value : logs) {
        squares += (value - mean) * (value - mean);
    }
    double standardError = std::sqrt(squares / static_cast<double>(n - 1) / static_cast<double>(n));
    double half = StudentQuantile(1 - (1 - level) / 2, static_cast<int>(n) - 1) * standardError;
    auto percent = [](double logRatio) {
        return std::expm1(logRatio) * 100;
    };
    return {percent(mean), percent(mean - half), percent(mean + half), level};
}

// How many times the verdict may be looked at: each look's interval gets an equal share of the
// miss chance, so that all the looks together miss the true slowdown with at most that chance.
int Looks(const Size& size) { return size.moreRounds > 0 ? 1 + (size.maxRounds - size.rounds) / size.moreRounds : 1; }

std::string IntervalText(const Interval& interval) {
    char text[96];
    std::snprintf(text, sizeof text, "%.4g %% interval %.2f to %.2f %%", interval.level * 100, interval.low,
                  interval.high);
    return text;
}

// The slowdown's verdict on its interval: PASS when the interval lies at or below the goal, MISS
// when above it, UNDECIDED (a miss, reported as such) when it still straddles the goal.
bool SlowdownVerdict(const std::string& figure, const Interval& interval, bool decided) {
    const char* verdict = interval.high <= SlowerGoalPercent ? "PASS" : decided ? "MISS" : "UNDECIDED";
    std::printf("   %-52s %10.2f %-8s goal <= %-10.6g %s\n", figure.c_str(), interval.mean, "%", SlowerGoalPercent,
                verdict);
    std::printf("   %-52s %s\n", "   (the rounds' geometric mean; judged on its interval)",
                IntervalText(interval).c_str());
    std::fflush(stdout);
    if (std::strcmp(verdict, "UNDECIDED") == 0) {
        ReportUndecided(figure + ": " + IntervalText(interval));
    }
    return std::strcmp(verdict, "PASS") == 0;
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
        std::vector<double> bare, dialog, dialogReturn, fixed, slowdowns;
        double worstWait = 0;
        int sends = 0;
        const std::string files = std::to_string(size.files) + " files";
        const double lookLevel = 1 - MissChance / Looks(size);
        if (size.judged) {
            std::printf(
                "   %s: %d rounds, then %d more at a time up to %d while the %.4g %% interval straddles %g %%\n",
                files.c_str(), size.rounds, size.moreRounds, size.maxRounds, lookLevel * 100, SlowerGoalPercent);
        } else {
            std::printf("   %s: %d rounds, not judged\n", files.c_str(), size.rounds);
        }
        std::printf("   %-8s %-12s %12s %12s %18s %12s\n", "round", "first", "bare (ms)", "dialog (ms)",
                    "nothing to do (ms)", "slowdown");
        Interval interval;
        bool decided = false;
        for (int index = 0; ok && index < size.maxRounds && !decided; ++index) {
            Round round;
            const bool dialogFirst = index % 2 != 0;
            ok = RunRound(size.files, dialogFirst, index < size.senderRounds, owner, round);
            if (!ok) {
                break;
            }
            bare.push_back(round.bare);
            dialog.push_back(round.dialog.okToEnd);
            dialogReturn.push_back(round.dialog.okToReturn);
            fixed.push_back(round.nothingToRename.okToEnd);
            // Both runs of the round against each other: what the machine's load did to this
            // round's speed as a whole cancels out of the ratio.
            slowdowns.push_back(PercentOver(round.dialog.okToEnd - round.nothingToRename.okToEnd, round.bare));
            worstWait = std::max(worstWait, round.withSender.worstWait);
            sends += round.withSender.sends;
            std::printf("   %-8d %-12s %12.2f %12.2f %18.2f %10.2f %%\n", index + 1,
                        dialogFirst ? "dialog" : "bare loop", round.bare, round.dialog.okToEnd,
                        round.nothingToRename.okToEnd, slowdowns.back());
            const int done = index + 1;
            const bool lookDue = done == size.rounds || (done > size.rounds && size.moreRounds > 0 &&
                                                         (done - size.rounds) % size.moreRounds == 0);
            if (!lookDue) {
                continue;
            }
            interval = MeanInterval(slowdowns, lookLevel);
            decided = !size.judged || interval.high <= SlowerGoalPercent || interval.low > SlowerGoalPercent ||
                      done >= size.maxRounds;
            std::printf("   after %d rounds: geometric mean %.2f %%, %s%s\n", done, interval.mean,
                        IntervalText(interval).c_str(), decided ? "" : ": more rounds");
            std::fflush(stdout);
        }
        if (!ok) {
            break;
        }
        char medians[64];
        std::snprintf(medians, sizeof medians, "median %.2f", Median(bare));
        Figure(files + ": bare SHFileOperationA loop (best)", Best(bare), "ms", medians);
        std::snprintf(medians, sizeof medians, "median %.2f", Median(dialog));
        Figure(files + ": dialog, OK to its window's end (best)", Best(dialog), "ms", medians);
        Figure(files + ": dialog, OK to InvokeCommand's return (median)", Median(dialogReturn), "ms");
        Figure(files + ": dialog with nothing to rename (best)", Best(fixed), "ms", "its fixed work");
        Figure(files + ": dialog slower than the bare loop (bests)", PercentOver(Best(dialog), Best(bare)), "%",
               "fixed work included");
        const std::string beyondFixed = files + ": dialog slower than the bare loop, beyond its fixed work";
        if (size.judged) {
            met = SlowdownVerdict(beyondFixed, interval, interval.low > SlowerGoalPercent) && met;
        } else {
            Figure(beyondFixed, interval.mean, "%", ("not judged: " + IntervalText(interval)).c_str());
        }
        met = Goal(files + ": longest wait for the dialog's answer", worstWait, "ms", WaitGoalMilliseconds) && met;
        std::printf("   (%zu rounds; %d messages answered in the runs with the sender)\n", slowdowns.size(), sends);
    }
    DestroyWindow(owner);
    return ok && met;
}

const bool registered = RegisterMeasurement("Change dialog: rename of many files", RenameTimes);

}  // namespace
