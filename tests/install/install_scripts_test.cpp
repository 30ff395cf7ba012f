// register.cmd and unregister.cmd run by cmd.exe: what they write in both views, what loads through it, what they
// remove.
#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <vector>

#include "install/install_support.h"
#include "server/class_id.h"
#include "support/com_ptr.h"
#include "support/temp_folder.h"
#include "support/ui_driver.h"
#include "support/wine_paths.h"

namespace {
using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

std::string ReadSourceFile(const std::string& relative) {
    std::ifstream file(SourceTreePath(relative), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Both DLLs (x64\ and x86\) and both scripts in a folder whose name has a space, parentheses and
// Japanese text, as install folders do.
class InstallFolder : public testing::Test {
protected:
    void SetUp() override {
        folder = temp.MakeFolder(Ansi("インストール 先 (x86)"));
        temp.MakeFolder(Ansi("インストール 先 (x86)\\x64"));
        temp.MakeFolder(Ansi("インストール 先 (x86)\\x86"));
        dll64 = folder + "\\x64\\sufima.dll";
        dll32 = folder + "\\x86\\sufima.dll";
        dllPath = ThisIsX64() ? dll64 : dll32;
        peerDllPath = ThisIsX64() ? dll32 : dll64;
        CopyInto(BuiltDll(true), dll64);
        CopyInto(BuiltDll(false), dll32);
        CopyInto(SourceTreePath("install/register.cmd"), folder + "\\register.cmd");
        CopyInto(SourceTreePath("install/unregister.cmd"), folder + "\\unregister.cmd");
    }

    TempFolder temp;
    std::string folder;
    std::string dll64;
    std::string dll32;
    std::string dllPath;      // the one of this test program's architecture
    std::string peerDllPath;  // the other one, loaded by the other architecture's probe
};

// The registered path loads on its own and serves the class through its export.
void ExpectServesClass(const std::string& path) {
    HMODULE module = LoadLibraryA(path.c_str());
    ASSERT_NE(nullptr, module) << path << ", error " << GetLastError();
    auto getClassObject =
        reinterpret_cast<GetClassObjectFunction>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ASSERT_NE(nullptr, getClassObject);
    {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(S_OK, getClassObject(ExtensionClassId, IID_IClassFactory, factory.OutVoid()));
        ComPtr<IContextMenu> menu;
        EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IContextMenu, menu.OutVoid()));
    }
    FreeLibrary(module);
}
}  // namespace

TEST(InstallScripts, NameTheClassIdThatTheModuleServes) {
    const std::regex guid(R"(\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\})");
    for (const char* script : {"install/register.cmd", "install/unregister.cmd", "install/sufima.nsi"}) {
        SCOPED_TRACE(script);
        std::string text = ReadSourceFile(script);
        int found = 0;
        for (std::sregex_iterator it(text.begin(), text.end(), guid), end; it != end; ++it, ++found) {
            EXPECT_EQ(0, _stricmp(ClassIdText().c_str(), it->str().c_str())) << it->str();
        }
        EXPECT_GT(found, 0);
    }
}

