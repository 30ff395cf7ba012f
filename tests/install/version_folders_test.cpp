// The setup program's cleanup of version folders, run alone on real folders: what goes, what stays, what is scheduled.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "install/install_support.h"
#include "support/temp_folder.h"
#include "support/wine_paths.h"

namespace {
const char RunOnceKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const char PendingKey[] = "System\\CurrentControlSet\\Control\\Session Manager";

// An entry of the install folder before the cleanup runs.
struct Entry {
    const char* path;  // a file; its folders are made as well
    bool held;         // opened without FILE_SHARE_DELETE, as Windows treats a loaded DLL
    bool stays;
};

class VersionFolders : public testing::Test {
protected:
    void SetUp() override {
        RegCreateKeyA(HKEY_CURRENT_USER, RunOnceKey, &runOnce);
        folder = temp.MakeFolder("Sufima");
    }
    void TearDown() override {
        Release();
        RegCloseKey(runOnce);
        RegDeleteTreeA(HKEY_CURRENT_USER, RunOnceKey);
    }

    void Make(const std::vector<Entry>& entries) {
        for (const Entry& entry : entries) {
            std::string path = entry.path;
            for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1)) {
                CreateDirectoryA((folder + "\\" + path.substr(0, at)).c_str(), nullptr);
            }
            temp.Write("Sufima\\" + path);
            if (entry.held) {
                held.push_back(CreateFileA((folder + "\\" + path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
                ASSERT_NE(INVALID_HANDLE_VALUE, held.back());
            }
        }
    }
    void Release() {
        for (HANDLE handle : held) {
            CloseHandle(handle);
        }
        held.clear();
    }
    // The number of folders left scheduled, as the cleanup reports it. No version kept: an uninstall.
    DWORD Clean(const std::string& keep, const std::string& more = "") {
        std::string probe = ToWindowsPath(std::string(SUFIMA_TEST_DIST) + "/version_folders_probe.exe");
        std::string keeping = keep.empty() ? "" : " /keep=" + keep;
        return RunCommand("\"" + probe + "\" /dir=\"" + folder + "\"" + keeping + more).exitCode;
    }
    void ExpectLeft(const std::vector<Entry>& entries) {
        for (const Entry& entry : entries) {
            EXPECT_EQ(entry.stays, Exists(folder + "\\" + entry.path)) << entry.path;
        }
    }
    static bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
    // The sign-in cleanup of a version (as earlier setup programs named it) or of an install folder.
    static std::string Scheduled(const std::string& versionOrFolder) {
        return ReadString(HKEY_CURRENT_USER, RunOnceKey, ("Sufima cleanup " + versionOrFolder).c_str());
    }
    // What each file that stays holds, by path.
    std::map<std::string, std::string> Contents(const std::vector<Entry>& entries) const {
        std::map<std::string, std::string> contents;
        for (const Entry& entry : entries) {
            if (!entry.stays) {
                continue;
            }
            std::ifstream file(folder + "\\" + entry.path, std::ios::binary);
            std::ostringstream bytes;
            bytes << file.rdbuf();
            if (file) {
                contents[entry.path] = bytes.str();
            }
        }
        return contents;
    }
    // The system's pending deletions, each entry ended by its zero.
    static std::string PendingDeletions() {
        char pending[16384] = {};
        DWORD size = sizeof pending - 2;
        RegGetValueA(HKEY_LOCAL_MACHINE, PendingKey, "PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr,
                     pending, &size);
        return std::string(pending, size);
    }

    TempFolder temp;
    std::string folder;
    std::vector<HANDLE> held;
    HKEY runOnce = nullptr;
};
}  // namespace

TEST_F(VersionFolders, OnlyOurMarkedFoldersOfOtherVersionsGoAndOneInUseIsLeftForTheNextSignIn) {
    const std::vector<Entry> entries = {
        {"0.8.0.0\\x64\\sufima.dll", false, false},
        {"0.8.0.0\\x86\\sufima.dll", false, false},
        {"0.8.0.0\\sufima-version.marker", false, false},
        {"0.8.0.0\\readme.txt", false, false},  // listed in its marker
        {"0.8.0.0\\license.txt", false, false},
        {"0.9.0.0\\x64\\sufima.dll", true, true},
        {"0.9.0.0\\x86\\sufima.dll", false, false},
        {"0.9.0.0\\sufima-version.marker", false, true},  // the proof stays with what stays
        {"1.0.3.0\\x64\\sufima.dll", false, true},
        {"1.0.3.0\\sufima-version.marker", false, true},
        {"uninstall.exe", false, true},
        {"0.7.0.0", false, true},  // a file, not a version folder
        {"notes\\a.txt", false, true},
        // Folders named like versions that the setup program did not make.
        {"2023\\a.txt", false, true},
        {"2024.05\\x64\\sufima.dll", false, true},
        {"1.0\\sufima.marker", false, true},
        {"1.0-beta\\a.txt", false, true},
        {".5\\a.txt", false, true},
        // Ours, with a file of the user's own put into it: only our files go.
        {"0.6.0.0\\x64\\sufima.dll", false, false},
        {"0.6.0.0\\sufima-version.marker", false, false},
        {"0.6.0.0\\readme.txt", false, true},  // not listed in the marker
        {"0.6.0.0\\license.txt", false, false},
    };
    Make(entries);
    // The markers list the texts that the setup program put beside the DLLs; a line naming any
    // other file, or a path, is not ours to follow.
    temp.Write("Sufima\\0.8.0.0\\sufima-version.marker",
               "Made by the Sufima setup program.\r\ninstalled: readme.txt\r\ninstalled: license.txt\r\n"
               "installed: ..\\notes\\a.txt\r\ninstalled: ..\\uninstall.exe\r\n");
    temp.Write("Sufima\\0.6.0.0\\sufima-version.marker",
               "Made by the Sufima setup program.\r\ninstalled: license.txt\r\n");
    // An earlier run scheduled the kept version's folder (an uninstall before this reinstall) and
    // one that can go now; another program's entry is not ours.
    const std::string other = "\"C:\\other\\tool.exe\" /once";
    RegSetKeyValueA(HKEY_CURRENT_USER, RunOnceKey, "Sufima cleanup 1.0.3.0", REG_SZ, "x", 2);
    RegSetKeyValueA(HKEY_CURRENT_USER, RunOnceKey, "Sufima cleanup 0.8.0.0", REG_SZ, "x", 2);
    RegSetKeyValueA(HKEY_CURRENT_USER, RunOnceKey, "Other", REG_SZ, other.c_str(), other.size() + 1);
    const auto userFiles = Contents(entries);

    EXPECT_EQ(1u, Clean("1.0.3.0"));
    ExpectLeft(entries);
    EXPECT_EQ(userFiles, Contents(entries)) << "a file of the user's changed";
    EXPECT_EQ("<missing>", Scheduled("1.0.3.0"));
    EXPECT_EQ("<missing>", Scheduled("0.8.0.0"));
    EXPECT_EQ(other, ReadString(HKEY_CURRENT_USER, RunOnceKey, "Other"));
    // The shell starts the install folder's uninstaller at sign-in: no cmd, nothing read from the name.
    EXPECT_EQ("\"" + folder + "\\uninstall.exe\" /cleanup", Scheduled(folder));

    // At the next sign-in nothing holds the DLL any more: the cleanup's pass removes the folder
    // and, with nothing left to wait for, its own entry.
    Release();
    EXPECT_EQ(0u, Clean("1.0.3.0"));
    EXPECT_FALSE(Exists(folder + "\\0.9.0.0"));
    EXPECT_TRUE(Exists(folder + "\\1.0.3.0\\x64\\sufima.dll"));
    EXPECT_EQ("<missing>", Scheduled(folder));
}

TEST_F(VersionFolders, ForAllUsersAFolderInUseIsLeftForTheNextRestart) {
    const std::vector<Entry> entries = {
        {"0.8.0.0\\x64\\sufima.dll", false, false}, {"0.8.0.0\\sufima-version.marker", false, false},
        {"0.9.0.0\\x64\\sufima.dll", true, true},   {"0.9.0.0\\sufima-version.marker", false, true},
        {"1.0.3.0\\x64\\sufima.dll", false, true},  {"1.0.3.0\\sufima-version.marker", false, true},
    };
    Make(entries);

    EXPECT_EQ(1u, Clean("1.0.3.0", " /allusers"));
    ExpectLeft(entries);
    EXPECT_EQ("<missing>", Scheduled(folder)) << "a sign-in cleanup cannot remove a folder under Program Files";
    std::string operations = PendingDeletions();
    // A folder's entry ends with its \.
    for (const char* path : {"\\0.9.0.0\\x64\\sufima.dll", "\\0.9.0.0\\sufima-version.marker", "\\0.9.0.0\\"}) {
        EXPECT_NE(std::string::npos, operations.find(folder + path + '\0')) << path;
    }
    EXPECT_EQ(std::string::npos, operations.find(folder + "\\1.0.3.0")) << "the kept version is scheduled";
}

// Versions before the ARM64 build wrote no arm64 folder: its DLL is ours only where the marker lists it.
TEST_F(VersionFolders, AnArm64DllGoesOnlyWhereTheMarkerListsItAndOneInUseWaitsAsTheOthersDo) {
    const std::vector<Entry> entries = {
        {"0.8.0.0\\arm64\\sufima.dll", false, false},
        {"0.8.0.0\\x86\\sufima.dll", false, false},
        {"0.8.0.0\\sufima-version.marker", false, false},
        {"0.7.0.0\\arm64\\sufima.dll", false, true},  // not listed: the user's
        {"0.7.0.0\\x64\\sufima.dll", false, false},
        {"0.7.0.0\\sufima-version.marker", false, false},
        {"0.9.0.0\\arm64\\sufima.dll", true, true},
        {"0.9.0.0\\x86\\sufima.dll", false, false},
        {"0.9.0.0\\sufima-version.marker", false, true},
        {"1.0.3.0\\arm64\\sufima.dll", false, true},
        {"1.0.3.0\\sufima-version.marker", false, true},
    };
    Make(entries);
    for (const char* version : {"0.8.0.0", "0.9.0.0", "1.0.3.0"}) {
        temp.Write(std::string("Sufima\\") + version + "\\sufima-version.marker",
                   "Made by the Sufima setup program.\r\ninstalled: arm64\\sufima.dll\r\n");
    }
    const auto userFiles = Contents(entries);

    EXPECT_EQ(1u, Clean("1.0.3.0"));
    ExpectLeft(entries);
    EXPECT_EQ(userFiles, Contents(entries));
    EXPECT_FALSE(Exists(folder + "\\0.8.0.0"));
    EXPECT_EQ("\"" + folder + "\\uninstall.exe\" /cleanup", Scheduled(folder));

    Release();
    EXPECT_EQ(0u, Clean("1.0.3.0"));
    EXPECT_FALSE(Exists(folder + "\\0.9.0.0"));
    EXPECT_TRUE(Exists(folder + "\\0.7.0.0\\arm64\\sufima.dll"));
    EXPECT_TRUE(Exists(folder + "\\1.0.3.0\\arm64\\sufima.dll"));
}

TEST_F(VersionFolders, ForAllUsersAListedArm64DllInUseIsLeftForTheNextRestart) {
    const std::vector<Entry> entries = {
        {"0.9.0.0\\arm64\\sufima.dll", true, true},
        {"0.9.0.0\\x86\\sufima.dll", false, false},
        {"0.9.0.0\\sufima-version.marker", false, true},
    };
    Make(entries);
    temp.Write("Sufima\\0.9.0.0\\sufima-version.marker",
               "Made by the Sufima setup program.\r\ninstalled: arm64\\sufima.dll\r\n");

    EXPECT_EQ(1u, Clean("1.0.3.0", " /allusers"));
    ExpectLeft(entries);
    std::string operations = PendingDeletions();
    for (const char* path : {"\\0.9.0.0\\arm64\\sufima.dll", "\\0.9.0.0\\arm64\\", "\\0.9.0.0\\"}) {
        EXPECT_NE(std::string::npos, operations.find(folder + path + '\0')) << path;
    }
}

// The first menu's files: the package in the version folder, and in the version's package folder (the package's
// external location) what it names. Each goes where the marker lists it, and the package folder goes after its
// files, unless something that is not listed is left in it.
TEST_F(VersionFolders, ThePackageFolderGoesWithTheListedFilesAndStaysForOneThatIsNot) {
    const char listed[] =
        "Made by the Sufima setup program.\r\ninstalled: package\\sufima_command.dll\r\n"
        "installed: package\\sufima_package.exe\r\ninstalled: package\\assets\\Square150x150Logo.png\r\n"
        "installed: package\\assets\\Square44x44Logo.png\r\ninstalled: package\\assets\\StoreLogo.png\r\n"
        "installed: sufima-command.msix\r\n";
    const std::vector<Entry> entries = {
        {"0.8.0.0\\x64\\sufima.dll", false, false},
        {"0.8.0.0\\sufima-version.marker", false, false},
        {"0.8.0.0\\sufima-command.msix", false, false},
        {"0.8.0.0\\package\\sufima_command.dll", false, false},
        {"0.8.0.0\\package\\sufima_package.exe", false, false},
        {"0.8.0.0\\package\\assets\\Square150x150Logo.png", false, false},
        {"0.8.0.0\\package\\assets\\Square44x44Logo.png", false, false},
        {"0.8.0.0\\package\\assets\\StoreLogo.png", false, false},
        // The same files, and one of the user's own in the package folder.
        {"0.9.0.0\\x64\\sufima.dll", false, false},
        {"0.9.0.0\\sufima-version.marker", false, false},
        {"0.9.0.0\\package\\sufima_command.dll", false, false},
        {"0.9.0.0\\package\\assets\\StoreLogo.png", false, false},
        {"0.9.0.0\\package\\notes.txt", false, true},
        // A marker that lists none of them: an older version's, so these are not ours.
        {"0.7.0.0\\x64\\sufima.dll", false, false},
        {"0.7.0.0\\sufima-version.marker", false, false},
        {"0.7.0.0\\package\\sufima_command.dll", false, true},
        {"0.7.0.0\\package\\assets\\StoreLogo.png", false, true},
        {"1.0.3.0\\package\\sufima_command.dll", false, true},
        {"1.0.3.0\\sufima-version.marker", false, true},
    };
    Make(entries);
    for (const char* version : {"0.8.0.0", "0.9.0.0", "1.0.3.0"}) {
        temp.Write(std::string("Sufima\\") + version + "\\sufima-version.marker", listed);
    }
    const auto userFiles = Contents(entries);

    EXPECT_EQ(0u, Clean("1.0.3.0"));
    ExpectLeft(entries);
    EXPECT_EQ(userFiles, Contents(entries));
    EXPECT_FALSE(Exists(folder + "\\0.8.0.0"));
    EXPECT_FALSE(Exists(folder + "\\0.9.0.0\\package\\assets"));
    EXPECT_TRUE(Exists(folder + "\\1.0.3.0\\package\\sufima_command.dll"));
}
