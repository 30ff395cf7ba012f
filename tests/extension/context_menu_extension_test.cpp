// The context-menu object in the real DLL: its field layout, Initialize with served and real
// data objects, the menu item's place, the help text, and the command's run of the change dialog.
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_list_checks.h"
#include "resource.h"
#include "support/com_ptr.h"
#include "support/dll_under_test.h"
#include "support/drop_list_data_object.h"
#include "support/shell_data_object.h"
#include "support/temp_folder.h"
#include "support/ui_driver.h"

namespace {

// Drives the DLL's context-menu object through IShellExtInit and IContextMenu, and also looks at
// its fields directly in memory. Each test starts with a new object made in SetUp. Initialize
// takes a drop list from a data object, copies the paths into the object's file list and keeps a
// reference to the data object; QueryContextMenu places the menu item; InvokeCommand hands the
// list to the change dialog, after which the list is empty. The reference counts on the served
// data objects show who still holds them.
const char* const RenameText = "名前の変更(&M)";
// The tests pass these literals through Ansi before giving them to the menu or comparing them with
// ANSI text from the DLL.
const char* const ChangeExtensionText = "拡張子の変更(&E)";
const char* const HelpText = "選択されたファイルの拡張子を変更します。";

// The object's fields, in the order the contract fixes; read through the primary face's address.
struct ExtensionLayout {
    // The two table pointers come first because the object implements two interfaces; a pointer to
    // the second interface is the object's address plus one pointer size.
    const void* initTable;
    const void* menuTable;
    LONG refCount;
    IDataObject* dataObject;
    // Part of the object itself, not a pointer, so a change to FileListFields changes what is read
    // here.
    FileListFields fileList;
};

std::wstring Utf16(const std::string& ansi) {
    // One UTF-16 unit for each byte is enough room for the conversion, and the extra one takes the
    // terminator.
    std::wstring wide(ansi.size() + 1, L'\0');
    int length = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
    // With -1 as the input length the returned count includes the terminator, which is dropped
    // here. A failed conversion returns 0 and gives an empty string.
    wide.resize(length > 0 ? static_cast<size_t>(length - 1) : 0);
    return wide;
}

ComPtr<DropListDataObject>& Serve(ComPtr<DropListDataObject>& data, std::vector<BYTE> block,
                                  DropListDataObject::Answer answer = DropListDataObject::Answer::Global) {
    *data.Out() = DropListDataObject::Create(std::move(block), answer);
    // Returns the caller's own pointer, not a copy, so no further reference is taken and the
    // counts in the tests stay exact: 1 for the test, 2 while the extension holds the object too.
    return data;
}

class Extension : public testing::Test {
protected:
    void SetUp() override { CreateExtension(init, menu); }

    // Looks straight into the live object, so each call shows its present state. It is valid only
    // while the object exists, and only if ExtensionLayout matches the DLL's layout.
    const ExtensionLayout& Fields() const { return *reinterpret_cast<const ExtensionLayout*>(init.Get()); }

    // The folder and the registry key are passed as null; the data object is the sole source of
    // paths.
    HRESULT Initialize(IDataObject* data) { return init->Initialize(nullptr, data, nullptr); }

    // InvokeCommand with the given verb while a script closes any change dialog that opens;
    // `shown` counts them and `owner` is the last one's owner.
    HRESULT Invoke(LPCSTR verb, HWND window = nullptr) {
        CMINVOKECOMMANDINFO info = {};
        info.cbSize = sizeof info;
        info.hwnd = window;
        info.lpVerb = verb;
        info.nShow = SW_SHOWNORMAL;
        UiScript script;
        // This step never returns true, so it keeps watching until the script goes out of scope. A
        // refused verb, which opens nothing, simply leaves the counters alone.
        script.Then("close the change dialog whenever one opens", [this] {
            // Several files bring the multiple-selection warning before the dialog shows.
            if (HWND warning = FindMessageBox()) {
                PressButton(warning, IDOK);
                return false;
            }
            HWND dialog = FindDialogWithControl(IDC_EXTENSION_EDIT);
            // A cancelled dialog may still be found on the next tick; comparing with lastShown
            // keeps it from being counted twice.
            if (dialog != nullptr && IsWindowVisible(dialog) && dialog != lastShown) {
                lastShown = dialog;
                ++shown;
                owner = GetWindow(dialog, GW_OWNER);
                PressButton(dialog, IDCANCEL);
            }
            return false;
        });
        // The script has to be set up before this call, which does not return while the change
        // dialog is open.
        return menu->InvokeCommand(&info);
    }

