// The setup program and its uninstaller, run silently: both registry views, what loads through them, what stays.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "install/install_support.h"
#include "install/setup_wizard.h"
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

// An uninstaller runs on after the process started has exited: from its copy in the temporary folder
// (Un.exe), and after an uninstall in place, from the finisher that removes it, which takes the mutex
// only once it has started. The next run would find either there.
bool UninstallerRunning() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    bool running = false;
    for (BOOL more = Process32First(snapshot, &entry); more && !running; more = Process32Next(snapshot, &entry)) {
        running = _stricmp(entry.szExeFile, "Un.exe") == 0 || _stricmp(entry.szExeFile, "uninstall.exe") == 0;
    }
    CloseHandle(snapshot);
    return running;
}

bool SetupRunning() {
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "Global\\SufimaSetup");
    if (mutex != nullptr) {
        CloseHandle(mutex);
        return true;
    }
    return UninstallerRunning();
}

void WaitForNoSetup() {
    // Seen idle twice in a row, so that a finisher between its parent's end and its own start counts.
    for (int waited = 0, idle = 0; waited < 300; ++waited) {
        idle = SetupRunning() ? 0 : idle + 1;
        if (idle == 2) {
            return;
        }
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

// A string of a file's version block, in the block's first translation.
std::string VersionString(const std::string& path, const char* key) {
    std::vector<char> block(GetFileVersionInfoSizeA(path.c_str(), nullptr));
    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    UINT size = 0;
    if (block.empty() || !GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()) ||
        !VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size) ||
        size < sizeof *translation) {
        return "<none>";
    }
    char name[128];
    wsprintfA(name, "\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->codePage, key);
    char* text = nullptr;
    if (!VerQueryValueA(block.data(), name, reinterpret_cast<void**>(&text), &size)) {
        return "<none>";
    }
    return text;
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
// that Explorer has loaded (Wine does not lock loaded images). Let go at the latest when this goes,
// so that a test that stops at a failed assertion leaves nothing held for the next one.
class HeldFile {
public:
    explicit HeldFile(const std::string& path)
        : handle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~HeldFile() { Release(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool Held() const { return handle != INVALID_HANDLE_VALUE; }
    void Release() {
        if (Held()) {
            CloseHandle(handle);
            handle = INVALID_HANDLE_VALUE;
        }
    }

private:
    HANDLE handle;
};

// Waits up to 30 s for a process that runs on after the one started has exited.
template <typename Condition>
void WaitUntil(Condition done) {
    for (int waited = 0; waited < 300 && !done(); ++waited) {
        Sleep(100);
    }
}

// The shell removes a RunOnce value before it starts the value's command.
void TakeCleanupValues() {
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
}

// What the shell does with a RunOnce value at sign-in: removes it, then starts its command.
void SignIn(const std::string& command) {
    TakeCleanupValues();
    WaitForNoSetup();
    EXPECT_EQ(0u, RunCommand(command).exitCode) << command;
}

// The same while a setup program runs: the cleanup finds the mutex taken, and has `value` written again by
// the time it ends.
void SignInWhileASetupProgramRuns(const std::string& command, const std::string& value) {
    TakeCleanupValues();
    WaitForNoSetup();
    HANDLE running = CreateMutexA(nullptr, FALSE, "Global\\SufimaSetup");
    EXPECT_EQ(0u, RunCommand(command).exitCode) << command;
    WaitUntil([&] { return ReadString(HKEY_CURRENT_USER, RunOnceKey, value.c_str()) != "<missing>"; });
    CloseHandle(running);
    WaitForNoSetup();
}

// Each test starts from the prefix as the template left it, whatever an earlier one left behind.
class Setup : public testing::Test {
protected:
    // Windows always has it; Wine's fresh prefix has not.
    void SetUp() override { RegCreateKeyA(HKEY_CURRENT_USER, RunOnceKey, &runOnce); }
    void TearDown() override {
        SetEnvironmentVariableA("SUFIMA_TEST_KEEP_PROGRESS", nullptr);
        RegCloseKey(runOnce);
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            for (const std::string& key :
                 {ClassKey(), ClassKey32(), std::string(HandlerKey), std::string(UninstallKey)}) {
                RegDeleteTreeA(hive, key.c_str());
            }
        }
        RegDeleteTreeA(HKEY_CURRENT_USER, RunOnceKey);
        RegDeleteTreeA(HKEY_CURRENT_USER, OptionsKey);
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager",
                           "PendingFileRenameOperations");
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
        {"QuietUninstallString", uninstaller + " /S _?=" + folder},
        {"Readme", versionFolder + "\\readme.txt"},
    };
    for (const Value& value : strings) {
        SCOPED_TRACE(value.name);
        EXPECT_EQ(value.expected, ReadString(HKEY_CURRENT_USER, UninstallKey, value.name));
    }
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    char today[16] = {};
    wsprintfA(today, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    EXPECT_EQ(today, ReadString(HKEY_CURRENT_USER, UninstallKey, "InstallDate"));
    EXPECT_NE(std::string::npos,
              ReadString(HKEY_CURRENT_USER, UninstallKey, "Comments").find(Ansi("「拡張子の変更(E)」")));
    // The support links name the product's own page on the site that the About dialog links to, as the readme does.
    const std::string productPage = ReadString(HKEY_CURRENT_USER, UninstallKey, "URLInfoAbout");
    EXPECT_NE("", HomePage());
    EXPECT_EQ(0u, productPage.find(HomePage())) << productPage;
    EXPECT_GT(productPage.size(), HomePage().size()) << "the site's root";
    EXPECT_EQ(productPage, ReadString(HKEY_CURRENT_USER, UninstallKey, "HelpLink"));
    EXPECT_EQ(productPage, ReadString(HKEY_CURRENT_USER, UninstallKey, "URLUpdateInfo"));
    std::ostringstream readmeText;
    readmeText << std::ifstream(versionFolder + "\\readme.txt", std::ios::binary).rdbuf();
    EXPECT_NE(std::string::npos, readmeText.str().find(productPage));
    // One maker: the publisher, and the copyright lines of the setup program and of the DLLs.
    const std::string copyright = VersionString(versionFolder + "\\x64\\sufima.dll", "LegalCopyright");
    EXPECT_EQ("Copyright (C) 2026 Pimoku", copyright);
    EXPECT_EQ(copyright, VersionString(FromDist("sufima-" + Version + "-setup.exe"), "LegalCopyright"));
    EXPECT_EQ("Pimoku", VersionString(FromDist("sufima-" + Version + "-setup.exe"), "CompanyName"));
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
    EXPECT_EQ(uninstaller + " /S _?=" + folder, ReadString(HKEY_LOCAL_MACHINE, UninstallKey, "QuietUninstallString"));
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
    EXPECT_EQ((std::set<std::string>{"\\" + Version, "\\" + Version + "\\license.txt", "\\" + Version + "\\readme.txt",
                                     "\\" + Version + "\\sufima-version.marker", "\\" + Version + "\\x64",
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
    std::optional<HeldFile> held(std::in_place, oldFolder + "\\x64\\sufima.dll");
    ASSERT_TRUE(held->Held());
    ASSERT_EQ(Done, RunSetup(Version, "/S"));
    ExpectRegistered(HKEY_CURRENT_USER, newFolder);
    EXPECT_TRUE(Exists(oldFolder + "\\x64\\sufima.dll"));
    std::string cleanup = ReadString(HKEY_CURRENT_USER, RunOnceKey, cleanupValue.c_str());
    EXPECT_EQ("\"" + folder + "\\uninstall.exe\" /cleanup", cleanup);
    held->Release();
    // A setup program that runs at that moment holds the cleanup off until the next sign-in.
    SignInWhileASetupProgramRuns(cleanup, cleanupValue);
    EXPECT_EQ(cleanup, ReadString(HKEY_CURRENT_USER, RunOnceKey, cleanupValue.c_str()));
    EXPECT_TRUE(Exists(oldFolder));
    SignIn(cleanup);
    WaitUntil([&] { return !Exists(oldFolder); });
    EXPECT_FALSE(Exists(oldFolder));
    ExpectRegistered(HKEY_CURRENT_USER, newFolder);
    EXPECT_EQ(Version, ReadString(HKEY_CURRENT_USER, UninstallKey, "DisplayVersion"));

    // Uninstall while a host holds the current DLL: the registration goes at once, the rest later.
    held.emplace(newFolder + "\\x86\\sufima.dll");
    ASSERT_TRUE(held->Held());
    Uninstall(HKEY_CURRENT_USER, folder, "");
    for (const std::string& key : {ClassKey(), ClassKey32(), std::string(HandlerKey)}) {
        EXPECT_TRUE(RegistrySubtree(HKEY_CURRENT_USER, key).empty()) << key;
    }
    cleanup = ReadString(HKEY_CURRENT_USER, RunOnceKey, cleanupValue.c_str());
    EXPECT_EQ("\"" + folder + "\\uninstall.exe\" /cleanup", cleanup);
    held->Release();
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

namespace {
constexpr DWORD Failed = 2;
constexpr DWORD OtherScopeInstalled = 5;
constexpr DWORD AlreadyRunning = 6;
constexpr DWORD UnknownSwitch = 8;
constexpr DWORD FolderNotSafe = 10;
constexpr DWORD FolderOpenToOthers = 11;

using Files = std::vector<std::string>;
// Files of the user's own in a folder that the user gives the setup program: folders named like
// versions, a DLL of the same name, another program's uninstaller.
const Files UserFiles = {"2023\\a.txt", "2024.05\\b.txt", "1.0\\x64\\sufima.dll", "uninstall.exe", "notes.txt"};
// Files that the user put into the install folder.
const Files FilesInInstallFolder = {"2023\\a.txt", "2024.05\\b.txt", "0.8.0.0\\x64\\sufima.dll", "notes.txt"};

void Plant(const std::string& folder, const Files& files) {
    for (const std::string& file : files) {
        std::string path = folder + "\\" + file;
        for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
            CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
        }
        HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        std::string content = "the user's own " + path;
        DWORD written = 0;
        WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(handle);
    }
}

// Every planted file's content, by path; a missing file is "<missing>".
std::map<std::string, std::string> Contents(const std::string& folder, const Files& files) {
    std::map<std::string, std::string> contents;
    for (const std::string& file : files) {
        std::string path = folder + "\\" + file;
        std::ifstream stream(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << stream.rdbuf();
        contents[path] = stream ? bytes.str() : "<missing>";
    }
    return contents;
}

std::string ShortPath(const std::string& path) {
    char shortPath[MAX_PATH] = {};
    GetShortPathNameA(path.c_str(), shortPath, MAX_PATH);
    return shortPath;
}

std::string Upper(std::string text) {
    CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

// A Windows path's Linux name, from Wine's own export.
std::string UnixPath(const std::string& path) {
    using UnixFileName = char*(CDECL*)(LPCWSTR);
    auto unixFileName = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    WCHAR wide[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    char* name = unixFileName != nullptr ? unixFileName(wide) : nullptr;
    std::string text = name != nullptr ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// The same folder on another drive: Wine's Z: shows the machine's root, the prefix's C: drive included.
std::string ThroughDriveZ(const std::string& path) {
    std::string unixPath = UnixPath(path);
    // Wine answers through the prefix's drive link, whose name "c:" no Windows path can hold.
    const std::string driveLink = "/dosdevices/c:/";
    if (size_t at = unixPath.find(driveLink); at != std::string::npos) {
        unixPath.replace(at, driveLink.size(), "/drive_c/");
    }
    for (char& c : unixPath) {
        c = c == '/' ? '\\' : c;
    }
    return "Z:" + unixPath;
}

// A symbolic link to a folder. Wine 8 makes none through CreateSymbolicLink, so ln makes it on the Linux
// side (Wine starts Linux programs too, but answers for them before they have ended); Wine then shows it
// as a reparse point that leads to the folder.
std::string MakeLink(const std::string& link, const std::string& target) {
    RunCommand("Z:\\bin\\ln -s \"" + UnixPath(target) + "\" \"" + UnixPath(link) + "\"");
    for (int waited = 0; waited < 100 && GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES; ++waited) {
        Sleep(100);
    }
    const DWORD attributes = GetFileAttributesA(link.c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        << "no link " << link;
    return link;
}

// The setup program's result as a user meets it: the entry names the folder, the registration names
// DLLs that are there and load, and the uninstaller is in the folder.
void ExpectWorkingInstall(HKEY hive, const std::string& folder, const std::string& version) {
    EXPECT_EQ(0, _stricmp(folder.c_str(), ReadString(hive, UninstallKey, "InstallLocation").c_str()))
        << ReadString(hive, UninstallKey, "InstallLocation");
    EXPECT_EQ(version, ReadString(hive, UninstallKey, "DisplayVersion"));
    ExpectRegistered(hive, ReadString(hive, UninstallKey, "InstallLocation") + "\\" + version);
    EXPECT_TRUE(Exists(folder + "\\uninstall.exe"));
}

const char PendingKey[] = "System\\CurrentControlSet\\Control\\Session Manager";

std::string Printable(std::string text) {
    for (char& c : text) {
        c = c == '\0' ? '|' : c;
    }
    return text;
}

// The pending renames and deletions, each string ended by its zero, without the list's last zero.
std::string PendingDeletions() {
    std::vector<char> pending(1 << 16);
    DWORD size = static_cast<DWORD>(pending.size()) - 2;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, PendingKey, "PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr,
                     pending.data(), &size) != ERROR_SUCCESS) {
        return "";
    }
    std::string list(pending.data(), size);
    if (list.size() >= 2 && list[list.size() - 1] == '\0' && list[list.size() - 2] == '\0') {
        list.pop_back();
    }
    return list;
}
}  // namespace

TEST_F(Setup, AFolderGivenWithDGetsAFolderOfItsOwnAndTheUsersFilesStayByteForByte) {
    struct Case {
        const char* name;
        bool userFiles;         // the folder holds files of the user's own, a foreign uninstall.exe too
        bool exists;            // else /D= names a folder still to be made
        bool driveRoot;         // C:\ itself
        bool intoSufimaFolder;  // the install goes into <folder>\Sufima
    };
    const Case cases[] = {
        {"a folder of the user's own", true, true, false, true},
        {"the root of a drive", true, true, true, true},
        {"an empty folder", false, true, false, false},
        {"a folder still to be made", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const std::string given = c.driveRoot ? std::string("C:\\") : temp.Path() + "\\Tools";
        const std::string base = c.driveRoot ? std::string("C:") : given;
        if (c.exists && !c.driveRoot) {
            CreateDirectoryA(given.c_str(), nullptr);
        }
        if (c.userFiles) {
            Plant(base, UserFiles);
        }
        const auto userFiles = Contents(base, UserFiles);
        auto before = Snapshot();

        ASSERT_EQ(Done, RunSetup(Version, "/S /D=" + given));
        const std::string folder = c.intoSufimaFolder ? base + "\\Sufima" : given;
        ExpectWorkingInstall(HKEY_CURRENT_USER, folder, Version);
        if (c.userFiles) {
            EXPECT_EQ(userFiles, Contents(base, UserFiles));
        }
        // Only what this install wrote counts, not what the folder held before.
        EXPECT_LT(ReadDword(HKEY_CURRENT_USER, UninstallKey, "EstimatedSize"), 20000u);

        Uninstall(HKEY_CURRENT_USER, folder, "");
        EXPECT_EQ(userFiles, Contents(base, UserFiles));
        EXPECT_FALSE(Exists(folder));
        EXPECT_EQ(c.userFiles || c.driveRoot, Exists(base));
        EXPECT_EQ(before, Snapshot());
        for (const std::string& file : UserFiles) {
            DeleteFileA((base + "\\" + file).c_str());
        }
    }
}

TEST_F(Setup, TheInstalledFolderSpelledAnotherWayIsUpdatedInPlaceAndNeverRemoved) {
    TempFolder temp;
    const std::string parent = temp.MakeFolder("Installed here for a test");
    const std::string folder = parent + "\\Sufima";
    // Empty for now: the link below needs something to lead to.
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string link = MakeLink(temp.Path() + "\\Link", folder);
    struct Case {
        const char* name;
        std::string spelling;
        // As the setup program of 1.0.3.0 and earlier left it: only what is on disk tells the folder.
        bool withoutMarkers = false;
    };
    const Case cases[] = {
        {"through ..", folder + "\\x\\..\\..\\Sufima"},
        {"with a trailing backslash", folder + "\\"},
        {"in other letter case", Upper(folder)},
        {"with . in it", parent + "\\.\\Sufima\\."},
        {"as a short name", ShortPath(parent) + "\\Sufima"},
        // What no spelling rule can tell: another route to the folder on disk.
        {"through another drive letter", ThroughDriveZ(folder)},
        {"through a link to it", link},
        {"without markers, through another drive letter", ThroughDriveZ(folder), true},
        {"without markers, through a link to it", link, true},
    };
    ASSERT_NE(parent, ShortPath(parent));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = Snapshot();
        ASSERT_EQ(Done, RunSetup(OlderVersion, "/S /D=" + folder));
        if (c.withoutMarkers) {
            DeleteFileA((folder + "\\sufima-setup.marker").c_str());
            DeleteFileA((folder + "\\" + OlderVersion + "\\sufima-version.marker").c_str());
            DeleteFileA((folder + "\\" + OlderVersion + "\\readme.txt").c_str());
            DeleteFileA((folder + "\\" + OlderVersion + "\\license.txt").c_str());
        }
        // An update, then a reinstall, both given the folder spelled this way.
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(Done, RunSetup(Version, "/S /D=" + c.spelling)) << c.spelling;
            ExpectWorkingInstall(HKEY_CURRENT_USER, folder, Version);
        }
        EXPECT_FALSE(Exists(folder + "\\" + OlderVersion));
        Uninstall(HKEY_CURRENT_USER, folder, "");
        EXPECT_FALSE(Exists(folder));
        EXPECT_EQ(before, Snapshot());
    }
}

TEST_F(Setup, AnUpdateRemovesOnlyTheVersionFolderThatTheInstallMadeAndAMoveLeavesTheOldFolder) {
    struct Case {
        const char* name;
        bool withoutMarkers;  // as the earlier setup program left an install
        bool move;            // /D= names a new folder
    };
    const Case cases[] = {
        {"update in place", false, false},
        {"update of an install without markers", true, false},
        {"move to a new folder", false, true},
        {"move of an install without markers", true, true},
    };
    const std::string folder = PerUserFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        auto before = Snapshot();
        ASSERT_EQ(Done, RunSetup(OlderVersion, "/S"));
        if (c.withoutMarkers) {
            DeleteFileA((folder + "\\sufima-setup.marker").c_str());
            DeleteFileA((folder + "\\" + OlderVersion + "\\sufima-version.marker").c_str());
            // Nor did it put a readme and a license beside the DLLs.
            DeleteFileA((folder + "\\" + OlderVersion + "\\readme.txt").c_str());
            DeleteFileA((folder + "\\" + OlderVersion + "\\license.txt").c_str());
        }
        // The user's own folders and files inside the install folder, some named like versions.
        Plant(folder, FilesInInstallFolder);
        {
            HANDLE big = CreateFileA((folder + "\\0.8.0.0\\x64\\sufima.dll").c_str(), GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
            SetFilePointer(big, 8 << 20, nullptr, FILE_BEGIN);
            SetEndOfFile(big);
            CloseHandle(big);
        }
        const auto userFiles = Contents(folder, FilesInInstallFolder);

        const std::string newFolder = c.move ? temp.Path() + "\\Moved" : folder;
        ASSERT_EQ(Done, RunSetup(Version, c.move ? "/S /D=" + newFolder : "/S"));
        ExpectWorkingInstall(HKEY_CURRENT_USER, newFolder, Version);
        EXPECT_FALSE(Exists(folder + "\\" + OlderVersion));
        EXPECT_EQ(userFiles, Contents(folder, FilesInInstallFolder));
        // The size in Settings counts what the install made: the 8 MB of the user's files are not Sufima's.
        EXPECT_LT(ReadDword(HKEY_CURRENT_USER, UninstallKey, "EstimatedSize"), 4096u);
        if (c.move) {
            // Only the user's files keep the old folder.
            EXPECT_EQ((std::set<std::string>{"\\0.8.0.0", "\\0.8.0.0\\x64", "\\0.8.0.0\\x64\\sufima.dll", "\\2023",
                                             "\\2023\\a.txt", "\\2024.05", "\\2024.05\\b.txt", "\\notes.txt"}),
                      ListFiles(folder));
        }

        Uninstall(HKEY_CURRENT_USER, newFolder, "");
        EXPECT_EQ(userFiles, Contents(folder, FilesInInstallFolder));
        EXPECT_FALSE(Exists(newFolder + "\\" + Version));
        EXPECT_EQ(before, Snapshot());
        RemoveTree(folder);
    }
}

TEST_F(Setup, MovingOverAnOlderInstallRegistersTheNewFolderAndRemovesTheOldOne) {
    auto before = Snapshot();
    TempFolder temp;
    const std::string oldFolder = PerUserFolder();
    const std::string newFolder = temp.Path() + "\\Sufima";
    ASSERT_EQ(Done, RunSetup(OlderVersion, "/S"));

    ASSERT_EQ(Done, RunSetup(Version, "/S /D=" + newFolder));
    ExpectWorkingInstall(HKEY_CURRENT_USER, newFolder, Version);
    EXPECT_FALSE(Exists(oldFolder));

    Uninstall(HKEY_CURRENT_USER, newFolder, "");
    EXPECT_FALSE(Exists(newFolder));
    EXPECT_EQ(before, Snapshot());
}

TEST_F(Setup, RefusedRunsSayWhyWithAnExitCodeOfTheirOwnAndChangeNothing) {
    struct Case {
        const char* name;
        const char* installed;  // what is installed beforehand
        std::string version;
        std::string arguments;
        DWORD exitCode;
        // The running copy's mutex cannot be opened, as one of another user's or of an elevated copy.
        bool mutexDenied = false;
    };
    const Case cases[] = {
        {"all-users downgrade", "/S /allusers", OlderVersion, "/S /allusers", NewerInstalled},
        // NSIS would take the folder for another one (C:\Toolsallusers, or the default folder): it is refused
        // as given.
        {"the installed folder given through \\\\?\\", "/S", Version, "/S /D=\\\\?\\" + PerUserFolder(), UnknownSwitch},
        {"a folder with forward slashes", "/S", Version, "/S /D=C:/Tools/kit", UnknownSwitch},
        {"a folder with a forward slash in it", "/S", Version, "/S /D=C:\\Tools/allusers", UnknownSwitch},
        {"a folder without its drive", "/S", Version, "/S /D=Tools\\Sufima", UnknownSwitch},
        {"all users into a folder outside Program Files", "/S /allusers", Version, "/S /allusers /D=C:\\Sufima",
         FolderNotSafe},
        {"per-user downgrade", "/S", OlderVersion, "/S", NewerInstalled},
        {"all users over a per-user install", "/S", Version, "/S /allusers", OtherScopeInstalled},
        {"per user over an all-users install", "/S /allusers", Version, "/S", OtherScopeInstalled},
        {"another setup program running", "/S", Version, "/S", AlreadyRunning},
        {"another user's setup program running", "/S", Version, "/S", AlreadyRunning, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Done, RunSetup(Version, c.installed));
        const bool allUsers = std::string(c.installed).find("/allusers") != std::string::npos;
        const std::string folder = allUsers ? AllUsersFolder() : PerUserFolder();
        const HKEY hive = allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        auto installed = Snapshot();
        auto files = ListFiles(folder);

        HANDLE running = nullptr;
        if (c.exitCode == AlreadyRunning) {
            // An empty access list grants nobody any access.
            ACL acl = {};
            InitializeAcl(&acl, sizeof acl, ACL_REVISION);
            SECURITY_DESCRIPTOR descriptor = {};
            InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
            SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE);
            SECURITY_ATTRIBUTES denied = {sizeof denied, &descriptor, FALSE};
            running = CreateMutexA(c.mutexDenied ? &denied : nullptr, FALSE, "Global\\SufimaSetup");
            ASSERT_NE(nullptr, running);
            if (c.mutexDenied) {
                // What the setup program's own CreateMutex meets.
                HANDLE again = CreateMutexA(nullptr, FALSE, "Global\\SufimaSetup");
                EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError()) << "the access list was not applied";
                CloseHandle(again);
            }
        }
        ScriptRun run = RunCommand("\"" + FromDist("sufima-" + c.version + "-setup.exe") + "\" " + c.arguments);
        if (running != nullptr) {
            CloseHandle(running);
        }
        EXPECT_EQ(c.exitCode, run.exitCode);
        EXPECT_EQ(installed, Snapshot());
        EXPECT_EQ(files, ListFiles(folder));
        ExpectWorkingInstall(hive, folder, Version);
        Uninstall(hive, folder, allUsers ? "/allusers" : "");
    }
}

TEST_F(Setup, TheUninstallerFindsItsScopeFromItsFolderNotFromTheSwitch) {
    struct Case {
        const char* name;
        const char* install;
        const char* uninstall;
        bool allUsers;
    };
    const Case cases[] = {
        {"all users, without the switch", "/S /allusers", "", true},
        {"per user, with the switch", "/S", "/allusers", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = Snapshot();
        ASSERT_EQ(Done, RunSetup(Version, c.install));
        const std::string folder = c.allUsers ? AllUsersFolder() : PerUserFolder();
        Uninstall(c.allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, folder, c.uninstall);
        EXPECT_EQ(before, Snapshot());
        EXPECT_FALSE(Exists(folder));
    }

    // A copy in a folder that no entry names and that carries no marker of ours has nothing to
    // remove; _?= makes it run there and return its own exit code.
    ASSERT_EQ(Done, RunSetup(Version, "/S"));
    auto installed = Snapshot();
    TempFolder temp;
    CopyInto(PerUserFolder() + "\\uninstall.exe", temp.PathOf("uninstall.exe"));
    ScriptRun stray = RunCommand("\"" + temp.PathOf("uninstall.exe") + "\" /S _?=" + temp.Path());
    EXPECT_EQ(2u, stray.exitCode);
    EXPECT_EQ(installed, Snapshot());
    ExpectWorkingInstall(HKEY_CURRENT_USER, PerUserFolder(), Version);
    Uninstall(HKEY_CURRENT_USER, PerUserFolder(), "");
}

namespace {
// Copies a key with everything below it.
void CopyKey(HKEY fromHive, const char* from, HKEY toHive, const char* to) {
    HKEY source = nullptr;
    HKEY target = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(fromHive, from, 0, KEY_READ, &source)) << from;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(toHive, to, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &target, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegCopyTreeA(source, nullptr, target));
    RegCloseKey(source);
    RegCloseKey(target);
}

// Another user's install seen from here: its folder, its marker and its registration, but no entry in this view.
class HiddenEntry {
public:
    explicit HiddenEntry(HKEY hive) : hive(hive) { Move(UninstallKey, HiddenKey); }
    ~HiddenEntry() { Move(HiddenKey, UninstallKey); }
    HiddenEntry(const HiddenEntry&) = delete;
    HiddenEntry& operator=(const HiddenEntry&) = delete;

private:
    static constexpr const char* HiddenKey = "Software\\Sufima test hidden entry";
    void Move(const char* from, const char* to) const {
        CopyKey(hive, from, hive, to);
        EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(hive, from));
    }
    HKEY hive;
};

std::string ReadText(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << text;
}
}  // namespace

// A folder belongs to the scope that its marker names. The other scope's install into it (another user's, whose entry
// this one does not see) is refused, and nothing in the folder or the registry changes.
TEST_F(Setup, AnInstallOfTheOtherScopeIntoAFolderIsRefusedAndChangesNothing) {
    // The one folder that both scopes may use: all users install only under Program Files.
    const std::string folder = AllUsersFolder();
    struct Case {
        const char* name;
        std::string first;
        std::string second;
        bool firstAllUsers;
    };
    const Case cases[] = {
        {"all users into a per-user install's folder", "/S /D=" + folder, "/S /allusers", false},
        {"per user into an all-users install's folder", "/S /allusers", "/S /D=" + folder, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HKEY hive = c.firstAllUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        auto before = Snapshot();
        ASSERT_EQ(Done, RunSetup(Version, c.first));
        auto installed = Snapshot();
        auto files = ListFiles(folder);
        const std::string marker = ReadText(folder + "\\sufima-setup.marker");
        {
            HiddenEntry otherUsers(hive);
            EXPECT_EQ(OtherScopeInstalled, RunSetup(Version, c.second));
        }
        EXPECT_EQ(installed, Snapshot());
        EXPECT_EQ(files, ListFiles(folder));
        EXPECT_EQ(marker, ReadText(folder + "\\sufima-setup.marker"));
        ExpectWorkingInstall(hive, folder, Version);
        Uninstall(hive, folder, "");
        EXPECT_EQ(before, Snapshot());
        EXPECT_FALSE(Exists(folder));
    }
}

// The uninstaller acts only where its folder's marker and the entry that names the folder agree on the scope; where
// they do not, it says so and removes nothing, whichever switch it is given.
TEST_F(Setup, TheUninstallerRemovesNothingWhereTheMarkerAndTheEntriesDisagree) {
    const std::string folder = PerUserFolder();
    const std::string markerPath = folder + "\\sufima-setup.marker";
    struct Case {
        const char* name;
        bool markerSaysAllUsers;  // else the all-users entry names the folder as well
    };
    const Case cases[] = {
        {"the marker names the other scope", true},
        {"both scopes' entries name the folder", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = Snapshot();
        ASSERT_EQ(Done, RunSetup(Version, "/S"));
        const std::string marker = ReadText(markerPath);
        if (c.markerSaysAllUsers) {
            std::string other = marker;
            other.replace(other.find("per user"), 8, "all users");
            WriteText(markerPath, other);
        } else {
            CopyKey(HKEY_CURRENT_USER, UninstallKey, HKEY_LOCAL_MACHINE, UninstallKey);
        }
        auto disagreeing = Snapshot();
        auto files = ListFiles(folder);
        for (const char* arguments : {"/S", "/S /allusers"}) {
            SCOPED_TRACE(arguments);
            WaitForNoSetup();
            ScriptRun run = RunCommand("\"" + folder + "\\uninstall.exe\" " + arguments + " _?=" + folder);
            EXPECT_EQ(Failed, run.exitCode);
            EXPECT_EQ(disagreeing, Snapshot());
            EXPECT_EQ(files, ListFiles(folder));
        }
        if (c.markerSaysAllUsers) {
            WriteText(markerPath, marker);
        } else {
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, UninstallKey);
        }
        Uninstall(HKEY_CURRENT_USER, folder, "");
        EXPECT_EQ(before, Snapshot());
        EXPECT_FALSE(Exists(folder));
    }
}

// Every user's Explorer loads an all-users install's DLL: it goes only into a folder under Program Files, whose rights
// let administrators alone change it. A folder elsewhere, or one that a link in Program Files leads out to, is refused.
TEST_F(Setup, AnAllUsersInstallGoesOnlyIntoAFolderUnderProgramFiles) {
    TempFolder temp;
    const std::string programFiles = KnownFolder(CSIDL_PROGRAM_FILES);
    const std::string link = MakeLink(programFiles + "\\Sufima test link", temp.Path());
    struct Case {
        const char* name;
        std::string folder;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"a folder at a drive's root", "C:\\Sufima", FolderNotSafe},
        {"a folder in the user's profile", temp.Path() + "\\Sufima", FolderNotSafe},
        {"a link in Program Files to a folder outside", link + "\\Sufima", FolderNotSafe},
        {"another folder under Program Files", programFiles + "\\Tools\\Sufima", Done},
        // A 32-bit program's Program Files is just as protected.
        {"a folder under Program Files (x86)", KnownFolder(CSIDL_PROGRAM_FILESX86) + "\\Sufima", Done},
    };
    auto before = Snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.exitCode, RunSetup(Version, "/S /allusers /D=" + c.folder));
        if (c.exitCode == Done) {
            ExpectWorkingInstall(HKEY_LOCAL_MACHINE, c.folder, Version);
            Uninstall(HKEY_LOCAL_MACHINE, c.folder, "");
        }
        EXPECT_FALSE(Exists(c.folder));
        EXPECT_EQ(before, Snapshot());
    }
    RemoveDirectoryA((programFiles + "\\Tools").c_str());
    RemoveDirectoryA(link.c_str());
}

// The DLL of a per-user install is loaded by that user's Explorer: outside the user's profile, whose rights keep other
// users out, an existing folder that other users may change is refused, and a folder that the setup program makes
// there gets rights for this user, the administrators and the system alone. Wine makes a folder's access list from its
// Unix mode (the owner, and Everyone for the others); the test build takes the descriptor that a row names (SDDL)
// in place of the folder's own, for the entries of Windows that Wine cannot show.
TEST_F(Setup, APerUserFolderOutsideTheProfileThatOtherUsersCanChangeIsRefusedAndOneItMakesIsThisUsersAlone) {
    const std::string me = UserSidText();
    ASSERT_NE("", me);
    const std::string owned = "O:" + me + "D:";
    const std::string closed = "(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + me + ")";
    const std::string anotherUser = "S-1-5-21-1-2-3-1001";
    const std::string outside = "C:\\Sufima rights test";
    TempFolder temp;
    struct Case {
        const char* name;
        std::string folder;      // there and empty when the setup program starts
        std::string rights;      // what the test build reads instead of the folder's own descriptor; "" for its own
        bool everyoneMayChange;  // the folder's own access list lets Everyone change it
        bool shipped;            // the shipped setup program, which reads no descriptor from the environment
        DWORD exitCode;
    };
    const Case cases[] = {
        {"others may only read, as in Program Files", outside, owned + closed + "(A;OICI;0x1200a9;;;BU)", false, false,
         Done},
        {"others only in entries for what is made inside", outside,
         owned + closed + "(A;OICIIO;GA;;;CO)(A;OICIIO;0x1301bf;;;AU)", false, false, Done},
        {"made below a drive's root: Authenticated Users may change it", outside,
         owned + "(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)(A;OICIID;0x1301bf;;;AU)", false, false,
         FolderOpenToOthers},
        {"Users may add files", outside, owned + closed + "(A;;0x2;;;BU)", false, false, FolderOpenToOthers},
        {"Everyone may delete it", outside, owned + closed + "(A;;0x10000;;;WD)", false, false, FolderOpenToOthers},
        {"INTERACTIVE may change its rights", outside, owned + closed + "(A;;0x40000;;;IU)", false, false,
         FolderOpenToOthers},
        {"another user may change it", outside, owned + closed + "(A;OICI;0x1301bf;;;" + anotherUser + ")", false,
         false, FolderOpenToOthers},
        {"another user owns it", outside, "O:" + anotherUser + "D:" + closed, false, false, FolderOpenToOthers},
        // No DACL at all (Wine reads "D:NO_ACCESS_CONTROL" as an empty one, which Windows does not).
        {"no access list: everyone may do anything", outside, "O:" + me, false, false, FolderOpenToOthers},
        {"its own access list, which lets Everyone change it", outside, "", true, false, FolderOpenToOthers},
        {"in the profile, whatever its rights", temp.Path() + "\\Open", owned + "(A;OICI;FA;;;WD)", true, false, Done},
        {"the shipped setup program reads the folder's own", outside, owned + "(A;OICI;FA;;;WD)", false, true, Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(CreateDirectoryA(c.folder.c_str(), nullptr)) << c.folder;
        if (c.everyoneMayChange) {
            LetEveryoneChange(c.folder);
        }
        auto before = Snapshot();
        WaitForNoSetup();
        SetEnvironmentVariableA("SUFIMA_TEST_FOLDER_RIGHTS", c.rights.empty() ? nullptr : c.rights.c_str());
        const std::string program =
            c.shipped ? "sufima-" + Version + "-setup.exe" : "machine-test/sufima-" + Version + "-setup.exe";
        const DWORD exitCode = RunCommand("\"" + FromDist(program) + "\" /S /D=" + c.folder).exitCode;
        SetEnvironmentVariableA("SUFIMA_TEST_FOLDER_RIGHTS", nullptr);
        EXPECT_EQ(c.exitCode, exitCode);
        if (exitCode == Done) {
            ExpectWorkingInstall(HKEY_CURRENT_USER, c.folder, Version);
            Uninstall(HKEY_CURRENT_USER, c.folder, "");
        } else {
            EXPECT_TRUE(ListFiles(c.folder).empty());
        }
        EXPECT_EQ(before, Snapshot());
        RemoveTree(c.folder);
    }

    // A link in the profile is no way around the check: what counts is the folder it leads to.
    {
        ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
        LetEveryoneChange(outside);
        auto before = Snapshot();
        const std::string link = MakeLink(temp.Path() + "\\Link", outside);
        EXPECT_EQ(FolderOpenToOthers, RunSetup(Version, "/S /D=" + link));
        EXPECT_TRUE(ListFiles(outside).empty());
        EXPECT_EQ(before, Snapshot());
        RemoveDirectoryA(link.c_str());
        RemoveTree(outside);
    }

    // A folder still to be made: a folder made without rights of its own lets Everyone read it, as its parent does.
    ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
    ASSERT_NE(0u, EveryonesRights(outside));
    const std::string made = outside + "\\Sufima";
    ASSERT_EQ(Done, RunSetup(Version, "/S /D=" + made));
    ExpectWorkingInstall(HKEY_CURRENT_USER, made, Version);
    EXPECT_EQ(0u, EveryonesRights(made));
    Uninstall(HKEY_CURRENT_USER, made, "");
    EXPECT_FALSE(Exists(made));
    RemoveTree(outside);
}

// For all users the restart removes what a move leaves in the old folder: the held version's folder, then the marker
// and the folder itself. No uninstaller is left there, since none would ever run.
TEST_F(Setup, AnAllUsersMoveWhileTheOldDllIsHeldLeavesTheOldFolderToTheRestart) {
    const std::string oldFolder = AllUsersFolder();
    const std::string newFolder = KnownFolder(CSIDL_PROGRAM_FILES) + "\\Sufima moved";
    ASSERT_EQ(Done, RunSetup(OlderVersion, "/S /allusers"));
    const std::string heldDll = oldFolder + "\\" + OlderVersion + "\\x64\\sufima.dll";
    HeldFile held(heldDll);
    ASSERT_TRUE(held.Held());

    ASSERT_EQ(Done, RunSetup(Version, "/S /allusers /D=" + newFolder));
    ExpectWorkingInstall(HKEY_LOCAL_MACHINE, newFolder, Version);
    EXPECT_FALSE(Exists(oldFolder + "\\uninstall.exe"));
    const std::string pending = PendingDeletions();
    // NSIS names a folder with a trailing backslash.
    for (const std::string& path : {heldDll, oldFolder + "\\sufima-setup.marker", oldFolder + "\\"}) {
        EXPECT_NE(std::string::npos, pending.find("\\??\\" + path + '\0' + '\0'))
            << path << " in " << Printable(pending);
    }
    EXPECT_EQ(std::string::npos, pending.find(newFolder)) << "the restart would remove the install";
    held.Release();

    Uninstall(HKEY_LOCAL_MACHINE, newFolder, "");
    EXPECT_FALSE(Exists(newFolder));
}

// A deployment tool runs the entry's QuietUninstallString and checks when it returns: the work is over by then, the
// exit code is the uninstall's own, and no uninstaller is left in the folder.
TEST_F(Setup, TheQuietUninstallStringReturnsWhenTheWorkIsDoneWithItsExitCode) {
    struct Case {
        const char* name;
        const char* install;
        bool allUsers;
    };
    const Case cases[] = {
        {"per user", "/S", false},
        {"all users", "/S /allusers", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HKEY hive = c.allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const std::string folder = c.allUsers ? AllUsersFolder() : PerUserFolder();
        auto before = Snapshot();
        ASSERT_EQ(Done, RunSetup(Version, c.install));
        const std::string quiet = ReadString(hive, UninstallKey, "QuietUninstallString");
        auto installed = Snapshot();

        WaitForNoSetup();
        HANDLE running = CreateMutexA(nullptr, FALSE, "Global\\SufimaSetup");
        EXPECT_EQ(AlreadyRunning, RunCommand(quiet).exitCode) << quiet;
        CloseHandle(running);
        EXPECT_EQ(installed, Snapshot());

        WaitForNoSetup();
        EXPECT_EQ(Done, RunCommand(quiet).exitCode) << quiet;
        EXPECT_EQ(before, Snapshot()) << "it returned before the work was done";
        WaitForNoSetup();
        WaitUntil([&] { return !Exists(folder); });
        EXPECT_FALSE(Exists(folder));
    }
}

TEST_F(Setup, AFailedInstallSaysSoAndLeavesNoRegistrationOfMissingDlls) {
    auto before = Snapshot();
    TempFolder temp;
    // The version's folder cannot be made in a folder of ours: a file of that name is in the way.
    const std::string folder = temp.MakeFolder("Sufima");
    temp.Write("Sufima\\sufima-setup.marker", "Made by the Sufima setup program.\r\nper user\r\n");
    temp.Write("Sufima\\" + Version, "the user's own");
    auto files = temp.Snapshot();
    EXPECT_EQ(2u, RunSetup(Version, "/S /D=" + folder));
    EXPECT_EQ(before, Snapshot());
    EXPECT_EQ(files, temp.Snapshot());
}

TEST_F(Setup, AReinstallTakesBackTheRemovalsThatAnUninstallScheduledForWhatItKeeps) {
    struct Case {
        const char* name;
        const char* arguments;
        bool allUsers;
        // The uninstall reached the folder through another drive letter: the deletions name it so.
        bool spelledThroughAnotherDrive = false;
    };
    const Case cases[] = {
        {"all users: the pending deletions of the restart", "/S /allusers", true},
        {"all users: deletions that name the folder through another drive", "/S /allusers", true, true},
        {"per user: the cleanup at the next sign-in", "/S", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = c.allUsers ? AllUsersFolder() : PerUserFolder();
        const HKEY hive = c.allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const std::string cleanupValue = "Sufima cleanup " + folder;
        ASSERT_EQ(Done, RunSetup(Version, c.arguments));

        // Explorer holds the DLL while the uninstall runs: it stays, scheduled for removal.
        HeldFile held(folder + "\\" + Version + "\\x64\\sufima.dll");
        ASSERT_TRUE(held.Held());
        Uninstall(hive, folder, c.allUsers ? "/allusers" : "");
        if (c.allUsers) {
            EXPECT_NE(std::string::npos, PendingDeletions().find(folder + "\\" + Version + "\\x64\\sufima.dll"));
        } else {
            EXPECT_NE("<missing>", ReadString(HKEY_CURRENT_USER, RunOnceKey, cleanupValue.c_str()));
        }

        // Another program's pending rename and deletion, which are not the setup program's to touch.
        const std::string foreign = std::string("\\??\\C:\\other\\a.tmp") + '\0' + "\\??\\C:\\other\\b.tmp" + '\0' +
                                    "\\??\\C:\\other\\c.tmp" + '\0' + '\0';
        std::string ours = PendingDeletions();
        const std::string otherRoute = ThroughDriveZ(folder);
        if (c.spelledThroughAnotherDrive) {
            for (size_t at = ours.find(folder); at != std::string::npos;
                 at = ours.find(folder, at + otherRoute.size())) {
                ours.replace(at, folder.size(), otherRoute);
            }
            ASSERT_NE(std::string::npos, ours.find(otherRoute + "\\" + Version + "\\x64\\sufima.dll"));
        }
        const std::string list = ours + foreign + '\0';
        RegSetKeyValueA(HKEY_LOCAL_MACHINE, PendingKey, "PendingFileRenameOperations", REG_MULTI_SZ, list.data(),
                        static_cast<DWORD>(list.size()));

        ASSERT_EQ(Done, RunSetup(Version, c.arguments));
        ExpectWorkingInstall(hive, folder, Version);
        EXPECT_EQ(std::string::npos, PendingDeletions().find(folder)) << "the restart would remove the install";
        EXPECT_EQ(std::string::npos, PendingDeletions().find(otherRoute)) << Printable(PendingDeletions());
        EXPECT_NE(std::string::npos, PendingDeletions().find(foreign)) << "another program's entries changed";
        EXPECT_EQ("<missing>", ReadString(HKEY_CURRENT_USER, RunOnceKey, cleanupValue.c_str()));
        held.Release();
        Uninstall(hive, folder, c.allUsers ? "/allusers" : "");
        EXPECT_FALSE(Exists(folder));
    }
}

TEST_F(Setup, AMoveWhileTheOldDllIsHeldLeavesTheOldFolderToTheSignInCleanup) {
    auto before = Snapshot();
    TempFolder temp;
    const std::string oldFolder = PerUserFolder();
    const std::string newFolder = temp.Path() + "\\Sufima";
    ASSERT_EQ(Done, RunSetup(OlderVersion, "/S"));

    HeldFile held(oldFolder + "\\" + OlderVersion + "\\x86\\sufima.dll");
    ASSERT_TRUE(held.Held());
    ASSERT_EQ(Done, RunSetup(Version, "/S /D=" + newFolder));
    ExpectWorkingInstall(HKEY_CURRENT_USER, newFolder, Version);
    const std::string cleanupValue = "Sufima cleanup " + oldFolder;
    std::string cleanup = ReadString(HKEY_CURRENT_USER, RunOnceKey, cleanupValue.c_str());
    EXPECT_EQ("\"" + oldFolder + "\\uninstall.exe\" /cleanup", cleanup);
    held.Release();

    // The old folder's uninstaller, which no entry names any more, removes only that folder.
    SignIn(cleanup);
    WaitUntil([&] { return !Exists(oldFolder); });
    EXPECT_FALSE(Exists(oldFolder));
    ExpectWorkingInstall(HKEY_CURRENT_USER, newFolder, Version);

    Uninstall(HKEY_CURRENT_USER, newFolder, "");
    EXPECT_FALSE(Exists(newFolder));
    EXPECT_EQ(before, Snapshot());
}

TEST_F(Setup, TheUninstallerLeavesARegistrationThatNamesAnotherFolder) {
    ASSERT_EQ(Done, RunSetup(Version, "/S"));
    const std::string folder = PerUserFolder();
    // The unpacked archive registered over the install, from a folder of its own.
    const std::string unpacked = ToWindowsPath(std::string(SUFIMA_TEST_DIST) + "/unpacked/sufima-" + Version);
    ScriptRun registered = RunScript(unpacked, "register.cmd");
    ASSERT_EQ(0u, registered.exitCode) << registered.output;
    auto zipRegistration = ClassesSnapshot();

    Uninstall(HKEY_CURRENT_USER, folder, "");
    EXPECT_EQ(zipRegistration, ClassesSnapshot());
    EXPECT_FALSE(Exists(folder));
    EXPECT_EQ(0u, RunScript(unpacked, "unregister.cmd").exitCode);
}

namespace {
constexpr DWORD Cancelled = 1;

std::string SetupCommand(const std::string& version, const std::string& arguments) {
    WaitForNoSetup();
    return "\"" + FromDist("sufima-" + version + "-setup.exe") + "\" " + arguments;
}

bool Holds(const std::string& text, const char* utf8) { return text.find(Ansi(utf8)) != std::string::npos; }

// The readme of the unpacked archive, which the setup program installs too, in the ANSI code page.
std::string ReadmeText() {
    std::ifstream file(FromDist("unpacked/sufima-" + Version + "/readme.txt"), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    const std::string utf8 = bytes.str();
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                                        &wide[0], static_cast<int>(wide.size()))));
    std::string ansi(wide.size() * 2, '\0');
    ansi.resize(static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &ansi[0],
                                                        static_cast<int>(ansi.size()), nullptr, nullptr)));
    return ansi;
}

// The switches named on the lines that start with one, and the exit codes that start a line below a 終了コード: heading
// (up to the next ■ heading), as a text lists them: the help boxes ("/S: …", "8: …") and the readme ("  /S   …",
// "  8  …") must list the same.
std::set<std::string> SwitchesAndExitCodes(const std::string& text) {
    std::set<std::string> found;
    std::istringstream lines(text);
    bool codes = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) {
            continue;
        }
        if (line.find(Ansi("■")) == 0) {
            codes = false;
        } else if (line.find(Ansi("終了コード")) != std::string::npos && line.back() == ':') {
            codes = true;
            continue;
        }
        if (line[start] == '/') {
            for (size_t at = line.find('/', start); at != std::string::npos; at = line.find('/', at + 1)) {
                size_t end = at + 1;
                while (end < line.size() && (std::isalpha(static_cast<unsigned char>(line[end])) || line[end] == '?')) {
                    ++end;
                }
                if (end < line.size() && line[end] == '=') {
                    ++end;
                }
                if (end > at + 1) {
                    found.insert(line.substr(at, end - at));
                }
            }
        } else if (codes) {
            size_t end = start;
            while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) {
                ++end;
            }
            if (end > start && end < line.size() && (line[end] == ':' || line[end] == ' ')) {
                found.insert("exit " + line.substr(start, end - start));
            }
        }
    }
    return found;
}
}  // namespace