TEST_F(InstallFolder, PerUserRegistrationWritesWhatExplorerReadsAndUnregisterRemovesOnlyThat) {
    // Another handler under *\shellex\ContextMenuHandlers, from before the registration or put there since.
    enum Neighbour { None, Before, AddedSince };
    struct Case {
        const char* name;
        Neighbour neighbour;
        int registerRuns;
    };
    const Case cases[] = {
        {"fresh hive", None, 1},
        {"fresh hive, registered twice", None, 2},
        {"another handler present", Before, 1},
        // The keys that register.cmd made are in use now: they stay, and so does that handler.
        {"another handler added under the keys it made", AddedSince, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto addNeighbour = [] {
            RegSetKeyValueA(HKEY_CURRENT_USER, "Software\\Classes\\*\\shellex\\ContextMenuHandlers\\Neighbour", nullptr,
                            REG_SZ, "{00000000-0000-0000-0000-000000000001}", 39);
        };
        if (c.neighbour != None) {
            addNeighbour();
        }
        // What unregister.cmd leaves: what was there, and the other handler with the keys above it.
        auto after = ClassesSnapshot();
        if (c.neighbour == AddedSince) {
            RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Classes\\*");
        }
        auto before = ClassesSnapshot();

        ScriptRun registered;
        for (int run = 0; run < c.registerRuns; ++run) {
            registered = RunScript(folder, "register.cmd");
            EXPECT_EQ(0u, registered.exitCode) << registered.output;
        }
        // In code page 932, as a Japanese console shows it.
        EXPECT_NE(std::string::npos, registered.output.find(Ansi("Sufima をこのユーザーに登録しました。")))
            << registered.output;
        EXPECT_EQ(ClassIdText(), ReadString(HKEY_CURRENT_USER, HandlerKey, nullptr));
        struct View {
            std::string classKey;
            std::string dll;
        };
        for (const View& view : {View{ClassKey(), dll64}, View{ClassKey32(), dll32}}) {
            SCOPED_TRACE(view.classKey);
            std::string server = ReadString(HKEY_CURRENT_USER, view.classKey + "\\InprocServer32", nullptr);
            EXPECT_EQ(view.dll, server);
            EXPECT_EQ("Sufima", ReadString(HKEY_CURRENT_USER, view.classKey, nullptr));
            EXPECT_EQ("Apartment", ReadString(HKEY_CURRENT_USER, view.classKey + "\\InprocServer32", "ThreadingModel"));
        }
        ExpectServesClass(
            ReadString(HKEY_CURRENT_USER, (ThisIsX64() ? ClassKey() : ClassKey32()) + "\\InprocServer32", nullptr));
        ScriptRun peer = RunProbe(!ThisIsX64(), "load \"" + peerDllPath + "\"");
        EXPECT_EQ(0u, peer.exitCode) << "the other architecture's host could not load " << peerDllPath;
        auto during = ClassesSnapshot();
        for (auto& entry : before) {
            if (entry.first.compare(0, 5, "HKLM\\") == 0) {
                EXPECT_EQ(entry.second, during[entry.first]) << "per-user run changed " << entry.first;
            }
        }

        if (c.neighbour == AddedSince) {
            addNeighbour();
        }
        ScriptRun unregistered = RunScript(folder, "unregister.cmd");
        EXPECT_EQ(0u, unregistered.exitCode) << unregistered.output;
        EXPECT_EQ(after, ClassesSnapshot());
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Classes\\*");
    }
}

TEST_F(InstallFolder, MachineRegistrationActivatesThroughComAndUnregisterRemovesOnlyThat) {
    auto before = ClassesSnapshot();

    ScriptRun registered = RunScript(folder, "register.cmd", "/machine");
    ASSERT_EQ(0u, registered.exitCode) << registered.output;
    EXPECT_EQ(ClassIdText(), ReadString(HKEY_LOCAL_MACHINE, HandlerKey, nullptr));
    // Wine's own *\shellex\ContextMenuHandlers was there before: unregister.cmd would remove a key
    // that register.cmd noted as its own, so the note is checked here, where a wrong one is made.
    if (before.count("HKLM\\Software\\Classes\\*\\shellex\\ContextMenuHandlers\\") != 0) {
        EXPECT_EQ("<missing>", ReadString(HKEY_LOCAL_MACHINE, ClassKey(), "CreatedKey")) << registered.output;
    }
    EXPECT_EQ(before.count("HKCU\\" + ClassKey() + "\\"), ClassesSnapshot().count("HKCU\\" + ClassKey() + "\\"));
    {
        ComPtr<IShellExtInit> init;
        ASSERT_EQ(S_OK,
                  CoCreateInstance(ExtensionClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit, init.OutVoid()));
        ComPtr<IContextMenu> menu;
        EXPECT_EQ(S_OK, init->QueryInterface(IID_IContextMenu, menu.OutVoid()));
        EXPECT_NE(nullptr, GetModuleHandleA(dllPath.c_str())) << "COM loaded another copy";
    }
    CoFreeUnusedLibrariesEx(0, 0);
    ScriptRun peer = RunProbe(!ThisIsX64(), "create");
    EXPECT_EQ(0u, peer.exitCode) << peer.output;
    EXPECT_EQ(0, _stricmp(peerDllPath.c_str(), peer.output.c_str())) << peer.output;

    ScriptRun unregistered = RunScript(folder, "unregister.cmd", "/machine");
    EXPECT_EQ(0u, unregistered.exitCode) << unregistered.output;
    EXPECT_EQ(before, ClassesSnapshot());
    ComPtr<IShellExtInit> init;
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(ExtensionClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit, init.OutVoid()));
}

// /allusers is the switch that the setup program uses; /machine, its earlier name, stays. Both write the same,
// and each one's registration is removed by either.
TEST_F(InstallFolder, AllUsersAndMachineAreTheSameSwitchAndTheResultIsSaidInJapanese) {
    struct Case {
        const char* registerSwitch;
        const char* unregisterSwitch;
    };
    const Case cases[] = {
        {"/allusers", "/allusers"},
        {"/machine", "/allusers"},
        {"/ALLUSERS", "/machine"},
    };
    auto before = ClassesSnapshot();
    std::map<std::string, std::string> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registerSwitch);
        ScriptRun registered = RunScript(folder, "register.cmd", c.registerSwitch);
        ASSERT_EQ(0u, registered.exitCode) << registered.output;
        EXPECT_NE(std::string::npos,
                  registered.output.find(Ansi("Sufima をこのコンピューターのすべてのユーザーに登録しました。")))
            << registered.output;
        EXPECT_NE(std::string::npos, registered.output.find(Ansi("「その他のオプションを確認」"))) << registered.output;
        EXPECT_EQ(std::string::npos, registered.output.find("Restart")) << "no restart is needed";
        EXPECT_EQ(dll64, ReadString(HKEY_LOCAL_MACHINE, ClassKey() + "\\InprocServer32", nullptr));
        auto registeredState = ClassesSnapshot();
        if (first.empty()) {
            first = registeredState;
        }
        EXPECT_EQ(first, registeredState);

        ScriptRun unregistered = RunScript(folder, "unregister.cmd", c.unregisterSwitch);
        EXPECT_EQ(0u, unregistered.exitCode) << unregistered.output;
        EXPECT_NE(std::string::npos, unregistered.output.find(
                                         Ansi("このコンピューターのすべてのユーザーの Sufima の登録を解除しました。")))
            << unregistered.output;
        EXPECT_EQ(before, ClassesSnapshot());
    }
    // A misspelt switch is named before the usage; /? gives the usage alone. Neither changes anything.
    struct Usage {
        const char* script;
        const char* arguments;
        DWORD exitCode;
        bool named;
    };
    for (const Usage& c : {Usage{"register.cmd", "/alluser", 2, true}, Usage{"unregister.cmd", "/alluser", 2, true},
                           Usage{"register.cmd", "/?", 0, false}, Usage{"unregister.cmd", "/?", 0, false}}) {
        SCOPED_TRACE(std::string(c.script) + " " + c.arguments);
        ScriptRun usage = RunScript(folder, c.script, c.arguments);
        EXPECT_EQ(c.exitCode, usage.exitCode);
        EXPECT_NE(std::string::npos,
                  usage.output.find(Ansi(("使い方: " + std::string(c.script) + " [/allusers]").c_str())))
            << usage.output;
        EXPECT_EQ(c.named, usage.output.find(Ansi("不明なオプションです: \"/alluser\"")) != std::string::npos)
            << usage.output;
        EXPECT_EQ(std::string::npos, usage.output.find(Ansi("（"))) << "full-width brackets in " << usage.output;
        EXPECT_EQ(before, ClassesSnapshot());
    }
}

