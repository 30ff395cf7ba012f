// The command of the shell's first menu in the real sufima_command.dll: its class and faces, title,
// icon and tooltip, its state over the selections the classic item takes or refuses (from the
// array's data object and item by item), in which menu it shows, the owner of its dialog, the
// dialog on a thread of its own, and Invoke renaming on disk exactly as the classic item does.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "command/command_class_id.h"
#include "command/selection.h"
#include "extension/file_list.h"
#include "resource.h"
#include "server/class_id.h"
#include "support/change_dialog_driver.h"
#include "support/com_ptr.h"
#include "support/command_under_test.h"
#include "support/drop_list_data_object.h"
#include "support/extension_host.h"
#include "support/registry_scope.h"
#include "support/shell_data_object.h"
#include "support/temp_folder.h"
#include "support/test_item_array.h"

namespace {

using Files = std::map<std::string, std::string>;

std::wstring Taken(LPWSTR text) {
    std::wstring copy = text != nullptr ? text : L"(null)";
    CoTaskMemFree(text);
    return copy;
}

std::wstring ModulePath() {
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(CommandModule(), path, MAX_PATH);
    return std::wstring(path, length);
}

// A site as the shell's view gives it: its own window, or only a service that finds the browser's.
class FakeSite final : public IOleWindow, public IServiceProvider {
public:
    enum class Kind { Window, BrowserService, Nothing };
    FakeSite(Kind kind, HWND window) : kind(kind), window(window) {}

