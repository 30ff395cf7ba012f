// The code's own texts, kept here in UTF-8 and converted once to the ANSI code page, as the
// string loads convert the resource texts.
#include "util/ui_texts.h"

#include <windows.h>

namespace {

constexpr const char* Utf8Texts[] = {
    "名前の変更(&M)",
    "拡張子の変更(&E)",
    "%s - 拡張子の変更",
    "%d個のファイル - 拡張子の変更",
    "拡張子を変更しています。",
    "%s (%s / %s)",
    "Sufima",
    "オプション(&O)...",
    "バージョン情報(&A)...",
};
constexpr int TextCount = sizeof Utf8Texts / sizeof Utf8Texts[0];

struct AnsiTexts {
    char texts[TextCount][96];

    AnsiTexts() {
        for (int i = 0; i < TextCount; ++i) {
            WCHAR wide[96];
            int length = MultiByteToWideChar(CP_UTF8, 0, Utf8Texts[i], -1, wide, 96);
            if (length <= 0 ||
                WideCharToMultiByte(CP_ACP, 0, wide, -1, texts[i], sizeof texts[i], nullptr, nullptr) <= 0) {
                texts[i][0] = '\0';
            }
        }
    }
};

}  // namespace

const char* AnsiText(UiText text) {
    static const AnsiTexts converted;  // thread-safe one-time initialisation
    return converted.texts[static_cast<int>(text)];
}