// Explorer starts a script as `cmd.exe /c ""<path>" "`, and its window closes when the script ends: then the result
// waits for a key. From a prompt, with a switch, or called by another script, nothing waits.
TEST_F(InstallFolder, ADoubleClickWaitsForAKeyAndAPromptOrAnotherScriptDoesNot) {
    std::ofstream(folder + "\\other.cmd", std::ios::binary) << "@echo off\r\ncall \"%~dp0register.cmd\"\r\n";
    struct Case {
        const char* name;
        std::string commandLine;
        std::string cmdCmdLine;  // what Windows' cmd.exe gives as %CMDCMDLINE%; empty: the command line itself
        bool waits;
    };
    auto quoted = [&](const char* script) {
        return "\"" + folder + "\\" + script + "\"";
    };
    auto doubleClicked = [&](const char* script) {
        return "cmd.exe /c \"" + quoted(script) + " \"";
    };
    const Case cases[] = {
        {"register.cmd double-clicked", doubleClicked("register.cmd"), "", true},
        {"unregister.cmd double-clicked", doubleClicked("unregister.cmd"), "", true},
        {"register.cmd run by a command line", "cmd.exe /c \"" + quoted("register.cmd") + "\"", "", false},
        {"register.cmd with a switch", "cmd.exe /c \"" + quoted("register.cmd") + " /allusers\"", "", false},
        {"register.cmd typed at a prompt", doubleClicked("register.cmd"), "\"C:\\windows\\system32\\cmd.exe\"", false},
        {"register.cmd called by a double-clicked script", doubleClicked("other.cmd"), "", false},
    };
    const std::string prompt = Ansi("何かキーを押すと、このウィンドウを閉じます。");
    auto before = ClassesSnapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wine's cmd defines no CMDCMDLINE. Windows' cmd gives its own command line, unless a variable of that
        // name is set: the child gets the value that Windows would give it.
        SetEnvironmentVariableA("CMDCMDLINE", (c.cmdCmdLine.empty() ? c.commandLine : c.cmdCmdLine).c_str());
        KeyboardRun run = RunWithKeyboard(c.commandLine, prompt);
        SetEnvironmentVariableA("CMDCMDLINE", nullptr);
        EXPECT_EQ(0u, run.run.exitCode) << run.run.output;
        EXPECT_EQ(c.waits, run.waitedForKey) << run.run.output;
        EXPECT_EQ(c.waits, run.run.output.find(prompt) != std::string::npos) << run.run.output;
    }
    RunScript(folder, "unregister.cmd");
    RunScript(folder, "unregister.cmd", "/allusers");
    EXPECT_EQ(before, ClassesSnapshot());
}

TEST_F(InstallFolder, RefusedRunsSayWhyAndWriteNothing) {
    enum Missing { None, X64, X86 };
    struct Case {
        const char* name;
        const char* script;
        const char* arguments;
        Missing missing;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"no x86 DLL beside the script", "register.cmd", "", X86, 1},
        {"no x86 DLL beside the script, machine", "register.cmd", "/machine", X86, 1},
        {"no x64 DLL on 64-bit Windows", "register.cmd", "", X64, 1},
        {"no x64 DLL on 64-bit Windows, machine", "register.cmd", "/machine", X64, 1},
        {"unknown switch", "register.cmd", "/all", None, 2},
        {"unknown switch on removal", "unregister.cmd", "/all", None, 2},
        {"nothing to remove", "unregister.cmd", "", None, 0},
        {"nothing to remove, machine", "unregister.cmd", "/machine", None, 0},
    };
    auto before = ClassesSnapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.missing != None) {
            DeleteFileA((c.missing == X64 ? dll64 : dll32).c_str());
        }
        ScriptRun run = RunScript(folder, c.script, c.arguments);
        EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
        EXPECT_FALSE(run.output.empty());
        EXPECT_EQ(before, ClassesSnapshot());
        CopyInto(BuiltDll(true), dll64);
        CopyInto(BuiltDll(false), dll32);
    }
}

namespace {
ScriptRun RunScriptInPrompt(const std::string& folder, const std::string& script, const char* architecture,
                            const char* architecture6432, const std::string& arguments = "");

// The scripts' reg.exe replaced, through PATH, by reg_stand_in.exe: the first `failures` calls whose
// arguments hold `matching` act as a reg.exe that did not start. PATH is put back when this goes.
class FlakyReg {
public:
    FlakyReg(int failures, const std::string& matching) {
        folder = temp.MakeFolder("flaky reg");
        CopyInto(ProgramFolder() + "\\reg_stand_in.exe", folder + "\\reg.exe");
        std::ofstream(folder + "\\failures.txt") << failures << "\n" << matching << "\n";
        char path[32767] = {};
        GetEnvironmentVariableA("PATH", path, sizeof path);
        saved = path;
        SetEnvironmentVariableA("PATH", (folder + ";" + saved).c_str());
    }
    ~FlakyReg() { SetEnvironmentVariableA("PATH", saved.c_str()); }
    FlakyReg(const FlakyReg&) = delete;
    FlakyReg& operator=(const FlakyReg&) = delete;

