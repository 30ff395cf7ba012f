// The three dialog templates as stored in the DLL: style, rectangle, caption, font and every control.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "resource.h"
#include "support/dll_under_test.h"

namespace {

// Walks the raw bytes of each stored template from start to end and compares every field with a
// table of expected layouts. TemplateReader keeps a cursor that each read moves forward, so the
// test must call it in the exact order of the binary layout: header, menu, class, caption, font,
// then the controls. Wide and ClassName bring the expected text and the stored class names into
// comparable form. A skipped or extra read shifts everything after it, so after a change the first
// mismatch tells more than those that follow.
std::wstring Wide(const char* utf8) {
    WCHAR text[256];
    // The source length of -1 makes the result count include the terminator: five characters of
    // text give 6, and the next line drops one. A failed conversion gives 0 and ends as an empty
    // string.
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text, 256);
    return std::wstring(text, length > 0 ? static_cast<size_t>(length - 1) : 0);
}

// Cursor over a template in memory. It knows no end of the data, so the caller must read only as
// many fields and controls as the template holds.
class TemplateReader {
public:
    explicit TemplateReader(const BYTE* data) : data(data) {}
    WORD Word() {
        WORD value;
        std::memcpy(&value, data + offset, 2);
        offset += 2;
        return value;
    }
    DWORD Dword() {
        // The low half is read in a statement of its own because the order of two Word() calls
        // within one expression is not fixed. The words 0x00C0 and 0x80C8, in that order, give
        // 0x80C800C0.
        DWORD low = Word();
        return low | (static_cast<DWORD>(Word()) << 16);
    }
    short Short() { return static_cast<short>(Word()); }
    std::wstring String() {
        std::wstring text;
        // The loop also consumes the terminating zero word, which leaves the cursor on the next
        // field. An empty string therefore still takes two bytes.
        for (WORD c = Word(); c != 0; c = Word()) {
            text += static_cast<wchar_t>(c);
        }
        return text;
    }
    // A name or an ordinal: ordinals come back as "#N".
    std::wstring NameOrOrdinal() {
        WORD first;
        // Peeks without moving the cursor, since the word may already be the first character of a
        // name. A zero word falls through to String() and comes back empty, which is how an absent
        // menu, class or text reads.
        std::memcpy(&first, data + offset, 2);
        if (first == 0xFFFF) {
            Word();
            return L"#" + std::to_wstring(Word());
        }
        return String();
    }
    // Rounds up relative to the start of the template: offset 46 becomes 48, and 48 stays 48.
    void AlignToDword() { offset = (offset + 3) & ~static_cast<size_t>(3); }

private:
    const BYTE* data;
    size_t offset = 0;
};

struct Control {
    // Stored as 16 bits in the template, so a control with the id -1 is listed as 65535.
    int id;
    const char* className;
    const char* text;  // "#N" for an icon resource
    DWORD style;
    short x, y, cx, cy;
};

struct Dialog {
    int id;
    const char* caption;
    short x, y, cx, cy;
    // Must be listed in the order of the template, because the test pairs controls by position and
    // not by id.
    std::vector<Control> controls;
};

// Templates may store a predefined window class as an ordinal instead of a name. Both forms are
// reduced to one lower-case name, so the table need not say which was used.
std::wstring ClassName(const std::wstring& stored) {
    if (stored == L"#128")
        return L"button";
    if (stored == L"#129")
        return L"edit";
    if (stored == L"#130")
        return L"static";
    std::wstring lower = stored;
    for (auto& c : lower)
        c = static_cast<wchar_t>(towlower(c));
    return lower;
}

