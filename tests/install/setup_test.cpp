// The setup program and its uninstaller, run silently: both registry views, what loads through them, what stays.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "install/install_support.h"
#include "resource.h"
#include "support/temp_folder.h"
#include "support/ui_driver.h"
#include "support/wine_paths.h"

namespace {
const char UninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sufima";
const char RunOnceKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const char OptionsKey[] = "SOFTWARE\\Pimoku\\Sufima";
const std::string Version = SUFIMA_VERSION;
const std::string OlderVersion = SUFIMA_OLDER_VERSION;
constexpr DWORD Done = 0;
constexpr DWORD NewerInstalled = 3;

std::string FromDist(const std::string& name) { return ToWindowsPath(std::string(SUFIMA_TEST_DIST) + "/" + name); }

// An uninstaller runs on after the process started has exited; the next run would find it there.
void WaitForNoSetup() {
    for (int waited = 0; waited < 300; ++waited) {
        HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "Global\\SufimaSetup");
        if (mutex == nullptr) {
            return;
        }
        CloseHandle(mutex);
        Sleep(100);
    }
    ADD_FAILURE() << "a setup program or uninstaller did not end";
}

DWORD RunSetup(const std::string& version, const std::string& arguments) {
    WaitForNoSetup();
    ScriptRun run = RunCommand("\"" + FromDist("sufima-" + version + "-setup.exe") + "\" " + arguments);
    return run.exitCode;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Everything an install may write, in both hives: the classes of both views, the handler, the uninstall
// entry, the scheduled cleanups, and the user's options.
std::map<std::string, std::string> Snapshot() {
    auto all = ClassesSnapshot();
    struct Root {
        HKEY key;
        const char* name;
    };
    for (Root root : {Root{HKEY_CURRENT_USER, "HKCU\\"}, Root{HKEY_LOCAL_MACHINE, "HKLM\\"}}) {
        for (const char* subkey : {UninstallKey, RunOnceKey, OptionsKey}) {
            for (auto& entry : RegistrySubtree(root.key, subkey)) {
                all[root.name + entry.first] = entry.second;
            }
        }
    }
    return all;
}

std::map<std::string, std::string> HivePart(const std::map<std::string, std::string>& snapshot, const char* hive) {
    std::map<std::string, std::string> part;
    for (auto& entry : snapshot) {
        if (entry.first.compare(0, 5, hive) == 0) {
            part.insert(entry);
        }
    }
    return part;
}

std::string KnownFolder(int id) {
    char path[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}
std::string PerUserFolder() { return KnownFolder(CSIDL_LOCAL_APPDATA) + "\\Programs\\Sufima"; }
std::string AllUsersFolder() { return KnownFolder(CSIDL_PROGRAM_FILES) + "\\Sufima"; }

DWORD ReadDword(HKEY root, const std::string& subkey, const char* name) {
    DWORD value = 0xFFFFFFFF;
    DWORD size = sizeof value;
    RegGetValueA(root, subkey.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
}

// The home page that the About dialog links to, from the DLL's own string table.
std::string HomePage() {
    HMODULE module = LoadLibraryExA(BuiltDll(ThisIsX64()).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    char text[128] = {};
    LoadStringA(module, IDS_HOMEPAGE, text, sizeof text);
    FreeLibrary(module);
    return text;
}

// The file version in a DLL's version block, as a.b.c.d.
std::string FileVersionOf(const std::string& path) {
    std::vector<char> block(GetFileVersionInfoSizeA(path.c_str(), nullptr));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    if (block.empty() || !GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()) ||
        !VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &size)) {
        return "<none>";
    }
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

// The uninstaller runs from a copy in the temp folder and its first process exits at once: the
// uninstall is over when its entry, which it removes last, is gone.
void Uninstall(HKEY hive, const std::string& folder, const std::string& arguments) {
    WaitForNoSetup();
    ScriptRun run = RunCommand("\"" + folder + "\\uninstall.exe\" /S " + arguments);
    EXPECT_EQ(0u, run.exitCode);
    for (int waited = 0; waited < 600 && !RegistrySubtree(hive, UninstallKey).empty(); ++waited) {
        Sleep(100);
    }
    EXPECT_TRUE(RegistrySubtree(hive, UninstallKey).empty()) << "the uninstaller did not finish";
    WaitForNoSetup();
}

// Both views name the DLL of their machine in `versionFolder`, each loads in a host of its own
// architecture and serves the class, and the handler entry names the class.
void ExpectRegistered(HKEY hive, const std::string& versionFolder) {
    struct View {
        std::string classKey;
        const char* arch;
        WORD machine;
        bool x64;
    };
    for (const View& view : {View{ClassKey(), "x64", IMAGE_FILE_MACHINE_AMD64, true},
                             View{ClassKey32(), "x86", IMAGE_FILE_MACHINE_I386, false}}) {
        SCOPED_TRACE(view.classKey);
        std::string server = ReadString(hive, view.classKey + "\\InprocServer32", nullptr);
        EXPECT_EQ(versionFolder + "\\" + view.arch + "\\sufima.dll", server);
        EXPECT_EQ("Sufima", ReadString(hive, view.classKey, nullptr));
        EXPECT_EQ("Apartment", ReadString(hive, view.classKey + "\\InprocServer32", "ThreadingModel"));
        EXPECT_EQ(view.machine, MachineOf(server));
        EXPECT_EQ(0u, RunProbe(view.x64, "load \"" + server + "\"").exitCode) << "not served from " << server;
    }
    EXPECT_EQ(ClassIdText(), ReadString(hive, HandlerKey, nullptr));
}

// Every file and folder below `folder`, by relative path.
void ListInto(const std::string& folder, const std::string& relative, std::set<std::string>& names) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + relative + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..") {
            names.insert(relative + "\\" + name);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                ListInto(folder, relative + "\\" + name, names);
            }
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}
std::set<std::string> ListFiles(const std::string& folder) {
    std::set<std::string> names;
    ListInto(folder, "", names);
    return names;
}

void RemoveTree(const std::string& folder) {
    std::string from = folder + '\0';
    SHFILEOPSTRUCTA operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    SHFileOperationA(&operation);
}

// A file opened without FILE_SHARE_DELETE cannot be deleted, which is what Windows does to a DLL
// that Explorer has loaded (Wine does not lock loaded images).
HANDLE HoldOpen(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Waits up to 30 s for a process that runs on after the one started has exited.
template <typename Condition>
void WaitUntil(Condition done) {
    for (int waited = 0; waited < 300 && !done(); ++waited) {
        Sleep(100);
    }
}

// What the shell does with a RunOnce value at sign-in: removes it, then starts its command.
void SignIn(const std::string& command) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, RunOnceKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        for (DWORD index = 0;;) {
            char name[1024];
            DWORD length = sizeof name;
            if (RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
                break;
            }
            if (std::string(name).compare(0, 14, "Sufima cleanup") == 0) {
                RegDeleteValueA(key, name);
            } else {
                ++index;
            }
        }
        RegCloseKey(key);
    }
    WaitForNoSetup();
    EXPECT_EQ(0u, RunCommand(command).exitCode) << command;
}