    int FailuresLeft() const {
        int left = -1;
        std::ifstream(folder + "\\failures.txt") >> left;
        return left;
    }

private:
    TempFolder temp;
    std::string folder;
    std::string saved;
};
}  // namespace

// reg.exe now and then does not start (cmd says 9009): each call is made once more, and a query that
// did not start either time counts as unreadable, never as a key that is absent. Wine's own
// *\shellex\ContextMenuHandlers under HKLM is the key that must not be taken for one register.cmd made.
TEST_F(InstallFolder, ARegThatDoesNotStartIsTriedOnceMoreAndTwiceIsAFailureThatChangesNothing) {
    struct Case {
        const char* name;
        const char* script;      // run with reg failing; unregister.cmd after a plain registration
        const char* arguments;   // "/machine", or "" for the current user, whose hive has no *\shellex yet
        bool emulatedX64Prompt;  // the prompt that reads the system's machine
        int failures;
        const char* matching;  // the calls that fail hold this
        DWORD exitCode;
        const char* createdKey;  // what a registration that worked records as made by it
        bool adminHint;          // the failure speaks of an administrator's prompt
    };
    const Case cases[] = {
        {"register.cmd, the handlers' query does not start once", "register.cmd", "/machine", false, 1,
         "ContextMenuHandlers\"", 0, "<missing>", false},
        {"register.cmd, the query of * does not start twice", "register.cmd", "/machine", false, 2, "Classes\\*\"", 1,
         "", false},
        {"register.cmd, the query of *\\shellex does not start twice", "register.cmd", "/machine", false, 2,
         "shellex\"", 1, "", false},
        {"register.cmd, the handlers' query does not start twice", "register.cmd", "/machine", false, 2,
         "ContextMenuHandlers\"", 1, "", false},
        // A key that is not there, whose own query did not start: the parent's listing alone is not enough.
        {"register.cmd per user, the query of * does not start twice", "register.cmd", "", false, 2, "Classes\\*\"", 1,
         "", false},
        {"register.cmd per user, the listing of Classes does not start once", "register.cmd", "", false, 1, "Classes\"",
         0, "*", false},
        {"register.cmd, the machine's probe does not start once", "register.cmd", "/machine", true, 1,
         "PROCESSOR_ARCHITECTURE", 0, "<missing>", false},
        {"unregister.cmd, its first call does not start once", "unregister.cmd", "/machine", false, 1, "", 0, "",
         false},
        {"unregister.cmd, its first call does not start twice", "unregister.cmd", "/machine", false, 2, "", 1, "",
         true},
        {"unregister.cmd per user, its first call does not start twice", "unregister.cmd", "", false, 2, "", 1, "",
         false},
    };
    const std::string adminHint = Ansi("/allusers には、管理者として実行したコマンド プロンプトが必要です。");
    auto before = ClassesSnapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool unregistering = std::string(c.script) == "unregister.cmd";
        const HKEY root = *c.arguments != '\0' ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        auto registeredState = before;
        if (unregistering) {
            ScriptRun registered = RunScript(folder, "register.cmd", c.arguments);
            ASSERT_EQ(0u, registered.exitCode) << registered.output;
            registeredState = ClassesSnapshot();
        }
        ScriptRun run;
        {
            FlakyReg reg(c.failures, c.matching);
            run = c.emulatedX64Prompt ? RunScriptInPrompt(folder, c.script, "AMD64", "", c.arguments)
                                      : RunScript(folder, c.script, c.arguments);
            EXPECT_EQ(0, reg.FailuresLeft()) << "the scripts did not call the stand-in";
        }
        EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
        EXPECT_EQ(c.adminHint, run.output.find(adminHint) != std::string::npos) << run.output;
        if (c.exitCode != 0) {
            EXPECT_EQ(registeredState, ClassesSnapshot()) << "a failure changed the registry";
        } else if (unregistering) {
            EXPECT_EQ(before, ClassesSnapshot());
        } else {
            EXPECT_EQ(dll64, ReadString(root, ClassKey() + "\\InprocServer32", nullptr));
            EXPECT_EQ(c.createdKey, ReadString(root, ClassKey(), "CreatedKey")) << "Wine's key taken for ours";
        }
        RunScript(folder, "unregister.cmd", c.arguments);
        EXPECT_EQ(before, ClassesSnapshot());
    }
}

