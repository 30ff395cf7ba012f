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

#include "reliability/folder_listing.h"
#include "settings/settings.h"
#include "support/change_dialog_driver.h"
#include "support/dll_under_test.h"
#include "support/drop_list_data_object.h"
#include "support/extension_host.h"
#include "support/registry_scope.h"
#include "support/temp_folder.h"

namespace {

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
        {"star in a wide list",
         [](TempFolder& f) {
             f.Write("a.txt");
             f.Write("b.txt");
             return DropListDataObject::Create(MakeDropList(std::vector<std::wstring>{Widen(f.PathOf("*.txt"))}));
         }},
        {"question mark in a wide list",
         [](TempFolder& f) {
             f.Write("ab.txt");
             f.Write("ac.txt");
             return DropListDataObject::Create(MakeDropList(std::vector<std::wstring>{Widen(f.PathOf("a?.txt"))}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder here;
        DropListDataObject* data = c.make(here);
        Listing before = ListFolder(here.Path());
        std::set<HWND> dialogs;
        HostCalls result;
        {
            UiScript script(3000);
            script.Then("no dialog", RecordAndCloseEveryDialog(dialogs));
            result = HostChangeCommand(data, nullptr, AfterFailedInitialize::GoOn);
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

// The change dialog on `paths`, with the warnings that default settings show for several files.
// Returns what the dialog showed; `whileOpen` runs before the extension is typed.
SeenDialog ChangeExtension(const std::vector<std::string>& paths, const std::string& typed,
                           const std::function<void()>& whileOpen = nullptr, bool mixed = false) {
    SeenDialog seen;
    SeenMessageBox warning, confirmation;
    UiScript script(5000);
    if (paths.size() > 1) {
        script.Then("multiple warning", AnswerMessageBox(warning, IDOK));
    }
    script.Then("change dialog", ActOnDialog(seen, [&](HWND dialog) {
                    if (whileOpen) {
                        whileOpen();
                    }
                    TypeAndPress(typed)(dialog);
                }));
    if (mixed) {
        script.Then("mixed confirmation", AnswerMessageBox(confirmation, IDOK));
    }
    EXPECT_EQ(S_FALSE, InvokeChangeCommand(paths));
    EXPECT_TRUE(script.Finished()) << script.Pending();
    return seen;
}

// What the user types: the file is renamed inside its folder to the base and the typed text,
// or left as it was; no other file moves.
TEST_F(BadInput, TypedExtensionsRenameInsideTheFolderOrNotAtAll) {
    struct Case {
        const char* name;
        std::string typed;
        std::vector<std::wstring> mayBecome;  // none: the file keeps its name
    } cases[] = {
        {"backslash", "\\", {}},
        {"backslash and a folder above", "..\\other.txt", {}},
        {"slash", "/", {}},
        {"slash inside", "a/b", {}},
        // A colon would name a data stream; refused before the shell sees it.
        {"colon", ":", {}},
        {"colon inside", "a:b", {}},
        {"question mark", "?", {}},
        {"star", "*", {}},
        {"300 characters", std::string(300, 'x'), {}},
        // Windows drops a name's trailing spaces and dots; Wine keeps them.
        {"only spaces", "   ", {L"photo.   ", L"photo.", L"photo"}},
        {"only a dot", ".", {L"photo..", L"photo.", L"photo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder here;
        std::string path = here.Write("photo.jpg");
        here.Write("photo.png");
        here.Write("other.txt");
        Listing before = ListFolder(here.Path());
        ChangeExtension({path}, c.typed);
        Listing after = ListFolder(here.Path());
        EXPECT_TRUE(NoDataLost(before, after, {{L"photo.jpg", c.mayBecome}}));
        if (c.mayBecome.empty()) {
            EXPECT_EQ(before, after);
        }
    }
}

// The full path of 259 bytes is the longest a list may carry; its rename target must still
// leave two zero bytes in the 260-byte buffer.
TEST_F(BadInput, PathOf259BytesRenamesWithinTheTargetLimit) {
    struct Case {
        const char* name;
        bool wide;
        std::string typed;
        bool renamed;
    } cases[] = {
        {"ANSI list, shorter target", false, "d", true},
        {"wide list, shorter target", true, "d", true},
        {"target of 258 bytes", true, "ab", true},
        {"target of 259 bytes", true, "abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder here;
        std::string name = NameForPathLength(here, 259, ".ab");
        std::string path = here.PathOf(name);
        ASSERT_EQ(259u, path.size());
        Make(here, Widen(name));
        Make(here, Widen(NameForPathLength(here, 260, ".ab")));  // beside it, too long to be listed
        Listing before = ListFolder(here.Path());
        DropListDataObject* data =
            c.wide ? DropListDataObject::Create(MakeDropList(std::vector<std::wstring>{Widen(path)}))
                   : DropListDataObject::Create(MakeDropList(std::vector<std::string>{path}));
        SeenDialog seen;
        HostCalls result;
        {
            UiScript script(5000);
            script.Then("change dialog", ActOnDialog(seen, TypeAndPress(c.typed)));
            result = HostChangeCommand(data, nullptr, AfterFailedInitialize::GoOn);
            EXPECT_TRUE(script.Finished()) << script.Pending();
        }
        data->Release();
        EXPECT_EQ(S_OK, result.initialized);
        EXPECT_EQ(S_FALSE, result.invoked);
        EXPECT_EQ("ab", seen.editText);
        EXPECT_EQ(OneFileTitle(name.substr(name.rfind('\\') + 1)), seen.title);
        std::wstring target = Widen(name.substr(0, name.size() - 2) + c.typed);
        Listing after = ListFolder(here.Path());
        EXPECT_TRUE(NoDataLost(before, after, {{Widen(name), {target}}}));
        EXPECT_EQ(c.renamed ? Renamed(before, {{Widen(name), target}}) : before, after);
    }
}

void SetReadOnly(const std::string& path) { SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY); }

// Targets that exist, are protected or vanish: each refused rename leaves both files, and the
// next file of the selection is renamed all the same.
TEST_F(BadInput, RenamesThatTheFileSystemRefusesLoseNothing) {
    struct Case {
        const char* name;
        std::vector<const char*> selected;  // renamed to ".log"
        std::vector<const char*> beside;
        std::function<void(TempFolder&)> beforeMenu;
        std::function<void(TempFolder&)> whileOpen;
        Outcomes mayBecome;
        std::map<std::wstring, std::wstring> definite;  // the renames that must have happened
    } cases[] = {
        {"onto an existing name",
         {"a.txt", "b.txt"},
         {"a.log"},
         nullptr,
         nullptr,
         {{L"b.txt", {L"b.log"}}},
         {{L"b.txt", L"b.log"}}},
        {"onto a read-only file",
         {"a.txt", "b.txt"},
         {"a.log"},
         [](TempFolder& f) { SetReadOnly(f.PathOf("a.log")); },
         nullptr,
         {{L"b.txt", {L"b.log"}}},
         {{L"b.txt", L"b.log"}}},
        {"a read-only file itself",
         {"a.txt"},
         {},
         [](TempFolder& f) { SetReadOnly(f.PathOf("a.txt")); },
         nullptr,
         {{L"a.txt", {L"a.log"}}},
         {}},
        {"deleted after the menu opened",
         {"a.txt", "b.txt", "c.txt"},
         {"b.log.bak"},
         nullptr,
         [](TempFolder& f) { DeleteFileA(f.PathOf("b.txt").c_str()); },
         {{L"a.txt", {L"a.log"}}, {L"c.txt", {L"c.log"}}},
         {{L"a.txt", L"a.log"}, {L"c.txt", L"c.log"}}},
        {"target made after the menu opened",
         {"a.txt", "b.txt"},
         {},
         nullptr,
         [](TempFolder& f) { f.Write("a.log"); },
         {{L"b.txt", {L"b.log"}}},
         {{L"b.txt", L"b.log"}}},
        {"replaced by a folder after the menu opened",
         {"a.txt", "b.txt"},
         {},
         nullptr,
         [](TempFolder& f) {
             DeleteFileA(f.PathOf("a.txt").c_str());
             f.MakeFolder("a.txt");
             f.Write("a.txt\\inner.txt");
         },
         {{L"a.txt\\", {L"a.log\\"}}, {L"a.txt\\inner.txt", {L"a.log\\inner.txt"}}, {L"b.txt", {L"b.log"}}},
         {{L"b.txt", L"b.log"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder here;
        std::vector<std::string> paths;
        for (const char* name : c.selected) {
            paths.push_back(here.Write(name));
        }
        for (const char* name : c.beside) {
            here.Write(name);
        }
        if (c.beforeMenu) {
            c.beforeMenu(here);
        }
        Listing before;
        ChangeExtension(paths, "log", [&] {
            if (c.whileOpen) {
                c.whileOpen(here);
            }
            before = ListFolder(here.Path());  // the test's own changes are not the dialog's
        });
        Listing after = ListFolder(here.Path());
        EXPECT_TRUE(NoDataLost(before, after, c.mayBecome));
        for (const auto& [from, to] : c.definite) {
            EXPECT_EQ(1u, after.count(to)) << Utf8(to);
        }
    }
}

// A settings key whose security refuses the user: the dialog works on the defaults (several
// files, both warnings) and writes nothing it may not.
TEST_F(BadInput, SettingsKeyTheUserCannotOpenLeavesTheDefaults) {
    struct Case {
        const char* name;
        const char* access;  // the key's DACL in the security descriptor language; null: no key at all
        bool writable;
    } cases[] = {
        {"neither read nor write", "D:P", false},
        {"write only", "D:P(A;;KW;;;WD)", true},
        {"under a volatile parent, so it cannot be made", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryScope::RemoveKey();
        RegDeleteTreeA(HKEY_CURRENT_USER, "SOFTWARE\\Pimoku");
        HKEY key = nullptr;
        if (c.access != nullptr) {
            // One file, no warnings: what the dialog would do if it could read the key.
            RegistryScope::SetDword("Flags", 0x600);
            RegistryScope::SetDword("Left", 7);
            RegistryScope::SetDword("Top", 8);
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKeyPath, 0, KEY_ALL_ACCESS, &key));
            PSECURITY_DESCRIPTOR security = nullptr;
            ASSERT_TRUE(
                ConvertStringSecurityDescriptorToSecurityDescriptorA(c.access, SDDL_REVISION_1, &security, nullptr));
            ASSERT_EQ(ERROR_SUCCESS, RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, security));
            LocalFree(security);
            HKEY refused = nullptr;
            // Wine honours the key's security for the user who owns it.
            ASSERT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKeyPath, 0, KEY_READ, &refused));
        } else {
            HKEY parent = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Pimoku", 0, nullptr,
                                                     REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &parent, nullptr));
            RegCloseKey(parent);
        }
        TempFolder here;
        std::vector<std::string> paths = {here.Write("a.txt"), here.Write("b.log")};
        Listing before = ListFolder(here.Path());
        SeenDialog seen = ChangeExtension(paths, "dat", nullptr, true);
        EXPECT_EQ(ManyFilesTitle(2), seen.title);
        Listing after = ListFolder(here.Path());
        EXPECT_TRUE(NoDataLost(before, after, {{L"a.txt", {L"a.dat"}}, {L"b.log", {L"b.dat"}}}));
        EXPECT_EQ(Renamed(before, {{L"a.txt", L"a.dat"}, {L"b.log", L"b.dat"}}), after);

        if (key != nullptr) {
            PSECURITY_DESCRIPTOR open = nullptr;
            ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;KA;;;WD)", SDDL_REVISION_1, &open, nullptr);
            RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, open);
            LocalFree(open);
            RegCloseKey(key);
            EXPECT_EQ(0x600u, RegistryScope::ReadDword("Flags"));
            EXPECT_EQ(static_cast<std::uint32_t>(c.writable ? seen.rect.left : 7), RegistryScope::ReadDword("Left"));
            EXPECT_EQ(static_cast<std::uint32_t>(c.writable ? seen.rect.top : 8), RegistryScope::ReadDword("Top"));
        } else {
            EXPECT_FALSE(RegistryScope::KeyExists());
        }
        RegDeleteTreeA(HKEY_CURRENT_USER, "SOFTWARE\\Pimoku");
    }
}

// A host that calls the object again from inside the dialog's modal loop: the list is lent to
// the open dialog, so neither a new selection nor a second dialog may take it from under it.
TEST_F(BadInput, CallsIntoTheObjectWhileItsDialogIsOpenLeaveTheDialogItsFiles) {
    struct Case {
        const char* name;
        bool invokeAgain;  // otherwise Initialize again with another file
    } cases[] = {
        {"Initialize with another file", false},
        {"InvokeCommand again", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder here;
        std::string selected = here.Write("selected.txt");
        std::string other = here.Write("other.txt");
        Listing before = ListFolder(here.Path());
        ComPtr<IShellExtInit> init;
        ComPtr<IContextMenu> contextMenu;
        CreateExtension(init, contextMenu);
        ASSERT_TRUE(init && contextMenu);
        DropListDataObject* first = DropListDataObject::Create(MakeDropList(std::vector<std::string>{selected}));
        DropListDataObject* second = DropListDataObject::Create(MakeDropList(std::vector<std::string>{other}));
        ASSERT_EQ(S_OK, init->Initialize(nullptr, first, nullptr));
        CMINVOKECOMMANDINFO info = ChangeCommandInfo();
        HRESULT nested = S_OK;
        SeenDialog seen;
        {
            UiScript script(5000);
            // A second dialog, had one opened, would hold this step until the watchdog ends it.
            script.Then("call again from inside the dialog", ActOnDialog(seen, [&](HWND dialog) {
                            nested = c.invokeAgain ? contextMenu->InvokeCommand(&info)
                                                   : init->Initialize(nullptr, second, nullptr);
                            TypeAndPress("log")(dialog);
                        }));
            EXPECT_EQ(S_FALSE, contextMenu->InvokeCommand(&info));
            EXPECT_TRUE(script.Finished()) << script.Pending();
        }
        EXPECT_EQ(c.invokeAgain ? E_FAIL : E_INVALIDARG, nested);
        init.Reset();
        contextMenu.Reset();
        EXPECT_EQ(1, first->References());
        EXPECT_EQ(1, second->References());
        first->Release();
        second->Release();
        Listing after = ListFolder(here.Path());
        EXPECT_TRUE(NoDataLost(before, after, {{L"selected.txt", {L"selected.log"}}}));
        EXPECT_EQ(Renamed(before, {{L"selected.txt", L"selected.log"}}), after);
    }
}

// A host that releases the object from inside the dialog's loop: the dialog still renames the
// file it shows, and the object goes once the command has returned.
TEST_F(BadInput, ReleasingTheObjectWhileItsDialogIsOpenLeavesTheDialogItsFiles) {
    TempFolder here;
    std::string selected = here.Write("selected.txt");
    Listing before = ListFolder(here.Path());
    ComPtr<IShellExtInit> init;
    ComPtr<IContextMenu> contextMenu;
    CreateExtension(init, contextMenu);
    ASSERT_TRUE(init && contextMenu);
    DropListDataObject* data = DropListDataObject::Create(MakeDropList(std::vector<std::string>{selected}));
    ASSERT_EQ(S_OK, init->Initialize(nullptr, data, nullptr));
    init.Reset();
    IContextMenu* lastReference = contextMenu.Detach();
    CMINVOKECOMMANDINFO info = ChangeCommandInfo();
    SeenDialog seen;
    {
        UiScript script(5000);
        script.Then("let go of the object, then rename", ActOnDialog(seen, [&](HWND dialog) {
                        EXPECT_EQ(S_FALSE, CallDllCanUnloadNow()) << "the running command holds the object";
                        lastReference->Release();
                        TypeAndPress("log")(dialog);
                    }));
        EXPECT_EQ(S_FALSE, lastReference->InvokeCommand(&info));
        EXPECT_TRUE(script.Finished()) << script.Pending();
    }
    EXPECT_EQ(S_OK, CallDllCanUnloadNow()) << "the object went when the command returned";
    EXPECT_EQ(1, data->References());
    data->Release();
    EXPECT_EQ(Renamed(before, {{L"selected.txt", L"selected.log"}}), ListFolder(here.Path()));
}

// Names that are not a file's full path: whatever the dialog does with them, it renames no
// file but the one named, and moves nothing out of or into another folder.
TEST_F(BadInput, ListedNamesThatAreNotFilesMoveNothing) {
    struct Case {
        const char* name;
        const char* listed;  // below the folder
        Outcomes mayBecome;
    } cases[] = {
        {"a folder with a trailing backslash",
         "sub\\",
         {{L"sub\\", {L"sub.txt\\"}}, {L"sub\\inner.dat", {L"sub.txt\\inner.dat"}}}},
        {"a folder", "sub", {{L"sub\\", {L"sub.txt\\"}}, {L"sub\\inner.dat", {L"sub.txt\\inner.dat"}}}},
        {"dot folder inside", "sub\\.", {}},
        {"parent folder inside", "sub\\..\\photo.jpg", {{L"photo.jpg", {L"photo.txt"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder here;
        here.MakeFolder("sub");
        here.Write("sub\\inner.dat");
        here.Write("photo.jpg");
        Listing before = ListFolder(here.Path());
        DropListDataObject* data =
            DropListDataObject::Create(MakeDropList(std::vector<std::string>{here.PathOf(c.listed)}));
        HostCalls result;
        {
            UiScript script(5000);
            SeenDialog seen;
            script.Then("change dialog", ActOnDialog(seen, TypeAndPress("txt")));
            result = HostChangeCommand(data, nullptr, AfterFailedInitialize::GoOn);
        }
        data->Release();
        EXPECT_TRUE(NoDataLost(before, ListFolder(here.Path()), c.mayBecome));
    }
}

}  // namespace