    STDMETHODIMP QueryInterface(REFIID interfaceId, void** out) override {
        *out = nullptr;
        if (IsEqualIID(interfaceId, IID_IUnknown) ||
            (IsEqualIID(interfaceId, IID_IOleWindow) && kind == Kind::Window)) {
            *out = static_cast<IOleWindow*>(this);
        } else if (IsEqualIID(interfaceId, IID_IServiceProvider) && kind == Kind::BrowserService) {
            *out = static_cast<IServiceProvider*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--references); }
    STDMETHODIMP GetWindow(HWND* out) override {
        *out = window;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    IUnknown* Unknown() { return static_cast<IOleWindow*>(this); }
    STDMETHODIMP QueryService(REFGUID service, REFIID interfaceId, void** out) override {
        *out = nullptr;
        if (!IsEqualGUID(service, SID_STopLevelBrowser) || !IsEqualIID(interfaceId, IID_IOleWindow)) {
            return E_NOINTERFACE;
        }
        browser.window = window;
        return browser.QueryInterface(interfaceId, out);
    }

    // The site lives on the test's stack: the count shows what the command still holds.
    int references = 0;

private:
    Kind kind;
    HWND window;
    struct Browser final : public IOleWindow {
        STDMETHODIMP QueryInterface(REFIID interfaceId, void** out) override {
            *out = nullptr;
            if (!IsEqualIID(interfaceId, IID_IUnknown) && !IsEqualIID(interfaceId, IID_IOleWindow)) {
                return E_NOINTERFACE;
            }
            *out = static_cast<IOleWindow*>(this);
            return S_OK;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP GetWindow(HWND* out) override {
            *out = window;
            return S_OK;
        }
        STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
        HWND window = nullptr;
    } browser;
};

// Cancels every change dialog that opens, on whatever thread of the process, answering the
// multiple-selection warning first.
class DialogCounter {
public:
    DialogCounter() {
        script.Then("cancel every change dialog", [this] {
            if (HWND warning = FindMessageBox()) {
                PressButton(warning, IDOK);
                return false;
            }
            HWND dialog = ShownChangeDialog();
            if (dialog != nullptr && dialog != last) {
                last = dialog;
                ++shown;
                owner = GetWindow(dialog, GW_OWNER);
                askedForForeground = (GetWindowLongA(dialog, GWL_STYLE) & DS_SETFOREGROUND) != 0;
                ownThread = GetWindowThreadProcessId(dialog, nullptr) != GetCurrentThreadId();
                inFront = false;
                ticksShown = 0;
            }
            if (dialog != nullptr && dialog == last && ticksShown >= 0) {
                // The foreground moves across threads through the window system: a few ticks.
                inFront = GetForegroundWindow() == dialog;
                if (inFront || ++ticksShown > 40) {
                    ticksShown = -1;
                    PressButton(dialog, IDCANCEL);
                }
            }
            return false;
        });
    }
    // Runs the test thread's messages until `count` dialogs have come and gone.
    bool WaitFor(int count) {
        return RunMessagesUntil([&] { return shown >= count && !ChangeDialogOpen(); }, 15000);
    }
    int shown = 0;
    HWND owner = nullptr;
    bool askedForForeground = false;
    bool inFront = false;
    bool ownThread = false;

private:
    DialogsOfEveryThread everyThread;
    HWND last = nullptr;
    int ticksShown = -1;
    UiScript script;
};

TEST(Command, ServesOneClassWithBothFacesAndUnloadsWhenReleased) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              CallCommandGetClassObject(ExtensionClassId, IID_IClassFactory, factory.OutVoid()))
        << "the classic item's class is sufima.dll's";
    EXPECT_EQ(nullptr, factory.Get());
    ASSERT_EQ(S_OK, CallCommandGetClassObject(CommandClassId, IID_IClassFactory, factory.OutVoid()));
    ComPtr<IUnknown> aggregated;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(factory.Get(), IID_IUnknown, aggregated.OutVoid()));
    ComPtr<IExplorerCommand> command;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IExplorerCommand, command.OutVoid()));
    factory.Reset();
    EXPECT_EQ(S_FALSE, CallCommandCanUnloadNow());

    ComPtr<IObjectWithSite> withSite;
    ASSERT_EQ(S_OK, command->QueryInterface(IID_IObjectWithSite, withSite.OutVoid()));
    ComPtr<IUnknown> fromSite, fromCommand;
    ASSERT_EQ(S_OK, withSite->QueryInterface(IID_IUnknown, fromSite.OutVoid()));
    ASSERT_EQ(S_OK, command->QueryInterface(IID_IUnknown, fromCommand.OutVoid()));
    EXPECT_EQ(fromSite.Get(), fromCommand.Get()) << "one object, one identity";
    for (REFIID refused : {IID_IContextMenu, IID_IShellExtInit, IID_IClassFactory}) {
        void* out = &out;
        EXPECT_EQ(E_NOINTERFACE, command->QueryInterface(refused, &out));
        EXPECT_EQ(nullptr, out);
    }

    FakeSite site(FakeSite::Kind::Window, nullptr);
    ComPtr<IOleWindow> got;
    EXPECT_EQ(E_FAIL, withSite->GetSite(IID_IOleWindow, got.OutVoid())) << "no site yet";
    EXPECT_EQ(nullptr, got.Get());
    ASSERT_EQ(S_OK, withSite->SetSite(site.Unknown()));
    EXPECT_EQ(S_OK, withSite->GetSite(IID_IOleWindow, got.OutVoid()));
    EXPECT_EQ(static_cast<IOleWindow*>(&site), got.Get());
    got.Reset();
    EXPECT_EQ(1, site.references);
    EXPECT_EQ(S_OK, withSite->SetSite(nullptr));
    EXPECT_EQ(0, site.references) << "the site is let go";
    ASSERT_EQ(S_OK, withSite->SetSite(site.Unknown()));

    withSite.Reset();
    fromSite.Reset();
    fromCommand.Reset();
    command.Reset();
    EXPECT_EQ(0, site.references) << "the site goes with the object";
    EXPECT_EQ(S_OK, CallCommandCanUnloadNow());
}