const std::vector<Dialog>& ExpectedDialogs() {
    static const std::vector<Dialog> dialogs = {
        {IDD_EXTENSION,
         "拡張子の変更",
         20,
         20,
         199,
         49,
         {
             {1009, "static", "拡張子(&E)", 0x50020000, 44, 28, 30, 8},
             {1000, "edit", "", 0x50810080, 80, 25, 42, 14},
             {1, "button", "OK", 0x50010001, 141, 10, 51, 14},
             {2, "button", "キャンセル", 0x50010000, 141, 28, 51, 14},
             {1008, "static", "ファイルの拡張子を変更します。", 0x50020000, 35, 9, 94, 8},
             {1013, "static", "#103", 0x50000003, 8, 7, 20, 20},
         }},
        {IDD_ABOUT,
         "Sufima のバージョン情報",
         0,
         0,
         179,
         93,
         {
             {1010, "static", "Sufima", 0x50020000, 47, 9, 60, 8},
             {1011, "static", "Version x.xx beta.x", 0x50020000, 47, 20, 92, 8},
             {65535, "static", "Copyright (C) 2026 Pimoku", 0x50020000, 47, 35, 95, 8},
             {1, "button", "OK", 0x50010000, 64, 73, 51, 14},
             {1012, "static", "https://www.example.com/", 0x50020100, 47, 54, 116, 8},
             {65535, "static", "#101", 0x50000003, 18, 8, 20, 20},
         }},
        {IDD_OPTIONS,
         "Sufima の設定",
         0,
         0,
         263,
         211,
         {
             {1001, "button", "設定無し(&N)", 0x50020009, 26, 20, 51, 10},
             {1007, "button", "前回の位置を保存(&S)", 0x50000009, 26, 37, 78, 10},
             {1002, "button", "画面の中央(&C)", 0x50000009, 26, 54, 59, 10},
             {1004, "button", "マウスカーソルの位置(&U)", 0x50000009, 26, 71, 90, 10},
             {1003, "button", "座標を指定(&P)", 0x50000009, 26, 88, 58, 10},
             {65535, "static", "X座標(&X)", 0x50020000, 115, 89, 30, 8},  // grown into the room before its field
             {1005, "edit", "", 0x50812080, 145, 87, 31, 14},
             {65535, "static", "Y座標(&Y)", 0x50020000, 186, 89, 27, 8},
             {1006, "edit", "", 0x50812080, 217, 87, 31, 14},
             {1017, "button", "複数のファイルの拡張子を変更する(&E)", 0x50010003, 26, 129, 128, 10},
             {1014, "button", "複数選択時の警告を表示しない(&M)", 0x50010003, 39, 145, 118, 10},
             {1015, "button", "複数選択時に異なる拡張子の場合の警告を表示しない(&L)", 0x50010003, 39, 161, 183, 10},
             {1, "button", "OK", 0x50010001, 142, 188, 54, 15},
             {2, "button", "キャンセル", 0x50010000, 203, 188, 54, 15},
             {65535, "button", "ダイアログボックスの位置", 0x50000007, 5, 5, 253, 106},
             {65535, "button", "その他のオプション", 0x50000007, 5, 116, 253, 65},
         }},
    };
    return dialogs;
}

TEST(DialogTemplates, MatchTheirLayoutsControlByControl) {
    for (const auto& dialog : ExpectedDialogs()) {
        SCOPED_TRACE(dialog.id);
        // Type 5 is RT_DIALOG. The language is part of the lookup, so the template has to be found
        // as a Japanese resource.
        HRSRC resource = FindResourceExA(SufimaModule(), MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(dialog.id),
                                         MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
        ASSERT_NE(nullptr, resource);
        TemplateReader reader(static_cast<const BYTE*>(LockResource(LoadResource(SufimaModule(), resource))));

        DWORD style = reader.Dword();
        EXPECT_EQ(0x80C800C0u, style) << "WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT";
        // An extended template starts with the words 1 and 0xFFFF, which Dword() would combine
        // into this value.
        EXPECT_NE(0xFFFF0001u, style) << "a classic template, not the extended form";
        EXPECT_EQ(0u, reader.Dword()) << "no extended style";
        WORD count = reader.Word();
        EXPECT_EQ(dialog.x, reader.Short());
        EXPECT_EQ(dialog.y, reader.Short());
        EXPECT_EQ(dialog.cx, reader.Short());
        EXPECT_EQ(dialog.cy, reader.Short());
        EXPECT_EQ(L"", reader.NameOrOrdinal()) << "no menu";
        EXPECT_EQ(L"", reader.NameOrOrdinal()) << "the default dialog class";
        EXPECT_EQ(Wide(dialog.caption), reader.String());
        // The point size and typeface are present only because the style contains DS_SETFONT;
        // without that bit the controls would follow the caption directly.
        EXPECT_EQ(9, reader.Word()) << "point size";
        EXPECT_EQ(std::wstring(L"\xFF2D\xFF33 \xFF30\x30B4\x30B7\x30C3\x30AF"), reader.String());

        // Stops the test on a mismatch, because the loop below is driven by the expected controls
        // and a longer list would read past the stored ones.
        ASSERT_EQ(dialog.controls.size(), count);
        for (const auto& control : dialog.controls) {
            SCOPED_TRACE(control.id);
            // Each control starts on a four-byte boundary, while the strings before it can end two
            // bytes short of one.
            reader.AlignToDword();
            EXPECT_EQ(control.style, reader.Dword());
            EXPECT_EQ(0u, reader.Dword());
            EXPECT_EQ(control.x, reader.Short());
            EXPECT_EQ(control.y, reader.Short());
            EXPECT_EQ(control.cx, reader.Short());
            EXPECT_EQ(control.cy, reader.Short());
            EXPECT_EQ(control.id, reader.Word());
            EXPECT_EQ(Wide(control.className), ClassName(reader.NameOrOrdinal()));
            EXPECT_EQ(Wide(control.text), reader.NameOrOrdinal());
            EXPECT_EQ(0, reader.Word()) << "no creation data";
        }
    }
}

}  // namespace