    ComPtr<IShellExtInit> init;
    ComPtr<IContextMenu> menu;
    int shown = 0;
    HWND owner = nullptr;
    HWND lastShown = nullptr;
};

// One extension, a double extension and none at all.
const std::vector<std::string> ThreeAnsiPaths = {"C:\\work\\first.txt", "C:\\work\\second.tar.gz", "C:\\work\\third"};

TEST_F(Extension, HasBothFacesAndOneCountAheadOfItsFields) {
    ASSERT_TRUE(init && menu);
    EXPECT_EQ(reinterpret_cast<const char*>(init.Get()) + sizeof(void*), reinterpret_cast<const char*>(menu.Get()))
        << "IContextMenu's table follows IShellExtInit's";
    // One reference for each of the two smart pointers of the fixture.
    EXPECT_EQ(2, Fields().refCount);
    EXPECT_EQ(3u, menu->AddRef());
    EXPECT_EQ(3, Fields().refCount) << "one count for both faces";
    // Takes back through one interface the reference added through the other, so the smart
    // pointers still own exactly two.
    EXPECT_EQ(2u, init->Release());
    EXPECT_EQ(nullptr, Fields().dataObject);
    ExpectFileList(Fields().fileList, {});

    void* face = nullptr;
    ASSERT_EQ(S_OK, menu->QueryInterface(IID_IUnknown, &face));
    // COM identifies an object by its IUnknown pointer, so asking through either interface must
    // give the same address.
    EXPECT_EQ(static_cast<void*>(init.Get()), face) << "IUnknown is the primary face";
    static_cast<IUnknown*>(face)->Release();
    // Starts out non-null, so that the check below can tell whether a refused QueryInterface
    // clears the output pointer.
    void* refused = &face;
    EXPECT_EQ(E_NOINTERFACE, menu->QueryInterface(IID_IDataObject, &refused));
    EXPECT_EQ(nullptr, refused);
    EXPECT_EQ(2, Fields().refCount);
}

TEST_F(Extension, InitializeCopiesEveryPathInDropListOrder) {
    std::vector<std::string> japanese = {"C:\\資料\\表示ソフト.txt", "C:\\資料\\能力.tar.gz", "C:\\資料\\ｱｲｳ"};
    std::vector<std::string> japaneseAnsi;
    std::vector<std::wstring> japaneseWide;
    for (const auto& path : japanese) {
        // The wide list is built from text that has been through the code page, so both Japanese
        // lists must yield the same ANSI paths.
        japaneseAnsi.push_back(Ansi(path.c_str()));
        japaneseWide.push_back(Utf16(japaneseAnsi.back()));
    }
    // The 3 bytes of the drive prefix and MaxPathBytes - 3 letters give exactly MaxPathBytes, the
    // longest path accepted. The next test uses one letter more and expects a refusal.
    std::string longest = "C:\\" + std::string(MaxPathBytes - 3, 'x');
    struct Case {
        const char* name;
        std::vector<BYTE> block;
        std::vector<std::string> expected;
    } cases[] = {
        {"ANSI list", MakeDropList(ThreeAnsiPaths), ThreeAnsiPaths},
        {"wide list of Japanese names", MakeDropList(japaneseWide), japaneseAnsi},
        {"ANSI list of Japanese names", MakeDropList(japaneseAnsi), japaneseAnsi},
        {"a path of 259 bytes", MakeDropList(std::vector<std::wstring>{Utf16(longest)}), {longest}},
    };
    // The same object is initialized again in each round, so every case after the first also
    // replaces an earlier list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<DropListDataObject> data;
        ASSERT_EQ(S_OK, Initialize(Serve(data, c.block).Get()));
        ExpectFileList(Fields().fileList, c.expected);
        EXPECT_EQ(static_cast<IDataObject*>(data.Get()), Fields().dataObject);
        // One reference is the test's and one the extension's; a third would be a leak.
        EXPECT_EQ(2, data->References());
        EXPECT_EQ(1, data->GetDataCalls());
    }
}

