// Initialize and QueryContextMenu of the real DLL together, from one file to 100,000, against the
// per-index DragQueryFileA loop; and the memory that a kept list of 100,000 files commits.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "support/com_ptr.h"
#include "support/drop_list_data_object.h"
#include "support/extension_host.h"
#include "support/process_usage.h"
#include "workload.h"

namespace {

constexpr int LargestSelection = 100000;
constexpr double GoalMilliseconds = 400;  // for 100,000 files under Wine
// Linear growth from 30,000 to 100,000 files, with a fifth to spare for the caches.
constexpr double GoalGrowth = 100.0 / 30.0 * 1.2;
constexpr double GoalBytesPerFile = 350;
constexpr int PerIndexLimit = 10000;  // the loop is quadratic: 30,000 files take half a minute
const int Sizes[] = {1, 1000, 10000, 30000, 60000, LargestSelection};
constexpr int SizeCount = sizeof Sizes / sizeof Sizes[0];
constexpr int FirstFitted = 3;  // the growth is fitted from 30,000 files up
constexpr int ColdRounds = 31;

constexpr UINT FirstCommandId = 100;

// Initialize, then the item into a menu laid out as the shell lays it out.
bool InitializeAndQuery(IShellExtInit* init, IContextMenu* menu, IDataObject* data, HMENU popup) {
    return init->Initialize(nullptr, data, nullptr) == S_OK &&
           HRESULT_CODE(menu->QueryContextMenu(popup, 0, FirstCommandId, 0x7FFF, CMF_NORMAL)) == 1;
}

// One selection's data object, and a fresh object and menu for each run, made and (with the
// previous list) freed outside the timing.
struct Subject {
    ComPtr<DropListDataObject> data;
    ComPtr<IShellExtInit> init;
    ComPtr<IContextMenu> menu;
    HMENU popup = nullptr;
    bool ok = true;

