// The string table as the code loads it: Shift-JIS through LoadStringA, UTF-16 through LoadStringW.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "resource.h"
#include "support/dll_under_test.h"
#include "support/ui_driver.h"

namespace {

// Loads the DLL's strings through the ANSI and the wide API and compares both with UTF-8
// originals, then checks the home page address and which ids are in use. A last test walks all
// resources by type, name and language through nested enumeration callbacks, which share one
// counter passed along as a LONG_PTR. The ANSI results depend on the process's code page, which
// has a test of its own.
std::wstring Wide(const char* utf8) {
    WCHAR text[512];
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text, 512);
    return std::wstring(text, length > 0 ? static_cast<size_t>(length - 1) : 0);
}

// LoadStringA converts to the process's ANSI code page, so the byte counts in the next test hold
// only under 932.
TEST(StringTable, AnsiCodePageIsShiftJis) { ASSERT_EQ(932u, GetACP()) << "the tests need LC_ALL=ja_JP.UTF-8"; }

TEST(StringTable, EntriesArriveWholeInBothEncodings) {
    struct Case {
        int id;
        const char* text;
        // Bytes, not characters: the 20 full-width characters of the help text take 40.
        int shiftJisBytes;
        // The size passed to LoadStringA, which includes room for the terminator.
        int loaderBuffer;
    } cases[] = {
        {IDS_VERSION, "Version 1.03", 12, 64},
        {IDS_CONFIRM_MIXED,
         "選択されたファイルの拡張子がそれぞれ異なります。\n変更すると選択された全てのファイルの拡張子が統一されます。"
         "\n拡張子を変更してよろしいですか？",
         140, 256},
        {IDS_WARN_MULTIPLE,
         "複数のファイルが選択されています。\nファイルの拡張子を変更すると全てのファイルの拡張子が変更されます。", 101,
         256},
        {IDS_HELP_TEXT, "選択されたファイルの拡張子を変更します。", 40, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        char ansi[256] = {};
        int bytes = LoadStringA(SufimaModule(), c.id, ansi, c.loaderBuffer);
        EXPECT_EQ(c.shiftJisBytes, bytes);
        EXPECT_EQ(Ansi(c.text), std::string(ansi, static_cast<size_t>(bytes > 0 ? bytes : 0)));
        WCHAR wide[256] = {};
        int characters = LoadStringW(SufimaModule(), c.id, wide, 256);
        EXPECT_EQ(Wide(c.text), std::wstring(wide, static_cast<size_t>(characters > 0 ? characters : 0)));
        EXPECT_EQ(std::wstring::npos, std::wstring(wide).find(L'\r')) << "line breaks are a lone line feed";
    }
}

TEST(StringTable, HomePageIsTheMakersHttpsAddressAndNoPlaceholder) {
    char address[128] = {};
    int bytes = LoadStringA(SufimaModule(), IDS_HOMEPAGE, address, sizeof address);
    ASSERT_GT(bytes, 0);
    // LoadStringA cuts a long string silently to 127 bytes here, so only a smaller count shows
    // that the address arrived whole.
    EXPECT_LT(bytes, 127) << "fits the About dialog's buffer with room to spare";
    std::string text(address);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(0u, text.rfind("https://", 0));
    std::string host = text.substr(8, text.find('/', 8) - 8);
    // The Apps entry's support links point here too, so a reserved example host must not ship.
    EXPECT_EQ(std::string::npos, host.find("example")) << host;
    EXPECT_NE(std::string::npos, host.find("pimoku")) << "the maker named in the copyright lines";
}

TEST(StringTable, HoldsOnlyTheFiveEntries) {
    // String resources are stored in blocks of 16, and ids 0 to 15 make up the first block.
    for (int id = 0; id < 16; ++id) {
        WCHAR* text = nullptr;
        // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself
        // instead of copying it, hence the cast. An id without a string gives length 0.
        int length = LoadStringW(SufimaModule(), id, reinterpret_cast<WCHAR*>(&text), 0);
        bool expected = id == 1 || id == 2 || id == 3 || id == 4 || id == 6;
        EXPECT_EQ(expected, length > 0) << "entry " << id;
    }
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR languages) {
    reinterpret_cast<std::vector<WORD>*>(languages)->push_back(language);
    return TRUE;
}

// Runs once for each resource name. The list starts empty each time, and a second language fails
// the check just as a wrong one does. Type and name may be integers in pointer form, so
// IS_INTRESOURCE decides before either is read as text.
BOOL CALLBACK CheckName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR count) {
    std::vector<WORD> languages;
    EnumResourceLanguagesA(module, type, name, CollectLanguage, reinterpret_cast<LONG_PTR>(&languages));
    EXPECT_EQ(std::vector<WORD>{0x0411}, languages)
        << "type " << (IS_INTRESOURCE(type) ? std::to_string(reinterpret_cast<ULONG_PTR>(type)) : std::string(type))
        << ", name " << (IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<ULONG_PTR>(name)) : std::string(name));
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

BOOL CALLBACK CheckType(HMODULE module, LPSTR type, LONG_PTR count) {
    // Passes the counter's address on; the enumeration ends before the test reads the count, so a
    // local variable is enough.
    EnumResourceNamesA(module, type, CheckName, count);
    return TRUE;
}

TEST(Resources, EveryResourceIsJapaneseOnly) {
    int count = 0;
    EnumResourceTypesA(SufimaModule(), CheckType, reinterpret_cast<LONG_PTR>(&count));
    // 4 icon images, 2 icon groups, 3 dialogs, 1 string block, 1 version block.
    EXPECT_EQ(11, count);
}

}  // namespace