// Folder names that cmd would read as commands, variables or escapes if the scripts let it. Wine's
// cmd expands "%" once more in what %~dp0 gives (Windows' cmd does not; a folder named "%~dp0" even
// crashes it): there the script finds no DLL under the mangled path and refuses, writing nothing.
TEST(InstallScripts, AnyFolderNameIsRegisteredAsItIsAndRunsNothingElse) {
    struct Case {
        const char* name;
        bool refusedUnderWine;
    };
    const Case cases[] = {
        {"a & b", false},
        {"x & md ran_by_name & y", false},
        {"a^b", false},
        {"a^^b & ^& c", false},
        {"wow!", false},
        {"!OS!", false},
        {"(x86) a)b", false},
        {"it's", false},
        {"a;b,c=d", false},
        {"インストール 先 & (テスト)", false},
        {"50% off", true},
        {"%SUFIMA_UNSET%", true},  // a defined name would be expanded by the cmd /c that starts the script
    };
    char windowsFolder[MAX_PATH];
    GetWindowsDirectoryA(windowsFolder, MAX_PATH);
    const std::string ran = std::string(windowsFolder) + "\\ran_by_name";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const std::string name = Ansi(c.name);
        const std::string folder = temp.MakeFolder(name);
        temp.MakeFolder(name + "\\x64");
        temp.MakeFolder(name + "\\x86");
        CopyInto(BuiltDll(true), folder + "\\x64\\sufima.dll");
        CopyInto(BuiltDll(false), folder + "\\x86\\sufima.dll");
        CopyInto(SourceTreePath("install/register.cmd"), folder + "\\register.cmd");
        CopyInto(SourceTreePath("install/unregister.cmd"), folder + "\\unregister.cmd");
        auto before = ClassesSnapshot();

        ScriptRun registered = RunScript(folder, "register.cmd");
        if (c.refusedUnderWine && registered.exitCode == 1) {
            EXPECT_EQ(before, ClassesSnapshot()) << registered.output;
        } else {
            EXPECT_EQ(0u, registered.exitCode) << registered.output;
            EXPECT_EQ(folder + "\\x64\\sufima.dll",
                      ReadString(HKEY_CURRENT_USER, ClassKey() + "\\InprocServer32", nullptr));
            EXPECT_EQ(folder + "\\x86\\sufima.dll",
                      ReadString(HKEY_CURRENT_USER, ClassKey32() + "\\InprocServer32", nullptr));
            EXPECT_NE(std::string::npos, registered.output.find("\"" + folder + "\\x64\\sufima.dll\""))
                << registered.output;
            EXPECT_NE(std::string::npos, registered.output.find("\"" + folder + "\\x86\\sufima.dll\""))
                << registered.output;
        }

        ScriptRun unregistered = RunScript(folder, "unregister.cmd");
        EXPECT_EQ(0u, unregistered.exitCode) << unregistered.output;
        EXPECT_EQ(before, ClassesSnapshot());
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(ran.c_str())) << "a command in the name ran";
        RemoveDirectoryA(ran.c_str());
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Classes\\*");
    }
}

namespace {
const char SystemEnvironmentKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The system's own PROCESSOR_ARCHITECTURE, which Windows gives every process whatever it emulates,
// set for one test and put back afterwards.
class SystemMachine {
public:
    explicit SystemMachine(const char* machine) {
        saved = ReadString(HKEY_LOCAL_MACHINE, SystemEnvironmentKey, "PROCESSOR_ARCHITECTURE");
        Set(machine);
    }
    ~SystemMachine() {
        if (saved == "<missing>") {
            RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, SystemEnvironmentKey, "PROCESSOR_ARCHITECTURE");
        } else {
            Set(saved.c_str());
        }
    }

private:
    static void Set(const char* machine) {
        RegSetKeyValueA(HKEY_LOCAL_MACHINE, SystemEnvironmentKey, "PROCESSOR_ARCHITECTURE", REG_SZ, machine,
                        static_cast<DWORD>(strlen(machine) + 1));
    }
    std::string saved;
};

// A script run by a cmd.exe whose environment says what a prompt of that kind says on that machine.
ScriptRun RunScriptInPrompt(const std::string& folder, const std::string& script, const char* architecture,
                            const char* architecture6432, const std::string& arguments) {
    return RunCommand("cmd.exe /d /c \"set \"PROCESSOR_ARCHITECTURE=" + std::string(architecture) +
                      "\" & set \"PROCESSOR_ARCHITEW6432=" + architecture6432 + "\" & \"" + folder + "\\" + script +
                      "\"" + (arguments.empty() ? "" : " " + arguments) + "\"");
}
}  // namespace

// On ARM64 Explorer loads only the ARM64 DLL, whatever kind of prompt runs the script: a native one, a
// 32-bit one (x86, with the machine in PROCESSOR_ARCHITEW6432) or an emulated x64 one, whose
// environment reads as on x64 Windows.
TEST_F(InstallFolder, OnArm64The64BitViewNamesTheArm64DllFromAnyKindOfPrompt) {
    const std::string dllArm64 = folder + "\\arm64\\sufima.dll";
    temp.MakeFolder(Ansi("インストール 先 (x86)\\arm64"));
    CopyInto(ToWindowsPath(SUFIMA_ARM64_DLL), dllArm64);
    ASSERT_EQ(IMAGE_FILE_MACHINE_ARM64, MachineOf(dllArm64));
    struct Case {
        const char* name;
        const char* architecture;  // PROCESSOR_ARCHITECTURE in the prompt
        const char* architecture6432;
        const char* machine;  // the system's own
        std::string dll64;
    };
    const Case cases[] = {
        {"ARM64 prompt", "ARM64", "", "ARM64", dllArm64},
        {"32-bit prompt on ARM64", "x86", "ARM64", "ARM64", dllArm64},
        {"emulated x64 prompt on ARM64", "AMD64", "", "ARM64", dllArm64},
        {"x64 prompt on x64", "AMD64", "", "AMD64", dll64},
        {"32-bit prompt on x64", "x86", "AMD64", "AMD64", dll64},
    };
    auto before = ClassesSnapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemMachine machine(c.machine);
        ScriptRun registered = RunScriptInPrompt(folder, "register.cmd", c.architecture, c.architecture6432);
        EXPECT_EQ(0u, registered.exitCode) << registered.output;
        EXPECT_EQ(c.dll64, ReadString(HKEY_CURRENT_USER, ClassKey() + "\\InprocServer32", nullptr));
        EXPECT_EQ(dll32, ReadString(HKEY_CURRENT_USER, ClassKey32() + "\\InprocServer32", nullptr));
        EXPECT_NE(std::string::npos, registered.output.find(c.dll64)) << registered.output;

        ScriptRun unregistered = RunScriptInPrompt(folder, "unregister.cmd", c.architecture, c.architecture6432);
        EXPECT_EQ(0u, unregistered.exitCode) << unregistered.output;
        EXPECT_EQ(before, ClassesSnapshot());
    }

    // Without its ARM64 DLL the folder is refused there: the x64 one would never load in Explorer.
    DeleteFileA(dllArm64.c_str());
    for (const char* architecture6432 : {"", "ARM64"}) {
        SCOPED_TRACE(architecture6432);
        SystemMachine machine("ARM64");
        ScriptRun run =
            RunScriptInPrompt(folder, "register.cmd", *architecture6432 ? "x86" : "ARM64", architecture6432);
        EXPECT_EQ(1u, run.exitCode) << run.output;
        EXPECT_EQ(before, ClassesSnapshot());
    }
}