// The copy that the setup program starts elevated installs for all users, as chosen there. It never takes the scope
// again from its own user's entries: over that user's per-user install it says why it stops and changes nothing.
TEST_F(Setup, TheElevatedCopyKeepsTheScopeChosen) {
    ASSERT_EQ(Done, RunSetup(OlderVersion, "/S"));
    auto installed = Snapshot();
    auto files = ListFiles(PerUserFolder());
    {
        SetupWizard setup(SetupCommand(Version, "/allusers /elevated"));
        std::string text = setup.AnswerBox(IDOK);
        EXPECT_TRUE(Holds(text, "がこのユーザーだけにインストールされています")) << text;
        EXPECT_EQ(OtherScopeInstalled, setup.ExitCode());
    }
    EXPECT_EQ(installed, Snapshot());
    EXPECT_EQ(files, ListFiles(PerUserFolder()));
    Uninstall(HKEY_CURRENT_USER, PerUserFolder(), "");
}

// Help and a switch that the setup program does not know are answered before anything else: silently with their exit
// codes and no box, over an install as over none, and nothing changes.
TEST_F(Setup, HelpAndAnUnknownSwitchGiveTheirExitCodesAndChangeNothing) {
    struct Case {
        const char* arguments;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"/S /?", Done},
        {"/S /help", Done},
        {"/S /alluser", UnknownSwitch},
        {"/S /allusers /machine", UnknownSwitch},
        {"/S install", UnknownSwitch},
        {"/S /D C:\\Sufima", UnknownSwitch},  // /D= without its "="
        // NSIS knows /S and /D= only as spelled: alone, /s would start the wizard, and /d= would be ignored.
        {"/S /s", UnknownSwitch},
        {"/S /d=C:\\Sufima", UnknownSwitch},
        // NSIS's own switch that skips the CRC check, as a deployment may give it.
        {"/NCRC /S /?", Done},
    };
    for (const char* installed : {"", "/S"}) {
        SCOPED_TRACE(*installed == '\0' ? "nothing installed" : "installed per user");
        if (*installed != '\0') {
            ASSERT_EQ(Done, RunSetup(Version, installed));
        }
        auto before = Snapshot();
        auto files = ListFiles(PerUserFolder());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.arguments);
            EXPECT_EQ(c.exitCode, RunSetup(Version, c.arguments));
            EXPECT_EQ(before, Snapshot());
            EXPECT_EQ(files, ListFiles(PerUserFolder()));
        }
        if (*installed != '\0') {
            Uninstall(HKEY_CURRENT_USER, PerUserFolder(), "");
        }
    }
    // Shown, the help lists the switches and the exit codes, the readme's lists as well; an unknown switch is named
    // with it, and NSIS's own switches misspelt in lower case are told how they are written.
    struct Shown {
        const char* arguments;
        DWORD exitCode;
        const char* named;
        bool caseTold;
    };
    const std::string caseTold = Ansi("/S と /D= は大文字で書きます。");
    std::set<std::string> listed;
    for (const Shown& c :
         {Shown{"/?", Done, "/allusers", false}, Shown{"/alluser", UnknownSwitch, "/alluser", false},
          Shown{"/s", UnknownSwitch, "/s", true}, Shown{"/d=C:\\Sufima", UnknownSwitch, "/d=", true}}) {
        SCOPED_TRACE(c.arguments);
        SetupWizard setup(SetupCommand(Version, c.arguments));
        std::string text = setup.AnswerBox(IDOK);
        EXPECT_NE(std::string::npos, text.find(c.named)) << text;
        EXPECT_EQ(c.caseTold, text.find(caseTold) != std::string::npos) << text;
        EXPECT_EQ(std::string::npos, text.find(Ansi("レジストリー"))) << text;
        if (c.exitCode == Done) {
            listed = SwitchesAndExitCodes(text);
        }
        EXPECT_EQ(c.exitCode, setup.ExitCode());
    }
    EXPECT_FALSE(Exists(PerUserFolder()));

    // The uninstaller lists its own, and changes nothing either; the readme lists what both boxes do.
    ASSERT_EQ(Done, RunSetup(Version, "/S"));
    auto installed = Snapshot();
    {
        SetupWizard uninstall("\"" + PerUserFolder() + "\\uninstall.exe\" /?");
        std::string text = uninstall.AnswerBox(IDOK);
        for (const char* part : {"/S", "_?=", "/allusers", "/deletesettings"}) {
            EXPECT_NE(std::string::npos, text.find(part)) << part << " in " << text;
        }
        for (const std::string& item : SwitchesAndExitCodes(text)) {
            listed.insert(item);
        }
    }
    EXPECT_EQ(SwitchesAndExitCodes(ReadmeText()), listed);
    WaitForNoSetup();
    EXPECT_EQ(installed, Snapshot());
    Uninstall(HKEY_CURRENT_USER, PerUserFolder(), "");
}

