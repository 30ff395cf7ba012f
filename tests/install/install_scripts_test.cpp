// register.cmd and unregister.cmd run by cmd.exe: what they write in both views, what loads through it, what they
// remove.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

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
    struct Case {
        const char* name;
        bool neighbourHandler;  // another handler already under *\shellex\ContextMenuHandlers
        int registerRuns;
    };
    const Case cases[] = {
        {"fresh hive", false, 1},
        {"fresh hive, registered twice", false, 2},
        {"another handler present", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string neighbour = "Software\\Classes\\*\\shellex\\ContextMenuHandlers\\Neighbour";
        if (c.neighbourHandler) {
            RegSetKeyValueA(HKEY_CURRENT_USER, neighbour.c_str(), nullptr, REG_SZ,
                            "{00000000-0000-0000-0000-000000000001}", 39);
        }
        auto before = ClassesSnapshot();

        ScriptRun registered;
        for (int run = 0; run < c.registerRuns; ++run) {
            registered = RunScript(folder, "register.cmd");
            EXPECT_EQ(0u, registered.exitCode) << registered.output;
        }
        EXPECT_NE(std::string::npos, registered.output.find("registered")) << registered.output;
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

        ScriptRun unregistered = RunScript(folder, "unregister.cmd");
        EXPECT_EQ(0u, unregistered.exitCode) << unregistered.output;
        EXPECT_EQ(before, ClassesSnapshot());
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Classes\\*");
    }
}

TEST_F(InstallFolder, MachineRegistrationActivatesThroughComAndUnregisterRemovesOnlyThat) {
    auto before = ClassesSnapshot();

    ScriptRun registered = RunScript(folder, "register.cmd", "/machine");
    ASSERT_EQ(0u, registered.exitCode) << registered.output;
    EXPECT_EQ(ClassIdText(), ReadString(HKEY_LOCAL_MACHINE, HandlerKey, nullptr));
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
