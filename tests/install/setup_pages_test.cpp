// The setup program's pages driven from outside, as a user clicks them: the scope page and the folder page.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "install/install_support.h"
#include "setup_driver.h"
#include "support/temp_folder.h"
#include "support/wine_paths.h"

namespace {
const char UninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sufima";
const std::string Version = SUFIMA_VERSION;
constexpr int FolderEdit = 1019;  // the folder page's edit box
constexpr DWORD Cancelled = 1;

std::string FromDist(const std::string& name) { return ToWindowsPath(std::string(SUFIMA_TEST_DIST) + "/" + name); }

std::string KnownFolder(int id) {
    char path[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

template <typename Condition>
bool WaitFor(Condition done) {
    for (int waited = 0; waited < 200; ++waited) {
        if (done()) {
            return true;
        }
        Sleep(50);
    }
    return done();
}

// The setup program started without /S; it is ended when the test is over, whatever happened.
class InteractiveSetup {
public:
    InteractiveSetup() : run("\"" + FromDist("sufima-" + Version + "-setup.exe") + "\"") {
        if (!run.Started()) {
            ADD_FAILURE() << "cannot start the setup program, error " << run.StartError();
        }
    }

    // The shown wizard, or the message box over `other`, the wizard.
    HWND Window(HWND other = nullptr) const { return FindShownDialog(other == nullptr); }
    DWORD ExitCode() const {
        DWORD code = 0xFFFFFFFF;
        run.Ended(10000, code);
        return code;
    }

private:
    SetupRun run;
};

// The controls of the page shown inside the wizard, in the order the page made them.
std::vector<HWND> PageControls(HWND wizard, const char* className) {
    struct Search {
        const char* className;
        std::vector<HWND> found;
    } search = {className, {}};
    EnumChildWindows(
        wizard,
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* s = reinterpret_cast<Search*>(parameter);
            char name[32] = {};
            GetClassNameA(window, name, sizeof name);
            if (std::string(name) == s->className && IsWindowVisible(window)) {
                s->found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> RadioButtons(HWND wizard) {
    std::vector<HWND> radios;
    for (HWND button : PageControls(wizard, "Button")) {
        if ((GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
            radios.push_back(button);
        }
    }
    return radios;
}

std::string AllStaticTexts(HWND wizard) {
    std::string texts;
    for (HWND label : PageControls(wizard, "Static")) {
        char text[1024] = {};
        GetWindowTextA(label, text, sizeof text);
        texts += std::string(text) + "\n";
    }
    return texts;
}

// The page shown inside the wizard: a dialog of its own, made anew for each page.
HWND CurrentPage(HWND wizard) { return FindWindowExA(wizard, nullptr, "#32770", nullptr); }

// Next, and wait until the next page is there.
void NextPage(HWND wizard) {
    HWND page = CurrentPage(wizard);
    PostMessageA(wizard, WM_COMMAND, MAKEWPARAM(NextButton, BN_CLICKED), 0);
    EXPECT_TRUE(WaitFor([&] { return CurrentPage(wizard) != nullptr && CurrentPage(wizard) != page; }));
}

// Through the welcome and license pages to the scope page, the one with radio buttons.
HWND OpenScopePage(const InteractiveSetup& setup) {
    HWND wizard = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (wizard = setup.Window()) != nullptr && CurrentPage(wizard) != nullptr; }))
        << "no wizard";
    for (int page = 0; page < 3 && wizard != nullptr && RadioButtons(wizard).empty(); ++page) {
        NextPage(wizard);
    }
    return wizard;
}

// Cancel, and Yes in the question that follows.
void CancelSetup(const InteractiveSetup& setup, HWND wizard) {
    PostMessageA(wizard, WM_COMMAND, MAKEWPARAM(CancelButton, BN_CLICKED), 0);
    HWND question = nullptr;
    if (WaitFor([&] { return (question = setup.Window(wizard)) != nullptr; })) {
        PostMessageA(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
    }
}

class SetupPages : public testing::Test {
protected:
    void TearDown() override {
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            for (const std::string& key :
                 {ClassKey(), ClassKey32(), std::string(HandlerKey), std::string(UninstallKey)}) {
                RegDeleteTreeA(hive, key.c_str());
            }
        }
    }
};
}  // namespace

TEST_F(SetupPages, TheScopePageStartsOnTheScopeThatHoldsAnInstallSaysSoAndOffersOnlyThat) {
    struct Case {
        const char* name;
        HKEY hive;
        bool allUsers;
    };
    const Case cases[] = {
        {"installed per user", HKEY_CURRENT_USER, false},
        {"installed for all users", HKEY_LOCAL_MACHINE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An entry is what the setup program reads to know where Sufima is installed.
        RegSetKeyValueA(c.hive, UninstallKey, "DisplayVersion", REG_SZ, "0.9.0.0", 8);
        auto before = ClassesSnapshot();
        {
            InteractiveSetup setup;
            HWND wizard = OpenScopePage(setup);
            ASSERT_NE(nullptr, wizard);
            std::vector<HWND> radios = RadioButtons(wizard);
            ASSERT_EQ(2u, radios.size());
            HWND installed = radios[c.allUsers ? 1 : 0];
            HWND other = radios[c.allUsers ? 0 : 1];
            EXPECT_EQ(BST_CHECKED, SendMessageA(installed, BM_GETCHECK, 0, 0));
            EXPECT_TRUE(IsWindowEnabled(installed));
            EXPECT_FALSE(IsWindowEnabled(other));
            EXPECT_NE(std::string::npos, AllStaticTexts(wizard).find("0.9.0.0")) << AllStaticTexts(wizard);
            // Each choice has an access key of its own, which no button of the wizard uses.
            std::set<char> keys;
            for (HWND button : {radios[0], radios[1], GetDlgItem(wizard, NextButton), GetDlgItem(wizard, 3)}) {
                char text[256] = {};
                GetWindowTextA(button, text, sizeof text);
                const char* key = std::strstr(text, "(&");
                ASSERT_NE(nullptr, key) << text;
                EXPECT_TRUE(keys.insert(static_cast<char>(std::toupper(key[2]))).second) << text;
            }
            CancelSetup(setup, wizard);
            EXPECT_EQ(Cancelled, setup.ExitCode());
        }
        EXPECT_EQ(before, ClassesSnapshot());
        RegDeleteTreeA(c.hive, UninstallKey);
    }
}

TEST_F(SetupPages, TheFolderPageRefusesAFolderOfTheUsersOwnAndTakesANewOrEmptyOne) {
    TempFolder temp;
    const std::string own = temp.MakeFolder("Tools");
    temp.Write("Tools\\notes.txt");
    const std::string empty = temp.MakeFolder("Empty");
    struct Case {
        const char* name;
        std::string folder;
        bool accepted;
    };
    const Case cases[] = {
        {"a folder that holds the user's files", own, false},
        {"a Sufima folder inside it", own + "\\Sufima", true},
        {"an empty folder", empty, true},
        {"the Windows folder", KnownFolder(CSIDL_WINDOWS), false},
        {"a drive's root", "C:\\", false},
    };
    InteractiveSetup setup;
    HWND wizard = OpenScopePage(setup);
    ASSERT_NE(nullptr, wizard);
    NextPage(wizard);
    HWND edit = GetDlgItem(CurrentPage(wizard), FolderEdit);
    ASSERT_NE(nullptr, edit) << "no folder page";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetWindowTextA(edit, c.folder.c_str());
        HWND next = GetDlgItem(wizard, NextButton);
        EXPECT_TRUE(WaitFor([&] { return (IsWindowEnabled(next) != FALSE) == c.accepted; }));
    }
    CancelSetup(setup, wizard);
    EXPECT_EQ(Cancelled, setup.ExitCode());
    EXPECT_EQ((std::map<std::string, std::string>{
                  {"Empty\\", ""}, {"Tools\\", ""}, {"Tools\\notes.txt", "content of Tools\\notes.txt"}}),
              temp.Snapshot());
}

// NSIS drops from the typed folder what it cannot take (C:\Tools/kit becomes C:\Toolskit) before the page's checks see
// it, and a folder outside the profile that other users can change is not one for this user's DLL: leaving the page
// with either says why, the page stays, and nothing is made.
TEST_F(SetupPages, LeavingTheFolderPageRefusesAFolderNotTakenAsTypedOrOneThatOtherUsersCanChange) {
    TempFolder temp;
    const std::string open = "C:\\Sufima open folder";
    ASSERT_TRUE(CreateDirectoryA(open.c_str(), nullptr));
    LetEveryoneChange(open);
    struct Case {
        const char* name;
        std::string typed;
        std::string told;  // what the message names
    };
    const Case cases[] = {
        {"a forward slash", temp.Path() + "\\New/kit", temp.Path() + "\\New/kit"},
        {"a character that NSIS drops", temp.Path() + "\\New|kit", temp.Path() + "\\New|kit"},
        {"a \\\\?\\ path", "\\\\?\\" + temp.Path() + "\\New", "\\\\?\\" + temp.Path() + "\\New"},
        {"a folder outside the profile that other users can change", open, open},
    };
    InteractiveSetup setup;
    HWND wizard = OpenScopePage(setup);
    ASSERT_NE(nullptr, wizard);
    NextPage(wizard);
    HWND edit = GetDlgItem(CurrentPage(wizard), FolderEdit);
    ASSERT_NE(nullptr, edit) << "no folder page";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetWindowTextA(edit, c.typed.c_str());
        HWND next = GetDlgItem(wizard, NextButton);
        ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(next) != FALSE; }));
        PostMessageA(wizard, WM_COMMAND, MAKEWPARAM(NextButton, BN_CLICKED), 0);
        HWND box = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (box = setup.Window(wizard)) != nullptr; })) << "no message";
        char text[2048] = {};
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        EXPECT_NE(std::string::npos, std::string(text).find(c.told)) << text;
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_TRUE(WaitFor([&] { return setup.Window(wizard) == nullptr; }));
        EXPECT_EQ(edit, GetDlgItem(CurrentPage(wizard), FolderEdit)) << "the page did not stay";
    }
    CancelSetup(setup, wizard);
    EXPECT_EQ(Cancelled, setup.ExitCode());
    EXPECT_TRUE(temp.Snapshot().empty());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((temp.Path() + "\\Newkit").c_str()));
    RemoveDirectoryA(open.c_str());
}