// Over an install the wizard says which version is installed, for whom and where, and its button says what it does;
// the finish page says for whom it was installed and how to find the item, and the readme and the license lie beside
// the DLLs.
TEST_F(Setup, TheUpdatePageNamesBothVersionsAndTheFolderAndTheFinishPageSaysHowToUseIt) {
    struct Case {
        const char* name;
        std::string installed;
        const char* button;
        std::string finished;
        const char* told;  // where the changes are, or how to find the item
    };
    const Case cases[] = {
        {"update", OlderVersion, "更新(&U)", "Sufima を " + OlderVersion + " から " + Version + " に更新しました。",
         "readme.txt の「更新履歴」"},
        {"reinstall", Version, "インストール(&I)", "Sufima " + Version + " をこのユーザーにインストールしました。",
         "「拡張子の変更(E)」を選びます。\r\nWindows 11 では「その他のオプションを確認」"},
    };
    const std::string folder = PerUserFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Done, RunSetup(c.installed, "/S"));
        {
            // Cancelled on the page: nothing changes.
            auto before = Snapshot();
            SetupWizard setup(SetupCommand(Version, ""));
            HWND welcome = setup.NextPage();
            ASSERT_NE(nullptr, welcome);
            EXPECT_NE(std::string::npos, SetupWizard::Texts(welcome).find(Version)) << SetupWizard::Texts(welcome);
            EXPECT_NE(std::string::npos, SetupWizard::Texts(welcome).find("Pimoku")) << SetupWizard::Texts(welcome);
            setup.Press(1);
            for (int page = 0; page < 2; ++page) {  // the license, the scope page on the installed scope
                ASSERT_NE(nullptr, setup.NextPage());
                setup.Press(1);
            }
            HWND page = setup.NextPage();
            ASSERT_NE(nullptr, page);
            std::string texts = SetupWizard::Texts(page);
            EXPECT_NE(std::string::npos, texts.find("Sufima " + c.installed + " ")) << texts;
            EXPECT_NE(std::string::npos, texts.find(Ansi(("バージョン " + Version).c_str()))) << texts;
            EXPECT_NE(std::string::npos, texts.find(folder)) << texts;
            EXPECT_TRUE(Holds(texts, "このユーザーにインストールされています")) << texts;
            EXPECT_EQ(Ansi(c.button), setup.ButtonText(1));
            setup.Press(2);
            setup.AnswerBox(IDYES);
            EXPECT_EQ(Cancelled, setup.ExitCode());
            EXPECT_EQ(before, Snapshot());
        }
        SetupWizard setup(SetupCommand(Version, ""));
        for (int page = 0; page < 4; ++page) {
            ASSERT_NE(nullptr, setup.NextPage());
            setup.Press(1);
        }
        HWND finish = setup.NextPage();
        ASSERT_NE(nullptr, finish);
        std::string texts = SetupWizard::Texts(finish);
        EXPECT_TRUE(Holds(texts, c.finished.c_str())) << texts;
        EXPECT_TRUE(Holds(texts, c.told)) << texts;
        EXPECT_TRUE(Holds(texts, "readme.txt を開く(&S)")) << texts;
        EXPECT_FALSE(Holds(texts, "コンピュータに")) << texts;
        setup.Press(1);
        EXPECT_EQ(Done, setup.ExitCode());
        ExpectWorkingInstall(HKEY_CURRENT_USER, folder, Version);
        for (const char* text : {"readme.txt", "license.txt"}) {
            EXPECT_TRUE(Exists(folder + "\\" + Version + "\\" + text)) << text;
        }
        Uninstall(HKEY_CURRENT_USER, folder, "");
        EXPECT_FALSE(Exists(folder));
    }
}