TEST_F(Extension, FailedInitializeLeavesAnEmptyListAndHoldsTheDataObject) {
    std::vector<BYTE> pastItsBlock = MakeDropList(ThreeAnsiPaths);
    pastItsBlock.resize(pastItsBlock.size() - 2);  // neither the last name's terminator nor the closing empty name
    using Answer = DropListDataObject::Answer;
    // The rows fail at different points: no data, the wrong medium, a list without names, a list
    // without its end, and paths that cannot be taken. In the last two rows a good path comes
    // before the bad one, so a list holding just the first path would be wrong as well.
    struct Case {
        const char* name;
        std::vector<BYTE> block;
        Answer answer;
    } cases[] = {
        {"GetData fails", MakeDropList(ThreeAnsiPaths), Answer::Fails},
        {"a stream medium", MakeDropList(ThreeAnsiPaths), Answer::Stream},
        {"an empty list", MakeDropList(std::vector<std::string>{}), Answer::Global},
        {"a list running past its block", pastItsBlock, Answer::GlobalFilled},
        {"a path of 260 bytes", MakeDropList(std::vector<std::string>{"C:\\" + std::string(MaxPathBytes - 2, 'x')}),
         Answer::Global},
        {"a wide path the code page lacks a letter of",
         MakeDropList(std::vector<std::wstring>{L"C:\\a", L"C:\\caf\u00e9.txt"}), Answer::Global},
        {"an ANSI path with a question mark", MakeDropList(std::vector<std::string>{"C:\\a", "C:\\caf?.txt"}),
         Answer::Global},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<DropListDataObject> good;
        // Fills the list first, so that the failure which follows has something to clear and an
        // earlier data object to release.
        ASSERT_EQ(S_OK, Initialize(Serve(good, MakeDropList(ThreeAnsiPaths)).Get()));
        ComPtr<DropListDataObject> data;
        EXPECT_EQ(E_INVALIDARG, Initialize(Serve(data, c.block, c.answer).Get()));
        ExpectFileList(Fields().fileList, {});
        // The data object is stored even though its content was refused, and the one from the
        // successful call is let go.
        EXPECT_EQ(static_cast<IDataObject*>(data.Get()), Fields().dataObject);
        EXPECT_EQ(2, data->References());
        EXPECT_EQ(0, data->MediaHeld()) << "the medium of a refused answer is released too";
        EXPECT_EQ(1, good->References());
    }

    ComPtr<DropListDataObject> last;
    ASSERT_EQ(S_OK, Initialize(Serve(last, MakeDropList(ThreeAnsiPaths)).Get()));
    // A null data object fails as well, but still releases the previous one and empties the list.
    EXPECT_EQ(E_INVALIDARG, Initialize(nullptr));
    EXPECT_EQ(nullptr, Fields().dataObject);
    EXPECT_EQ(1, last->References());
    ExpectFileList(Fields().fileList, {});
}

TEST_F(Extension, HoldsOnlyTheLastDataObjectAndReleasesItWhenItGoes) {
    ComPtr<DropListDataObject> first, second;
    ASSERT_EQ(S_OK, Initialize(Serve(first, MakeDropList(ThreeAnsiPaths)).Get()));
    ASSERT_EQ(S_OK, Initialize(Serve(second, MakeDropList(std::vector<std::string>{"C:\\only"})).Get()));
    // Only the test's own reference is left.
    EXPECT_EQ(1, first->References()) << "the first is released once";
    EXPECT_EQ(2, second->References()) << "the second is held once";
    ExpectFileList(Fields().fileList, {"C:\\only"});

    // The list of a command never chosen goes with the object; a leak would not show, a double
    // free would.
    menu.Reset();
    // The second of the two references; releasing it destroys the object, which in turn releases
    // its data object.
    init.Reset();
    EXPECT_EQ(1, second->References());
    // S_OK says the DLL counts no live objects any more.
    EXPECT_EQ(S_OK, CallDllCanUnloadNow());
}

