// Initialize of the real DLL on large selections, against the per-index DragQueryFileA loop that
// rescans the drop list from its start for every file.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "support/com_ptr.h"
#include "support/drop_list_data_object.h"
#include "workload.h"

namespace {

constexpr double GoalMilliseconds = 100;  // for 30,000 files
constexpr double GoalGrowth = 12;         // 30,000 files against 3,000

struct Timing {
    double cold;      // Initialize, caches evicted before each run
    double warm;      // Initialize, runs back to back
    double perIndex;  // the per-index loop
};

bool TimeInitialize(const std::vector<BYTE>& block, int files, Timing& timing) {
    ComPtr<DropListDataObject> data;
    *data.Out() = DropListDataObject::Create(block);
    bool ok = true;

    // A fresh object each run, so that freeing the previous list is not timed.
    ComPtr<IShellExtInit> object;
    auto initialize = [&] {
        ok = ok && object && object->Initialize(nullptr, data.Get(), nullptr) == S_OK;
    };
    timing.cold = BestOf(
        7,
        [&] {
            *object.Out() = CreateExtensionObject();
            EvictCaches();
        },
        initialize);
    timing.warm = BestOf(
        7, [&] { *object.Out() = CreateExtensionObject(); }, initialize);
    object.Reset();

    FileList list = {nullptr, 0};
    timing.perIndex = BestOf(
        files > 3000 ? 1 : 3, [&] { FreeFileList(list); }, [&] { ok = PerIndexInitialize(data.Get(), list) && ok; });
    ok = ok && list.count == files;
    FreeFileList(list);
    return ok;
}

bool InitializeLargeSelections() {
    const int sizes[] = {1000, 3000, 30000};
    std::printf("   best of 7 runs; per-index loop, back to back: best of 3, once above 3,000 files\n");
    std::printf("   %-4s %6s | %12s %12s | %16s %8s\n", "list", "files", "cold ms", "warm ms", "per-index ms",
                "vs warm");
    Timing timings[2][3] = {};
    for (int e = 0; e < 2; ++e) {
        bool wide = e == 1;
        const char* encoding = wide ? "wide" : "ANSI";
        for (int s = 0; s < 3; ++s) {
            Timing& t = timings[e][s];
            if (!TimeInitialize(MakeDropList(MakeSelection(sizes[s]), wide), sizes[s], t)) {
                std::printf("   %s list of %d files: Initialize failed\n", encoding, sizes[s]);
                return false;
            }
            std::printf("   %-4s %6d | %12.2f %12.2f | %16.1f %7.0fx\n", encoding, sizes[s], t.cold, t.warm, t.perIndex,
                        t.perIndex / t.warm);
            std::fflush(stdout);
        }
    }
    bool met = true;
    for (int e = 0; e < 2; ++e) {
        std::string encoding = e == 1 ? "wide" : "ANSI";
        const Timing* t = timings[e];
        met = Goal(encoding + " 30,000 files, cold", t[2].cold, "ms", GoalMilliseconds) && met;
        met = Goal(encoding + " growth 3,000 -> 30,000 files, cold", t[2].cold / t[1].cold, "times", GoalGrowth) && met;
        Figure(encoding + " growth 3,000 -> 30,000 files, warm", t[2].warm / t[1].warm, "times");
    }
    return met;
}

// What the list's own memory costs: one zero-filled 292-byte global block per file, allocated in
// a row. Back to back, its growth from 3,000 to 30,000 blocks shows what the caches add.
bool BlockAllocationAlone() {
    double times[2] = {};
    const int sizes[] = {3000, 30000};
    for (int s = 0; s < 2; ++s) {
        std::vector<HGLOBAL> blocks(static_cast<size_t>(sizes[s]));
        auto freeAll = [&] {
            for (auto& block : blocks) {
                if (block != nullptr) {
                    GlobalFree(block);
                    block = nullptr;
                }
            }
        };
        times[s] = BestOf(7, freeAll, [&] {
            for (auto& block : blocks) {
                block = GlobalAlloc(GPTR, PathBlockSize);
            }
        });
        freeAll();
    }
    Figure("3,000 blocks, warm", times[0], "ms");
    Figure("30,000 blocks, warm", times[1], "ms");
    Figure("growth 3,000 -> 30,000 blocks", times[1] / times[0], "times");
    return true;
}

const bool registered = RegisterMeasurement("Initialize: 1,000, 3,000 and 30,000 files", InitializeLargeSelections) &&
                        RegisterMeasurement("The list's blocks alone", BlockAllocationAlone);

}  // namespace