namespace {
// Every label of a page whose text wraps holds all its lines, wrapped as a label wraps them, in the page's font: the
// Japanese pages' ＭＳ Ｐゴシック at 9 points (a font handle is the setup program's own, of no use here). A label of
// one line may be lower than the font's line: the stock layout gives it the height of the field beside it.
void ExpectEveryLabelHoldsItsText(HWND page) {
    HDC dc = GetDC(page);
    HFONT pageFont = CreateFontW(-MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                 SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH, L"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF");
    HGDIOBJ old = SelectObject(dc, pageFont);
    TEXTMETRICW font = {};
    GetTextMetricsW(dc, &font);
    for (HWND child = GetWindow(page, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        char className[16] = {};
        GetClassNameA(child, className, sizeof className);
        const int length = GetWindowTextLengthW(child);
        if (_stricmp(className, "Static") != 0 || length == 0 || !IsWindowVisible(child)) {
            continue;
        }
        // Measured as the page's own labels draw it, in UTF-16.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(child, &text[0], length + 1)));
        RECT box = {};
        GetClientRect(child, &box);
        RECT needed = box;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed, DT_CALCRECT | DT_WORDBREAK);
        if (needed.bottom - needed.top > font.tmHeight) {
            char shown[1024] = {};
            GetWindowTextA(child, shown, sizeof shown);
            EXPECT_LE(needed.bottom - needed.top, box.bottom - box.top) << "cut at the bottom: " << shown;
        }
    }
    SelectObject(dc, old);
    DeleteObject(pageFont);
    ReleaseDC(page, dc);
}
}  // namespace

// The uninstaller's last page says whether the folder is gone or, when Explorer holds the DLL, when it goes. Its first
// page offers to delete the options too, unchecked unless it was started with /deletesettings.
TEST_F(Setup, TheUninstallersFinishPageSaysWhenTheFolderGoes) {
    struct Case {
        const char* name;
        bool held;
        const char* says;
        bool deleteSettings;
        const char* arguments;  // the elevated copy is started with /deletesettings when it was asked for
    };
    const Case cases[] = {
        {"nothing in use", false, "削除したフォルダー:", false, ""},
        {"the DLL in use, the options deleted", true, "次にサインインしたときに削除されます", true, ""},
        {"started with /deletesettings, the box left as it is shown", false, "削除したフォルダー:", true,
         " /deletesettings"},
    };
    const std::string folder = PerUserFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Done, RunSetup(Version, "/S"));
        RegSetKeyValueA(HKEY_CURRENT_USER, OptionsKey, "Flags", REG_DWORD, "\x05\0\0\0", 4);
        std::optional<HeldFile> held;
        if (c.held) {
            held.emplace(folder + "\\" + Version + "\\x64\\sufima.dll");
            ASSERT_TRUE(held->Held());
        }
        {
            SetupWizard uninstall("\"" + folder + "\\uninstall.exe\"" + c.arguments);
            HWND confirm = uninstall.NextPage();
            ASSERT_NE(nullptr, confirm);
            EXPECT_NE(std::string::npos, SetupWizard::Texts(confirm).find(folder)) << SetupWizard::Texts(confirm);
            ExpectEveryLabelHoldsItsText(confirm);
            EXPECT_EQ(Ansi("アンインストール(&U)"), uninstall.ButtonText(1));
            HWND deleteSettings = FindWindowExA(confirm, nullptr, "Button", Ansi("設定も削除する(&D)").c_str());
            ASSERT_NE(nullptr, deleteSettings) << SetupWizard::Texts(confirm);
            const bool asked = *c.arguments != '\0';
            EXPECT_EQ(asked ? BST_CHECKED : BST_UNCHECKED, SendMessageA(deleteSettings, BM_GETCHECK, 0, 0));
            if (c.deleteSettings && !asked) {
                SendMessageA(deleteSettings, BM_SETCHECK, BST_CHECKED, 0);
            }
            uninstall.Press(1);
            HWND finish = uninstall.NextPage();
            ASSERT_NE(nullptr, finish);
            std::string texts = SetupWizard::Texts(finish);
            EXPECT_TRUE(Holds(texts, "Sufima をこのユーザーからアンインストールしました。")) << texts;
            EXPECT_TRUE(Holds(texts, c.says)) << texts;
            EXPECT_NE(std::string::npos, texts.find(folder)) << texts;
            uninstall.Press(1);
        }
        WaitForNoSetup();
        EXPECT_TRUE(RegistrySubtree(HKEY_CURRENT_USER, UninstallKey).empty());
        EXPECT_EQ(c.deleteSettings, RegistrySubtree(HKEY_CURRENT_USER, OptionsKey).empty());
        EXPECT_EQ(c.held, Exists(folder));
        held.reset();
    }
}

namespace {
constexpr DWORD MachineNotSupported = 9;

// The test build of the setup program, which acts as on the native machine that the environment
// names (an IMAGE_FILE_MACHINE_* value); the shipped one has no such hook.
DWORD RunSetupAsMachine(const char* machine, const std::string& arguments) {
    WaitForNoSetup();
    SetEnvironmentVariableA("SUFIMA_TEST_NATIVE_MACHINE", machine);
    ScriptRun run = RunCommand("\"" + FromDist("machine-test/sufima-" + Version + "-setup.exe") + "\" " + arguments);
    SetEnvironmentVariableA("SUFIMA_TEST_NATIVE_MACHINE", nullptr);
    return run.exitCode;
}

const char Arm64[] = "43620";
}  // namespace