TEST_F(Extension, InitializeReadsTheShellsDataObjectForRealFiles) {
    TempFolder folder;
    std::vector<std::string> paths = {folder.Write(Ansi("表示ソフト.txt")), folder.Write("readme"),
                                      folder.Write(Ansi("写真.a.b.jpeg"))};
    IDataObject* data = ShellDataObjectFor(paths);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(S_OK, Initialize(data));
    // Gives up the test's reference; the paths checked next are the extension's own copies.
    data->Release();
    ExpectFileList(Fields().fileList, paths);
}

TEST_F(Extension, QueryContextMenuAddsTheItemOnlyToMenusWithVerbs) {
    // In these rows the item is added when the low four bits are 0 or contain CMF_VERBSONLY (2) or
    // CMF_EXPLORE (4). So 0x5, which is 4 + 1, gets the item despite CMF_DEFAULTONLY, while 0x9,
    // which is 8 + 1, does not. Higher bits change nothing: CMF_CANRENAME alone still adds it.
    struct Case {
        UINT flags;
        bool added;
    } cases[] = {
        {CMF_NORMAL, true},
        {CMF_EXPLORE, true},
        {CMF_VERBSONLY, true},
        {0x5, true},
        {0xA, true},
        {CMF_CANRENAME, true},
        {0xC, true},
        {CMF_DEFAULTONLY, false},
        {CMF_NOVERBS, false},
        {0x9, false},
        {CMF_DEFAULTONLY | CMF_EXTENDEDVERBS, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags));
        HMENU popup = CreatePopupMenu();
        AppendMenuA(popup, MF_STRING, 1, Ansi(RenameText).c_str());
        HRESULT result = menu->QueryContextMenu(popup, 0, 100, 200, c.flags);
        // On success QueryContextMenu returns the highest command offset used plus one, so 1 means
        // one item with offset 0, and 0 means nothing added.
        EXPECT_EQ(c.added ? 1 : 0, result);
        EXPECT_EQ(c.added ? 2 : 1, GetMenuItemCount(popup));
        DestroyMenu(popup);
    }
}

TEST_F(Extension, QueryContextMenuPutsTheItemBelowTheLastRenameItem) {
    // A null pointer in a row's items marks a separator.
    const char* const Separator = nullptr;
    struct Case {
        const char* name;
        std::vector<const char*> items;
        int position;
    } cases[] = {
        {"the shell's menu", {"開く(&O)", Separator, RenameText, "プロパティ(&R)"}, 3},
        {"two rename items", {RenameText, "開く(&O)", RenameText, Separator, "プロパティ(&R)"}, 3},
        {"rename item last", {"開く(&O)", RenameText}, 2},
        {"rename item first", {RenameText, "開く(&O)"}, 1},
        {"no rename item", {"開く(&O)", Separator, "プロパティ(&R)"}, 0},
        {"the words without the accelerator", {"開く(&O)", "名前の変更(M)", "名前の変更"}, 0},
        {"another accelerator", {"開く(&O)", "名前の変更(&R)"}, 0},
        {"an empty menu", {}, 0},
    };
    for (const auto& c : cases) {
        // The expected position is the same for all four insert indexes: the rename item decides
        // it, and without one the item goes to the top.
        for (UINT index : {0u, 1u, 3u, 0xFFFFu}) {
            SCOPED_TRACE(std::string(c.name) + ", insert index " + std::to_string(index));
            HMENU popup = CreatePopupMenu();
            std::vector<std::string> texts;
            for (const char* item : c.items) {
                // Separators are recorded as empty strings, which is what the reading loop below
                // gets for them.
                texts.push_back(item == Separator ? "" : Ansi(item));
                AppendMenuA(popup, item == Separator ? MF_SEPARATOR : MF_STRING, 10 + texts.size(),
                            item == Separator ? nullptr : texts.back().c_str());
            }
            // Far from the ids given to the existing items, which start at 11, so the new item's
            // id cannot be mistaken for one of theirs.
            constexpr UINT FirstId = 0x1234;
            EXPECT_EQ(1, menu->QueryContextMenu(popup, index, FirstId, FirstId + 10, CMF_NORMAL));
            // Builds the expected menu. With two rename items, at 0 and 2, the new item belongs at
            // 3, below the last one.
            texts.insert(texts.begin() + c.position, Ansi(ChangeExtensionText));
            ASSERT_EQ(static_cast<int>(texts.size()), GetMenuItemCount(popup));
            for (int p = 0; p < GetMenuItemCount(popup); ++p) {
                char text[256] = "";
                GetMenuStringA(popup, static_cast<UINT>(p), text, sizeof text, MF_BYPOSITION);
                EXPECT_EQ(texts[static_cast<size_t>(p)], text) << "position " << p;
            }
            MENUITEMINFOA item = {};
            item.cbSize = sizeof item;
            item.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU;
            ASSERT_TRUE(GetMenuItemInfoA(popup, static_cast<UINT>(c.position), TRUE, &item));
            // The command has offset 0, so its id is the first id itself.
            EXPECT_EQ(FirstId, item.wID);
            EXPECT_EQ(static_cast<UINT>(MFT_STRING), item.fType);
            EXPECT_EQ(0u, item.fState & (MFS_DISABLED | MFS_CHECKED | MFS_DEFAULT));
            EXPECT_EQ(nullptr, item.hSubMenu);
            DestroyMenu(popup);
        }
    }
}