// Each test starts from the prefix as the template left it, whatever an earlier one left behind.
class Setup : public testing::Test {
protected:
    // Windows always has it; Wine's fresh prefix has not.
    void SetUp() override { RegCreateKeyA(HKEY_CURRENT_USER, RunOnceKey, &runOnce); }
    void TearDown() override {
        RegCloseKey(runOnce);
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            for (const std::string& key :
                 {ClassKey(), ClassKey32(), std::string(HandlerKey), std::string(UninstallKey)}) {
                RegDeleteTreeA(hive, key.c_str());
            }
        }
        RegDeleteTreeA(HKEY_CURRENT_USER, RunOnceKey);
        RegDeleteTreeA(HKEY_CURRENT_USER, OptionsKey);
        RemoveTree(PerUserFolder());
        RemoveTree(AllUsersFolder());
    }

    HKEY runOnce = nullptr;
};
}  // namespace

TEST_F(Setup, PerUserInstallRegistersBothViewsAndTheUninstallEntryAndUninstallLeavesNothingButTheOptions) {
    RegSetKeyValueA(HKEY_CURRENT_USER, OptionsKey, "Flags", REG_DWORD, "\x05\0\0\0", 4);
    auto before = Snapshot();

    ASSERT_EQ(Done, RunSetup(Version, "/S"));
    const std::string folder = PerUserFolder();
    const std::string versionFolder = folder + "\\" + Version;
    ExpectRegistered(HKEY_CURRENT_USER, versionFolder);
    EXPECT_EQ(HivePart(before, "HKLM\\"), HivePart(Snapshot(), "HKLM\\")) << "a per-user install wrote HKLM";

    const std::string uninstaller = "\"" + folder + "\\uninstall.exe\"";
    struct Value {
        const char* name;
        std::string expected;
    };
    const Value strings[] = {
        {"DisplayName", "Sufima"},
        {"DisplayVersion", Version},
        {"Publisher", "Pimoku"},
        {"DisplayIcon", versionFolder + "\\x64\\sufima.dll,0"},
        {"InstallLocation", folder},
        {"UninstallString", uninstaller},
        {"QuietUninstallString", uninstaller + " /S"},
        {"URLInfoAbout", HomePage()},
    };
    for (const Value& value : strings) {
        SCOPED_TRACE(value.name);
        EXPECT_EQ(value.expected, ReadString(HKEY_CURRENT_USER, UninstallKey, value.name));
    }
    EXPECT_NE("", HomePage());
    // The setup program is named and versioned after the version block of the DLLs it carries.
    EXPECT_EQ(Version, FileVersionOf(versionFolder + "\\x64\\sufima.dll"));
    EXPECT_EQ(Version, FileVersionOf(versionFolder + "\\x86\\sufima.dll"));
    EXPECT_EQ(1u, ReadDword(HKEY_CURRENT_USER, UninstallKey, "NoModify"));
    EXPECT_EQ(1u, ReadDword(HKEY_CURRENT_USER, UninstallKey, "NoRepair"));
    DWORD size = ReadDword(HKEY_CURRENT_USER, UninstallKey, "EstimatedSize");
    WIN32_FILE_ATTRIBUTE_DATA dll64 = {};
    WIN32_FILE_ATTRIBUTE_DATA dll32 = {};
    GetFileAttributesExA((versionFolder + "\\x64\\sufima.dll").c_str(), GetFileExInfoStandard, &dll64);
    GetFileAttributesExA((versionFolder + "\\x86\\sufima.dll").c_str(), GetFileExInfoStandard, &dll32);
    EXPECT_GE(size, (dll64.nFileSizeLow + dll32.nFileSizeLow) / 1024);
    EXPECT_LT(size, 20000u);

    Uninstall(HKEY_CURRENT_USER, folder, "");
    EXPECT_EQ(before, Snapshot());
    EXPECT_FALSE(Exists(folder));
}