TEST_F(Setup, OnArm64TheArm64DllServesThe64BitViewAndTheX86OneThe32BitViewAndBothGoWithTheVersion) {
    for (bool allUsers : {false, true}) {
        SCOPED_TRACE(allUsers ? "all users" : "per user");
        const HKEY hive = allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const std::string folder = allUsers ? AllUsersFolder() : PerUserFolder();
        const std::string versionFolder = folder + "\\" + Version;
        auto before = Snapshot();

        ASSERT_EQ(Done, RunSetupAsMachine(Arm64, allUsers ? "/S /allusers" : "/S"));
        // Explorer on ARM64 loads only an ARM64 DLL; x64 programs, emulated, read this view too.
        const std::string native = ReadString(hive, ClassKey() + "\\InprocServer32", nullptr);
        EXPECT_EQ(versionFolder + "\\arm64\\sufima.dll", native);
        EXPECT_EQ(IMAGE_FILE_MACHINE_ARM64, MachineOf(native));
        const std::string x86 = ReadString(hive, ClassKey32() + "\\InprocServer32", nullptr);
        EXPECT_EQ(versionFolder + "\\x86\\sufima.dll", x86);
        EXPECT_EQ(0u, RunProbe(false, "load \"" + x86 + "\"").exitCode) << "not served from " << x86;
        EXPECT_EQ(ClassIdText(), ReadString(hive, HandlerKey, nullptr));
        EXPECT_EQ(native + ",0", ReadString(hive, UninstallKey, "DisplayIcon"));
        // No x64 DLL that nothing would load.
        EXPECT_EQ((std::set<std::string>{"\\arm64", "\\arm64\\sufima.dll", "\\license.txt", "\\readme.txt",
                                         "\\sufima-version.marker", "\\x86", "\\x86\\sufima.dll"}),
                  ListFiles(versionFolder));

        Uninstall(hive, folder, "");
        EXPECT_EQ(before, Snapshot());
        EXPECT_FALSE(Exists(folder));
    }
}

TEST_F(Setup, AnUpdateOnArm64RemovesTheOldVersionsDllsButAnArm64DllThatNoInstallWroteThere) {
    ASSERT_EQ(Done, RunSetup(OlderVersion, "/S"));
    const std::string folder = PerUserFolder();
    // Versions before this one never wrote an ARM64 DLL: one in their folder is the user's.
    const Files planted = {OlderVersion + "\\arm64\\sufima.dll"};
    Plant(folder, planted);
    auto own = Contents(folder, planted);

    ASSERT_EQ(Done, RunSetupAsMachine(Arm64, "/S"));
    EXPECT_EQ(folder + "\\" + Version + "\\arm64\\sufima.dll",
              ReadString(HKEY_CURRENT_USER, ClassKey() + "\\InprocServer32", nullptr));
    EXPECT_EQ(own, Contents(folder, planted));
    EXPECT_EQ((std::set<std::string>{"\\arm64", "\\arm64\\sufima.dll"}), ListFiles(folder + "\\" + OlderVersion));

    Uninstall(HKEY_CURRENT_USER, folder, "");
    EXPECT_EQ(own, Contents(folder, planted));
    EXPECT_FALSE(Exists(folder + "\\" + Version));
}

TEST_F(Setup, AMachineThatNoneOfTheDllsRunsOnIsRefusedAndNothingChanges) {
    struct Case {
        const char* name;
        const char* machine;
        const char* installed;  // installed beforehand on this machine, or nullptr
    };
    const Case cases[] = {
        {"ARM32 Windows, nothing installed", "452", nullptr},
        {"an unknown machine, over a per-user install", "0", "/S"},
        {"ARM32 Windows, over an all-users install", "452", "/S /allusers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.installed != nullptr) {
            ASSERT_EQ(Done, RunSetup(Version, c.installed));
        }
        const bool allUsers = c.installed != nullptr && std::string(c.installed).find("/allusers") != std::string::npos;
        const std::string folder = allUsers ? AllUsersFolder() : PerUserFolder();
        auto before = Snapshot();
        auto files = ListFiles(folder);

        EXPECT_EQ(MachineNotSupported, RunSetupAsMachine(c.machine, "/S /allusers"));
        EXPECT_EQ(MachineNotSupported, RunSetupAsMachine(c.machine, "/S"));
        EXPECT_EQ(before, Snapshot());
        EXPECT_EQ(files, ListFiles(folder));
        EXPECT_EQ(c.installed != nullptr, Exists(folder));
        if (c.installed != nullptr) {
            Uninstall(allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, folder, "");
        }
    }
}

namespace {

// Walks the welcome page and the license, chooses all users on the scope page and goes on.
void ChooseAllUsersOnTheScopePage(SetupWizard& setup) {
    for (int page = 0; page < 2; ++page) {  // the welcome page, the license
        ASSERT_NE(nullptr, setup.NextPage());
        setup.Press(1);
    }
    HWND scope = setup.NextPage();
    ASSERT_NE(nullptr, scope);
    HWND allUsers = nullptr;
    for (HWND child = GetWindow(scope, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if ((GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
            allUsers = child;  // the second of the two
        }
    }
    ASSERT_NE(nullptr, allUsers);
    SendMessageA(allUsers, BM_CLICK, 0, 0);
    setup.Press(1);
}

}  // namespace

// All users chosen on the scope page by a user whose account is not an administrator's: the setup
// program starts itself again with the runas verb (Wine starts it as an ordinary program, with this
// account's rights, an administrator's), and that copy installs for all users, into the folder that
// /D= named when it was given.
TEST_F(Setup, AllUsersChosenWithoutAnAdministratorsRightsAreInstalledByTheElevatedCopy) {
    struct Case {
        const char* name;
        std::string arguments;
        std::string folder;
    };
    const std::string given = KnownFolder(CSIDL_PROGRAM_FILES) + "\\Tools\\Sufima";
    const Case cases[] = {
        {"the default folder", "", AllUsersFolder()},
        {"a folder given with /D=", "/D=" + given, given},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = Snapshot();
        SetEnvironmentVariableA("SUFIMA_TEST_ACCOUNT_TYPE", "User");
        WaitForNoSetup();
        SetupWizard setup("\"" + FromDist("machine-test/sufima-" + Version + "-setup.exe") + "\" " + c.arguments);
        SetEnvironmentVariableA("SUFIMA_TEST_ACCOUNT_TYPE", nullptr);
        ASSERT_NO_FATAL_FAILURE(ChooseAllUsersOnTheScopePage(setup));
        // The elevated copy goes on from the page after the scope page, to the end, whatever it shows.
        HWND folderPage = setup.NextPage();
        EXPECT_FALSE(setup.IsOwn(folderPage)) << "no elevated copy was started";
        EXPECT_NE(std::string::npos, SetupWizard::Texts(folderPage).find(c.folder + "\n"))
            << SetupWizard::Texts(folderPage);
        setup.Press(1);
        EXPECT_NE(nullptr, setup.NextPage()) << "no finish page";
        setup.Press(1);
        EXPECT_EQ(Done, setup.ExitCode());
        WaitForNoSetup();
        EXPECT_TRUE(RegistrySubtree(HKEY_CURRENT_USER, UninstallKey).empty()) << "installed for this user";
        ExpectWorkingInstall(HKEY_LOCAL_MACHINE, c.folder, Version);
        Uninstall(HKEY_LOCAL_MACHINE, c.folder, "");
        EXPECT_EQ(before, Snapshot());
        EXPECT_FALSE(Exists(c.folder));
    }
    RemoveDirectoryA((KnownFolder(CSIDL_PROGRAM_FILES) + "\\Tools").c_str());
}

TEST_F(Setup, TheShippedSetupProgramTakesNoMachineFromTheEnvironment) {
    SetEnvironmentVariableA("SUFIMA_TEST_NATIVE_MACHINE", Arm64);
    const DWORD exitCode = RunSetup(Version, "/S");
    SetEnvironmentVariableA("SUFIMA_TEST_NATIVE_MACHINE", nullptr);
    ASSERT_EQ(Done, exitCode);
    ExpectWorkingInstall(HKEY_CURRENT_USER, PerUserFolder(), Version);
    EXPECT_FALSE(Exists(PerUserFolder() + "\\" + Version + "\\arm64"));
    Uninstall(HKEY_CURRENT_USER, PerUserFolder(), "");
}

// Asked to, the uninstaller deletes the options of the user who runs it, after a per-user and an all-users install
// alike, and nothing beside them: not the maker's key, not another of its products' keys, not a machine-wide key of
// the same name.
TEST_F(Setup, TheUninstallerDeletesOnlyTheOptionsOfTheUserWhoRunsItAndOnlyWhenAsked) {
    struct Case {
        const char* name;
        const char* install;
        HKEY hive;
        std::string folder;
        const char* uninstall;
        bool deleted;
    };
    const Case cases[] = {
        {"per user, asked", "/S", HKEY_CURRENT_USER, PerUserFolder(), "/deletesettings", true},
        {"all users, asked", "/S /allusers", HKEY_LOCAL_MACHINE, AllUsersFolder(), "/allusers /deletesettings", true},
        {"per user, not asked", "/S", HKEY_CURRENT_USER, PerUserFolder(), "", false},
    };
    const char OtherProductKey[] = "SOFTWARE\\Pimoku\\Other";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegSetKeyValueA(HKEY_CURRENT_USER, OptionsKey, "Flags", REG_DWORD, "\x05\0\0\0", 4);
        RegSetKeyValueA(HKEY_CURRENT_USER, OtherProductKey, "Kept", REG_SZ, "yes", 4);
        RegSetKeyValueA(HKEY_LOCAL_MACHINE, OptionsKey, "Flags", REG_DWORD, "\x05\0\0\0", 4);
        const auto other = RegistrySubtree(HKEY_CURRENT_USER, OtherProductKey);
        const auto machine = RegistrySubtree(HKEY_LOCAL_MACHINE, OptionsKey);

        ASSERT_EQ(Done, RunSetup(Version, c.install));
        Uninstall(c.hive, c.folder, c.uninstall);
        EXPECT_FALSE(Exists(c.folder));
        EXPECT_EQ(c.deleted, RegistrySubtree(HKEY_CURRENT_USER, OptionsKey).empty());
        EXPECT_EQ(other, RegistrySubtree(HKEY_CURRENT_USER, OtherProductKey));
        EXPECT_EQ(machine, RegistrySubtree(HKEY_LOCAL_MACHINE, OptionsKey));
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            RegDeleteTreeA(hive, "SOFTWARE\\Pimoku");
        }
    }
}

namespace {
// The test build of this version, asked to let its progress pages (and its uninstaller's) wait for Next once they are
// done; the variable is passed on to the programs that the test starts.
std::string WaitingSetupCommand() {
    WaitForNoSetup();
    SetEnvironmentVariableA("SUFIMA_TEST_KEEP_PROGRESS", "1");
    return "\"" + FromDist("machine-test/sufima-" + Version + "-setup.exe") + "\"";
}

// Every line is one of the setup program's own: a Japanese label, then perhaps ": " and the file or folder it is
// about. Neither an English word nor one of NSIS's stock Japanese texts (フォルダ, アンインストーラ without the long
// vowel that our texts write) may appear.
void ExpectOwnLines(const std::vector<std::string>& lines, const std::string& about) {
    EXPECT_FALSE(lines.empty());
    bool mentioned = false;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        mentioned = mentioned || line.find(about) != std::string::npos;
        std::string label = line.substr(0, line.find(": "));
        for (const char* name : {"Sufima", "DLL"}) {
            for (size_t at = label.find(name); at != std::string::npos; at = label.find(name)) {
                label.erase(at, std::string(name).size());
            }
        }
        // In code page 932 a second byte may be a letter: a label is looked at character by character.
        for (const char* at = label.c_str(); *at != '\0'; at = CharNextA(at)) {
            EXPECT_FALSE(std::isalpha(static_cast<unsigned char>(*at)) && !IsDBCSLeadByte(static_cast<BYTE>(*at)))
                << "a Latin letter in " << label;
        }
        for (const char* stock : {"展開:", "アンインストーラ作成:", "ファイル削除:", "出力先フォルダ:", "フォルダ削除:",
                                  "フォルダ作成:", "省略:", "再起動時に削除:"}) {
            EXPECT_NE(0u, line.find(Ansi(stock))) << "NSIS's own " << stock;
        }
        EXPECT_NE(Ansi("完了"), line) << "NSIS's own";
    }
    EXPECT_TRUE(mentioned) << "no line names " << about;
}

// Presses Next on `pages` pages, then returns the page after them.
HWND PageAfter(SetupWizard& setup, int pages) {
    for (int page = 0; page < pages; ++page) {
        if (setup.NextPage() == nullptr) {
            return nullptr;
        }
        setup.Press(1);
    }
    return setup.NextPage();
}
}  // namespace

// What the progress pages show is ours, installing, updating, reinstalling and uninstalling alike, and an update says
// that it updated; the folder page asks for the space of the DLLs that this machine gets,
// which is what the uninstall entry says the install takes.
TEST_F(Setup, EveryProgressLineIsOursAnUpdateSaysSoAndTheFolderPageCountsOnlyThisMachinesDlls) {
    const std::string folder = PerUserFolder();
    ASSERT_EQ(Done, RunSetup(OlderVersion, "/S"));
    {
        SetupWizard setup(WaitingSetupCommand());
        HWND progress = PageAfter(setup, 4);  // the welcome, license, scope and update pages
        ASSERT_NE(nullptr, progress);
        EXPECT_TRUE(Holds(setup.Header(), ("更新の完了\nSufima を " + Version + " に更新しました。").c_str()))
            << setup.Header();
        ExpectOwnLines(SetupWizard::ProgressLines(progress), "sufima.dll");
        setup.Press(1);
        ASSERT_NE(nullptr, setup.NextPage());
        setup.Press(1);
        EXPECT_EQ(Done, setup.ExitCode());
    }
    ExpectWorkingInstall(HKEY_CURRENT_USER, folder, Version);
    {
        SetupWizard setup(WaitingSetupCommand());
        HWND progress = PageAfter(setup, 4);  // the reinstall page instead
        ASSERT_NE(nullptr, progress);
        EXPECT_TRUE(Holds(setup.Header(), "インストールの完了")) << setup.Header();
        ExpectOwnLines(SetupWizard::ProgressLines(progress), "sufima.dll");
        setup.Press(1);
        EXPECT_TRUE(Holds(SetupWizard::Texts(PageAfter(setup, 0)), "をこのユーザーにインストールしました。"));
        setup.Press(1);
        EXPECT_EQ(Done, setup.ExitCode());
    }
    {
        SetupWizard uninstall("\"" + folder + "\\uninstall.exe\"");
        HWND progress = PageAfter(uninstall, 1);
        ASSERT_NE(nullptr, progress);
        EXPECT_TRUE(Holds(uninstall.Header(), "アンインストールの完了")) << uninstall.Header();
        ExpectOwnLines(SetupWizard::ProgressLines(progress), folder);
        uninstall.Press(1);
        ASSERT_NE(nullptr, uninstall.NextPage());
        uninstall.Press(1);
    }
    WaitForNoSetup();
    EXPECT_FALSE(Exists(folder));
    {
        SetupWizard setup(WaitingSetupCommand());
        HWND page = PageAfter(setup, 3);  // the folder page, after the welcome, license and scope pages
        ASSERT_NE(nullptr, page);
        const std::string texts = SetupWizard::Texts(page);
        const size_t required = texts.find(Ansi("必要容量: "));
        ASSERT_NE(std::string::npos, required) << texts;
        const DWORD requiredKb = static_cast<DWORD>(std::atoi(texts.c_str() + required + Ansi("必要容量: ").size()));
        setup.Press(1);
        HWND progress = setup.NextPage();
        ASSERT_NE(nullptr, progress);
        EXPECT_TRUE(Holds(setup.Header(), "インストールの完了")) << setup.Header();
        ExpectOwnLines(SetupWizard::ProgressLines(progress), "sufima.dll");
        setup.Press(1);
        ASSERT_NE(nullptr, setup.NextPage());
        setup.Press(1);
        EXPECT_EQ(Done, setup.ExitCode());

        // This machine gets the x64 and the x86 DLL, not the ARM64 one that the setup program carries as well.
        const std::string unpacked = FromDist("unpacked/sufima-" + Version);
        DWORD dllBytes = 0;
        for (const char* dll : {"\\x64\\sufima.dll", "\\x86\\sufima.dll"}) {
            WIN32_FILE_ATTRIBUTE_DATA data = {};
            GetFileAttributesExA((unpacked + dll).c_str(), GetFileExInfoStandard, &data);
            dllBytes += data.nFileSizeLow;
        }
        WIN32_FILE_ATTRIBUTE_DATA arm64 = {};
        GetFileAttributesExA((unpacked + "\\arm64\\sufima.dll").c_str(), GetFileExInfoStandard, &arm64);
        EXPECT_GE(requiredKb, dllBytes / 1024);
        EXPECT_LT(requiredKb, (dllBytes + arm64.nFileSizeLow) / 1024);
        const DWORD entryKb = ReadDword(HKEY_CURRENT_USER, UninstallKey, "EstimatedSize");
        EXPECT_LE(requiredKb, entryKb);
        EXPECT_LE(entryKb, requiredKb + 1) << "the entry counts what the folder page did, and the two markers";
    }
    SetEnvironmentVariableA("SUFIMA_TEST_KEEP_PROGRESS", nullptr);
    ExpectWorkingInstall(HKEY_CURRENT_USER, folder, Version);
    Uninstall(HKEY_CURRENT_USER, folder, "");
    EXPECT_FALSE(Exists(folder));
}

