// The change dialog on real files: what it shows, its warnings, what it renames on disk, the
// position it saves and its system menu.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "resource.h"
#include "support/change_dialog_driver.h"
#include "support/dll_under_test.h"
#include "support/extension_host.h"
#include "support/freed_state.h"
#include "support/import_patch.h"
#include "support/registry_scope.h"
#include "support/temp_folder.h"

namespace {

using Files = std::map<std::string, std::string>;

// Each file's content is its original name, so a snapshot shows what became of it.
Files Originals(std::initializer_list<const char*> names) {
    Files files;
    for (const char* name : names) {
        files[name] = std::string("content of ") + name;
    }
    return files;
}

Files Renamed(Files files, const std::map<std::string, std::string>& renames) {
    for (const auto& [from, to] : renames) {
        files[to] = files[from];
        files.erase(from);
    }
    return files;
}

// The DLL's calls of the shell's file operation, counted by a forwarder in its import of it: Wine's
// own operation refuses some names that the dialog must not hand on, so the folder cannot tell.
int g_fileOperations = 0;
std::vector<std::string> g_handedOn;  // the source of each call
void* g_fileOperation = nullptr;

int WINAPI CountFileOperation(LPSHFILEOPSTRUCTA operation) {
    ++g_fileOperations;
    g_handedOn.push_back(operation->pFrom);
    return reinterpret_cast<decltype(&SHFileOperationA)>(g_fileOperation)(operation);
}

class ChangeDialog : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fileOperations.Applied());
        g_fileOperation = fileOperations.Original();
        g_fileOperations = 0;
        g_handedOn.clear();
    }

    std::vector<std::string> Write(const Files& files) {
        std::vector<std::string> paths;
        for (const auto& [name, content] : files) {
            paths.push_back(folder.Write(name, content));
        }
        return paths;
    }

    RegistryScope registry;
    TempFolder folder;
    ImportPatch fileOperations{SufimaModule(), "SHELL32.dll", "SHFileOperationA",
                               reinterpret_cast<void*>(&CountFileOperation)};
};

