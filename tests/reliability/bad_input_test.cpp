// Bad input from the shell, the user and the file system, row by row: no crash, the documented
// result, and every file that existed before still there with its content under its old or
// its expected new name.
#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dialogs/extension_dialog_driver.h"
#include "reliability/folder_listing.h"
#include "settings/settings.h"
#include "support/dll_under_test.h"
#include "support/drop_list_data_object.h"
#include "support/extension_host.h"
#include "support/registry_scope.h"
#include "support/temp_folder.h"

namespace {

struct HostResult {
    HRESULT initialized = E_UNEXPECTED;
    HRESULT invoked = E_UNEXPECTED;
};

// Explorer's calls, made even after a failed Initialize, as a careless host might.
HostResult Host(IDataObject* data) {
    HostResult result;
    ComPtr<IShellExtInit> init;
    ComPtr<IContextMenu> contextMenu;
    CreateExtension(init, contextMenu);
    if (!init || !contextMenu) {
        return result;
    }
    result.initialized = init->Initialize(nullptr, data, nullptr);
    HMENU menu = MakeShellLikeMenu();
    contextMenu->QueryContextMenu(menu, 0, 100, 0x7FFF, CMF_NORMAL);
    DestroyMenu(menu);
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof info;
    info.lpVerb = MAKEINTRESOURCEA(0);
    result.invoked = contextMenu->InvokeCommand(&info);
    return result;
}

// A script step that never ends: it closes and records every window the thread shows.
UiScript::Step RecordAndCloseEveryDialog(std::set<HWND>& seen) {
    return [&seen] {
        for (HWND dialog : ThreadDialogs()) {
            seen.insert(dialog);
            PostMessageA(dialog, WM_CLOSE, 0, 0);
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        }
        return false;
    };
}

std::vector<BYTE> Cut(std::vector<BYTE> block, size_t bytes) {
    block.resize(block.size() - bytes);
    return block;
}

std::vector<BYTE> WithOffset(std::vector<BYTE> block, DWORD offset) {
    std::memcpy(block.data(), &offset, sizeof offset);  // DROPFILES::pFiles comes first
    return block;
}

// A name below the folder that makes a full path exactly `bytes` long. File systems allow 255
// characters a component, so a longer path goes through a subfolder.
std::string NameForPathLength(TempFolder& folder, size_t bytes, const std::string& ending) {
    std::string prefix;
    if (bytes - folder.Path().size() > 220) {
        prefix = std::string(100, 'd') + "\\";
        CreateDirectoryA(folder.PathOf(prefix.substr(0, 100)).c_str(), nullptr);  // may exist already
    }
    return prefix + std::string(bytes - folder.Path().size() - 1 - prefix.size() - ending.size(), 'n') + ending;
}

// The content is the name, so the listing shows where each file went.
std::wstring Make(TempFolder& folder, const std::wstring& name) {
    std::wstring path = Widen(folder.Path()) + L"\\" + name;
    EXPECT_TRUE(WriteWideFile(path, "content of " + Utf8(name))) << Utf8(name);
    return path;
}

class BadInput : public testing::Test {
protected:
    RegistryScope registry;
    TempFolder folder;
};

// Rows whose data object cannot give a usable list: Initialize refuses, no dialog opens even
// when the host goes on to invoke the command, and nothing on disk changes.
TEST_F(BadInput, DataObjectsWithoutAUsableListOpenNoDialogAndTouchNothing) {
    struct Case {
        const char* name;
        std::function<DropListDataObject*(TempFolder&)> make;
    } cases[] = {
        {"GetData fails",
         [](TempFolder& f) {
             return DropListDataObject::Create(MakeDropList(std::vector<std::string>{f.Write("a.txt")}),
                                               DropListDataObject::Answer::Fails);
         }},
        {"stream medium",
         [](TempFolder& f) {
             return DropListDataObject::Create(MakeDropList(std::vector<std::string>{f.Write("a.txt")}),
                                               DropListDataObject::Answer::Stream);
         }},
        {"empty list",
         [](TempFolder& f) {
             f.Write("a.txt");
             return DropListDataObject::Create(MakeDropList(std::vector<std::string>{}));
         }},
        {"offset past the block",
         [](TempFolder& f) {
             auto list = MakeDropList(std::vector<std::string>{f.Write("a.txt")});
             return DropListDataObject::Create(WithOffset(list, static_cast<DWORD>(list.size()) + 64));
         }},
        {"offset at the block's end",
         [](TempFolder& f) {
             auto list = MakeDropList(std::vector<std::string>{f.Write("a.txt")});
             return DropListDataObject::Create(WithOffset(list, static_cast<DWORD>(list.size())));
         }},
        {"offset of 0xFFFFFFFF",
         [](TempFolder& f) {
             auto list = MakeDropList(std::vector<std::string>{f.Write("a.txt")});
             return DropListDataObject::Create(WithOffset(list, 0xFFFFFFFF));
         }},
        {"header cut short",
         [](TempFolder& f) {
             return DropListDataObject::Create(Cut(MakeDropList(std::vector<std::string>{f.Write("a.txt")}), 30));
         }},
        {"ANSI list without its terminators",
         [](TempFolder& f) {
             return DropListDataObject::Create(Cut(MakeDropList(std::vector<std::string>{f.Write("a.txt")}), 2));
         }},
        {"wide list cut inside a character",
         [](TempFolder& f) {
             f.Write("a.txt");
             return DropListDataObject::Create(Cut(MakeDropList(std::vector<std::wstring>{Make(f, L"b.txt")}), 3));
         }},
        {"ANSI path of 260 bytes",
         [](TempFolder& f) {
             std::string name = NameForPathLength(f, 260, ".txt");
             Make(f, Widen(name));
             return DropListDataObject::Create(MakeDropList(std::vector<std::string>{f.PathOf(name)}));
         }},
        {"wide path of 260 characters",
         [](TempFolder& f) {
             std::wstring path = Make(f, Widen(NameForPathLength(f, 260, ".txt")));
             return DropListDataObject::Create(MakeDropList(std::vector<std::wstring>{path}));
         }},
        {"wide path of 300 characters",
         [](TempFolder& f) {
             std::wstring path = Make(f, Widen(NameForPathLength(f, 300, ".txt")));
             return DropListDataObject::Create(MakeDropList(std::vector<std::wstring>{path}));
         }},
        {"a path of 259 bytes before one of 260",
         [](TempFolder& f) {
             std::wstring fits = Make(f, Widen(NameForPathLength(f, 259, ".txt")));
             std::wstring tooLong = Make(f, Widen(NameForPathLength(f, 260, ".txt")));
             return DropListDataObject::Create(MakeDropList(std::vector<std::wstring>{fits, tooLong}));
         }},
        // DragQueryFileA would give the look-alike's name: "cafe.txt", the full-width pound sign.
        {"accented name beside its look-alike",
         [](TempFolder& f) {
             Make(f, L"cafe.txt");
             return DropListDataObject::Create(MakeDropList(std::vector<std::wstring>{Make(f, L"caf\u00E9.txt")}));
         }},
        {"pound sign beside the full-width one",
         [](TempFolder& f) {
             Make(f, L"price\uFFE1.txt");
             return DropListDataObject::Create(MakeDropList(std::vector<std::wstring>{Make(f, L"price\u00A3.txt")}));
         }},
        {"a good name before a Hangul one",
         [](TempFolder& f) {
             std::wstring good = Make(f, L"good.txt");
             return DropListDataObject::Create(MakeDropList(std::vector<std::wstring>{good, Make(f, L"\uD55C.txt")}));
         }},
        // Handed to the shell, a wildcard would rename every file that matches it.
        {"star in an ANSI list",
         [](TempFolder& f) {
             f.Write("a.txt");
             f.Write("b.txt");
             return DropListDataObject::Create(MakeDropList(std::vector<std::string>{f.PathOf("*.txt")}));
         }},
        {"question mark in an ANSI list",
         [](TempFolder& f) {
             f.Write("ab.txt");
             f.Write("ac.txt");
             return DropListDataObject::Create(MakeDropList(std::vector<std::string>{f.PathOf("a?.txt")}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder here;
        DropListDataObject* data = c.make(here);
        Listing before = ListFolder(here.Path());
        std::set<HWND> dialogs;
        HostResult result;
        {
            UiScript script(3000);
            script.Then("no dialog", RecordAndCloseEveryDialog(dialogs));
            result = Host(data);
        }
        EXPECT_EQ(E_INVALIDARG, result.initialized);
        EXPECT_TRUE(FAILED(result.invoked)) << std::hex << result.invoked;
        EXPECT_TRUE(dialogs.empty()) << dialogs.size() << " windows shown";
        EXPECT_EQ(1, data->References()) << "the extension let go of the data object";
        data->Release();
        EXPECT_EQ(S_OK, CallDllCanUnloadNow());
        EXPECT_TRUE(NoDataLost(before, ListFolder(here.Path())));
    }
}

}  // namespace