TEST(Command, NamesItselfAsTheClassicItemWithTheModulesIcon) {
    ComPtr<IExplorerCommand> command = CreateCommand();
    ASSERT_TRUE(command);
    LPWSTR text = nullptr;
    ASSERT_EQ(S_OK, command->GetTitle(nullptr, &text));
    EXPECT_EQ(L"拡張子の変更(&E)", Taken(text)) << "the classic item's text, its access key included";
    ASSERT_EQ(S_OK, command->GetToolTip(nullptr, &text));
    EXPECT_EQ(L"選択されたファイルの拡張子を変更します。", Taken(text)) << "the classic item's help text";

    ASSERT_EQ(S_OK, command->GetIcon(nullptr, &text));
    std::wstring icon = Taken(text);
    EXPECT_EQ(ModulePath() + L",-" + std::to_wstring(IDI_EXTENSION), icon);
    HICON large = nullptr;
    std::wstring file = icon.substr(0, icon.rfind(L','));
    EXPECT_EQ(1u, ExtractIconExW(file.c_str(), -IDI_EXTENSION, &large, nullptr, 1)) << "the location names an icon";
    if (large != nullptr) {
        DestroyIcon(large);
    }

    GUID name = {};
    EXPECT_EQ(S_OK, command->GetCanonicalName(&name));
    EXPECT_TRUE(IsEqualGUID(CommandClassId, name));
    EXPCMDFLAGS flags = 0xFF;
    EXPECT_EQ(S_OK, command->GetFlags(&flags));
    EXPECT_EQ(static_cast<EXPCMDFLAGS>(ECF_DEFAULT), flags);
    IEnumExplorerCommand* subCommands = reinterpret_cast<IEnumExplorerCommand*>(&flags);
    EXPECT_EQ(E_NOTIMPL, command->EnumSubCommands(&subCommands)) << "one command, no submenu";
    EXPECT_EQ(nullptr, subCommands);
}

// A file of a wide name, which the code page may lack letters of, made as a user would have it.
std::wstring WriteWide(const TempFolder& folder, const std::wstring& name) {
    std::wstring path = WideFromAnsi(folder.Path()) + L"\\" + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
    return path;
}

// The selections that the classic item's Initialize takes or refuses, as the shell's item arrays.
struct Selection {
    const char* name;
    bool accepted;
    std::function<ComPtr<IShellItemArray>(TempFolder&)> make;
};

std::vector<Selection> Selections() {
    // 259 bytes in the ANSI code page, of far fewer UTF-16 characters: what the code page needs
    // decides, as it does for the classic item. (Wine cuts longer UTF-16 paths to MAX_PATH.)
    std::wstring longest = L"C:\\" + std::wstring((MaxPathBytes - 3) / 2, L'\u3042');
    return {
        {"one file", true,
         [](TempFolder& f) {
             return ShellItemsFor({f.Write("photo.jpg")});
         }},
        {"three files with Japanese names", true,
         [](TempFolder& f) {
             return ShellItemsFor({f.Write(Ansi("表示ソフト.txt")), f.Write("readme"), f.Write(Ansi("写真.a.b.jpeg"))});
         }},
        {"a file and a folder", true,
         [](TempFolder& f) {
             return ShellItemsFor({f.Write("a.txt"), f.MakeFolder("b")});
         }},
        {"a folder first", true,
         [](TempFolder& f) {
             return ShellItemsFor({f.MakeFolder("b"), f.Write("a.txt")});
         }},
        {"a path of 259 ANSI bytes", true,
         [longest](TempFolder&) {
             return SimpleShellItemsFor({longest});
         }},
        {"a path of 260 ANSI bytes", false,
         [longest](TempFolder&) {
             return SimpleShellItemsFor({longest + L"y"});
         }},
        {"a file the code page lacks a letter of", false,
         [](TempFolder& f) {
             return ShellItemsFor({WideFromAnsi(f.Write("a.txt")), WriteWide(f, L"caf\u00e9.txt")});
         }},
        {"a name with a question mark", false,
         [](TempFolder&) {
             return SimpleShellItemsFor({L"C:\\a?.txt"});
         }},
        {"a name with a star", false,
         [](TempFolder&) {
             return SimpleShellItemsFor({L"C:\\a.txt", L"C:\\*.txt"});
         }},
        {"a virtual folder among the files", false,
         [](TempFolder& f) {
             PIDLIST_ABSOLUTE file = nullptr;
             PIDLIST_ABSOLUTE computer = nullptr;
             EXPECT_EQ(S_OK, SHParseDisplayName(WideFromAnsi(f.Write("a.txt")).c_str(), nullptr, &file, 0, nullptr));
             EXPECT_EQ(S_OK, SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer));
             ComPtr<IShellItemArray> items = ShellItemsOf({file, computer});
             CoTaskMemFree(file);
             CoTaskMemFree(computer);
             return items;
         }},
    };
}