TEST_F(Extension, GetCommandStringGivesTheHelpTextInBothEncodings) {
    char ansi[256];
    EXPECT_EQ(S_OK, menu->GetCommandString(0, GCS_HELPTEXTA, nullptr, ansi, sizeof ansi));
    EXPECT_EQ(Ansi(HelpText), ansi);

    std::wstring expected = Utf16(Ansi(HelpText));
    WCHAR wide[256];
    // The size counts characters for the wide request, although the buffer is passed as a CHAR
    // pointer; 256 matches the array's length, not its bytes.
    EXPECT_EQ(S_OK, menu->GetCommandString(0, GCS_HELPTEXTW, nullptr, reinterpret_cast<CHAR*>(wide), 256));
    EXPECT_EQ(expected, wide);

    WCHAR small[8];
    std::fill(std::begin(small), std::end(small), L'#');
    // Room for 5 characters means 4 of text and a terminator. The # marks written beforehand show
    // where writing stopped.
    EXPECT_EQ(S_OK, menu->GetCommandString(0, GCS_HELPTEXTW, nullptr, reinterpret_cast<CHAR*>(small), 5));
    EXPECT_EQ(expected.substr(0, 4), std::wstring(small, 4));
    EXPECT_EQ(L'\0', small[4]);
    EXPECT_EQ(L'#', small[5]) << "nothing beyond the size given";
}

