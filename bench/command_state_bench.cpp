// GetState of the first menu's command in the real sufima_command.dll against the classic item's
// Initialize + QueryContextMenu of the real sufima.dll, on the same selections in the same run: the
// first menu waits for GetState as the classic menu waits for the classic item. Explorer's item
// array offers a data object of the selection; Wine's offers none, so an array of the tests' own
// wraps the shell's and offers the same drop list that the classic item is given.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "command/selection.h"
#include "support/com_ptr.h"
#include "support/command_under_test.h"
#include "support/drop_list_data_object.h"
#include "support/extension_host.h"
#include "support/test_item_array.h"
#include "workload.h"

namespace {

constexpr int LargestSelection = 100000;
constexpr double GoalRatio = 2;  // GetState within twice the classic item's time
const int Sizes[] = {1000, 10000, LargestSelection};
constexpr int SizeCount = sizeof Sizes / sizeof Sizes[0];
constexpr int ColdRounds = 31;
constexpr UINT FirstCommandId = 100;

// One selection: the drop list both modules read, the shell's item array of the same paths (made
// outside the timing, as Explorer makes it before it asks: about 0.5 ms an item under Wine), the
// array that offers the drop list as its data object, and a fresh classic object and menu per run.
struct Subject {
    ComPtr<DropListDataObject> data;
    ComPtr<IShellItemArray> shellItems;
    ComPtr<IShellItemArray> withData;
    ComPtr<IShellExtInit> init;
    ComPtr<IContextMenu> menu;
    HMENU popup = nullptr;
    bool ok = true;

    explicit Subject(int size) {
        Selection selection = MakeSelection(size);
        *data.Out() = DropListDataObject::Create(MakeDropList(selection, true));
        *shellItems.Out() = SimpleShellItemsFor(selection.wide).Detach();
        *withData.Out() = TestItemArray::Create(shellItems.Get(), data.Get());
        ok = shellItems && withData;
    }
    ~Subject() { ReleaseClassic(); }
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    void FreshClassic() {
        ReleaseClassic();
        *init.Out() = CreateExtensionObject();
        ok = ok && init && init->QueryInterface(IID_IContextMenu, menu.OutVoid()) == S_OK;
        popup = MakeShellLikeMenu();
    }
    void Classic() {
        ok = ok && init->Initialize(nullptr, data.Get(), nullptr) == S_OK &&
             HRESULT_CODE(menu->QueryContextMenu(popup, 0, FirstCommandId, 0x7FFF, CMF_NORMAL)) == 1;
    }
    void ReleaseClassic() {
        menu.Reset();
        init.Reset();
        if (popup != nullptr) {
            DestroyMenu(popup);
            popup = nullptr;
        }
    }
};

bool Shown(IExplorerCommand* command, IShellItemArray* items, BOOL okToBeSlow) {
    EXPCMDSTATE state = ECS_HIDDEN;
    return command->GetState(items, okToBeSlow, &state) == S_OK && state == ECS_ENABLED;
}

bool CommandState() {
    ComPtr<IExplorerCommand> command = CreateCommand();
    if (!command) {
        std::printf("   the command object could not be made\n");
        return false;
    }
    std::vector<std::unique_ptr<Subject>> subjects;
    for (int size : Sizes) {
        subjects.push_back(std::make_unique<Subject>(size));
        if (!subjects.back()->ok) {
            std::printf("   %d files: the item array could not be made\n", size);
            return false;
        }
    }
    // Each round times every size's classic item and GetState once, cold, in turn; GetState as
    // Explorer asks first, not allowed to be slow (it reads the drop list whole all the same).
    bool shown = true;
    auto timings = TimeColdInRounds(
        SizeCount * 2, ColdRounds,
        [&](int i) {
            if (i % 2 == 0) {
                subjects[static_cast<size_t>(i / 2)]->FreshClassic();
            }
        },
        [&](int i) {
            Subject& each = *subjects[static_cast<size_t>(i / 2)];
            if (i % 2 == 0) {
                each.Classic();
            } else {
                shown = Shown(command.Get(), each.withData.Get(), FALSE) && shown;
            }
        });
    bool ok = shown;
    for (const auto& each : subjects) {
        ok = ok && each->ok;
    }
    if (!ok) {
        std::printf("   the classic item or GetState refused the selection\n");
        return false;
    }
    std::printf("   the array offers the drop list as its data object; cold, %d rounds, each timing every size\n",
                ColdRounds);
    std::printf("   and both modules once, in turn; medians\n");
    std::printf("   %6s | %22s %16s | %8s\n", "files", "Initialize + QCM ms", "GetState ms", "ratio");
    double ratio = 0;
    for (int s = 0; s < SizeCount; ++s) {
        double classic = Median(timings[static_cast<size_t>(s * 2)]);
        double state = Median(timings[static_cast<size_t>(s * 2 + 1)]);
        ratio = state / classic;
        std::printf("   %6d | %22.3f %16.3f | %7.2fx\n", Sizes[s], classic, state, ratio);
    }
    bool met = Goal("100,000 files: GetState against Initialize + QCM", ratio, "times", GoalRatio);

    // The same arrays without their data object, as Wine's: item by item, once per size (seconds).
    std::printf("   the same arrays without a data object, item by item (no goal): one run each\n");
    std::printf("   %6s | %22s %22s\n", "files", "allowed to be slow, ms", "not allowed, ms");
    for (int s = 0; s < SizeCount; ++s) {
        int size = Sizes[s];
        IShellItemArray* items = subjects[static_cast<size_t>(s)]->shellItems.Get();
        bool walked = true;
        double slow = BestOf(1, EvictCaches, [&] { walked = Shown(command.Get(), items, TRUE) && walked; });
        double quick = BestOf(1, EvictCaches, [&] { walked = Shown(command.Get(), items, FALSE) && walked; });
        if (!walked) {
            std::printf("   %d files: GetState did not show the command\n", size);
            return false;
        }
        std::printf("   %6d | %22.1f %22.3f\n", size, slow, quick);
        std::fflush(stdout);
    }
    std::printf("   (not allowed to be slow, it reads the first %lu items; Invoke checks every one)\n",
                static_cast<unsigned long>(QuickCheckItems));
    return met;
}

const bool registered = RegisterMeasurement("command GetState", CommandState);

}  // namespace
