// The link's hand cursor: the system's shared hand, and the Windows Help program's fallback copy.
#include <gtest/gtest.h>

#include <string>

#include "dialogs/link_cursor.h"
#include "support/temp_folder.h"
#include "support/wine_paths.h"

namespace {

// Wine puts its own help program in the place of any file named winhlp32.exe unless told to
// take the file itself, for this test's duration.
class NativeHelpProgram {
public:
    NativeHelpProgram() {
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\DllOverrides", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr);
        RegSetValueExA(key, "winhlp32.exe", 0, REG_SZ, reinterpret_cast<const BYTE*>("native"), 7);
    }
    ~NativeHelpProgram() {
        RegDeleteValueA(key, "winhlp32.exe");
        RegCloseKey(key);
    }
    NativeHelpProgram(const NativeHelpProgram&) = delete;
    NativeHelpProgram& operator=(const NativeHelpProgram&) = delete;

private:
    HKEY key = nullptr;
};

bool HelpProgramCodeRan() { return GetEnvironmentVariableA("SUFIMA_FAKE_HELP_RAN", nullptr, 0) != 0; }

TEST(LinkCursorTest, IsTheSystemsSharedHandWhereThereIsOne) {
    HCURSOR hand = LoadCursorA(nullptr, IDC_HAND);
    ASSERT_NE(nullptr, hand);
    EXPECT_EQ(hand, LoadLinkCursor());
}

TEST(LinkCursorTest, HelpProgramFallbackCopiesCursor106WithoutRunningTheProgram) {
    NativeHelpProgram native;
    HCURSOR copy = CopyHelpProgramCursor((ProgramFolder() + "\\fake_windows").c_str());
    ASSERT_NE(nullptr, copy);
    EXPECT_FALSE(HelpProgramCodeRan());
    // The copy outlives the program's unloading.
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(copy, &info));
    EXPECT_FALSE(info.fIcon);
    DeleteObject(info.hbmMask);
    if (info.hbmColor != nullptr) {
        DeleteObject(info.hbmColor);
    }
    DestroyCursor(copy);
}

TEST(LinkCursorTest, HelpProgramFallbackGivesNoCursorWhereThereIsNone) {
    char windowsDirectory[MAX_PATH];
    GetWindowsDirectoryA(windowsDirectory, sizeof windowsDirectory);
    TempFolder empty;
    struct Case {
        const char* name;
        std::string directory;
    };
    const Case cases[] = {
        {"a help program without cursor 106 (Wine's own)", windowsDirectory},
        {"no help program", empty.Path()},
        {"a directory that leaves no room for the program's name", "C:\\" + std::string(247, 'w')},
        {"a directory longer than a path", "C:\\" + std::string(400, 'w')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nullptr, CopyHelpProgramCursor(c.directory.c_str()));
    }
}

}  // namespace
