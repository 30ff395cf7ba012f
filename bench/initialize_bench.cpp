// Initialize of the real DLL on large selections, against the per-index DragQueryFileA loop that
// rescans the drop list from its start for every file.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "extension/file_list.h"
#include "server/class_id.h"
#include "support/com_ptr.h"
#include "support/dll_under_test.h"
#include "support/drop_list_data_object.h"

namespace {

constexpr double GoalMilliseconds = 100;  // for 30,000 files
constexpr double GoalGrowth = 12;         // 30,000 files against 3,000

struct Selection {
    std::vector<std::string> ansi;
    std::vector<std::wstring> wide;
};

// Names as a camera folder holds them, with Japanese folder names.
Selection MakeSelection(int count) {
    Selection selection;
    WCHAR folder[MAX_PATH];
    MultiByteToWideChar(CP_UTF8, 0, "C:\\Users\\user\\Documents\\写真\\2024年 旅行\\", -1, folder, MAX_PATH);
    for (int i = 0; i < count; ++i) {
        WCHAR name[32];
        wsprintfW(name, L"IMG_%05d.JPG", i);
        selection.wide.push_back(std::wstring(folder) + name);
        char ansi[MAX_PATH];
        WideCharToMultiByte(CP_ACP, 0, selection.wide.back().c_str(), -1, ansi, MAX_PATH, nullptr, nullptr);
        selection.ansi.push_back(ansi);
    }
    return selection;
}

// Initialize as it was first written: the count, then one DragQueryFileA call per index.
bool PerIndexInitialize(IDataObject* data, FileList& list) {
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    if (FAILED(data->GetData(&format, &medium))) {
        return false;
    }
    auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal));
    UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    list.paths = static_cast<char**>(GlobalAlloc(GPTR, count * sizeof(char*)));
    list.count = static_cast<int>(count);
    bool read = list.paths != nullptr;
    for (UINT i = 0; read && i < count; ++i) {
        char path[MAX_PATH];
        read = DragQueryFileA(drop, i, path, MAX_PATH) != 0;
        list.paths[i] = static_cast<char*>(GlobalAlloc(GPTR, PathBlockSize));
        read = read && list.paths[i] != nullptr;
        if (read) {
            lstrcpyA(list.paths[i], path);
        }
    }
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return read;
}

IShellExtInit* CreateObject() {
    ComPtr<IClassFactory> factory;
    IShellExtInit* object = nullptr;
    if (SUCCEEDED(CallDllGetClassObject(ExtensionClassId, IID_IClassFactory, factory.OutVoid()))) {
        factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&object));
    }
    return object;
}

// Touches more memory than the processor's own caches hold, so that a run finds the list's
// memory as Initialize finds it in Explorer, after the shell's other work, and not as the
// previous run left it.
void EvictCaches() {
    static std::vector<char> other(64 << 20);
    for (size_t i = 0; i < other.size(); i += 64) {
        ++other[i];
    }
}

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
    auto initialize = [&] { ok = ok && object && object->Initialize(nullptr, data.Get(), nullptr) == S_OK; };
    timing.cold = BestOf(
        7,
        [&] {
            *object.Out() = CreateObject();
            EvictCaches();
        },
        initialize);
    timing.warm = BestOf(7, [&] { *object.Out() = CreateObject(); }, initialize);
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
    bool met = true;
    for (bool wide : {false, true}) {
        const char* encoding = wide ? "wide" : "ANSI";
        Timing timings[3] = {};
        for (int s = 0; s < 3; ++s) {
            Selection selection = MakeSelection(sizes[s]);
            std::vector<BYTE> block = wide ? MakeDropList(selection.wide) : MakeDropList(selection.ansi);
            if (!TimeInitialize(block, sizes[s], timings[s])) {
                std::printf("   %s list of %d files: Initialize failed\n", encoding, sizes[s]);
                return false;
            }
            std::printf("   %-4s %5d files: Initialize %6.2f ms cold, %6.2f ms warm; per-index loop %8.1f ms; %5.0f times faster\n",
                        encoding, sizes[s], timings[s].cold, timings[s].warm, timings[s].perIndex,
                        timings[s].perIndex / timings[s].cold);
            std::fflush(stdout);
        }
        double growth = timings[2].cold / timings[1].cold;
        bool fast = timings[2].cold <= GoalMilliseconds;
        bool linear = growth <= GoalGrowth;
        std::printf("   %-4s 30000 files: %.2f ms cold (goal %.0f ms: %s); growth from 3000: %.1f cold (goal %.0f: %s), %.1f warm\n",
                    encoding, timings[2].cold, GoalMilliseconds, fast ? "met" : "MISSED", growth, GoalGrowth,
                    linear ? "met" : "MISSED", timings[2].warm / timings[1].warm);
        met = met && fast && linear;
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
    std::printf("   %d blocks %.2f ms, %d blocks %.2f ms warm: growth %.1f\n", sizes[0], times[0], sizes[1], times[1],
                times[1] / times[0]);
    return true;
}

const bool registered = RegisterMeasurement("Initialize: 1,000, 3,000 and 30,000 files", InitializeLargeSelections) &&
                        RegisterMeasurement("The list's blocks alone", BlockAllocationAlone);

}  // namespace