// An array that offers no data object, as Wine's, with every item it hands out counted.
ComPtr<TestItemArray> ItemByItem(const ComPtr<IShellItemArray>& items) {
    ComPtr<TestItemArray> counted;
    *counted.Out() = TestItemArray::Create(items.Get(), nullptr);
    return counted;
}

TEST(Command, IsShownForTheSelectionsTheClassicItemTakesAndHiddenForTheOthers) {
    ComPtr<IExplorerCommand> command = CreateCommand();
    ASSERT_TRUE(command);
    for (const Selection& selection : Selections()) {
        SCOPED_TRACE(selection.name);
        TempFolder folder;
        ComPtr<IShellItemArray> shellItems = selection.make(folder);
        ASSERT_TRUE(shellItems);
        ComPtr<TestItemArray> items = ItemByItem(shellItems);
        for (BOOL okToBeSlow : {FALSE, TRUE}) {
            EXPCMDSTATE state = 0xFF;
            EXPECT_EQ(S_OK, command->GetState(items.Get(), okToBeSlow, &state));
            EXPECT_EQ(static_cast<EXPCMDSTATE>(selection.accepted ? ECS_ENABLED : ECS_HIDDEN), state);
        }
        EXPECT_LT(0, items->ItemsAskedFor()) << "read item by item";
        EXPECT_EQ(0, items->ItemsHeld()) << "every item read is released";
        EXPECT_EQ(1, items->References()) << "the array is not kept";
    }
    EXPCMDSTATE state = 0xFF;
    EXPECT_EQ(S_OK, command->GetState(nullptr, FALSE, &state));
    EXPECT_EQ(static_cast<EXPCMDSTATE>(ECS_HIDDEN), state) << "no selection";
}

