// The change dialog's thread holds sufima_command.dll itself: with every other reference to the
// module gone, the dialog goes on in the loaded module, and the module is unloaded once it ends.
#include <windows.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include "command/command_class_id.h"
#include "support/change_dialog_driver.h"
#include "support/com_ptr.h"
#include "support/command_under_test.h"
#include "support/registry_scope.h"
#include "support/temp_folder.h"

namespace {

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();

bool ModuleLoaded() { return GetModuleHandleA("sufima_command.dll") != nullptr; }

TEST(CommandDialogThread, KeepsTheModuleLoadedWhileTheDialogIsOpenAndLetsItGoAfter) {
    RegistryScope registry;
    DialogsOfEveryThread everyThread;
    TempFolder folder;
    std::string file = folder.Write("photo.JPG");
    // Loaded here alone, so that the test's reference is the module's only one besides the thread's.
    HMODULE module = LoadLibraryA("sufima_command.dll");
    ASSERT_NE(nullptr, module);
    auto getClassObject =
        reinterpret_cast<GetClassObjectFunction>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    auto canUnloadNow =
        reinterpret_cast<CanUnloadNowFunction>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    ASSERT_TRUE(getClassObject != nullptr && canUnloadNow != nullptr);
    {
        ComPtr<IClassFactory> factory;
        ComPtr<IExplorerCommand> command;
        ASSERT_EQ(S_OK, getClassObject(CommandClassId, IID_IClassFactory, factory.OutVoid()));
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IExplorerCommand, command.OutVoid()));
        ComPtr<IShellItemArray> items = ShellItemsFor({file});
        ASSERT_TRUE(items);
        ASSERT_EQ(S_OK, command->Invoke(items.Get(), nullptr));
    }
    EXPECT_EQ(S_FALSE, canUnloadNow());
    // As COM's CoFreeUnusedLibraries would, had the count allowed it: the module's code must stay.
    FreeLibrary(module);
    EXPECT_TRUE(ModuleLoaded()) << "the dialog's thread holds the module";
    {
        UiScript script(8000);
        SeenDialog seen;
        script.Then("change dialog", ActOnDialog(seen, TypeAndPress("png")));
        EXPECT_TRUE(WaitForChangeDialogs());
        EXPECT_TRUE(script.Finished()) << script.Pending();
    }
    EXPECT_EQ(1u, folder.Snapshot().count("photo.png")) << "the dialog ran in the loaded module";
    EXPECT_TRUE(RunMessagesUntil([] { return !ModuleLoaded(); }, 5000)) << "and the thread let it go when it ended";
}

}  // namespace