namespace {
const char X64[] = "34404";
constexpr int FirstMenuBuild = 22000;
const char TestPublisher[] = "CN=Sufima test signer";
const char CommandRecord[] = "ExplorerCommandPackage";

// powershell.exe in the prefix's 64-bit system folder, which a 32-bit program reaches through
// Sysnative, replaced by a stand-in that records each command line and answers with an exit code.
class PowerShellStandIn {
public:
    PowerShellStandIn() {
        char system[MAX_PATH];
        GetSystemDirectoryA(system, MAX_PATH);
        const std::string target = std::string(system) + "\\WindowsPowerShell\\v1.0\\powershell.exe";
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string standIn = self;
        standIn = standIn.substr(0, standIn.rfind('\\')) + "\\powershell_stand_in.exe";
        // The prefix's system folder is linked to the template's: the link goes, never the file.
        DeleteFileA(target.c_str());
        EXPECT_TRUE(CopyFileA(standIn.c_str(), target.c_str(), FALSE)) << target;
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        log = std::string(temp) + "powershell-calls.txt";
        DeleteFileA(log.c_str());
        SetEnvironmentVariableA("SUFIMA_TEST_POWERSHELL_LOG", log.c_str());
        Answer(0);
    }
    ~PowerShellStandIn() {
        for (const char* name :
             {"SUFIMA_TEST_POWERSHELL_LOG", "SUFIMA_TEST_POWERSHELL_EXIT", "SUFIMA_TEST_POWERSHELL_FAIL_ON",
              "SUFIMA_TEST_POWERSHELL_HANG_ON", "SUFIMA_TEST_POWERSHELL_LIMIT_MS"}) {
            SetEnvironmentVariableA(name, nullptr);
        }
    }
    PowerShellStandIn(const PowerShellStandIn&) = delete;
    PowerShellStandIn& operator=(const PowerShellStandIn&) = delete;

    void Answer(int exitCode) {
        SetEnvironmentVariableA("SUFIMA_TEST_POWERSHELL_EXIT", std::to_string(exitCode).c_str());
    }
    // Each step whose command holds `part` fails (exits 1); "" for none.
    void FailOn(const char* part) { SetEnvironmentVariableA("SUFIMA_TEST_POWERSHELL_FAIL_ON", part); }
    // Each step whose command holds `part` hangs until it is ended, and the setup program's limit is `ms`.
    // The limit holds for every step of the run, the removal after the hung one included: it is set only with a
    // hang, long enough that a step which merely starts slowly on a busy machine is never ended.
    void HangOn(const char* part, int ms) {
        SetEnvironmentVariableA("SUFIMA_TEST_POWERSHELL_HANG_ON", part);
        SetEnvironmentVariableA("SUFIMA_TEST_POWERSHELL_LIMIT_MS",
                                *part != '\0' ? std::to_string(ms).c_str() : nullptr);
    }

    // Each call's -Command text, in the order made.
    std::vector<std::string> Commands() const {
        std::vector<std::string> commands;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            size_t at = line.find(" -Command \"");
            commands.push_back(at == std::string::npos ? line : line.substr(at + 11, line.rfind('"') - at - 11));
        }
        return commands;
    }

private:
    std::string log;
};

DWORD RunSetupOnWindows(int build, const char* machine, const std::string& arguments) {
    SetEnvironmentVariableA("SUFIMA_TEST_WINDOWS_BUILD", std::to_string(build).c_str());
    DWORD exitCode = RunSetupAsMachine(machine, arguments);
    SetEnvironmentVariableA("SUFIMA_TEST_WINDOWS_BUILD", nullptr);
    return exitCode;
}

bool HasText(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each step runs stopped at its first error, so that a failed cmdlet is the step's exit code.
bool StopsAtFirstError(const std::string& command) {
    const std::string start = "$ErrorActionPreference = 'Stop'; try { ";
    const std::string end = " } catch { exit 1 }";
    return command.size() > start.size() + end.size() && command.compare(0, start.size(), start) == 0 &&
           command.compare(command.size() - end.size(), end.size(), end) == 0;
}

bool PowerShellRunning() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    bool running = false;
    for (BOOL more = Process32First(snapshot, &entry); more && !running; more = Process32Next(snapshot, &entry)) {
        running = _stricmp(entry.szExeFile, "powershell.exe") == 0;
    }
    CloseHandle(snapshot);
    return running;
}

// Runs a command line given in UTF-8 as it is, characters outside the ANSI code page included.
DWORD RunWide(const std::string& utf8) {
    WaitForNoSetup();
    std::wstring line(utf8.size() + 1, L'\0');
    line.resize(static_cast<size_t>(
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &line[0], static_cast<int>(line.size())) - 1));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return 0xFFFFFFFF;
    }
    WaitForSingleObject(process.hProcess, 120000);
    DWORD exitCode = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

// The uninstaller run in place, so that its exit code is its own.
DWORD UninstallInPlace(const std::string& folder, const std::string& arguments) {
    WaitForNoSetup();
    return RunCommand("\"" + folder + "\\uninstall.exe\" /S " + arguments + " _?=" + folder).exitCode;
}

constexpr DWORD ChangeDialogsOpen = 12;
}  // namespace

// Per user the package is registered for the user; for all users it is staged with its external location, then
// provisioned (each user gets it at their next sign-in), then registered for the user who installs. The external
// location is the version's package folder, which holds what the manifest names and nothing else: registering adds
// the package's identities to its access list, and the install folder and the classic DLLs stay outside it. Both
// classic registrations stay whole: the command module hides the packaged command in the classic menu.
TEST_F(Setup, OnWindows11ThePackageIsRegisteredWithAFolderOfItsOwnAndBothClassicRegistrationsStay) {
    struct Case {
        const char* name;
        const char* machine;
        const char* arch;
        WORD dllMachine;
        bool allUsers;
    } cases[] = {
        {"x64, per user", X64, "x64", IMAGE_FILE_MACHINE_AMD64, false},
        {"ARM64, per user", Arm64, "arm64", IMAGE_FILE_MACHINE_ARM64, false},
        {"x64, all users", X64, "x64", IMAGE_FILE_MACHINE_AMD64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerShellStandIn powerShell;
        const HKEY hive = c.allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const std::string folder = c.allUsers ? AllUsersFolder() : PerUserFolder();
        const std::string versionFolder = folder + "\\" + Version;
        auto before = Snapshot();

        ASSERT_EQ(Done, RunSetupOnWindows(FirstMenuBuild, c.machine, c.allUsers ? "/S /allusers" : "/S"));
        const std::string package = versionFolder + "\\sufima-command.msix";
        const std::string packageFolder = versionFolder + "\\package";
        EXPECT_TRUE(Exists(package));
        // As sparse_package_check.py finds them named in the manifest.
        EXPECT_EQ((std::set<std::string>{"\\sufima_command.dll", "\\sufima_package.exe", "\\assets",
                                         "\\assets\\Square150x150Logo.png", "\\assets\\Square44x44Logo.png",
                                         "\\assets\\StoreLogo.png"}),
                  ListFiles(packageFolder));
        EXPECT_EQ(c.dllMachine, MachineOf(packageFolder + "\\sufima_command.dll"));
        EXPECT_EQ(c.dllMachine, MachineOf(packageFolder + "\\sufima_package.exe"));
        std::vector<std::string> expected;
        if (c.allUsers) {
            expected.push_back("Add-AppxPackage -Stage '" + package + "' -ExternalLocation '" + packageFolder + "'");
            expected.push_back("Add-AppxProvisionedPackage -Online -PackagePath '" + package + "' -SkipLicense");
        }
        expected.push_back("Add-AppxPackage -Path '" + package + "' -ExternalLocation '" + packageFolder + "'");
        std::vector<std::string> commands = powerShell.Commands();
        ASSERT_EQ(expected.size(), commands.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_TRUE(StopsAtFirstError(commands[i])) << commands[i];
            EXPECT_TRUE(HasText(commands[i], "try { " + expected[i] + " }")) << commands[i];
        }
        EXPECT_EQ(versionFolder + "\\" + c.arch + "\\sufima.dll",
                  ReadString(hive, ClassKey() + "\\InprocServer32", nullptr));
        EXPECT_EQ(versionFolder + "\\x86\\sufima.dll", ReadString(hive, ClassKey32() + "\\InprocServer32", nullptr));
        EXPECT_EQ(ClassIdText(), ReadString(hive, HandlerKey, nullptr));
        EXPECT_EQ(TestPublisher, ReadString(hive, UninstallKey, CommandRecord));

        Uninstall(hive, folder, "");
        commands = powerShell.Commands();
        ASSERT_EQ(expected.size() + 1, commands.size());
        const std::string& removal = commands.back();
        EXPECT_TRUE(StopsAtFirstError(removal)) << removal;
        EXPECT_TRUE(HasText(removal, "Name -eq 'Pimoku.Sufima' -and $_.Publisher -eq '" + std::string(TestPublisher)))
            << removal;
        if (c.allUsers) {
            // Every user's registration of what this install provisioned, and the provisioning; never a package
            // that another user registered with a per-user install of their own.
            EXPECT_TRUE(HasText(removal,
                                "Get-AppxProvisionedPackage -Online | Where-Object { $_.DisplayName -eq "
                                "'Pimoku.Sufima' }"))
                << removal;
            EXPECT_TRUE(
                HasText(removal, "Where-Object { $n -contains $_.PackageFullName } | Remove-AppxPackage -AllUsers"))
                << removal;
            EXPECT_TRUE(HasText(removal, "$v | Remove-AppxProvisionedPackage -Online -AllUsers")) << removal;
        } else {
            EXPECT_TRUE(HasText(removal, "Get-AppxPackage | Where-Object")) << removal;
            EXPECT_FALSE(HasText(removal, "AllUsers")) << removal;
        }
        EXPECT_EQ(before, Snapshot());
        EXPECT_FALSE(Exists(folder));
    }
}

// Each step fails in turn, or hangs until the setup program's limit ends it: what was done goes again, nothing is
// recorded as registered, the classic item is whole and the install succeeds.
TEST_F(Setup, EachFailingOrHungPackageStepIsUndoneAndNothingIsReportedRegistered) {
    struct Case {
        const char* name;
        bool allUsers;
        const char* failOn;
        const char* hangOn;
        size_t steps;  // before the removal of what was done
    } cases[] = {
        {"per user, registration fails", false, "Add-AppxPackage -Path", "", 1},
        {"per user, registration hangs", false, "", "Add-AppxPackage -Path", 1},
        {"all users, staging fails", true, "Add-AppxPackage -Stage", "", 1},
        {"all users, provisioning fails", true, "Add-AppxProvisionedPackage", "", 2},
        {"all users, provisioning hangs", true, "", "Add-AppxProvisionedPackage", 2},
        {"all users, the installing user's registration fails", true, "Add-AppxPackage -Path", "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerShellStandIn powerShell;
        powerShell.FailOn(c.failOn);
        powerShell.HangOn(c.hangOn, 10000);
        const HKEY hive = c.allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const std::string folder = c.allUsers ? AllUsersFolder() : PerUserFolder();
        ASSERT_EQ(Done, RunSetupOnWindows(FirstMenuBuild, X64, c.allUsers ? "/S /allusers" : "/S"));
        std::vector<std::string> commands = powerShell.Commands();
        ASSERT_EQ(c.steps + 1, commands.size());
        EXPECT_TRUE(HasText(commands.back(), "Remove-AppxPackage")) << commands.back();
        EXPECT_FALSE(PowerShellRunning()) << "the hung step was not ended";
        EXPECT_EQ("<missing>", ReadString(hive, UninstallKey, CommandRecord));
        EXPECT_EQ(folder + "\\" + Version + "\\x64\\sufima.dll",
                  ReadString(hive, ClassKey() + "\\InprocServer32", nullptr));
        Uninstall(hive, folder, "");
        EXPECT_EQ(c.steps + 1, powerShell.Commands().size()) << "nothing recorded, nothing to remove";
    }
}

// A package that cannot be removed keeps its record and every file that it names, and the uninstall says so with
// exit code 2, having changed nothing; once removal works, the uninstall goes through.
TEST_F(Setup, AnUninstallWhosePackageRemovalFailsKeepsTheRecordAndTheFilesAndExitsWith2) {
    for (bool allUsers : {false, true}) {
        SCOPED_TRACE(allUsers ? "all users" : "per user");
        PowerShellStandIn powerShell;
        const HKEY hive = allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const std::string folder = allUsers ? AllUsersFolder() : PerUserFolder();
        ASSERT_EQ(Done, RunSetupOnWindows(FirstMenuBuild, X64, allUsers ? "/S /allusers" : "/S"));
        auto installed = Snapshot();
        powerShell.FailOn("Remove-AppxPackage");
        EXPECT_EQ(Failed, UninstallInPlace(folder, ""));
        EXPECT_EQ(installed, Snapshot());
        EXPECT_EQ(TestPublisher, ReadString(hive, UninstallKey, CommandRecord));
        for (const char* file :
             {"package\\sufima_command.dll", "package\\assets\\Square44x44Logo.png", "sufima-command.msix"}) {
            EXPECT_TRUE(Exists(folder + "\\" + Version + "\\" + file)) << file;
        }
        // An install that has to remove it first (here on Windows 10, where no package is registered) stops alike.
        EXPECT_EQ(Failed, RunSetupOnWindows(FirstMenuBuild - 1, X64, allUsers ? "/S /allusers" : "/S"));
        EXPECT_EQ(installed, Snapshot());
        powerShell.FailOn("");
        Uninstall(hive, folder, "");
        EXPECT_FALSE(Exists(folder));
    }
}

// The record holds the publisher as the certificate writes it, and the removal quotes it once for PowerShell:
// a subject with ' and the other characters of a subject's value reaches the filter as it is.
TEST_F(Setup, ARecordedPublisherIsQuotedOnceForTheRemoval) {
    PowerShellStandIn powerShell;
    ASSERT_EQ(Done, RunSetupOnWindows(FirstMenuBuild, X64, "/S"));
    const char publisher[] = "CN=O'Brien & Sons, O=\"Smith, Jones; Co\", C=JP";
    HKEY entry = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, UninstallKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &entry));
    RegSetValueExA(entry, CommandRecord, 0, REG_SZ, reinterpret_cast<const BYTE*>(publisher), sizeof publisher);
    RegCloseKey(entry);
    Uninstall(HKEY_CURRENT_USER, PerUserFolder(), "");
    std::vector<std::string> commands = powerShell.Commands();
    ASSERT_EQ(2u, commands.size());
    EXPECT_TRUE(HasText(commands[1], "$_.Publisher -eq 'CN=O''Brien & Sons, O=\\\"Smith, Jones; Co\\\", C=JP' }"))
        << commands[1];
}