// The array's data object decides, as the classic item's Initialize does, and no item is read one
// by one: behind each data object stands an array whose items the walk would refuse.
TEST(Command, TakesTheSelectionFromTheArraysDataObjectWithoutReadingItsItems) {
    // 259 and 260 bytes in the ANSI code page, as in the item arrays' table.
    std::wstring longest = L"C:\\" + std::wstring((MaxPathBytes - 3) / 2, L'\u3042');
    struct Case {
        const char* name;
        bool accepted;
        std::function<ComPtr<IDataObject>(TempFolder&)> data;
        bool counted;  // a data object of ours, whose references the test sees
    } cases[] = {
        {"the shell's data object of one file", true,
         [](TempFolder& f) {
             ComPtr<IDataObject> data;
             *data.Out() = ShellDataObjectFor({f.Write("photo.jpg")});
             return data;
         },
         false},
        {"the shell's data object of Japanese names and a folder", true,
         [](TempFolder& f) {
             ComPtr<IDataObject> data;
             *data.Out() = ShellDataObjectFor({f.Write(Ansi("表示ソフト.txt")), f.MakeFolder("b"), f.Write("readme")});
             return data;
         },
         false},
        {"a drop list with a path of 259 ANSI bytes", true,
         [longest](TempFolder&) {
             ComPtr<IDataObject> data;
             *data.Out() = DropListDataObject::Create(MakeDropList(std::vector<std::wstring>{longest}));
             return data;
         },
         true},
        {"a drop list with a path of 260 ANSI bytes", false,
         [longest](TempFolder&) {
             ComPtr<IDataObject> data;
             *data.Out() = DropListDataObject::Create(MakeDropList(std::vector<std::wstring>{longest + L"y"}));
             return data;
         },
         true},
        {"a drop list with a letter the code page lacks", false,
         [](TempFolder&) {
             ComPtr<IDataObject> data;
             *data.Out() = DropListDataObject::Create(
                 MakeDropList(std::vector<std::wstring>{L"C:\\a.txt", L"C:\\caf\u00e9.txt"}));
             return data;
         },
         true},
        {"a drop list with a star", false,
         [](TempFolder&) {
             ComPtr<IDataObject> data;
             *data.Out() = DropListDataObject::Create(MakeDropList(std::vector<std::wstring>{L"C:\\*.txt"}));
             return data;
         },
         true},
        {"a data object without a drop list", false,
         [](TempFolder&) {
             ComPtr<IDataObject> data;
             *data.Out() = DropListDataObject::Create(MakeDropList(std::vector<std::wstring>{L"C:\\a.txt"}),
                                                      DropListDataObject::Answer::Fails);
             return data;
         },
         true},
        {"a drop list in a stream", false,
         [](TempFolder&) {
             ComPtr<IDataObject> data;
             *data.Out() = DropListDataObject::Create(MakeDropList(std::vector<std::wstring>{L"C:\\a.txt"}),
                                                      DropListDataObject::Answer::Stream);
             return data;
         },
         true},
    };
    RegistryScope registry;
    ComPtr<IExplorerCommand> command = CreateCommand();
    ASSERT_TRUE(command);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ComPtr<IDataObject> data = c.data(folder);
        ComPtr<IShellItemArray> refused = SimpleShellItemsFor({L"C:\\a?.txt"});
        ASSERT_TRUE(data && refused);
        ComPtr<TestItemArray> items;
        *items.Out() = TestItemArray::Create(refused.Get(), data.Get());
        for (BOOL okToBeSlow : {FALSE, TRUE}) {
            EXPCMDSTATE state = 0xFF;
            EXPECT_EQ(S_OK, command->GetState(items.Get(), okToBeSlow, &state));
            EXPECT_EQ(static_cast<EXPCMDSTATE>(c.accepted ? ECS_ENABLED : ECS_HIDDEN), state);
        }
        {
            DialogCounter dialogs;
            if (c.accepted) {
                EXPECT_EQ(S_OK, command->Invoke(items.Get(), nullptr)) << "the items alone would be refused";
                EXPECT_TRUE(dialogs.WaitFor(1));
                EXPECT_EQ(1, dialogs.shown);
            } else {
                EXPECT_EQ(E_INVALIDARG, command->Invoke(items.Get(), nullptr));
                EXPECT_FALSE(ChangeDialogOpen());
                EXPECT_EQ(0, dialogs.shown);
            }
        }
        EXPECT_LT(0, items->DataObjectsHandedOut());
        EXPECT_EQ(0, items->ItemsAskedFor()) << "not one item read by itself";
        if (c.counted) {
            auto* counted = static_cast<DropListDataObject*>(data.Get());
            EXPECT_EQ(2, counted->References()) << "the test's and the array's: the command keeps none";
            EXPECT_EQ(0, counted->MediaHeld());
        }
    }
}

// When it may not be slow, GetState reads a bounded number of items one by one and no more; what it
// leaves unchecked, Invoke checks before any dialog.
TEST(Command, WhenItMayNotBeSlowChecksAFewItemsAndInvokeChecksEveryOne) {
    struct Case {
        const char* name;
        DWORD refusedAt;
        bool shownWhenQuick;
    } cases[] = {
        {"a star among the first items", 3, false},
        {"a star past the items checked quickly", QuickCheckItems + 8, true},
    };
    RegistryScope registry;
    ComPtr<IExplorerCommand> command = CreateCommand();
    ASSERT_TRUE(command);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::wstring> paths;
        for (DWORD i = 0; i < QuickCheckItems + 16; ++i) {
            paths.push_back(L"C:\\f" + std::to_wstring(i) + (i == c.refusedAt ? L"*.txt" : L".txt"));
        }
        ComPtr<TestItemArray> items = ItemByItem(SimpleShellItemsFor(paths));
        EXPCMDSTATE state = 0xFF;
        EXPECT_EQ(S_OK, command->GetState(items.Get(), FALSE, &state)) << "no E_PENDING: Explorer may not ask again";
        EXPECT_EQ(static_cast<EXPCMDSTATE>(c.shownWhenQuick ? ECS_ENABLED : ECS_HIDDEN), state);
        EXPECT_GE(static_cast<LONG>(QuickCheckItems), items->ItemsAskedFor());
        EXPECT_EQ(S_OK, command->GetState(items.Get(), TRUE, &state));
        EXPECT_EQ(static_cast<EXPCMDSTATE>(ECS_HIDDEN), state) << "allowed to be slow, it reads every item";
        DialogCounter dialogs;
        EXPECT_EQ(E_INVALIDARG, command->Invoke(items.Get(), nullptr));
        EXPECT_FALSE(ChangeDialogOpen());
        EXPECT_EQ(0, dialogs.shown);
        EXPECT_EQ(0, items->ItemsHeld());
    }
}