TEST_F(ChangeDialog, OneFileShowsItsExtensionAndRenamesToWhatIsTyped) {
    struct Case {
        std::string name;
        const char* file;
        const char* shown;
        std::string typed;
        std::string expected;  // the file's name afterwards; when it is the same, the shell is not called
    };
    std::vector<Case> cases = {
        {"new extension", "photo.JPG", "JPG", "png", "photo.png"},
        {"case-only change renames nothing", "photo.JPG", "JPG", "jpg", "photo.JPG"},
        {"typed case is kept", "photo.JPG", "JPG", "Png", "photo.Png"},
        {"only the last dot counts", "archive.tar.gz", "gz", "tgz", "archive.tar.tgz"},
        {"no dot gets one", "README", "", "txt", "README.txt"},
        {"no dot, left empty, renames nothing", "README", "", "", "README"},
        {"name that starts with a dot", ".profile", "profile", "cfg", ".cfg"},
        {"typed leading dot stays", "photo.jpg", "jpg", ".txt", "photo..txt"},
        {"double-byte extension with a 0x5C trail byte", "photo.jpg", "jpg", Ansi("ソフト"), "photo." + Ansi("ソフト")},
        {"double-byte extension with 0x5C and 0x7C trail bytes", "photo.jpg", "jpg", Ansi("表ポ"),
         "photo." + Ansi("表ポ")},
        {"backslash typed renames nothing", "photo.jpg", "jpg", "txt\\..\\x", "photo.jpg"},
        {"slash typed renames nothing", "photo.jpg", "jpg", "a/b", "photo.jpg"},
        // The shell would resolve this target inside the same folder: the file would become moved.txt.
        {"slash leading back into the folder renames nothing", "photo.jpg", "jpg", "/../moved.txt", "photo.jpg"},
        {"colon typed renames nothing", "photo.jpg", "jpg", "a:b", "photo.jpg"},
        {"star typed renames nothing", "photo.jpg", "jpg", "*", "photo.jpg"},
        {"question mark typed renames nothing", "photo.jpg", "jpg", "a?", "photo.jpg"},
        {"double quote typed renames nothing", "photo.jpg", "jpg", "a\"b", "photo.jpg"},
        {"less-than typed renames nothing", "photo.jpg", "jpg", "a<b", "photo.jpg"},
        {"greater-than typed renames nothing", "photo.jpg", "jpg", "a>b", "photo.jpg"},
        {"bar typed renames nothing", "photo.jpg", "jpg", "a|b", "photo.jpg"},
        {"tab typed renames nothing", "photo.jpg", "jpg", "a\tb", "photo.jpg"},
        {"control character 1 renames nothing", "photo.jpg", "jpg", "a\x01", "photo.jpg"},
        {"control character 31 renames nothing", "photo.jpg", "jpg",
         "\x1F"
         "b",
         "photo.jpg"},
    };
    for (char refused = 0x01; refused <= 0x1F; ++refused) {
        char name[64];
        std::snprintf(name, sizeof name, "control character 0x%02X renames nothing", refused);
        cases.push_back({name, "photo.jpg", "jpg", std::string("a") + refused + "b", "photo.jpg"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder here;
        std::string path = here.Write(c.file);
        g_fileOperations = 0;
        SeenDialog seen;
        {
            UiScript script(5000);
            script.Then("change dialog", ActOnDialog(seen, TypeAndPress(c.typed)));
            EXPECT_EQ(S_FALSE, InvokeChangeCommand({path}));  // the dialog's result 1
            EXPECT_TRUE(script.Finished()) << script.Pending();
        }
        EXPECT_EQ(c.shown, seen.editText);
        EXPECT_TRUE(seen.editFocusedAndSelected);
        EXPECT_EQ(OneFileTitle(c.file), seen.title);
        EXPECT_EQ((Files{{c.expected, std::string("content of ") + c.file}}), here.Snapshot());
        EXPECT_EQ(c.expected == c.file ? 0 : 1, g_fileOperations) << "calls of the shell's file operation";
    }
}

// Explorer hands the handler the folders of a selection too; other hosts may put one first. An
// entry can also be gone by the time OK is pressed. Only the files are handed to the shell.
TEST_F(ChangeDialog, FoldersInTheSelectionKeepTheirNamesAndContents) {
    enum Kind { File, Folder, Gone };
    struct Entry {
        const char* name;
        Kind kind;  // a folder is made with a file inside; a gone file is deleted once the dialog is shown
    };
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::vector<Entry> selection;
        const char* shown;  // what the edit box starts with
        std::string title;
        std::map<std::string, std::string> renames;  // of the files, for "md" typed
    } cases[] = {
        {"folder first",
         0x700,
         {{"notes.txt", Folder}, {"a.txt", File}, {"b.log", File}},
         "",
         ManyFilesTitle(3),
         {{"a.txt", "a.md"}, {"b.log", "b.md"}}},
        {"folder in the middle",
         0x700,
         {{"a.txt", File}, {"notes.txt", Folder}, {"b.txt", File}},
         "txt",
         ManyFilesTitle(3),
         {{"a.txt", "a.md"}, {"b.txt", "b.md"}}},
        {"only folders", 0x700, {{"notes.txt", Folder}, {"plain", Folder}}, "", ManyFilesTitle(2), {}},
        {"folder named with the typed extension already",
         0x700,
         {{"a.txt", File}, {"notes.md", Folder}, {"b.txt", File}},
         "txt",
         ManyFilesTitle(3),
         {{"a.txt", "a.md"}, {"b.txt", "b.md"}}},
        // The shell refuses a target that exists; the file must not end up inside the folder.
        {"folder of the name a file would get",
         0x700,
         {{"a.txt", File}, {"a.md", Folder}, {"b.txt", File}},
         "txt",
         ManyFilesTitle(3),
         {{"b.txt", "b.md"}}},
        {"first entry alone changed, a folder",
         0x600,
         {{"notes.txt", Folder}, {"a.txt", File}},
         "",
         OneFileTitle("notes.txt"),
         {}},
        {"file deleted after the selection was made",
         0x700,
         {{"a.txt", File}, {"gone.txt", Gone}, {"b.txt", File}},
         "txt",
         ManyFilesTitle(3),
         {{"a.txt", "a.md"}, {"b.txt", "b.md"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryScope::SetDword("Flags", c.flags);
        TempFolder here;
        std::vector<std::string> paths;
        std::vector<std::string> files;  // what may be handed to the shell
        std::vector<std::string> gone;
        for (const Entry& entry : c.selection) {
            if (entry.kind == Folder) {
                paths.push_back(here.MakeFolder(entry.name));
                here.Write(std::string(entry.name) + "\\inside.txt");
            } else {
                paths.push_back(here.Write(entry.name));
                (entry.kind == File ? files : gone).push_back(paths.back());
            }
        }
        Files expected = Renamed(here.Snapshot(), c.renames);
        for (const Entry& entry : c.selection) {
            if (entry.kind == Gone) {
                expected.erase(entry.name);
            }
        }
        g_handedOn.clear();
        SeenDialog seen;
        {
            UiScript script(5000);
            script.Then("change dialog", ActOnDialog(seen, [&](HWND dialog) {
                            for (const std::string& path : gone) {
                                DeleteFileA(path.c_str());
                            }
                            TypeAndPress("md")(dialog);
                        }));
            EXPECT_EQ(S_FALSE, InvokeChangeCommand(paths));
            EXPECT_TRUE(script.Finished()) << script.Pending();
        }
        EXPECT_EQ(c.shown, seen.editText);
        EXPECT_EQ(c.title, seen.title);
        EXPECT_EQ(expected, here.Snapshot());
        EXPECT_EQ(c.flags & 0x100 ? files : std::vector<std::string>{}, g_handedOn) << "what was handed to the shell";
    }
}

TEST_F(ChangeDialog, EmptiedBoxHandsTheBaseAndADotToTheShell) {
    std::string path = folder.Write("photo.jpg");
    UiScript script(5000);
    SeenDialog seen;
    script.Then("change dialog", ActOnDialog(seen, TypeAndPress("")));
    EXPECT_EQ(S_FALSE, InvokeChangeCommand({path}));
    // Windows drops a name's trailing dot; Wine keeps it. Either way the extension is gone.
    Files after = folder.Snapshot();
    ASSERT_EQ(1u, after.size());
    EXPECT_TRUE(after.begin()->first == "photo." || after.begin()->first == "photo") << after.begin()->first;
}

TEST_F(ChangeDialog, FileInAFolderWithADotHasNoExtensionAndStaysInItsFolder) {
    std::string subfolder = folder.MakeFolder("my.dir");
    std::string path = folder.Write("my.dir\\README");
    SeenDialog seen;
    {
        UiScript script(5000);
        script.Then("change dialog", ActOnDialog(seen, TypeAndPress("txt")));
        InvokeChangeCommand({path});
    }
    EXPECT_EQ("", seen.editText);
    EXPECT_EQ((Files{{"my.dir\\", ""}, {"my.dir\\README.txt", "content of my.dir\\README"}}), folder.Snapshot());
}

TEST_F(ChangeDialog, TargetsLongerThan258BytesAreNotHandedOn) {
    // The folder's path plus "\" and a name of `nameLength` bytes, with the new extension "ab".
    auto nameForTarget = [&](size_t targetLength) {
        size_t nameLength = targetLength - folder.Path().size() - 1 - 3;  // minus ".ab"
        return std::string(nameLength, 'n') + ".x";
    };
    std::string fits = nameForTarget(258);
    std::string tooLong = "m" + nameForTarget(258);  // a target of 259 bytes
    std::vector<std::string> paths = {folder.Write(fits), folder.Write(tooLong)};
    ASSERT_LE(paths[1].size(), 259u);
    UiScript script(5000);
    SeenMessageBox warning;
    SeenDialog seen;
    script.Then("multiple warning", AnswerMessageBox(warning, IDOK));
    script.Then("change dialog", ActOnDialog(seen, TypeAndPress("ab")));
    InvokeChangeCommand(paths);
    Files after = folder.Snapshot();
    EXPECT_EQ(1u, after.count(fits.substr(0, fits.size() - 1) + "ab"));
    EXPECT_EQ(1u, after.count(tooLong));
    EXPECT_EQ(1, g_fileOperations) << "the target too long was handed on";
}

TEST_F(ChangeDialog, ThreeFilesWarnBeforeTheDialogAndRenameAllWhenExtensionsDifferOnlyInCase) {
    Files files = Originals({"a.txt", "b.TXT", "c.txt"});
    std::vector<std::string> paths = Write(files);
    SeenMessageBox warning;
    SeenDialog seen;
    {
        UiScript script(5000);
        script.Then("multiple warning", AnswerMessageBox(warning, IDOK));
        script.Then("change dialog", ActOnDialog(seen, TypeAndPress("md")));
        EXPECT_EQ(S_FALSE, InvokeChangeCommand(paths));
        EXPECT_TRUE(script.Finished()) << script.Pending();
    }
    EXPECT_EQ("Sufima", warning.caption);
    EXPECT_EQ(MultipleWarningText(), warning.text);
    EXPECT_FALSE(warning.hasCancel);
    EXPECT_TRUE(warning.warningIcon);
    EXPECT_NE(nullptr, warning.owner);
    EXPECT_FALSE(warning.ownerVisible) << "the warning shows before the dialog";
    EXPECT_EQ(warning.owner, seen.window);

    EXPECT_EQ(ManyFilesTitle(3), seen.title);
    EXPECT_EQ("txt", seen.editText);
    EXPECT_TRUE(seen.iconIsTemplates);
    EXPECT_EQ(Renamed(files, {{"a.txt", "a.md"}, {"b.TXT", "b.md"}, {"c.txt", "c.md"}}), folder.Snapshot());
}

TEST_F(ChangeDialog, MixedExtensionsAskBeforeRenamingAndCancelRenamesNothing) {
    for (int answer : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(answer == IDOK ? "OK" : "Cancel");
        TempFolder here;
        Files files = Originals({"a.txt", "b.log"});
        std::vector<std::string> paths = {here.Write("a.txt", files["a.txt"]), here.Write("b.log", files["b.log"])};
        SeenMessageBox warning, confirmation;
        SeenDialog seen;
        {
            UiScript script(5000);
            script.Then("multiple warning", AnswerMessageBox(warning, IDOK));
            script.Then("change dialog", ActOnDialog(seen, TypeAndPress("dat")));
            script.Then("mixed confirmation", AnswerMessageBox(confirmation, answer));
            EXPECT_EQ(S_FALSE, InvokeChangeCommand(paths));
            EXPECT_TRUE(script.Finished()) << script.Pending();
        }
        EXPECT_EQ("Sufima", confirmation.caption);
        EXPECT_EQ(MixedConfirmText(), confirmation.text);
        EXPECT_TRUE(confirmation.hasCancel);
        EXPECT_TRUE(confirmation.warningIcon);
        EXPECT_EQ(seen.window, confirmation.owner);
        EXPECT_EQ(RenamingTitle(), confirmation.ownerTitle);
        EXPECT_FALSE(confirmation.ownerEnabled) << "the dialog is disabled while it renames";
        Files expected = answer == IDOK ? Renamed(files, {{"a.txt", "a.dat"}, {"b.log", "b.dat"}}) : files;
        EXPECT_EQ(expected, here.Snapshot());
    }
}

TEST_F(ChangeDialog, OptionBitsDecideTheCountTheWarningAndTheConfirmation) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        bool warns;
        bool confirms;
        bool allRenamed;
    } cases[] = {
        {"multiple files off: first file only, as one file", 0x000, false, false, false},
        {"multiple files off, warnings off", 0x600, false, false, false},
        {"no multiple warning", 0x300, false, true, true},
        {"no mixed warning", 0x500, true, false, true},
        {"bits above 10 ignored", 0xFFFFF900, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryScope::SetDword("Flags", c.flags);
        TempFolder here;
        Files files = Originals({"a.txt", "b.log", "c.txt"});
        std::vector<std::string> paths;
        for (const auto& [name, content] : files) {
            paths.push_back(here.Write(name, content));
        }
        SeenMessageBox warning, confirmation;
        SeenDialog seen;
        {
            UiScript script(5000);
            if (c.warns) {
                script.Then("multiple warning", AnswerMessageBox(warning, IDOK));
            }
            script.Then("change dialog", ActOnDialog(seen, TypeAndPress("md")));
            if (c.confirms) {
                script.Then("mixed confirmation", AnswerMessageBox(confirmation, IDOK));
            }
            InvokeChangeCommand(paths);
            EXPECT_TRUE(script.Finished()) << script.Pending();
        }
        if (c.allRenamed) {
            EXPECT_EQ(ManyFilesTitle(3), seen.title);
            EXPECT_TRUE(seen.iconIsTemplates);
            EXPECT_EQ(Renamed(files, {{"a.txt", "a.md"}, {"b.log", "b.md"}, {"c.txt", "c.md"}}), here.Snapshot());
        } else {
            EXPECT_EQ(OneFileTitle("a.txt"), seen.title);
            EXPECT_FALSE(seen.iconIsTemplates) << "the first file's own icon";
            EXPECT_EQ(Renamed(files, {{"a.txt", "a.md"}}), here.Snapshot());
        }
    }
}

// Another change dialog, on another thread, reloads the shared record while this one is open.
TEST_F(ChangeDialog, NoMixedWarningSetWhileOpenTakesEffectAtOk) {
    Files files = Originals({"a.txt", "b.log"});
    std::vector<std::string> paths = Write(files);
    std::string other = folder.Write("other.ini");
    SeenMessageBox warning;
    SeenDialog seen;
    UiScript script(8000);
    script.Then("multiple warning", AnswerMessageBox(warning, IDOK));
    script.Then("second dialog reloads the record", ActOnDialog(seen, [&](HWND) {
                    RegistryScope::SetDword("Flags", 0x500);
                    std::thread second([&] {
                        OleInitialize(nullptr);
                        SeenDialog otherSeen;
                        {
                            UiScript otherScript(5000);
                            otherScript.Then("other dialog", ActOnDialog(otherSeen, TypeAndPress("", IDCANCEL)));
                            InvokeChangeCommand({other});
                        }
                        OleUninitialize();
                    });
                    second.join();
                }));
    script.Then("OK, no confirmation due", [&] {
        TypeAndPress("dat")(seen.window);
        return true;
    });
    InvokeChangeCommand(paths);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    files["other.ini"] = "content of other.ini";
    EXPECT_EQ(Renamed(files, {{"a.txt", "a.dat"}, {"b.log", "b.dat"}}), folder.Snapshot());
}

TEST_F(ChangeDialog, RefusedRenamesLeaveBothFilesAndDoNotStopTheNext) {
    Files files = Originals({"a.txt", "b.txt", "b.log", "c.txt"});
    Write(files);
    std::vector<std::string> paths = {folder.PathOf("a.txt"), folder.PathOf("b.txt"), folder.PathOf("c.txt")};
    UiScript script(5000);
    SeenMessageBox warning;
    SeenDialog seen;
    script.Then("multiple warning", AnswerMessageBox(warning, IDOK));
    script.Then("change dialog", ActOnDialog(seen, TypeAndPress("log")));
    EXPECT_EQ(S_FALSE, InvokeChangeCommand(paths));
    EXPECT_EQ(Renamed(files, {{"a.txt", "a.log"}, {"c.txt", "c.log"}}), folder.Snapshot());
}

TEST_F(ChangeDialog, EveryWayOutEndsWithOneAndSavesThePosition) {
    struct Case {
        const char* name;
        std::function<void(HWND)> action;
        bool renames;
    } cases[] = {
        {"OK", TypeAndPress("png"), true},
        {"Enter", PressKey(VK_RETURN), true},
        {"Cancel", TypeAndPress("png", IDCANCEL), false},
        {"Escape", PressKey(VK_ESCAPE), false},
        {"close box", CloseBox(), false},
    };
    int step = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryScope::RemoveKey();
        TempFolder here;
        std::string path = here.Write("photo.jpg");
        // Moved as a user would move it, to a display left of and above the primary one.
        POINT where = {-200 - 10 * step, -30 - step};
        ++step;
        SeenDialog seen;
        {
            UiScript script(5000);
            script.Then("change dialog", ActOnDialog(seen, [&](HWND dialog) {
                            SetWindowPos(dialog, nullptr, where.x, where.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
                            SetItemText(dialog, IDC_EXTENSION_EDIT, "png");
                            c.action(dialog);
                        }));
            EXPECT_EQ(S_FALSE, InvokeChangeCommand({path}));
            EXPECT_TRUE(script.Finished()) << script.Pending();
        }
        EXPECT_EQ(std::string(c.renames ? "photo.png" : "photo.jpg"), here.Snapshot().begin()->first);
        EXPECT_EQ(static_cast<std::uint32_t>(where.x), RegistryScope::ReadDword("Left"));
        EXPECT_EQ(static_cast<std::uint32_t>(where.y), RegistryScope::ReadDword("Top"));
        EXPECT_EQ(2u, RegistryScope::ValueNames().size()) << "only Left and Top are written";
    }
}

TEST_F(ChangeDialog, SystemMenuEndsWithOptionsAndAboutWhichOpenNestedDialogs) {
    std::string path = folder.Write("photo.jpg");
    SeenDialog seen;
    HWND nestedOwner = nullptr;
    bool ownerDisabled = false;
    int nestedCount = 0;
    UiScript script(8000);
    script.Then("change dialog", ActOnDialog(seen, [](HWND dialog) { PostSystemCommand(dialog, IDM_OPTIONS); }));
    auto nested = [&](int controlId, WPARAM next) {
        return [&, controlId, next] {
            HWND dialog = FindDialogWithControl(controlId);
            if (dialog == nullptr || !IsWindowVisible(dialog)) {
                return false;
            }
            nestedOwner = GetWindow(dialog, GW_OWNER);
            ownerDisabled = !IsWindowEnabled(seen.window);
            ++nestedCount;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
            if (next != 0) {
                PostSystemCommand(seen.window, next);
            }
            return true;
        };
    };
    script.Then("options dialog", nested(IDC_POS_X, IDM_ABOUT));
    script.Then("about dialog", nested(IDC_ABOUT_LINK, 0));
    script.Then("back in the change dialog", [&] {
        if (!IsWindowEnabled(seen.window) || FindDialogWithControl(IDC_ABOUT_LINK) != nullptr) {
            return false;
        }
        PressButton(seen.window, IDCANCEL);
        return true;
    });
    EXPECT_EQ(S_FALSE, InvokeChangeCommand({path}));
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_EQ(2, nestedCount);
    EXPECT_EQ(seen.window, nestedOwner);
    EXPECT_TRUE(ownerDisabled);
    ASSERT_EQ(3u, seen.systemMenuTail.size());
    EXPECT_EQ("-", seen.systemMenuTail[0]);
    EXPECT_EQ("40002 " + Ansi("オプション(&O)..."), seen.systemMenuTail[1]);
    EXPECT_EQ("40001 " + Ansi("バージョン情報(&A)..."), seen.systemMenuTail[2]);
}

// The host's window goes while a box or nested dialog of the change dialog is open, which takes
// the change dialog with it: no file is renamed after that, whatever the box then answers.
TEST_F(ChangeDialog, OwnerDestroyedWhileABoxOrNestedDialogIsOpenRenamesNothing) {
    std::optional<FreedStateKeptIntact> freed;
    auto destroyOwnerWhenShown = [&freed](std::function<HWND()> find, HWND& owner) {
        return [find, &owner, &freed] {
            if (find() == nullptr) {
                return false;
            }
            freed.emplace(FindDialogWithControl(1000));
            DestroyWindow(owner);
            freed->Refill();
            return true;
        };
    };
    auto nestedDialog = [](int controlId) {
        return [controlId] {
            HWND dialog = FindDialogWithControl(controlId);
            return dialog != nullptr && IsWindowVisible(dialog) ? dialog : nullptr;
        };
    };
    struct Case {
        const char* name;
        bool answerWarning;
        std::function<void(HWND)> inDialog;  // null: the owner goes during the warning
        std::function<HWND()> find;          // what is open when the owner goes
    } cases[] = {
        {"multiple-selection warning", false, nullptr,
         [] {
             return FindMessageBox();
         }},
        {"mixed-extension confirmation", true, TypeAndPress("dat"),
         [] {
             return FindMessageBox();
         }},
        {"Options dialog", true, [](HWND dialog) { PostSystemCommand(dialog, 40002); }, nestedDialog(1005)},
        {"About dialog", true, [](HWND dialog) { PostSystemCommand(dialog, 40001); }, nestedDialog(1012)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder here;
        Files files = Originals({"a.txt", "b.log", "c.txt"});
        std::vector<std::string> paths;
        for (const auto& [name, content] : files) {
            paths.push_back(here.Write(name, content));
        }
        HWND owner = MakeOwnerWindow();
        ASSERT_NE(nullptr, owner);
        SeenMessageBox warning;
        SeenDialog seen;
        {
            UiScript script(8000);
            if (c.answerWarning) {
                script.Then("multiple warning", AnswerMessageBox(warning, IDOK));
                script.Then("change dialog", ActOnDialog(seen, c.inDialog));
            }
            script.Then("owner destroyed", destroyOwnerWhenShown(c.find, owner));
            InvokeChangeCommand(paths, owner);  // its result after a destroyed dialog is not ours to check
            EXPECT_TRUE(script.Finished()) << script.Pending();
        }
        EXPECT_FALSE(IsWindow(owner));
        EXPECT_TRUE(ThreadDialogs().empty()) << "a window of the dialog outlived it";
        EXPECT_EQ(files, here.Snapshot());
        freed.reset();
    }
}

TEST_F(ChangeDialog, OneFileShowsTheFilesOwnIconAndDestroysItAtTheEnd) {
    std::string path = folder.Write("photo.jpg");
    SeenDialog seen;
    {
        UiScript script(5000);
        script.Then("change dialog", ActOnDialog(seen, TypeAndPress("jpg", IDCANCEL)));
        InvokeChangeCommand({path});
    }
    ASSERT_NE(nullptr, seen.icon);
    EXPECT_FALSE(seen.iconIsTemplates);
    ICONINFO info = {};
    EXPECT_FALSE(GetIconInfo(seen.icon, &info)) << "the file's icon outlived the dialog";
}

}  // namespace