// An update or uninstall while a change dialog of the packaged command is open would end a rename half way with
// the package's surrogate: quiet, it ends with exit code 12 and changes nothing; once the dialogs are closed it goes.
TEST_F(Setup, WhileAChangeDialogIsOpenAnUpdateOrUninstallChangesNothingAndExitsWith12) {
    PowerShellStandIn powerShell;
    ASSERT_EQ(Done, RunSetupOnWindows(FirstMenuBuild, X64, "/S"));
    auto installed = Snapshot();
    // As the command module's dialog thread holds it.
    HANDLE dialogOpen = CreateEventW(nullptr, TRUE, FALSE, L"Local\\Pimoku.Sufima.ChangeDialogOpen");
    ASSERT_NE(nullptr, dialogOpen);
    EXPECT_EQ(ChangeDialogsOpen, RunSetupOnWindows(FirstMenuBuild, X64, "/S"));
    EXPECT_EQ(ChangeDialogsOpen, UninstallInPlace(PerUserFolder(), ""));
    EXPECT_EQ(installed, Snapshot());
    EXPECT_EQ(1u, powerShell.Commands().size()) << "the package was touched";
    EXPECT_TRUE(Exists(PerUserFolder() + "\\" + Version + "\\package\\sufima_command.dll"));
    CloseHandle(dialogOpen);
    Uninstall(HKEY_CURRENT_USER, PerUserFolder(), "");
    EXPECT_EQ(2u, powerShell.Commands().size());
}

// A newer version registers its package over the older one, never removing it first, so that no moment of the
// update leaves the user without the first menu's item; the package's idle surrogate is ended as Windows offers.
// The external location is the newer version's own package folder.
TEST_F(Setup, AnUpdateRegistersTheNewerPackageOverTheOlderInPlace) {
    PowerShellStandIn powerShell;
    ASSERT_EQ(Done, RunSetupOnWindows(FirstMenuBuild, X64, "/S"));
    // As an older version of the same folder would have left it.
    HKEY entry = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, UninstallKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &entry));
    RegSetValueExA(entry, "DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(OlderVersion.c_str()),
                   static_cast<DWORD>(OlderVersion.size() + 1));
    RegCloseKey(entry);
    ASSERT_EQ(Done, RunSetupOnWindows(FirstMenuBuild, X64, "/S"));
    std::vector<std::string> commands = powerShell.Commands();
    ASSERT_EQ(2u, commands.size());
    EXPECT_TRUE(HasText(commands[1], "try { Add-AppxPackage -Path '" + PerUserFolder() + "\\" + Version +
                                         "\\sufima-command.msix' -ExternalLocation '" + PerUserFolder() + "\\" +
                                         Version + "\\package' -ForceApplicationShutdown }"))
        << commands[1];
    EXPECT_EQ(TestPublisher, ReadString(HKEY_CURRENT_USER, UninstallKey, CommandRecord));
    Uninstall(HKEY_CURRENT_USER, PerUserFolder(), "");
}

TEST_F(Setup, WhereThePackageCannotWorkOrFailsTheClassicItemStaysWholeAndTheInstallSucceeds) {
    struct Case {
        const char* name;
        int build;
        const char* machine;
        int answer;
        size_t calls;  // of PowerShell by the install
    } cases[] = {
        {"Windows 10", FirstMenuBuild - 1, X64, 0, 0},
        {"32-bit Windows 11", FirstMenuBuild, "332", 0, 0},
        {"the registration fails", FirstMenuBuild, X64, 1, 2},  // the attempt, then what it left goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerShellStandIn powerShell;
        powerShell.Answer(c.answer);
        ASSERT_EQ(Done, RunSetupOnWindows(c.build, c.machine, "/S"));
        EXPECT_EQ(c.calls, powerShell.Commands().size());
        const std::string versionFolder = PerUserFolder() + "\\" + Version;
        const std::string native = std::string(c.machine) == X64 ? "x64" : "x86";
        EXPECT_EQ(versionFolder + "\\" + native + "\\sufima.dll",
                  ReadString(HKEY_CURRENT_USER, ClassKey() + "\\InprocServer32", nullptr));
        EXPECT_EQ("<missing>", ReadString(HKEY_CURRENT_USER, UninstallKey, CommandRecord));
        Uninstall(HKEY_CURRENT_USER, PerUserFolder(), "");
        EXPECT_EQ(c.calls, powerShell.Commands().size()) << "nothing to remove";
        EXPECT_FALSE(Exists(PerUserFolder()));
    }
}

TEST_F(Setup, AnInstallOverARegisteredPackageRemovesItBeforeItRegistersItsOwnOrGoesBackToTheClassicItem) {
    PowerShellStandIn powerShell;
    ASSERT_EQ(Done, RunSetupOnWindows(FirstMenuBuild, X64, "/S"));
    ASSERT_EQ(Done, RunSetupOnWindows(FirstMenuBuild, X64, "/S"));
    std::vector<std::string> commands = powerShell.Commands();
    ASSERT_EQ(3u, commands.size());
    EXPECT_TRUE(HasText(commands[1], "Remove-AppxPackage")) << commands[1];
    EXPECT_TRUE(HasText(commands[2], "Add-AppxPackage")) << commands[2];
    EXPECT_EQ(TestPublisher, ReadString(HKEY_CURRENT_USER, UninstallKey, CommandRecord));

    // Where the package cannot work, what an earlier install registered goes all the same.
    ASSERT_EQ(Done, RunSetupOnWindows(FirstMenuBuild - 1, X64, "/S"));
    commands = powerShell.Commands();
    ASSERT_EQ(4u, commands.size());
    EXPECT_TRUE(HasText(commands[3], "Remove-AppxPackage")) << commands[3];
    EXPECT_EQ("<missing>", ReadString(HKEY_CURRENT_USER, UninstallKey, CommandRecord));
    EXPECT_EQ(PerUserFolder() + "\\" + Version + "\\x64\\sufima.dll",
              ReadString(HKEY_CURRENT_USER, ClassKey() + "\\InprocServer32", nullptr));
    Uninstall(HKEY_CURRENT_USER, PerUserFolder(), "");
    EXPECT_EQ(4u, powerShell.Commands().size());
}

// PowerShell ends a string in single quotes at a typographic quote as well, which a folder's name may hold: each
// of them, the low-9 one (outside the ANSI code page, so the command line is given as it is) among them.
TEST_F(Setup, AFolderWhoseNameHoldsQuotesReachesPowerShellAsItIs) {
    PowerShellStandIn powerShell;
    const std::string folder = "C:\\O'Brien’s ‘new‛ „tools‚\\Sufima";
    SetEnvironmentVariableA("SUFIMA_TEST_WINDOWS_BUILD", std::to_string(FirstMenuBuild).c_str());
    SetEnvironmentVariableA("SUFIMA_TEST_NATIVE_MACHINE", X64);
    const DWORD exitCode =
        RunWide("\"" + FromDist("machine-test/sufima-" + Version + "-setup.exe") + "\" /S /D=" + folder);
    SetEnvironmentVariableA("SUFIMA_TEST_NATIVE_MACHINE", nullptr);
    SetEnvironmentVariableA("SUFIMA_TEST_WINDOWS_BUILD", nullptr);
    ASSERT_EQ(Done, exitCode);
    std::vector<std::string> commands = powerShell.Commands();
    ASSERT_EQ(1u, commands.size());
    EXPECT_TRUE(HasText(commands[0],
                        "-ExternalLocation 'C:\\O''Brien’’s ‘‘new‛‛ „tools‚‚\\Sufima\\" + Version + "\\package' }"))
        << commands[0];
    EXPECT_EQ(Done, RunWide("\"" + folder + "\\uninstall.exe\" /S _?=" + folder));
    commands = powerShell.Commands();
    ASSERT_EQ(2u, commands.size());
    EXPECT_TRUE(HasText(commands[1], "$_.Publisher -eq '" + std::string(TestPublisher) + "' }")) << commands[1];
    EXPECT_TRUE(RegistrySubtree(HKEY_CURRENT_USER, UninstallKey).empty());
}

// All users chosen by a user who is not an administrator: the elevated copy (which on Windows may run as the
// administrator whose credentials were typed) stages and provisions the package, and once it has succeeded the
// copy that the user started registers it for that user, who has the command when the setup program ends.
TEST_F(Setup, AfterTheElevatedCopyProvisionedThePackageTheStartingCopyRegistersItForItsUser) {
    PowerShellStandIn powerShell;
    SetEnvironmentVariableA("SUFIMA_TEST_ACCOUNT_TYPE", "User");
    SetEnvironmentVariableA("SUFIMA_TEST_WINDOWS_BUILD", std::to_string(FirstMenuBuild).c_str());
    WaitForNoSetup();
    SetupWizard setup("\"" + FromDist("machine-test/sufima-" + Version + "-setup.exe") + "\"");
    SetEnvironmentVariableA("SUFIMA_TEST_ACCOUNT_TYPE", nullptr);
    ASSERT_NO_FATAL_FAILURE(ChooseAllUsersOnTheScopePage(setup));
    for (int page = 0; page < 2; ++page) {  // the elevated copy's folder page, then its finish page
        ASSERT_NE(nullptr, setup.NextPage());
        setup.Press(1);
    }
    EXPECT_EQ(Done, setup.ExitCode());
    SetEnvironmentVariableA("SUFIMA_TEST_WINDOWS_BUILD", nullptr);
    WaitForNoSetup();
    const std::string package = AllUsersFolder() + "\\" + Version + "\\sufima-command.msix";
    std::vector<std::string> commands = powerShell.Commands();
    ASSERT_EQ(3u, commands.size());
    EXPECT_TRUE(HasText(commands[0], "Add-AppxPackage -Stage '" + package + "'")) << commands[0];
    EXPECT_TRUE(HasText(commands[1], "Add-AppxProvisionedPackage -Online -PackagePath '" + package + "'"))
        << commands[1];
    EXPECT_TRUE(HasText(commands[2], "try { Add-AppxPackage -Path '" + package + "' -ExternalLocation '" +
                                         AllUsersFolder() + "\\" + Version + "\\package' -ForceApplicationShutdown }"))
        << commands[2];
    EXPECT_EQ(TestPublisher, ReadString(HKEY_LOCAL_MACHINE, UninstallKey, CommandRecord));
    Uninstall(HKEY_LOCAL_MACHINE, AllUsersFolder(), "");
}

namespace {
constexpr DWORD CodePageNotJapanese = 13;

// Run by the test setup_tests_code_page_1252, on a system whose language for non-Unicode programs is not
// Japanese: Wine takes the ANSI code page from LC_ALL when its first program starts, and every program
// that this one starts keeps it, so the runner starts this one with LC_ALL=C.UTF-8 (code page 1252).
class OtherCodePage : public Setup {
protected:
    void SetUp() override {
        if (GetACP() == 932) {
            GTEST_SKIP() << "needs another ANSI code page than 932: run by setup_tests_code_page_1252";
        }
        Setup::SetUp();
    }
};
}  // namespace

// Quiet, the setup program installs there only when /anycodepage says to go on, over an install as over none;
// help and an unknown switch are answered before the code page is looked at.
TEST_F(OtherCodePage, AQuietInstallExitsWithItsCodeAndChangesNothingUnlessTheSwitchSaysGoOn) {
    struct Case {
        const char* arguments;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"/S", CodePageNotJapanese},
        {"/S /allusers", CodePageNotJapanese},
        {"/S /?", Done},
        {"/S /alluser", UnknownSwitch},
    };
    for (const char* installed : {"", "/S /anycodepage"}) {
        SCOPED_TRACE(*installed == '\0' ? "nothing installed" : "installed per user");
        if (*installed != '\0') {
            ASSERT_EQ(Done, RunSetup(OlderVersion, installed));
        }
        auto before = Snapshot();
        auto files = ListFiles(PerUserFolder());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.arguments);
            EXPECT_EQ(c.exitCode, RunSetup(Version, c.arguments));
            EXPECT_EQ(before, Snapshot());
            EXPECT_EQ(files, ListFiles(PerUserFolder()));
        }
        ASSERT_EQ(Done, RunSetup(Version, "/S /anycodepage"));
        ExpectWorkingInstall(HKEY_CURRENT_USER, PerUserFolder(), Version);
        Uninstall(HKEY_CURRENT_USER, PerUserFolder(), "");
    }
}

// Shown, the setup program says before its first page what the user would see and where Windows sets the language,
// and goes on to its pages only when the user says so.
TEST_F(OtherCodePage, TheSetupProgramSaysWhatTheUserWouldSeeAndGoesOnOnlyWhenTheUserSaysSo) {
    auto before = Snapshot();
    {
        SetupWizard setup(SetupCommand(Version, ""));
        const std::string text = setup.AnswerBox(IDNO);
        for (const char* part : {"ANSI code page 1252", "932", "\"?\"", "top of the menu", "Change system locale",
                                 "Japanese (Japan)", "Install anyway?"}) {
            EXPECT_NE(std::string::npos, text.find(part)) << part << " in " << text;
        }
        EXPECT_EQ(CodePageNotJapanese, setup.ExitCode());
    }
    WaitForNoSetup();
    EXPECT_EQ(before, Snapshot());
    EXPECT_FALSE(Exists(PerUserFolder()));

    SetupWizard setup(SetupCommand(Version, ""));
    setup.AnswerBox(IDYES);
    for (int page = 0; page < 4; ++page) {  // the welcome page, the license, the scope, the folder
        ASSERT_NE(nullptr, setup.NextPage()) << "page " << page;
        setup.Press(1);
    }
    ASSERT_NE(nullptr, setup.NextPage()) << "no finish page";
    setup.Press(1);
    EXPECT_EQ(Done, setup.ExitCode());
    WaitForNoSetup();
    ExpectWorkingInstall(HKEY_CURRENT_USER, PerUserFolder(), Version);
    Uninstall(HKEY_CURRENT_USER, PerUserFolder(), "");
}

namespace {
// Copies every file below `from` into `to`, folders and all.
void CopyTree(const std::string& from, const std::string& to) {
    CreateDirectoryA(to.c_str(), nullptr);
    for (const std::string& name : ListFiles(from)) {
        if (GetFileAttributesA((from + name).c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
            CreateDirectoryA((to + name).c_str(), nullptr);
        } else {
            CopyInto(from + name, to + name);
        }
    }
}

// The program file of the process that owns a window.
std::string ProcessImage(HWND window) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    char path[MAX_PATH] = {};
    DWORD size = sizeof path;
    if (process != nullptr) {
        QueryFullProcessImageNameA(process, 0, path, &size);
        CloseHandle(process);
    }
    return path;
}

std::string QuietUninstall(HKEY hive) { return ReadString(hive, UninstallKey, "QuietUninstallString"); }
}  // namespace

