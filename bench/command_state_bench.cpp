// GetState of the first menu's command in the real sufima_command.dll, from one selected file to
// 100,000, on the shell's item arrays: the menu waits for it as the classic menu waits for Initialize.
#include <windows.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>

#include "bench.h"
#include "support/com_ptr.h"
#include "support/command_under_test.h"
#include "workload.h"

namespace {

constexpr int LargestSelection = 100000;
constexpr double GoalMilliseconds = 400;  // the classic menu's goal for 100,000 files under Wine
// Linear growth from 30,000 to 100,000 files, with a fifth to spare for the caches.
constexpr double GoalGrowth = 100.0 / 30.0 * 1.2;

bool CommandState() {
    const int sizes[] = {1, 1000, 10000, 30000, LargestSelection};
    constexpr int Sizes = sizeof sizes / sizeof sizes[0];
    ComPtr<IExplorerCommand> command = CreateCommand();
    if (!command) {
        std::printf("   the command object could not be made\n");
        return false;
    }
    // Wine's shell binds to the item's folder anew for every name it gives (about 0.8 ms an item):
    // above 1,000 files one run each, or the large selections would take many minutes.
    std::printf("   GetState on an item array of the shell, best of 5 runs, one run above 1,000 files\n");
    std::printf("   %6s | %12s %12s | %16s\n", "files", "cold ms", "warm ms", "array made, ms");
    double cold[Sizes] = {};
    for (int s = 0; s < Sizes; ++s) {
        // The array is the shell's, made outside the timing as Explorer makes it before it asks.
        Selection selection = MakeSelection(sizes[s]);
        double start = NowMilliseconds();
        ComPtr<IShellItemArray> items = SimpleShellItemsFor(selection.wide);
        double made = NowMilliseconds() - start;
        if (!items) {
            return false;
        }
        bool shown = true;
        auto work = [&] {
            EXPCMDSTATE state = ECS_HIDDEN;
            shown = command->GetState(items.Get(), FALSE, &state) == S_OK && state == ECS_ENABLED && shown;
        };
        int runs = sizes[s] > 1000 ? 1 : 5;
        cold[s] = BestOf(runs, EvictCaches, work);
        double warm = BestOf(
            runs, [] {}, work);
        if (!shown) {
            std::printf("   %d files: GetState did not show the command\n", sizes[s]);
            return false;
        }
        std::printf("   %6d | %12.3f %12.3f | %16.0f\n", sizes[s], cold[s], warm, made);
        std::fflush(stdout);
    }
    bool met = Goal("100,000 files, cold", cold[Sizes - 1], "ms", GoalMilliseconds);
    met = Goal("growth 30,000 -> 100,000 files, cold", cold[Sizes - 1] / cold[Sizes - 2], "times", GoalGrowth) && met;
    return met;
}

const bool registered = RegisterMeasurement("command GetState", CommandState);

}  // namespace