// One 拡張子の変更 in each menu: the classic menu has the classic item, so the command hides where its
// site is the classic menu's and shows in the first menu, the navigation pane's included.
TEST(Command, HidesInTheClassicMenuAndShowsInTheFirst) {
    HWND view = MakeOwnerWindow();
    WNDCLASSA treeClass = {};
    treeClass.lpfnWndProc = DefWindowProcA;
    treeClass.hInstance = GetModuleHandleA(nullptr);
    treeClass.lpszClassName = "NamespaceTreeControl";
    RegisterClassA(&treeClass);
    HWND tree = CreateWindowExA(0, "NamespaceTreeControl", "", WS_CHILD, 0, 0, 100, 300, view, nullptr,
                                treeClass.hInstance, nullptr);
    ASSERT_NE(nullptr, tree);
    struct Case {
        const char* name;
        FakeSite::Kind kind;
        bool sited;
        HWND window;
        bool shown;
    } cases[] = {
        {"no site", FakeSite::Kind::Nothing, false, nullptr, true},
        {"the first menu's site: the browser through a service, no window", FakeSite::Kind::BrowserService, true, view,
         true},
        {"a site with neither", FakeSite::Kind::Nothing, true, nullptr, true},
        {"the classic menu's site: the view's window", FakeSite::Kind::Window, true, view, false},
        {"a classic menu's site that names no window", FakeSite::Kind::Window, true, nullptr, false},
        {"the navigation pane's first menu: the tree's window", FakeSite::Kind::Window, true, tree, true},
    };
    TempFolder folder;
    std::string file = folder.Write("photo.jpg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IExplorerCommand> command = CreateCommand();
        ComPtr<IObjectWithSite> withSite;
        ASSERT_TRUE(command);
        ASSERT_EQ(S_OK, command->QueryInterface(IID_IObjectWithSite, withSite.OutVoid()));
        FakeSite site(c.kind, c.window);
        if (c.sited) {
            ASSERT_EQ(S_OK, withSite->SetSite(site.Unknown()));
        }
        ComPtr<IShellItemArray> plain = ShellItemsFor({file});
        ComPtr<IShellItemArray> withData = WithShellDataObject(ShellItemsFor({file}));
        for (IShellItemArray* items : {plain.Get(), withData.Get()}) {
            for (BOOL okToBeSlow : {FALSE, TRUE}) {
                EXPCMDSTATE state = 0xFF;
                EXPECT_EQ(S_OK, command->GetState(items, okToBeSlow, &state));
                EXPECT_EQ(static_cast<EXPCMDSTATE>(c.shown ? ECS_ENABLED : ECS_HIDDEN), state);
            }
        }
        withSite->SetSite(nullptr);
        EXPECT_EQ(0, site.references) << "nothing of the site is kept";
    }
    DestroyWindow(view);
}