    explicit Subject(const std::vector<BYTE>& block) { *data.Out() = DropListDataObject::Create(block); }
    ~Subject() { Release(); }
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    void Fresh() {
        menu.Reset();
        *init.Out() = CreateExtensionObject();
        ok = ok && init && init->QueryInterface(IID_IContextMenu, menu.OutVoid()) == S_OK;
        if (popup != nullptr) {
            DestroyMenu(popup);
        }
        popup = MakeShellLikeMenu();
    }
    void Work() { ok = ok && InitializeAndQuery(init.Get(), menu.Get(), data.Get(), popup); }
    void Release() {
        menu.Reset();
        init.Reset();
        if (popup != nullptr) {
            DestroyMenu(popup);
            popup = nullptr;
        }
    }
};

bool TimeEncoding(bool wide, SelectionTiming (&timings)[SizeCount]) {
    std::vector<std::unique_ptr<Subject>> subjects;
    for (int size : Sizes) {
        subjects.push_back(std::make_unique<Subject>(MakeDropList(MakeSelection(size), wide)));
    }
    auto subject = [&](int s) -> Subject& {
        return *subjects[static_cast<size_t>(s)];
    };
    std::vector<std::vector<double>> cold = TimeColdInRounds(
        SizeCount, ColdRounds, [&](int s) { subject(s).Fresh(); }, [&](int s) { subject(s).Work(); });
    bool ok = true;
    for (int s = 0; s < SizeCount; ++s) {
        Subject& each = subject(s);
        SelectionTiming& timing = timings[s];
        timing.cold = cold[static_cast<size_t>(s)];
        timing.warm = BestOf(
            7, [&] { each.Fresh(); }, [&] { each.Work(); });
        if (Sizes[s] <= PerIndexLimit) {
            // The same menu call on an object of its own; the per-index loop stands in for Initialize.
            FileList list = {nullptr, 0};
            timing.perIndex = BestOf(
                Sizes[s] > 1000 ? 1 : 3,
                [&] {
                    FreeFileList(list);
                    each.Fresh();
                },
                [&] {
                    ok = PerIndexInitialize(each.data.Get(), list) && ok;
                    ok = ok && HRESULT_CODE(
                                   each.menu->QueryContextMenu(each.popup, 0, FirstCommandId, 0x7FFF, CMF_NORMAL)) == 1;
                });
            ok = ok && list.count == Sizes[s];
            FreeFileList(list);
        }
        ok = ok && each.ok;
        each.Release();
    }
    return ok;
}

bool InitializeAndQueryContextMenu() {
    std::printf("   Initialize + QueryContextMenu on a shell-like menu; cold: %d rounds, each timing every size\n",
                ColdRounds);
    std::printf("   once; warm: best of 7 runs back to back; per-index loop + the same QueryContextMenu, back to\n");
    std::printf("   back: best of 3, once above 1,000 files\n");
    std::printf("   %-4s %6s | %12s %12s %12s | %16s %8s\n", "list", "files", "cold median", "cold best", "warm ms",
                "per-index ms", "vs warm");
    SelectionTiming timings[2][SizeCount];
    for (int e = 0; e < 2; ++e) {
        bool wide = e == 0;
        const char* encoding = wide ? "wide" : "ANSI";
        if (!TimeEncoding(wide, timings[e])) {
            std::printf("   %s lists: Initialize or QueryContextMenu failed\n", encoding);
            return false;
        }
        for (int s = 0; s < SizeCount; ++s) {
            const SelectionTiming& t = timings[e][s];
            if (t.perIndex >= 0) {
                std::printf("   %-4s %6d | %12.3f %12.3f %12.3f | %16.3f %7.1fx\n", encoding, Sizes[s], Median(t.cold),
                            Best(t.cold), t.warm, t.perIndex, t.perIndex / t.warm);
            } else {
                std::printf("   %-4s %6d | %12.3f %12.3f %12.3f | %16s %8s\n", encoding, Sizes[s], Median(t.cold),
                            Best(t.cold), t.warm, "-", "-");
            }
        }
        std::fflush(stdout);
    }
    bool met = true;
    for (int e = 0; e < 2; ++e) {
        std::string encoding = e == 0 ? "wide" : "ANSI";
        met = ColdGoals(encoding, Sizes, SizeCount, FirstFitted, timings[e], GoalMilliseconds, GoalGrowth) && met;
    }
    return met;
}

// In a fresh process, so that no earlier list left the heap grown: the bytes that a kept list of
// 100,000 files adds, or with the argument "blocks" what its blocks alone add.
int MeasureListMemory(const std::string& argument) {
    std::vector<BYTE> block = MakeDropList(MakeSelection(LargestSelection), true);
    ComPtr<DropListDataObject> data;
    *data.Out() = DropListDataObject::Create(block);
    ComPtr<IShellExtInit> object;
    *object.Out() = CreateExtensionObject();
    if (!object) {
        return 1;
    }
    // One small Initialize first, so that what any first call sets up is not counted.
    {
        ComPtr<DropListDataObject> one;
        *one.Out() = DropListDataObject::Create(MakeDropList(MakeSelection(1), true));
        if (object->Initialize(nullptr, one.Get(), nullptr) != S_OK) {
            return 1;
        }
    }
    std::vector<HGLOBAL> blocks;
    if (argument == "blocks") {
        blocks.reserve(LargestSelection);
    }
    SIZE_T before = CommittedPrivateBytes();
    if (argument == "blocks") {
        for (int i = 0; i < LargestSelection; ++i) {
            blocks.push_back(GlobalAlloc(GPTR, PathBlockSize));
        }
    } else if (object->Initialize(nullptr, data.Get(), nullptr) != S_OK) {
        return 1;
    }
    SIZE_T after = CommittedPrivateBytes();
    std::printf("%.2f\n", static_cast<double>(after - before) / LargestSelection);
    for (HGLOBAL b : blocks) {
        GlobalFree(b);
    }
    return 0;
}

bool MemoryPerFile() {
    std::string list;
    std::string blocks;
    if (!RunChild("memory", "list", list) || !RunChild("memory", "blocks", blocks)) {
        std::printf("   the measuring process failed\n");
        return false;
    }
    std::printf(
        "   committed private memory (MEM_COMMIT | MEM_PRIVATE regions) before and after, in a fresh process\n");
    bool met = Goal("kept list of 100,000 files (wide), per file", std::strtod(list.c_str(), nullptr), "bytes",
                    GoalBytesPerFile);
    Figure("floor: a 292-byte block and a pointer", static_cast<double>(PathBlockSize + sizeof(char*)), "bytes");
    Figure("100,000 292-byte global blocks alone, per block", std::strtod(blocks.c_str(), nullptr), "bytes",
           "(the heap's own cost)");
    return met;
}

const bool registered =
    RegisterMeasurement("Initialize + QueryContextMenu: 1 to 100,000 files", InitializeAndQueryContextMenu) &&
    RegisterMeasurement("Memory per selected file", MemoryPerFile) && RegisterChild("memory", MeasureListMemory);

}  // namespace
