// Selections, extension objects and the per-index DragQueryFileA loop for the benchmarks.
#include "workload.h"

#include <shellapi.h>

#include "bench.h"
#include "server/class_id.h"
#include "support/com_ptr.h"
#include "support/dll_under_test.h"
#include "support/drop_list_data_object.h"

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

std::vector<BYTE> MakeDropList(const Selection& selection, bool wide) {
    return wide ? MakeDropList(selection.wide) : MakeDropList(selection.ansi);
}

IShellExtInit* CreateExtensionObject() {
    ComPtr<IClassFactory> factory;
    IShellExtInit* object = nullptr;
    if (SUCCEEDED(CallDllGetClassObject(ExtensionClassId, IID_IClassFactory, factory.OutVoid()))) {
        factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&object));
    }
    return object;
}

void EvictCaches() {
    static std::vector<char> other(64 << 20);
    for (size_t i = 0; i < other.size(); i += 64) {
        ++other[i];
    }
}

// 31 rounds then span a quarter of a minute.
constexpr DWORD ColdRoundPauseMilliseconds = 500;

std::vector<std::vector<double>> TimeColdInRounds(int sizes, int rounds, const std::function<void(int)>& prepare,
                                                  const std::function<void(int)>& work) {
    return TimeInRounds(
        sizes, rounds,
        [&](int size) {
            prepare(size);
            EvictCaches();
        },
        work, ColdRoundPauseMilliseconds);
}

namespace {
std::string Thousands(int value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<size_t>(at), ",");
    }
    return digits;
}
}  // namespace

bool ColdGoals(const std::string& encoding, const int* sizes, int count, int from, const SelectionTiming* timings,
               double goalMilliseconds, double goalGrowth) {
    std::vector<double> fitted;
    std::vector<std::vector<double>> cold;
    for (int s = from; s < count; ++s) {
        fitted.push_back(sizes[s]);
        cold.push_back(timings[s].cold);
    }
    std::string largest = Thousands(sizes[count - 1]) + " files";
    bool met =
        Goal(encoding + " " + largest + ", cold (median)", Median(timings[count - 1].cold), "ms", goalMilliseconds);
    return GrowthGoal(encoding + " growth " + Thousands(sizes[from]) + " -> " + largest + ", cold", fitted, cold,
                      goalGrowth) &&
           met;
}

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