// Invoke returns before the dialog is shown and keeps nothing of the command for it: the shell may
// release the object at once, and the dialog goes on, on its own thread, to rename the file; the
// module stays in use until the dialog has ended, and no longer.
TEST(Command, InvokeReturnsAtOnceAndTheDialogOutlivesTheCommand) {
    RegistryScope registry;
    DialogsOfEveryThread everyThread;
    HWND view = MakeOwnerWindow();
    TempFolder folder;
    std::string file = folder.Write("photo.JPG");
    FakeSite site(FakeSite::Kind::Window, view);
    {
        ComPtr<IExplorerCommand> command = CreateCommand();
        ComPtr<TestItemArray> items = ItemByItem(ShellItemsFor({file}));
        ComPtr<IObjectWithSite> withSite;
        ASSERT_TRUE(command && items);
        ASSERT_EQ(S_OK, command->QueryInterface(IID_IObjectWithSite, withSite.OutVoid()));
        ASSERT_EQ(S_OK, withSite->SetSite(site.Unknown()));
        EXPECT_EQ(S_OK, command->Invoke(items.Get(), nullptr));
        EXPECT_TRUE(ChangeDialogOpen()) << "Invoke has returned; the dialog's thread holds the event";
        EXPECT_EQ(nullptr, ShownChangeDialog()) << "the test's thread has run no message since";
        EXPECT_EQ(1, items->References()) << "the array is not kept";
        EXPECT_EQ(0, items->ItemsHeld());
    }
    EXPECT_EQ(0, site.references) << "the command object went with the shell's last reference";
    EXPECT_EQ(S_FALSE, CallCommandCanUnloadNow()) << "the open dialog keeps the module in use";
    SeenDialog seen;
    {
        UiScript script(8000);
        script.Then("change dialog", ActOnDialog(seen, TypeAndPress("png")));
        EXPECT_TRUE(WaitForChangeDialogs());
        EXPECT_TRUE(script.Finished()) << script.Pending();
    }
    Files after = folder.Snapshot();
    EXPECT_EQ(1u, after.count("photo.png"));
    EXPECT_EQ(0u, after.count("photo.JPG"));
    EXPECT_TRUE(RunMessagesUntil([] { return CallCommandCanUnloadNow() == S_OK; }, 5000))
        << "the dialog's thread lets go of the module when the dialog has ended";
    DestroyWindow(view);
}

TEST(Command, InvokeRefusesWhatTheClassicItemRefusesAndShowsNoDialog) {
    RegistryScope registry;
    ComPtr<IExplorerCommand> command = CreateCommand();
    ASSERT_TRUE(command);
    for (const Selection& selection : Selections()) {
        if (selection.accepted) {
            continue;
        }
        SCOPED_TRACE(selection.name);
        TempFolder folder;
        ComPtr<IShellItemArray> shellItems = selection.make(folder);
        ASSERT_TRUE(shellItems);
        ComPtr<TestItemArray> items = ItemByItem(shellItems);
        Files before = folder.Snapshot();
        DialogCounter dialogs;
        EXPECT_EQ(E_INVALIDARG, command->Invoke(items.Get(), nullptr));
        EXPECT_FALSE(ChangeDialogOpen()) << "no dialog thread was started";
        RunMessagesUntil([] { return false; }, 200);
        EXPECT_EQ(0, dialogs.shown);
        EXPECT_EQ(before, folder.Snapshot());
        EXPECT_EQ(0, items->ItemsHeld());
    }
    DialogCounter dialogs;
    EXPECT_EQ(E_INVALIDARG, command->Invoke(nullptr, nullptr));
    EXPECT_FALSE(ChangeDialogOpen());
    EXPECT_EQ(0, dialogs.shown);
}

