// The code's own texts, kept here in UTF-8 and converted once to the ANSI code page, as the
// string loads convert the resource texts.
#include "util/ui_texts.h"

#include <windows.h>

namespace {

struct Utf8Text {
    UiText id;
    const char* text;
};

constexpr Utf8Text Utf8Texts[] = {
    {UiText::RenameCommand, "名前の変更(&M)"},
    {UiText::ChangeExtensionCommand, "拡張子の変更(&E)"},
    {UiText::TitleOneFile, "%s - 拡張子の変更"},
    {UiText::TitleManyFiles, "%d個のファイル - 拡張子の変更"},
    {UiText::TitleRenaming, "拡張子を変更しています。"},
    {UiText::TitleRenamingCount, "%s (%s / %s)"},
    {UiText::MessageCaption, "Sufima"},
    {UiText::MenuOptions, "オプション(&O)..."},
    {UiText::MenuAbout, "バージョン情報(&A)..."},
};
constexpr int TextCount = static_cast<int>(UiText::Count);

// The texts are found by their enumerator's value, so each must stand at its own index.
constexpr bool EachTextAtItsIndex() {
    for (int i = 0; i < TextCount; ++i) {
        if (static_cast<int>(Utf8Texts[i].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(sizeof Utf8Texts / sizeof Utf8Texts[0] == TextCount && EachTextAtItsIndex(),
              "one UTF-8 text for each UiText, in the enumeration's order");

// Room for the longest text, in UTF-16 units and in ANSI bytes alike.
constexpr int TextBufferSize = 96;

struct AnsiTexts {
    char texts[TextCount][TextBufferSize];

    AnsiTexts() {
        for (int i = 0; i < TextCount; ++i) {
            WCHAR wide[TextBufferSize];
            if (!ToWide(Utf8Texts[i].text, wide) ||
                WideCharToMultiByte(CP_ACP, 0, wide, -1, texts[i], sizeof texts[i], nullptr, nullptr) <= 0) {
                texts[i][0] = '\0';
            }
        }
    }

    static bool ToWide(const char* utf8, WCHAR* wide) {
        return MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, TextBufferSize) > 0;
    }
};

// Wide callers get the texts whole, whatever the ANSI code page can hold.
struct WideTexts {
    WCHAR texts[TextCount][TextBufferSize];

    WideTexts() {
        for (int i = 0; i < TextCount; ++i) {
            if (!AnsiTexts::ToWide(Utf8Texts[i].text, texts[i])) {
                texts[i][0] = L'\0';
            }
        }
    }
};

}  // namespace

const char* AnsiText(UiText text) {
    static const AnsiTexts converted;  // thread-safe one-time initialisation
    return converted.texts[static_cast<int>(text)];
}

const wchar_t* WideText(UiText text) {
    static const WideTexts converted;
    return converted.texts[static_cast<int>(text)];
}