namespace {
// A key that nobody may read, for one test: reg.exe then ends with 1, as for a key that is not there.
class UnreadableKey {
public:
    UnreadableKey(HKEY root, const char* subkey) : root(root), subkey(subkey) {
        DWORD disposition = 0;
        // The view that the script reads, from a 32-bit test program too.
        RegCreateKeyExA(root, subkey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, &disposition);
        created = disposition == REG_CREATED_NEW_KEY;
        DWORD size = static_cast<DWORD>(saved.size());
        EXPECT_EQ(ERROR_SUCCESS, RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, saved.data(), &size));
        PSECURITY_DESCRIPTOR denied = nullptr;
        ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(D;;KR;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1, &denied,
                                                             nullptr);
        EXPECT_EQ(ERROR_SUCCESS, RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, denied));
        LocalFree(denied);
    }
    ~UnreadableKey() {
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, saved.data());
        RegCloseKey(key);
        if (created) {
            RegDeleteKeyExA(root, subkey, KEY_WOW64_64KEY, 0);
        }
    }
    UnreadableKey(const UnreadableKey&) = delete;
    UnreadableKey& operator=(const UnreadableKey&) = delete;

private:
    HKEY root;
    const char* subkey;
    HKEY key = nullptr;
    bool created = false;
    std::vector<BYTE> saved = std::vector<BYTE>(4096);
};
}  // namespace