TEST(Command, TheDialogBelongsToTheSitesWindow) {
    RegistryScope registry;
    HWND view = MakeOwnerWindow();
    struct Case {
        const char* name;
        FakeSite::Kind kind;
        bool sited;
        HWND owner;
    } cases[] = {
        {"no site", FakeSite::Kind::Nothing, false, nullptr},
        {"a site with a window", FakeSite::Kind::Window, true, view},
        {"a site that finds the browser", FakeSite::Kind::BrowserService, true, view},
        {"a site with neither", FakeSite::Kind::Nothing, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ComPtr<IShellItemArray> items = ShellItemsFor({folder.Write("a.txt")});
        ComPtr<IExplorerCommand> command = CreateCommand();
        ASSERT_TRUE(command && items);
        FakeSite site(c.kind, view);
        ComPtr<IObjectWithSite> withSite;
        ASSERT_EQ(S_OK, command->QueryInterface(IID_IObjectWithSite, withSite.OutVoid()));
        if (c.sited) {
            ASSERT_EQ(S_OK, withSite->SetSite(site.Unknown()));
        }
        DialogCounter dialogs;
        EXPECT_EQ(S_OK, command->Invoke(items.Get(), nullptr));
        EXPECT_TRUE(dialogs.WaitFor(1));
        EXPECT_EQ(1, dialogs.shown);
        EXPECT_EQ(c.owner, dialogs.owner);
        EXPECT_TRUE(dialogs.ownThread) << "the dialog runs on a thread of its own";
        EXPECT_TRUE(dialogs.askedForForeground);
        EXPECT_TRUE(dialogs.inFront);
        withSite->SetSite(nullptr);
        EXPECT_EQ(0, site.references) << "nothing of the site is kept, its window's interface included";
    }
    DestroyWindow(view);
}

// The same selection of real files, one copy changed by the classic item and one by the command:
// the same dialog, the same questions, the same files afterwards.
TEST(Command, InvokeRenamesExactlyAsTheClassicItem) {
    struct Entry {
        std::string name;
        bool folder;
    };
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::vector<Entry> selection;
        std::string typed;
        bool warned;  // the multiple-selection warning, then the mixed-extension question
    } cases[] = {
        {"one file", 0, {{"photo.JPG", false}}, "png", false},
        {"the first of three alone", 0x600, {{"a.txt", false}, {"b.txt", false}, {"c.log", false}}, "md", false},
        {"three with the warnings answered", 0x100, {{"a.txt", false}, {"b.log", false}, {"c.txt", true}}, "md", true},
        {"Japanese names and extension",
         0x700,
         {{Ansi("表示ソフト.txt"), false}, {Ansi("写真.a.b.jpeg"), false}},
         Ansi("ソフト"),
         false},
        {"a typed colon renames nothing", 0, {{"photo.jpg", false}}, "a:b", false},
    };
    // The classic item, then the command on an array read item by item and on one with a data object.
    const char* runs[] = {"classic", "command item by item", "command with a data object"};
    RegistryScope registry;
    DialogsOfEveryThread everyThread;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files after[3];
        SeenDialog seen[3];
        SeenMessageBox warning[3], question[3];
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(runs[run]);
            RegistryScope::SetDword("Flags", c.flags);
            TempFolder folder;
            std::vector<std::string> paths;
            for (const Entry& entry : c.selection) {
                paths.push_back(entry.folder ? folder.MakeFolder(entry.name) : folder.Write(entry.name));
            }
            {
                UiScript script(5000);
                if (c.warned) {
                    script.Then("multiple-selection warning", AnswerMessageBox(warning[run], IDOK));
                }
                script.Then("change dialog", ActOnDialog(seen[run], TypeAndPress(c.typed)));
                if (c.warned) {
                    script.Then("mixed-extension question", AnswerMessageBox(question[run], IDOK));
                }
                if (run == 0) {
                    EXPECT_EQ(S_FALSE, InvokeChangeCommand(paths));
                } else {
                    ComPtr<IExplorerCommand> command = CreateCommand();
                    ComPtr<IShellItemArray> items =
                        run == 1 ? ShellItemsFor(paths) : WithShellDataObject(ShellItemsFor(paths));
                    ASSERT_TRUE(command && items);
                    EXPECT_EQ(S_OK, command->Invoke(items.Get(), nullptr));
                    EXPECT_TRUE(WaitForChangeDialogs());
                }
                EXPECT_TRUE(script.Finished()) << script.Pending();
            }
            after[run] = folder.Snapshot();
        }
        for (int run = 1; run < 3; ++run) {
            SCOPED_TRACE(runs[run]);
            EXPECT_EQ(after[0], after[run]);
            EXPECT_NE(Files{}, after[run]);
            EXPECT_EQ(seen[0].title, seen[run].title);
            EXPECT_EQ(seen[0].editText, seen[run].editText);
            EXPECT_TRUE(seen[run].editFocusedAndSelected);
            EXPECT_EQ(warning[0].text, warning[run].text);
            EXPECT_EQ(question[0].text, question[run].text);
        }
    }
}

}  // namespace