TEST_F(Setup, AllUsersInstallActivatesThroughComInBothArchitecturesAndUninstallLeavesNothing) {
    auto before = Snapshot();

    ASSERT_EQ(Done, RunSetup(Version, "/S /allusers"));
    const std::string folder = AllUsersFolder();
    const std::string versionFolder = folder + "\\" + Version;
    ExpectRegistered(HKEY_LOCAL_MACHINE, versionFolder);
    EXPECT_EQ(HivePart(before, "HKCU\\"), HivePart(Snapshot(), "HKCU\\")) << "an all-users install wrote HKCU";
    for (bool x64 : {true, false}) {
        SCOPED_TRACE(x64 ? "64-bit host" : "32-bit host");
        ScriptRun activated = RunProbe(x64, "create");
        EXPECT_EQ(0u, activated.exitCode) << activated.output;
        std::string expected = versionFolder + (x64 ? "\\x64" : "\\x86") + "\\sufima.dll";
        EXPECT_EQ(0, _stricmp(expected.c_str(), activated.output.c_str())) << activated.output;
    }
    const std::string uninstaller = "\"" + folder + "\\uninstall.exe\" /allusers";
    EXPECT_EQ(uninstaller, ReadString(HKEY_LOCAL_MACHINE, UninstallKey, "UninstallString"));
    EXPECT_EQ(uninstaller + " /S", ReadString(HKEY_LOCAL_MACHINE, UninstallKey, "QuietUninstallString"));
    EXPECT_EQ(folder, ReadString(HKEY_LOCAL_MACHINE, UninstallKey, "InstallLocation"));

    Uninstall(HKEY_LOCAL_MACHINE, folder, "/allusers");
    EXPECT_EQ(before, Snapshot());
    EXPECT_FALSE(Exists(folder));
    EXPECT_NE(0u, RunProbe(true, "create").exitCode) << "the class still activates";
}

