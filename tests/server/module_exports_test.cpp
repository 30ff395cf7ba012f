// The DLL's export and import tables: exactly the two COM entry points, and system DLLs only,
// since a DLL that needs the compiler's runtime beside it does not load in Explorer.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "support/dll_under_test.h"

namespace {

struct Image {
    const BYTE* base;
    const IMAGE_NT_HEADERS* headers;

    template <typename T>
    const T* At(DWORD rva) const {
        return reinterpret_cast<const T*>(base + rva);
    }
    const IMAGE_DATA_DIRECTORY& Directory(int index) const { return headers->OptionalHeader.DataDirectory[index]; }
};

Image MapImage() {
    auto base = reinterpret_cast<const BYTE*>(SufimaModule());
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return {base, reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew)};
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(toupper(c)); });
    return text;
}

TEST(ModuleTables, ExportsExactlyTheTwoEntryPointsByName) {
    Image image = MapImage();
    const auto& directory = image.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_NE(0u, directory.VirtualAddress);
    auto exports = image.At<IMAGE_EXPORT_DIRECTORY>(directory.VirtualAddress);
    EXPECT_EQ(2u, exports->NumberOfFunctions);
    std::set<std::string> names;
    auto nameRvas = image.At<DWORD>(exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        names.insert(image.At<char>(nameRvas[i]));
    }
    EXPECT_EQ((std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject"}), names)
        << "undecorated on every architecture";
    EXPECT_NE(nullptr, GetProcAddress(SufimaModule(), "DllGetClassObject"));
    EXPECT_NE(nullptr, GetProcAddress(SufimaModule(), "DllCanUnloadNow"));
}

TEST(ModuleTables, ImportsOnlySystemLibraries) {
    const std::set<std::string> allowed = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "SHELL32.DLL",
                                           "ADVAPI32.DLL", "OLE32.DLL",  "MSVCRT.DLL"};
    Image image = MapImage();
    const auto& directory = image.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(0u, directory.VirtualAddress);
    std::set<std::string> imported;
    for (auto entry = image.At<IMAGE_IMPORT_DESCRIPTOR>(directory.VirtualAddress); entry->Name != 0; ++entry) {
        imported.insert(Upper(image.At<char>(entry->Name)));
    }
    for (const auto& name : imported) {
        EXPECT_TRUE(allowed.count(name)) << name << " is not a system library every Windows has";
    }
    EXPECT_TRUE(imported.count("KERNEL32.DLL"));
    EXPECT_EQ(0u, image.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).VirtualAddress) << "no delay-loaded imports";
}

}  // namespace
