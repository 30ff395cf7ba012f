// The ZIP package, as a user unpacks it: what it holds, and that its register script works from there.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdlib>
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
    const char* root = std::getenv("SUFIMA_UNPACKED");
    if (root == nullptr) {
        ADD_FAILURE() << "SUFIMA_UNPACKED is not set";
        return "";
    }
    std::string base = ToWindowsPath(root);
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

WORD MachineOf(const std::string& dllPath) {
    std::string image = ReadFile(dllPath);
    if (image.size() < sizeof(IMAGE_DOS_HEADER)) {
        return 0;
    }
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    size_t offset = static_cast<size_t>(dos->e_lfanew) + 4;
    if (offset + sizeof(IMAGE_FILE_HEADER) > image.size()) {
        return 0;
    }
    return reinterpret_cast<const IMAGE_FILE_HEADER*>(image.data() + offset)->Machine;
}
}  // namespace

TEST(Package, HoldsTheDllOfItsArchitectureTheScriptsTheReadmeAndTheLicense) {
    std::string folder = UnpackedFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ((std::set<std::string>{"LICENSE", "README.md", "register.cmd", "sufima.dll", "unregister.cmd"}),
              FileNames(folder));
    EXPECT_EQ(sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386,
              MachineOf(folder + "\\sufima.dll"));
    EXPECT_NE(std::string::npos, folder.find(sizeof(void*) == 8 ? "-x64" : "-x86")) << folder;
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
        EXPECT_NE(nullptr, GetModuleHandleA((folder + "\\sufima.dll").c_str()));
    }
    CoFreeUnusedLibrariesEx(0, 0);

    ScriptRun unregistered = RunScript(folder, "unregister.cmd", "/machine");
    EXPECT_EQ(0u, unregistered.exitCode) << unregistered.output;
    EXPECT_EQ(before, ClassesSnapshot());
}