TEST_F(Extension, GetCommandStringOffersNoVerbAndWritesNothingForOtherRequests) {
    // The buffer below has 64 bytes, so the wide rows give a size of 32 characters. Whatever the
    // result code, the buffer must come back untouched.
    struct Case {
        const char* name;
        UINT_PTR offset;
        UINT type;
        UINT size;
        HRESULT result;
    } cases[] = {
        // A success for a verb request would have the caller take its own buffer for the verb.
        {"GCS_VERBA", 0, GCS_VERBA, 64, E_NOTIMPL},
        {"GCS_VALIDATEA", 0, GCS_VALIDATEA, 64, S_OK},
        {"GCS_VERBW", 0, GCS_VERBW, 32, E_NOTIMPL},
        {"GCS_VALIDATEW", 0, GCS_VALIDATEW, 32, S_OK},
        {"GCS_VERBA of offset 1", 1, GCS_VERBA, 64, E_NOTIMPL},
        {"GCS_VERBW of offset 1", 1, GCS_VERBW, 32, E_NOTIMPL},
        // Only offset 0 is a command of ours.
        {"GCS_VALIDATEA of offset 1", 1, GCS_VALIDATEA, 64, S_FALSE},
        {"GCS_VALIDATEW of offset 1", 1, GCS_VALIDATEW, 32, S_FALSE},
        {"GCS_VALIDATEW of offset 0xFFFF", 0xFFFF, GCS_VALIDATEW, 32, S_FALSE},
        {"help text of offset 1", 1, GCS_HELPTEXTA, 64, S_OK},
        {"wide help text of offset 1", 1, GCS_HELPTEXTW, 32, S_OK},
        {"type 3", 0, 3, 64, S_OK},
        {"type 7", 0, 7, 32, S_OK},
        // The platform's string load stores a pointer into the buffer when given a size of 0.
        {"wide help text with size 0", 0, GCS_HELPTEXTW, 0, S_OK},
        {"help text with size 0", 0, GCS_HELPTEXTA, 0, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[64];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        EXPECT_EQ(c.result, menu->GetCommandString(c.offset, c.type, nullptr, buffer, c.size));
        // Compares all 64 bytes, so even a lone terminator written at the start would be found.
        EXPECT_EQ(std::string(sizeof buffer, '#'), std::string(buffer, sizeof buffer));
    }
}

TEST_F(Extension, InvokeCommandRefusesOtherVerbsAndKeepsTheListForOffsetZero) {
    ComPtr<DropListDataObject> data;
    ASSERT_EQ(S_OK, Initialize(Serve(data, MakeDropList(ThreeAnsiPaths)).Get()));
    struct Case {
        const char* name;
        // A verb is either a string or, when made with MAKEINTRESOURCEA, a command offset stored
        // in the pointer's low word.
        LPCSTR verb;
    } refused[] = {
        {"verb \"open\"", "open"},
        {"the empty verb", ""},
        {"offset 1", MAKEINTRESOURCEA(1)},
        {"offset 0xFFFF", MAKEINTRESOURCEA(0xFFFF)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(E_INVALIDARG, Invoke(c.verb));
        EXPECT_EQ(0, shown);
        // A refused verb must not use up the list, or the valid call further down would have
        // nothing to work on.
        ExpectFileList(Fields().fileList, ThreeAnsiPaths);
    }

    // A real window, so that the owner of the dialog can be compared with the one passed in the
    // command info.
    HWND window =
        CreateWindowExA(0, "Static", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(1, Invoke(MAKEINTRESOURCEA(0), window)) << "S_FALSE, the change dialog's result";
    EXPECT_EQ(1, shown);
    EXPECT_EQ(window, owner);
    // The list is used up even though the dialog was cancelled, whereas the data object stays held
    // until the next Initialize or the object's end.
    ExpectFileList(Fields().fileList, {});
    EXPECT_EQ(static_cast<IDataObject*>(data.Get()), Fields().dataObject);
    DestroyWindow(window);

    EXPECT_TRUE(FAILED(Invoke(MAKEINTRESOURCEA(0)))) << "the list is gone with the run";
    EXPECT_EQ(1, shown);
}

TEST_F(Extension, InvokeCommandWithoutAListShowsNoDialog) {
    EXPECT_TRUE(FAILED(Invoke(MAKEINTRESOURCEA(0)))) << "never initialized";
    ComPtr<DropListDataObject> data;
    // The data object is held after this failure, but the list is empty, so the command still has
    // nothing to run on.
    EXPECT_EQ(E_INVALIDARG, Initialize(Serve(data, MakeDropList(std::vector<std::string>{})).Get()));
    EXPECT_TRUE(FAILED(Invoke(MAKEINTRESOURCEA(0)))) << "after a failed Initialize";
    EXPECT_EQ(0, shown);
}

// A dialog procedure for trying out the platform: it ends the dialog with 1 during initialization,
// so DialogBoxParamA returns 1 only if the dialog really ran.
INT_PTR CALLBACK EndAtOnce(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        EndDialog(dialog, 1);
    }
    return message == WM_INITDIALOG;
}

// Makes every window that the calling thread creates fail while it is in place.
class WindowsRefused {
public:
    // The hook is limited to the current thread, which is why no module handle is needed.
    WindowsRefused() : hook(SetWindowsHookExA(WH_CBT, Refuse, nullptr, GetCurrentThreadId())) {}
    ~WindowsRefused() {
        if (hook != nullptr) {
            UnhookWindowsHookEx(hook);
        }
    }
    // A copy would remove the same hook a second time.
    WindowsRefused(const WindowsRefused&) = delete;
    WindowsRefused& operator=(const WindowsRefused&) = delete;

    // False when the hook could not be installed; the test checks this, since windows would then
    // be created as usual.
    explicit operator bool() const { return hook != nullptr; }

private:
    static LRESULT CALLBACK Refuse(int code, WPARAM wParam, LPARAM lParam) {
        // A nonzero answer to HCBT_CREATEWND makes the window's creation fail; other hook codes
        // are passed on.
        return code == HCBT_CREATEWND ? 1 : CallNextHookEx(nullptr, code, wParam, lParam);
    }
    HHOOK hook;
};

TEST_F(Extension, InvokeCommandFailsWhenTheDialogDidNotRunAndStillFreesTheList) {
    enum class Trouble { OwnerGone, WindowsRefused, DestroyedUnended };
    struct Case {
        const char* name;
        Trouble trouble;
    } cases[] = {
        {"an owner that is no longer a window", Trouble::OwnerGone},
        {"a dialog window that cannot be made", Trouble::WindowsRefused},
        {"a dialog destroyed without being ended", Trouble::DestroyedUnended},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<DropListDataObject> data;
        ASSERT_EQ(S_OK, Initialize(Serve(data, MakeDropList(ThreeAnsiPaths)).Get()));
        // Hides the fixture's member of the same name, which Invoke sets; in this test it is the
        // window passed in.
        HWND owner = nullptr;
        HRESULT result = S_OK;
        if (c.trouble == Trouble::OwnerGone) {
            // Created and destroyed at once to get a handle that was valid but no longer names a
            // window.
            owner = CreateWindowExA(0, "Static", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
            DestroyWindow(owner);
            // What the platform answers for an owner that no longer exists (0 under Wine) must not
            // pass for success.
            INT_PTR refused = DialogBoxParamA(SufimaModule(), MAKEINTRESOURCEA(IDD_EXTENSION), owner, EndAtOnce, 0);
            ASSERT_NE(1, refused);
            result = Invoke(MAKEINTRESOURCEA(0), owner);
            EXPECT_EQ(0, shown);
        } else if (c.trouble == Trouble::WindowsRefused) {
            // Lasts until the end of this branch, so it covers both the trial dialog and the
            // command, and later cases can create windows again.
            WindowsRefused refusal;
            ASSERT_TRUE(refusal);
            // Shows first that the hook works on this very dialog template: -1 is the answer for a
            // dialog that could not be created.
            ASSERT_EQ(-1, DialogBoxParamA(SufimaModule(), MAKEINTRESOURCEA(IDD_EXTENSION), nullptr, EndAtOnce, 0));
            result = Invoke(MAKEINTRESOURCEA(0));
            EXPECT_EQ(0, shown);
        } else {
            // Calls the command directly, because the script inside Invoke would cancel the dialog
            // before it could be destroyed.
            CMINVOKECOMMANDINFO info = {};
            info.cbSize = sizeof info;
            info.nShow = SW_SHOWNORMAL;
            UiScript script;
            script.Then("destroy the change dialog once it shows", [] {
                HWND dialog = FindDialogWithControl(IDC_EXTENSION_EDIT);
                if (HWND warning = FindMessageBox()) {
                    // The warning for several files comes before the dialog is shown, so it has to
                    // be answered first.
                    PressButton(warning, IDOK);
                    return false;
                }
                if (dialog == nullptr || !IsWindowVisible(dialog)) {
                    return false;
                }
                // The dialog disappears without EndDialog, so no result was ever set for it.
                DestroyWindow(dialog);
                return true;
            });
            result = menu->InvokeCommand(&info);
            EXPECT_TRUE(script.Finished()) << script.Pending();
        }
        EXPECT_EQ(E_FAIL, result);
        // The list is freed in all three cases, although the dialog did not run to its end.
        ExpectFileList(Fields().fileList, {});
    }
}

}  // namespace