// A key that cannot be read is never taken for one that is not there: not the handler key above the
// registration, which would be recorded as made by the script and removed with it, and not the system's
// own machine, where an emulated x64 prompt on ARM64 would register the x64 DLL that Explorer never loads.
// The script says so and writes nothing.
TEST_F(InstallFolder, AKeyThatCannotBeReadIsNeverTakenForOneThatIsNotThere) {
    struct Case {
        const char* name;
        HKEY root;
        const char* subkey;
        const char* arguments;
    };
    const Case cases[] = {
        {"the key of all files' handlers", HKEY_CURRENT_USER, "Software\\Classes\\*", ""},
        // Listed by its parent under the machine's long name, HKEY_LOCAL_MACHINE.
        {"the key of all files' handlers, all users", HKEY_LOCAL_MACHINE, "Software\\Classes\\*", "/allusers"},
        {"the system's machine", HKEY_LOCAL_MACHINE, SystemEnvironmentKey, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = ClassesSnapshot();
        {
            UnreadableKey unreadable(c.root, c.subkey);
            ScriptRun run = RunScriptInPrompt(folder, "register.cmd", "AMD64", "", c.arguments);
            EXPECT_EQ(1u, run.exitCode) << run.output;
            EXPECT_NE(std::string::npos, run.output.find(Ansi("読み取れませんでした"))) << run.output;
        }
        EXPECT_EQ(before, ClassesSnapshot());
    }
}

namespace {
// The scripts' powershell.exe replaced, through PATH, by rights_stand_in.exe, which answers with `lines`: the
// access lists that register.cmd reads for its folder, its DLLs' folders and the DLLs. PATH is put back when this
// goes.
class RightsAnswer {
public:
    explicit RightsAnswer(const std::string& lines) {
        folder = temp.MakeFolder("rights");
        CopyInto(ProgramFolder() + "\\rights_stand_in.exe", folder + "\\powershell.exe");
        std::ofstream(folder + "\\rights.txt", std::ios::binary) << lines;
        char path[32767] = {};
        GetEnvironmentVariableA("PATH", path, sizeof path);
        saved = path;
        SetEnvironmentVariableA("PATH", (folder + ";" + saved).c_str());
    }
    ~RightsAnswer() { SetEnvironmentVariableA("PATH", saved.c_str()); }
    RightsAnswer(const RightsAnswer&) = delete;
    RightsAnswer& operator=(const RightsAnswer&) = delete;

    bool Asked() const { return GetFileAttributesA((folder + "\\calls.txt").c_str()) != INVALID_FILE_ATTRIBUTES; }

private:
    TempFolder temp;
    std::string folder;
    std::string saved;
};

std::string Environment(const char* name) {
    char value[MAX_PATH] = {};
    GetEnvironmentVariableA(name, value, MAX_PATH);
    return value;
}

// What Windows gives a folder that its user made: the user, the system and the administrators.
const char OwnFolder[] = "D:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;FA;;;S-1-5-21-1-2-3-1001)";

// What the system's ANSI code page would be after the next start, set for one test and put back afterwards.
class SystemCodePage {
public:
    explicit SystemCodePage(const char* codePage) {
        saved = ReadString(HKEY_LOCAL_MACHINE, CodePageKey, "ACP");
        Set(codePage);
    }
    ~SystemCodePage() { Set(saved.c_str()); }
    SystemCodePage(const SystemCodePage&) = delete;
    SystemCodePage& operator=(const SystemCodePage&) = delete;

private:
    static constexpr const char* CodePageKey = "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";
    static void Set(const char* codePage) {
        RegSetKeyValueA(HKEY_LOCAL_MACHINE, CodePageKey, "ACP", REG_SZ, codePage,
                        static_cast<DWORD>(strlen(codePage) + 1));
    }
    std::string saved;
};

std::string ScriptLine(const std::string& folder, const std::string& arguments) {
    return "cmd.exe /c \"\"" + folder + "\\register.cmd\"" + (arguments.empty() ? "" : " " + arguments) + "\"";
}
}  // namespace

// A DLL that other users can replace would run in this user's Explorer, or with /allusers in everyone's. Other
// users are Users, Authenticated Users, Everyone and INTERACTIVE, by alias or by SID; what counts is an allowing
// entry, inherited or inherit-only or not, with a right to change or replace a file. /allusers is refused (4); one
// user is told and asked, and no answer (the end of the input) is no (3). Nothing is written before either.
TEST_F(InstallFolder, AFolderThatOtherUsersCanChangeIsRefusedForAllUsersAndAskedAboutForOneUser) {
    struct Case {
        const char* name;
        std::string rights;  // the stand-in's answer
        bool othersCanChange;
    };
    const std::string own = std::string(OwnFolder) + "\r\n";
    const Case cases[] = {
        {"the user's own folder", own, false},
        {"under Program Files",
         "D:PAI(A;OICIIO;GA;;;CO)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;BA)(A;;0x1301bf;;;BA)"
         "(A;OICIIO;GXGR;;;BU)(A;;0x1200a9;;;BU)(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-"
         "2271478464)\r\n",
         false},
        {"a folder made in C:\\, Authenticated Users' modify inherited",
         "D:AI(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)(A;OICIID;0x1200a9;;;BU)"
         "(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)\r\n",
         true},
        {"Authenticated Users, inherit-only generic write", "D:AI(A;OICIIOID;SDGXGWGR;;;AU)(A;;FA;;;SY)\r\n", true},
        {"Everyone, full control", "D:(A;;FA;;;WD)(A;;FA;;;SY)\r\n", true},
        {"Users by SID, generic write", "D:(A;OICI;GW;;;S-1-5-32-545)\r\n", true},
        {"INTERACTIVE by SID, file write", "D:(A;OICIIO;FW;;;S-1-5-4)\r\n", true},
        {"Authenticated Users by SID, add a file only", "D:(A;;0x2;;;S-1-5-11)\r\n", true},
        {"Everyone by SID, delete a child", "D:(A;;DT;;;S-1-1-0)\r\n", true},
        {"Users, change the rights", "D:(A;;0x40000;;;BU)\r\n", true},
        {"Everyone, generic all as a mask", "D:(A;;0x10000000;;;WD)\r\n", true},
        {"INTERACTIVE, read and execute", "D:(A;OICI;0x1200a9;;;IU)(A;OICIIO;GRGX;;;IU)\r\n", false},
        {"Everyone denied", "D:(D;;FA;;;WD)(A;;FA;;;SY)\r\n", false},
        {"the owner of whatever is made inside", "D:(A;OICIIO;GA;;;CO)(A;;FA;;;SY)\r\n", false},
        {"another user's own SID", "D:(A;;FA;;;S-1-5-21-1-2-3-1002)\r\n", false},
        {"the folder the user's own, one DLL Everyone's", own + own + "D:AI(A;;FA;;;WD)\r\n" + own, true},
    };
    const std::string shared = Ansi("ほかのユーザーも変更できます");
    auto before = ClassesSnapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RightsAnswer answer(c.rights);
        for (const char* arguments : {"", "/allusers"}) {
            SCOPED_TRACE(arguments);
            const bool allUsers = *arguments != '\0';
            ScriptRun run = RunWithInput(ScriptLine(folder, arguments), "");
            EXPECT_TRUE(answer.Asked()) << "the folder's rights were not read";
            EXPECT_EQ(c.othersCanChange, run.output.find(shared) != std::string::npos) << run.output;
            if (!c.othersCanChange) {
                EXPECT_EQ(0u, run.exitCode) << run.output;
                RunScript(folder, "unregister.cmd", arguments);
            } else if (allUsers) {
                EXPECT_EQ(4u, run.exitCode) << run.output;
                EXPECT_NE(std::string::npos, run.output.find("\"" + Environment("ProgramFiles") + "\\Sufima\""))
                    << "where to move it: " << run.output;
                EXPECT_EQ(std::string::npos, run.output.find(Ansi("登録しますか?"))) << run.output;
            } else {
                EXPECT_EQ(3u, run.exitCode) << run.output;
                EXPECT_NE(std::string::npos, run.output.find("\"" + Environment("USERPROFILE") + "\\Sufima\""))
                    << "where to move it: " << run.output;
                EXPECT_NE(std::string::npos, run.output.find(Ansi("このフォルダーのまま登録しますか? (Y/N)")))
                    << run.output;
            }
            EXPECT_EQ(before, ClassesSnapshot());
        }
    }

    // One user may go on: by answering y, or with /yes for a run with no one to ask. /yes never lets /allusers on.
    struct Answer {
        const char* arguments;
        const char* input;
        DWORD exitCode;
    };
    RightsAnswer answer("D:(A;;FA;;;WD)\r\n");
    for (const Answer& a : {Answer{"", "y\r\n", 0}, Answer{"", "Y\r\n", 0}, Answer{"", "n\r\n", 3},
                            Answer{"", "\r\n", 3}, Answer{"/yes", "", 0}, Answer{"/allusers /yes", "y\r\n", 4}}) {
        SCOPED_TRACE(std::string(a.arguments) + " answered " + a.input);
        ScriptRun run = RunWithInput(ScriptLine(folder, a.arguments), a.input);
        EXPECT_EQ(a.exitCode, run.exitCode) << run.output;
        if (a.exitCode == 0) {
            EXPECT_EQ(dll64, ReadString(HKEY_CURRENT_USER, ClassKey() + "\\InprocServer32", nullptr));
            RunScript(folder, "unregister.cmd");
        }
        EXPECT_EQ(before, ClassesSnapshot());
    }
}

