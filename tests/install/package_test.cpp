// The ZIP package of the three architectures as a user unpacks it: what it holds, and that its scripts work there.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "install/install_support.h"
#include "server/class_id.h"
#include "support/com_ptr.h"
#include "support/wine_paths.h"

namespace {
// The one folder that the archive unpacks to.
std::string UnpackedFolder() {
    std::string base = ToWindowsPath(SUFIMA_TEST_DIST "/unpacked");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((base + "\\sufima-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "nothing unpacked in " << base;
        return "";
    }
    FindClose(search);
    return base + "\\" + found.cFileName;
}

std::set<std::string> FileNames(const std::string& folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (std::string(found.cFileName) != "." && std::string(found.cFileName) != "..") {
                names.insert(found.cFileName);
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    return names;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
}  // namespace

TEST(Package, HoldsEachArchitecturesDllTheScriptsTheReadmeAndTheLicense) {
    std::string folder = UnpackedFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ((std::set<std::string>{"LICENSE", "README.md", "arm64", "register.cmd", "unregister.cmd", "x64", "x86"}),
              FileNames(folder));
    EXPECT_EQ((std::set<std::string>{"sufima.dll"}), FileNames(folder + "\\x64"));
    EXPECT_EQ((std::set<std::string>{"sufima.dll"}), FileNames(folder + "\\x86"));
    EXPECT_EQ((std::set<std::string>{"sufima.dll"}), FileNames(folder + "\\arm64"));
    EXPECT_EQ(IMAGE_FILE_MACHINE_AMD64, MachineOf(folder + "\\x64\\sufima.dll"));
    EXPECT_EQ(IMAGE_FILE_MACHINE_I386, MachineOf(folder + "\\x86\\sufima.dll"));
    EXPECT_EQ(IMAGE_FILE_MACHINE_ARM64, MachineOf(folder + "\\arm64\\sufima.dll"));
    EXPECT_NE(std::string::npos, folder.find(std::string("sufima-") + SUFIMA_VERSION)) << folder;
    // cmd.exe mis-reads labels in batch files with bare line feeds.
    for (const char* script : {"register.cmd", "unregister.cmd"}) {
        SCOPED_TRACE(script);
        std::string text = ReadFile(folder + "\\" + script);
        ASSERT_FALSE(text.empty());
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
            ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "bare line feed at byte " << at;
        }
    }
}

TEST(Package, RegistersFromWhereItIsUnpackedAndUnregistersCleanly) {
    std::string folder = UnpackedFolder();
    ASSERT_FALSE(folder.empty());
    auto before = ClassesSnapshot();

    ScriptRun registered = RunScript(folder, "register.cmd", "/machine");
    ASSERT_EQ(0u, registered.exitCode) << registered.output;
    {
        ComPtr<IContextMenu> menu;
        ASSERT_EQ(S_OK,
                  CoCreateInstance(ExtensionClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IContextMenu, menu.OutVoid()));
        EXPECT_NE(nullptr, GetModuleHandleA((folder + (ThisIsX64() ? "\\x64" : "\\x86") + "\\sufima.dll").c_str()));
    }
    CoFreeUnusedLibrariesEx(0, 0);
    ScriptRun peer = RunProbe(!ThisIsX64(), "create");
    EXPECT_EQ(0u, peer.exitCode) << peer.output;
    EXPECT_EQ(0, _stricmp((folder + (ThisIsX64() ? "\\x86" : "\\x64") + "\\sufima.dll").c_str(), peer.output.c_str()))
        << peer.output;

    ScriptRun unregistered = RunScript(folder, "unregister.cmd", "/machine");
    EXPECT_EQ(0u, unregistered.exitCode) << unregistered.output;
    EXPECT_EQ(before, ClassesSnapshot());
}
