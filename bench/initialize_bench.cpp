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
const int Sizes[] = {1000, 3000, 10000, 30000};
constexpr int SizeCount = sizeof Sizes / sizeof Sizes[0];
constexpr int FirstFitted = 1;  // the growth is fitted from 3,000 files up
constexpr int ColdRounds = 31;

// One selection's data object and the object Initialize runs on, fresh for each run so that
// freeing the previous list is not timed.
struct Subject {
    ComPtr<DropListDataObject> data;
    ComPtr<IShellExtInit> object;
    bool ok = true;

    explicit Subject(const std::vector<BYTE>& block) { *data.Out() = DropListDataObject::Create(block); }
    void Fresh() { *object.Out() = CreateExtensionObject(); }
    void Initialize() { ok = ok && object && object->Initialize(nullptr, data.Get(), nullptr) == S_OK; }
};

bool TimeEncoding(bool wide, SelectionTiming (&timings)[SizeCount]) {
    std::vector<Subject> subjects;
    subjects.reserve(SizeCount);
    for (int s = 0; s < SizeCount; ++s) {
        subjects.emplace_back(MakeDropList(MakeSelection(Sizes[s]), wide));
    }
    auto subject = [&](int s) -> Subject& {
        return subjects[static_cast<size_t>(s)];
    };
    std::vector<std::vector<double>> cold = TimeColdInRounds(
        SizeCount, ColdRounds, [&](int s) { subject(s).Fresh(); }, [&](int s) { subject(s).Initialize(); });
    bool ok = true;
    for (int s = 0; s < SizeCount; ++s) {
        Subject& each = subject(s);
        SelectionTiming& timing = timings[s];
        timing.cold = cold[static_cast<size_t>(s)];
        timing.warm = BestOf(
            7, [&] { each.Fresh(); }, [&] { each.Initialize(); });
        each.object.Reset();
        FileList list = {nullptr, 0};
        timing.perIndex = BestOf(
            Sizes[s] > 3000 ? 1 : 3, [&] { FreeFileList(list); },
            [&] { ok = PerIndexInitialize(each.data.Get(), list) && ok; });
        ok = ok && each.ok && list.count == Sizes[s];
        FreeFileList(list);
    }
    return ok;
}

bool InitializeLargeSelections() {
    std::printf("   cold: %d rounds, each timing every size once; warm: best of 7 runs back to back;\n", ColdRounds);
    std::printf("   per-index loop, back to back: best of 3, once above 3,000 files\n");
    std::printf("   %-4s %6s | %12s %12s %12s | %16s %8s\n", "list", "files", "cold median", "cold best", "warm ms",
                "per-index ms", "vs warm");
    SelectionTiming timings[2][SizeCount];
    for (int e = 0; e < 2; ++e) {
        bool wide = e == 1;
        const char* encoding = wide ? "wide" : "ANSI";
        if (!TimeEncoding(wide, timings[e])) {
            std::printf("   %s lists: Initialize failed\n", encoding);
            return false;
        }
        for (int s = 0; s < SizeCount; ++s) {
            const SelectionTiming& t = timings[e][s];
            std::printf("   %-4s %6d | %12.2f %12.2f %12.2f | %16.1f %7.0fx\n", encoding, Sizes[s], Median(t.cold),
                        Best(t.cold), t.warm, t.perIndex, t.perIndex / t.warm);
        }
        std::fflush(stdout);
    }
    bool met = true;
    for (int e = 0; e < 2; ++e) {
        std::string encoding = e == 1 ? "wide" : "ANSI";
        met = ColdGoals(encoding, Sizes, SizeCount, FirstFitted, timings[e], GoalMilliseconds, GoalGrowth) && met;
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
