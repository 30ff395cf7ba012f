// Many threads making, initialising, querying and releasing objects: no crash, no leak, and the
// module may unload at the end.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "server/class_id.h"
#include "support/com_ptr.h"
#include "support/dll_under_test.h"
#include "support/drop_list_data_object.h"
#include "support/extension_host.h"
#include "support/process_usage.h"

namespace {

// One Explorer-like use of the module: factory, object, Initialize, menu, release.
bool RunCycle(const std::vector<BYTE>& dropList) {
    ComPtr<IClassFactory> factory;
    if (CallDllGetClassObject(ExtensionClassId, IID_IClassFactory, factory.OutVoid()) != S_OK) {
        return false;
    }
    ComPtr<IShellExtInit> init;
    if (factory->CreateInstance(nullptr, IID_IShellExtInit, init.OutVoid()) != S_OK) {
        return false;
    }
    factory.Reset();
    DropListDataObject* data = DropListDataObject::Create(dropList);
    HRESULT initialized = init->Initialize(nullptr, data, nullptr);
    data->Release();
    ComPtr<IContextMenu> menu;
    if (initialized != S_OK || init->QueryInterface(IID_IContextMenu, menu.OutVoid()) != S_OK) {
        return false;
    }
    HMENU popup = MakeShellLikeMenu();
    HRESULT queried = menu->QueryContextMenu(popup, 0, 1, 0x7FFF, CMF_NORMAL);
    char help[128];
    menu->GetCommandString(0, GCS_HELPTEXTA, nullptr, help, sizeof help);
    DestroyMenu(popup);
    return HRESULT_CODE(queried) == 1;
}

TEST(Load, EightThreadsOfTenThousandCyclesLeakNothing) {
    constexpr int Threads = 8;
    constexpr int Cycles = 10000;
    constexpr int WarmUpCycles = 100;
    const std::vector<BYTE> dropList =
        MakeDropList(std::vector<std::string>{"C:\\data\\photo.JPG", "C:\\data\\archive.tar.gz", "C:\\data\\README"});

    std::atomic<int> failures{0};
    std::atomic<int> warmedUp{0};
    HANDLE warmUpDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE measured = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ProcessUsage afterWarmUp = {};

    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < Cycles; ++i) {
                if (!RunCycle(dropList)) {
                    ++failures;
                }
                if (i + 1 == WarmUpCycles) {
                    // Every thread pauses after its first cycles so that the baseline is taken
                    // with all of them warmed up and none in the middle of a cycle.
                    if (++warmedUp == Threads) {
                        SetEvent(warmUpDone);
                    }
                    WaitForSingleObject(measured, INFINITE);
                }
            }
        });
    }
    WaitForSingleObject(warmUpDone, INFINITE);
    afterWarmUp = MeasureProcess();
    EXPECT_EQ(S_OK, CallDllCanUnloadNow()) << "no object is alive between cycles";
    SetEvent(measured);
    for (auto& thread : threads) {
        thread.join();
    }
    ProcessUsage atEnd = MeasureProcess();
    CloseHandle(warmUpDone);
    CloseHandle(measured);

    std::printf("after warm-up: %s\nat the end: %s\n", Describe(afterWarmUp).c_str(), Describe(atEnd).c_str());
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(S_OK, CallDllCanUnloadNow());
    // 79,200 more cycles: a leak of even one small block per cycle would show as megabytes.
    EXPECT_LT(atEnd.privateBytes, afterWarmUp.privateBytes + 2 * 1024 * 1024)
        << "private bytes after warm-up " << afterWarmUp.privateBytes << ", at the end " << atEnd.privateBytes;
    EXPECT_LE(atEnd.handles, afterWarmUp.handles + 8) << "handles after warm-up " << afterWarmUp.handles;
    // Each cycle builds and destroys a menu.
    EXPECT_LE(atEnd.gdiObjects, afterWarmUp.gdiObjects + 4);
    EXPECT_LE(atEnd.userObjects, afterWarmUp.userObjects + 4);
}

}  // namespace