TEST_F(Setup, UpgradeMovesTheRegistrationToTheNewFolderReinstallChangesNothingDowngradeIsRefused) {
    auto before = Snapshot();
    const std::string folder = PerUserFolder();
    ASSERT_EQ(Done, RunSetup(OlderVersion, "/S"));
    ExpectRegistered(HKEY_CURRENT_USER, folder + "\\" + OlderVersion);

    ASSERT_EQ(Done, RunSetup(Version, "/S"));
    ExpectRegistered(HKEY_CURRENT_USER, folder + "\\" + Version);
    EXPECT_FALSE(Exists(folder + "\\" + OlderVersion));
    EXPECT_EQ(Version, ReadString(HKEY_CURRENT_USER, UninstallKey, "DisplayVersion"));
    EXPECT_EQ(
        (std::set<std::string>{"\\" + Version, "\\" + Version + "\\sufima-version.marker", "\\" + Version + "\\x64",
                               "\\" + Version + "\\x64\\sufima.dll", "\\" + Version + "\\x86",
                               "\\" + Version + "\\x86\\sufima.dll", "\\sufima-setup.marker", "\\uninstall.exe"}),
        ListFiles(folder));
    auto upgraded = Snapshot();

    struct Case {
        const char* name;
        std::string version;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"same version again", Version, Done},
        {"older version", OlderVersion, NewerInstalled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto files = ListFiles(folder);
        EXPECT_EQ(c.exitCode, RunSetup(c.version, "/S"));
        EXPECT_EQ(upgraded, Snapshot());
        EXPECT_EQ(files, ListFiles(folder));
    }

    Uninstall(HKEY_CURRENT_USER, folder, "");
    EXPECT_EQ(before, Snapshot());
    EXPECT_FALSE(Exists(folder));
}

TEST_F(Setup, AVersionFolderInUseIsLeftAndRemovedAtTheNextSignIn) {
    auto before = Snapshot();
    const std::string folder = PerUserFolder();
    const std::string oldFolder = folder + "\\" + OlderVersion;
    const std::string newFolder = folder + "\\" + Version;
    const std::string cleanupValue = "Sufima cleanup " + folder;
    ASSERT_EQ(Done, RunSetup(OlderVersion, "/S"));

    // Upgrade while a host holds the old DLL: the new one is registered, the old folder waits.
    HANDLE held = HoldOpen(oldFolder + "\\x64\\sufima.dll");
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    ASSERT_EQ(Done, RunSetup(Version, "/S"));
    ExpectRegistered(HKEY_CURRENT_USER, newFolder);
    EXPECT_TRUE(Exists(oldFolder + "\\x64\\sufima.dll"));
    std::string cleanup = ReadString(HKEY_CURRENT_USER, RunOnceKey, cleanupValue.c_str());
    EXPECT_EQ("\"" + folder + "\\uninstall.exe\" /cleanup", cleanup);
    CloseHandle(held);
    SignIn(cleanup);
    WaitUntil([&] { return !Exists(oldFolder); });
    EXPECT_FALSE(Exists(oldFolder));
    ExpectRegistered(HKEY_CURRENT_USER, newFolder);
    EXPECT_EQ(Version, ReadString(HKEY_CURRENT_USER, UninstallKey, "DisplayVersion"));

    // Uninstall while a host holds the current DLL: the registration goes at once, the rest later.
    held = HoldOpen(newFolder + "\\x86\\sufima.dll");
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    Uninstall(HKEY_CURRENT_USER, folder, "");
    for (const std::string& key : {ClassKey(), ClassKey32(), std::string(HandlerKey)}) {
        EXPECT_TRUE(RegistrySubtree(HKEY_CURRENT_USER, key).empty()) << key;
    }
    cleanup = ReadString(HKEY_CURRENT_USER, RunOnceKey, cleanupValue.c_str());
    EXPECT_EQ("\"" + folder + "\\uninstall.exe\" /cleanup", cleanup);
    CloseHandle(held);
    SignIn(cleanup);
    WaitUntil([&] { return !Exists(folder); });
    EXPECT_FALSE(Exists(folder));
    EXPECT_EQ(before, Snapshot());
}

TEST_F(Setup, InstallsIntoAFolderWithSpacesParenthesesAndJapanese) {
    auto before = Snapshot();
    TempFolder temp;
    const std::string folder = temp.Path() + "\\" + Ansi("セットアップ 先 (テスト)") + "\\Sufima";

    // /D= comes last and unquoted, as NSIS wants it.
    ASSERT_EQ(Done, RunSetup(Version, "/S /D=" + folder));
    ExpectRegistered(HKEY_CURRENT_USER, folder + "\\" + Version);
    EXPECT_EQ(folder, ReadString(HKEY_CURRENT_USER, UninstallKey, "InstallLocation"));

    Uninstall(HKEY_CURRENT_USER, folder, "");
    EXPECT_EQ(before, Snapshot());
    EXPECT_FALSE(Exists(folder));
}