// Run as an administrator, the uninstaller of an all-users install works only on the folder that the machine's entry
// names, under Program Files with no link on the way, whatever _?= says: elsewhere the fixed names it deletes could
// lead anywhere in a folder that a user controls. It removes nothing there and exits 2.
TEST_F(Setup, TheAllUsersUninstallerWorksOnlyOnTheFolderThatTheMachineRecordsUnderProgramFiles) {
    ASSERT_EQ(Done, RunSetup(Version, "/S /allusers"));
    const std::string installed = AllUsersFolder();
    TempFolder temp;
    // A folder of the user's holding what an all-users install holds, its marker saying so.
    const std::string copy = temp.Path() + "\\Sufima";
    CopyTree(installed, copy);
    // A name of its own: another test's link in Program Files may be left there, leading nowhere.
    const std::string link = MakeLink(KnownFolder(CSIDL_PROGRAM_FILES) + "\\Sufima uninstaller test link", installed);
    struct Case {
        const char* name;
        std::string uninstaller;
        std::string folder;
        std::string recorded;  // what the machine's entry names while it runs
    };
    const Case cases[] = {
        {"a user's folder that no entry names", copy, copy, installed},
        {"the installed uninstaller told to work on a user's folder", installed, copy, installed},
        {"the installed folder reached through a link in Program Files", link, link, installed},
        {"an entry that names a folder outside Program Files", copy, copy, copy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegSetKeyValueA(HKEY_LOCAL_MACHINE, UninstallKey, "InstallLocation", REG_SZ, c.recorded.c_str(),
                        static_cast<DWORD>(c.recorded.size() + 1));
        auto snapshot = Snapshot();
        auto copied = ListFiles(copy);
        auto files = ListFiles(installed);
        WaitForNoSetup();
        EXPECT_EQ(Failed, RunCommand("\"" + c.uninstaller + "\\uninstall.exe\" /S _?=" + c.folder).exitCode);
        WaitForNoSetup();
        EXPECT_EQ(snapshot, Snapshot());
        EXPECT_EQ(copied, ListFiles(copy));
        EXPECT_EQ(files, ListFiles(installed));
        RegSetKeyValueA(HKEY_LOCAL_MACHINE, UninstallKey, "InstallLocation", REG_SZ, installed.c_str(),
                        static_cast<DWORD>(installed.size() + 1));
    }
    RemoveDirectoryA(link.c_str());
    ExpectWorkingInstall(HKEY_LOCAL_MACHINE, installed, Version);
    Uninstall(HKEY_LOCAL_MACHINE, installed, "");
    EXPECT_FALSE(Exists(installed));
}

// Started from Settings → Apps by a user without an administrator's rights, the all-users uninstaller elevates the
// install folder's own uninstall.exe (never NSIS's copy in that user's temporary folder, which the user could replace
// before the prompt) and passes /deletesettings on: that copy shows the box checked and deletes the options.
TEST_F(Setup, AnAllUsersUninstallWithoutAdministratorsRightsElevatesTheInstalledUninstallerWithTheSettingsChoice) {
    auto before = Snapshot();
    WaitForNoSetup();
    ASSERT_EQ(
        Done,
        RunCommand("\"" + FromDist("machine-test/sufima-" + Version + "-setup.exe") + "\" /S /allusers").exitCode);
    RegSetKeyValueA(HKEY_CURRENT_USER, OptionsKey, "Flags", REG_DWORD, "\x05\0\0\0", 4);
    const std::string folder = AllUsersFolder();
    WaitForNoSetup();
    SetEnvironmentVariableA("SUFIMA_TEST_ACCOUNT_TYPE", "User");
    {
        SetupWizard uninstall("\"" + folder + "\\uninstall.exe\" /deletesettings");
        SetEnvironmentVariableA("SUFIMA_TEST_ACCOUNT_TYPE", nullptr);
        HWND confirm = uninstall.NextPage();
        ASSERT_NE(nullptr, confirm);
        EXPECT_EQ(0, _stricmp((folder + "\\uninstall.exe").c_str(), ProcessImage(confirm).c_str()))
            << "elevated: " << ProcessImage(confirm);
        HWND deleteSettings = FindWindowExA(confirm, nullptr, "Button", Ansi("設定も削除する(&D)").c_str());
        ASSERT_NE(nullptr, deleteSettings) << SetupWizard::Texts(confirm);
        EXPECT_EQ(BST_CHECKED, SendMessageA(deleteSettings, BM_GETCHECK, 0, 0));
        uninstall.Press(1);
        ASSERT_NE(nullptr, uninstall.NextPage()) << "no finish page";
        uninstall.Press(1);
        EXPECT_EQ(Done, uninstall.ExitCode());
    }
    SetEnvironmentVariableA("SUFIMA_TEST_ACCOUNT_TYPE", nullptr);
    WaitForNoSetup();
    WaitUntil([&] { return !Exists(folder); });
    EXPECT_FALSE(Exists(folder));
    EXPECT_TRUE(RegistrySubtree(HKEY_CURRENT_USER, OptionsKey).empty()) << "the options stayed";
    EXPECT_EQ(before, Snapshot());
}

// A deployment tool starts the next install as soon as the quiet uninstall returns. Whatever of the uninstall still
// runs then (the finisher that removes the uninstaller that ran in place) is over before that install begins, and the
// install ends working, with its uninstaller and marker in the folder.
TEST_F(Setup, AnInstallStartedRightAfterTheQuietUninstallReturnsEndsInAWorkingInstall) {
    struct Scope {
        const char* name;
        const char* install;
        HKEY hive;
        std::string folder;
    };
    const Scope scopes[] = {
        {"per user", "/S", HKEY_CURRENT_USER, PerUserFolder()},
        {"all users", "/S /allusers", HKEY_LOCAL_MACHINE, AllUsersFolder()},
    };
    const std::string setup = "\"" + FromDist("sufima-" + Version + "-setup.exe") + "\" ";
    for (const Scope& scope : scopes) {
        for (DWORD delay : {0u, 50u, 150u, 500u}) {
            SCOPED_TRACE(std::string(scope.name) + ", " + std::to_string(delay) + " ms after the return");
            ASSERT_EQ(Done, RunSetup(Version, scope.install));
            const std::string quiet = QuietUninstall(scope.hive);
            WaitForNoSetup();
            EXPECT_EQ(Done, RunCommand(quiet).exitCode) << quiet;
            Sleep(delay);
            EXPECT_EQ(Done, RunCommand(setup + scope.install).exitCode);
            WaitForNoSetup();
            ExpectWorkingInstall(scope.hive, scope.folder, Version);
            EXPECT_TRUE(Exists(scope.folder + "\\sufima-setup.marker"));
            EXPECT_EQ("<missing>",
                      ReadString(HKEY_CURRENT_USER, RunOnceKey, ("Sufima cleanup " + scope.folder).c_str()));
            EXPECT_EQ(std::string::npos, PendingDeletions().find(scope.folder)) << Printable(PendingDeletions());
        }
        // While the finisher still waits for the uninstaller's file (on Windows, as its process ends), an install
        // that has started waits for it in turn.
        {
            SCOPED_TRACE(std::string(scope.name) + ", while the uninstaller's file is held for a second");
            const std::string quiet = QuietUninstall(scope.hive);
            WaitForNoSetup();
            HeldFile held(scope.folder + "\\uninstall.exe");
            ASSERT_TRUE(held.Held());
            EXPECT_EQ(Done, RunCommand(quiet).exitCode) << quiet;
            std::string line = setup + scope.install;
            STARTUPINFOA startup = {};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION install = {};
            ASSERT_TRUE(
                CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &install));
            Sleep(1000);
            held.Release();
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(install.hProcess, 120000));
            DWORD exitCode = 0xFFFFFFFF;
            GetExitCodeProcess(install.hProcess, &exitCode);
            CloseHandle(install.hThread);
            CloseHandle(install.hProcess);
            EXPECT_EQ(Done, exitCode);
            WaitForNoSetup();
            ExpectWorkingInstall(scope.hive, scope.folder, Version);
            EXPECT_TRUE(Exists(scope.folder + "\\sufima-setup.marker"));
        }
        Uninstall(scope.hive, scope.folder, "");
        EXPECT_FALSE(Exists(scope.folder));
    }
}

// After an uninstall in place, the uninstaller's file may stay in use for a moment after its process has returned
// (on Windows, while the process ends): the finisher tries again until it can remove it. Held for good, it leaves the
// folder with the uninstaller and the marker, per user to the sign-in and for all users to the restart, never to an
// administrator's RunOnce, which would start it with a filtered token (or never, under the system account).
TEST_F(Setup, TheFinisherWaitsForTheUninstallersFileAndLeavesWhatStaysHeldToTheSignInOrTheRestart) {
    struct Case {
        const char* name;
        const char* install;
        HKEY hive;
        std::string folder;
        DWORD heldMs;  // after the quiet uninstall has returned; 0 for as long as the finisher tries
    };
    const Case cases[] = {
        {"per user, held for a second", "/S", HKEY_CURRENT_USER, PerUserFolder(), 1000},
        {"all users, held for a second", "/S /allusers", HKEY_LOCAL_MACHINE, AllUsersFolder(), 1000},
        {"per user, held for good", "/S", HKEY_CURRENT_USER, PerUserFolder(), 0},
        {"all users, held for good", "/S /allusers", HKEY_LOCAL_MACHINE, AllUsersFolder(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Done, RunSetup(Version, c.install));
        const std::string quiet = QuietUninstall(c.hive);
        const std::string cleanupValue = "Sufima cleanup " + c.folder;
        WaitForNoSetup();
        {
            HeldFile held(c.folder + "\\uninstall.exe");
            ASSERT_TRUE(held.Held());
            EXPECT_EQ(Done, RunCommand(quiet).exitCode) << quiet;
            if (c.heldMs != 0) {
                Sleep(c.heldMs);
                held.Release();
            }
            WaitForNoSetup();
        }
        const std::string pending = PendingDeletions();
        if (c.heldMs != 0) {
            WaitUntil([&] { return !Exists(c.folder); });
            EXPECT_FALSE(Exists(c.folder));
            EXPECT_EQ(std::string::npos, pending.find(c.folder)) << Printable(pending);
        } else {
            EXPECT_TRUE(Exists(c.folder + "\\uninstall.exe"));
            EXPECT_TRUE(Exists(c.folder + "\\sufima-setup.marker"));
            if (c.hive == HKEY_CURRENT_USER) {
                EXPECT_EQ("\"" + c.folder + "\\uninstall.exe\" /cleanup",
                          ReadString(HKEY_CURRENT_USER, RunOnceKey, cleanupValue.c_str()));
                SignIn("\"" + c.folder + "\\uninstall.exe\" /cleanup");
                WaitForNoSetup();
                WaitUntil([&] { return !Exists(c.folder); });
                EXPECT_FALSE(Exists(c.folder));
            } else {
                for (const std::string& path :
                     {c.folder + "\\uninstall.exe", c.folder + "\\sufima-setup.marker", c.folder + "\\"}) {
                    EXPECT_NE(std::string::npos, pending.find("\\??\\" + path + '\0'))
                        << path << " in " << Printable(pending);
                }
            }
        }
        // For all users nothing was ever written there; per user the sign-in has taken it.
        EXPECT_EQ("<missing>", ReadString(HKEY_CURRENT_USER, RunOnceKey, cleanupValue.c_str()));
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, PendingKey, "PendingFileRenameOperations");
        RemoveTree(c.folder);
    }
}

namespace {
// A text file as an editor may save it again: other line ends, a BOM, UTF-16LE.
std::string WithLineEnds(std::string text, const char* end) {
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 2, "\r\n") == 0) {
            out += end;
            ++at;
        } else {
            out += text[at];
        }
    }
    return out;
}
std::string Utf16WithBom(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}
}  // namespace

// A folder whose marker is missing or was saved again by an editor, while exactly one entry names the folder: the
// entry's scope stands where the folder holds that entry's version with its marker, and the uninstall goes on. Where
// the folder's contents do not agree, or the marker read as saved names the other scope, it still removes nothing.
TEST_F(Setup, AFolderWhoseMarkerIsMissingOrSavedAnotherWayIsUninstalledByTheEntryThatNamesIt) {
    struct Case {
        const char* name;
        const char* install;
        HKEY hive;
        std::string folder;
        std::string (*marker)(const std::string& asWritten);  // null: no marker
        bool versionMarker;
        bool otherScope = false;  // the marker, read as saved, names the other scope: the records disagree
    };
    const Case cases[] = {
        {"per user, no marker", "/S", HKEY_CURRENT_USER, PerUserFolder(), nullptr, true},
        {"all users, no marker", "/S /allusers", HKEY_LOCAL_MACHINE, AllUsersFolder(), nullptr, true},
        {"LF line ends", "/S", HKEY_CURRENT_USER, PerUserFolder(),
         [](const std::string& text) { return WithLineEnds(text, "\n"); }, true},
        {"CR line ends", "/S /allusers", HKEY_LOCAL_MACHINE, AllUsersFolder(),
         [](const std::string& text) { return WithLineEnds(text, "\r"); }, true},
        {"UTF-8 with a BOM", "/S", HKEY_CURRENT_USER, PerUserFolder(),
         [](const std::string& text) { return "\xEF\xBB\xBF" + text; }, true},
        {"UTF-16LE with a BOM", "/S /allusers", HKEY_LOCAL_MACHINE, AllUsersFolder(), &Utf16WithBom, true},
        {"UTF-16LE with a BOM and LF line ends", "/S", HKEY_CURRENT_USER, PerUserFolder(),
         [](const std::string& text) { return Utf16WithBom(WithLineEnds(text, "\n")); }, true},
        {"no marker, and the entry's version folder without its marker", "/S", HKEY_CURRENT_USER, PerUserFolder(),
         nullptr, false},
        {"CR line ends, naming the other scope", "/S", HKEY_CURRENT_USER, PerUserFolder(),
         [](const std::string& text) { return WithLineEnds(text, "\r"); }, true, true},
        {"UTF-16LE with a BOM, naming the other scope", "/S /allusers", HKEY_LOCAL_MACHINE, AllUsersFolder(),
         &Utf16WithBom, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = Snapshot();
        ASSERT_EQ(Done, RunSetup(Version, c.install));
        const std::string markerPath = c.folder + "\\sufima-setup.marker";
        const std::string versionMarker = c.folder + "\\" + Version + "\\sufima-version.marker";
        const std::string written = ReadText(markerPath);
        const std::string versionWritten = ReadText(versionMarker);
        if (c.marker != nullptr) {
            std::string other = written;
            if (c.otherScope) {
                const bool allUsers = c.hive == HKEY_LOCAL_MACHINE;
                other.replace(other.find(allUsers ? "all users" : "per user"), allUsers ? 9 : 8,
                              allUsers ? "per user" : "all users");
            }
            WriteText(markerPath, c.marker(other));
        } else {
            DeleteFileA(markerPath.c_str());
        }
        if (!c.versionMarker) {
            DeleteFileA(versionMarker.c_str());
        }
        auto changed = Snapshot();
        auto files = ListFiles(c.folder);
        WaitForNoSetup();
        const DWORD exitCode = RunCommand(QuietUninstall(c.hive)).exitCode;
        WaitForNoSetup();
        if (c.versionMarker && !c.otherScope) {
            EXPECT_EQ(Done, exitCode);
            EXPECT_EQ(before, Snapshot());
            WaitUntil([&] { return !Exists(c.folder); });
            EXPECT_FALSE(Exists(c.folder));
        } else {
            EXPECT_EQ(Failed, exitCode);
            EXPECT_EQ(changed, Snapshot());
            EXPECT_EQ(files, ListFiles(c.folder));
            WriteText(markerPath, written);
            WriteText(versionMarker, versionWritten);
            Uninstall(c.hive, c.folder, "");
            EXPECT_EQ(before, Snapshot());
        }
    }
}

// Any file that a version's marker lists holds the version folder as its DLL does (a first menu's surrogate still
// running holds sufima_command.dll, an editor the readme): the folder keeps its marker, the install folder keeps its
// own, and the next install knows the folder as its own instead of making a Sufima folder inside it.
TEST_F(Setup, AVersionFolderWithAListedFileInUseKeepsItsMarkerAndTheNextInstallKnowsTheFolder) {
    const std::string folder = PerUserFolder();
    ASSERT_EQ(Done, RunSetup(Version, "/S"));
    {
        HeldFile held(folder + "\\" + Version + "\\readme.txt");
        ASSERT_TRUE(held.Held());
        Uninstall(HKEY_CURRENT_USER, folder, "");
        EXPECT_TRUE(Exists(folder + "\\" + Version + "\\sufima-version.marker"));
        EXPECT_TRUE(Exists(folder + "\\sufima-setup.marker"));
        EXPECT_EQ("\"" + folder + "\\uninstall.exe\" /cleanup",
                  ReadString(HKEY_CURRENT_USER, RunOnceKey, ("Sufima cleanup " + folder).c_str()));
    }
    ASSERT_EQ(Done, RunSetup(Version, "/S"));
    ExpectWorkingInstall(HKEY_CURRENT_USER, folder, Version);
    EXPECT_FALSE(Exists(folder + "\\Sufima"));
    Uninstall(HKEY_CURRENT_USER, folder, "");
    EXPECT_FALSE(Exists(folder));
}