// Without PowerShell, or where it gives nothing readable, the rights cannot be told: the script says so and goes
// on, for every Windows where PowerShell is blocked and for Wine, whose powershell.exe prints nothing.
TEST_F(InstallFolder, RightsThatCannotBeReadAreSaidAndRegistrationGoesOn) {
    const std::string note = Ansi("このフォルダーの権限を確認できませんでした");
    auto before = ClassesSnapshot();
    for (const char* rights : {"", "-\r\n", "-\r\n-\r\n-\r\n-\r\n-\r\n", "Get-Item : access denied\r\n"}) {
        SCOPED_TRACE(rights);
        RightsAnswer answer(rights);
        ScriptRun run = RunWithInput(ScriptLine(folder, "/allusers"), "");
        EXPECT_EQ(0u, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(note)) << run.output;
        RunScript(folder, "unregister.cmd", "/allusers");
        EXPECT_EQ(before, ClassesSnapshot());
    }
    RightsAnswer answer(std::string(OwnFolder) + "\r\n");
    EXPECT_EQ(std::string::npos, RunScript(folder, "register.cmd").output.find(note));
    RunScript(folder, "unregister.cmd");
}

// The menu item's and the dialog's texts reach Explorer in the ANSI code page, which Windows takes at start from
// Nls\CodePage's ACP (Wine writes it from LC_ALL: 932 for ja_JP.UTF-8, 1252 for C.UTF-8). Anywhere but 932 the
// script says, in English that any console shows, what the user would see and where Windows sets it, and asks; no
// answer is no (3), /yes goes on.
TEST_F(InstallFolder, OnAnotherAnsiCodePageRegisterSaysWhatTheUserWillSeeAndAsks) {
    struct Case {
        const char* name;
        const char* codePage;  // nullptr: the value cannot be read (reg does not start)
        const char* arguments;
        const char* input;
        DWORD exitCode;
        bool told;
    };
    const Case cases[] = {
        {"932", "932", "", "", 0, false},
        {"932, all users", "932", "/allusers", "", 0, false},
        {"1252, no answer", "1252", "", "", 3, true},
        {"1252, answered n", "1252", "", "n\r\n", 3, true},
        {"1252, answered y", "1252", "", "y\r\n", 0, true},
        {"1252, /yes", "1252", "/yes", "", 0, true},
        {"1252, all users, no answer", "1252", "/allusers", "", 3, true},
        {"1252, all users, /yes first", "1252", "/yes /allusers", "", 0, true},
        {"936", "936", "", "", 3, true},
        {"65001", "65001", "", "", 3, true},
        {"unreadable", nullptr, "", "", 3, true},
    };
    RightsAnswer rights(std::string(OwnFolder) + "\r\n");
    auto before = ClassesSnapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptRun run;
        {
            SystemCodePage codePage(c.codePage != nullptr ? c.codePage : "932");
            std::unique_ptr<FlakyReg> reg;
            if (c.codePage == nullptr) {
                reg = std::make_unique<FlakyReg>(2, "CodePage");
            }
            run = RunWithInput(ScriptLine(folder, c.arguments), c.input);
            if (reg) {
                EXPECT_EQ(0, reg->FailuresLeft()) << "the code page was not read twice";
            }
        }
        EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
        const std::string said =
            c.codePage != nullptr ? "uses code page " + std::string(c.codePage) : "could not be read";
        for (const std::string& text :
             {said, std::string("Sufima needs 932 (Japanese)"), std::string("shows as question marks"),
              std::string("the item stands at the top of the menu"),
              std::string("Settings > Time & language > Language & region > Administrative language settings > "
                          "Change system locale > Japanese (Japan)")}) {
            EXPECT_EQ(c.told, run.output.find(text) != std::string::npos) << text << " in " << run.output;
        }
        const bool asked = c.told && std::string(c.arguments).find("/yes") == std::string::npos;
        EXPECT_EQ(asked, run.output.find("Register anyway? (Y/N)") != std::string::npos) << run.output;
        if (c.exitCode == 0) {
            HKEY root = std::string(c.arguments).find("/allusers") != std::string::npos ? HKEY_LOCAL_MACHINE
                                                                                        : HKEY_CURRENT_USER;
            EXPECT_EQ(dll64, ReadString(root, ClassKey() + "\\InprocServer32", nullptr));
            RunScript(folder, "unregister.cmd", root == HKEY_LOCAL_MACHINE ? "/allusers" : "");
        }
        EXPECT_EQ(before, ClassesSnapshot());
    }
}
