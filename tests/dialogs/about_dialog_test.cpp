// The About dialog, opened from the change dialog's system menu: texts, fonts, colours, keys, link.
#include <ole2.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "resource.h"
#include "support/extension_host.h"
#include "support/nested_dialog.h"
#include "support/registry_scope.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "support/ui_driver.h"
#include "support/wine_paths.h"

namespace {

constexpr char HomePage[] = "https://pimoku.github.io/";
constexpr char CopyrightLine[] = "Copyright (C) 2026 Pimoku";

LOGFONTA FontOf(HWND window) {
    LOGFONTA description = {};
    auto font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
    EXPECT_EQ(static_cast<int>(sizeof description), GetObjectA(font, sizeof description, &description));
    return description;
}

HFONT FontHandle(HWND window) { return reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)); }

HWND StaticWithText(HWND dialog, const std::string& text) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (WindowText(child) == text) {
            return child;
        }
    }
    return nullptr;
}

struct ColourAnswer {
    HBRUSH brush;
    COLORREF text;
    int backgroundMode;
};

// What the dialog answers when asked how to draw `control`, on a context set to odd values first.
ColourAnswer AskColours(HWND dialog, HWND control) {
    HDC context = CreateCompatibleDC(nullptr);
    SetTextColor(context, RGB(1, 2, 3));
    SetBkMode(context, OPAQUE);
    auto brush = reinterpret_cast<HBRUSH>(
        SendMessageA(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(context), reinterpret_cast<LPARAM>(control)));
    ColourAnswer answer = {brush, GetTextColor(context), GetBkMode(context)};
    DeleteDC(context);
    return answer;
}

HCURSOR StaticClassCursor() {
    HWND probe = CreateWindowA("Static", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    auto cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrA(probe, GCLP_HCURSOR));
    DestroyWindow(probe);
    return cursor;
}

void SetStaticClassCursor(HCURSOR cursor) {
    HWND probe = CreateWindowA("Static", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    SetClassLongPtrA(probe, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
    DestroyWindow(probe);
}

LRESULT HitTestAtCentre(HWND control) {
    RECT r = WindowRectangle(control);
    return SendMessageA(control, WM_NCHITTEST, 0, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

void ClickLink(HWND about) {
    HWND link = GetDlgItem(about, IDC_ABOUT_LINK);
    PostMessageA(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    PostMessageA(link, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
}

using AboutDialogTest = SystemMenuDialogTest;

TEST_F(AboutDialogTest, ShowsItsTextsInTheDialogFontWithAHeavyTitleAndABlueLink) {
    SetStaticClassCursor(LoadCursorA(nullptr, IDC_ARROW));
    UiScript script;
    NestedDialog about(script, IDM_ABOUT, IDC_ABOUT_LINK);
    script.Then("look", [&] {
        HWND dialog = about.nested;
        HWND title = GetDlgItem(dialog, IDC_ABOUT_TITLE);
        HWND version = GetDlgItem(dialog, IDC_ABOUT_VERSION);
        HWND link = GetDlgItem(dialog, IDC_ABOUT_LINK);
        HWND copyright = StaticWithText(dialog, CopyrightLine);
        EXPECT_EQ(Ansi("Sufima のバージョン情報"), WindowText(dialog));
        EXPECT_EQ("Sufima", WindowText(title));
        EXPECT_EQ("Version 1.03", WindowText(version));
        EXPECT_EQ(HomePage, WindowText(link));
        EXPECT_NE(nullptr, copyright) << "the copyright line";

        LOGFONTA dialogFont = FontOf(dialog);
        LOGFONTA titleFont = FontOf(title);
        EXPECT_EQ(800, titleFont.lfWeight);
        EXPECT_NE(800, dialogFont.lfWeight);
        EXPECT_STREQ(dialogFont.lfFaceName, titleFont.lfFaceName);
        EXPECT_EQ(dialogFont.lfHeight, titleFont.lfHeight);
        EXPECT_EQ(dialogFont.lfCharSet, titleFont.lfCharSet);
        for (HWND other : {version, link, copyright}) {
            EXPECT_EQ(FontHandle(dialog), FontHandle(other));
        }

        ColourAnswer linkColours = AskColours(dialog, link);
        EXPECT_EQ(GetStockObject(NULL_BRUSH), linkColours.brush);
        EXPECT_EQ(RGB(64, 64, 255), linkColours.text);
        EXPECT_EQ(TRANSPARENT, linkColours.backgroundMode);
        for (HWND other : {title, version, copyright}) {
            ColourAnswer colours = AskColours(dialog, other);
            EXPECT_NE(nullptr, colours.brush);
            EXPECT_NE(GetStockObject(NULL_BRUSH), colours.brush);
            EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), colours.text);
            EXPECT_EQ(OPAQUE, colours.backgroundMode);
        }

        // The hand is the class cursor; only the link takes the mouse, so only it shows the hand.
        EXPECT_EQ(LoadCursorA(nullptr, IDC_HAND), reinterpret_cast<HCURSOR>(GetClassLongPtrA(link, GCLP_HCURSOR)));
        EXPECT_EQ(HTCLIENT, HitTestAtCentre(link));
        EXPECT_EQ(HTTRANSPARENT, HitTestAtCentre(title));
        EXPECT_EQ(GetDlgItem(dialog, IDOK), GetFocus());
        return true;
    });
    script.Then("let the screen catch up", WaitTicks(4)).Then("picture", [&] {
        SaveDialogShot(about.nested, "about_dialog");
        return true;
    });
    about.CloseAll();
    Run(script);
    EXPECT_EQ(LoadCursorA(nullptr, IDC_HAND), StaticClassCursor()) << "the hand stays after the dialog";
}

TEST_F(AboutDialogTest, OpensCentredOnTheChangeDialogAndKeptOnTheScreen) {
    struct Case {
        const char* name;
        POINT changeAt;
    };
    const Case cases[] = {
        {"in the middle of the screen", {700, 400}},
        {"at the top left, partly off the screen", {-100, -50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiScript script;
        NestedDialog about(script, IDM_ABOUT, IDC_ABOUT_LINK, [&](HWND change) {
            RECT r = WindowRectangle(change);
            MoveWindow(change, c.changeAt.x, c.changeAt.y, r.right - r.left, r.bottom - r.top, TRUE);
        });
        script.Then("look", [&] {
            RECT change = WindowRectangle(about.change);
            RECT shown = WindowRectangle(about.nested);
            LONG width = shown.right - shown.left, height = shown.bottom - shown.top;
            LONG x = change.left + (change.right - change.left - width) / 2;
            LONG y = change.top + (change.bottom - change.top - height) / 2;
            EXPECT_EQ(x < 0 ? 0 : x, shown.left);
            EXPECT_EQ(y < 0 ? 0 : y, shown.top);
            return true;
        });
        about.CloseAll();
        Run(script);
    }
}

TEST_F(AboutDialogTest, EnterAndTheCloseBoxCloseItEscapeDoesNot) {
    struct Case {
        const char* name;
        void (*act)(HWND about);
        bool closes;
    };
    const Case cases[] = {
        {"Enter", [](HWND about) { PostKey(about, VK_RETURN); }, true},
        {"close box", [](HWND about) { PostMessageA(about, WM_SYSCOMMAND, SC_CLOSE, 0); }, true},
        {"Escape", [](HWND about) { PostKey(about, VK_ESCAPE); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiScript script;
        NestedDialog about(script, IDM_ABOUT, IDC_ABOUT_LINK);
        script
            .Then("act",
                  [&] {
                      c.act(about.nested);
                      return true;
                  })
            .Then("let it act", WaitTicks(1))
            .Then("look", [&] {
                EXPECT_EQ(c.closes, !IsWindow(about.nested));
                return true;
            });
        about.CloseAll();
        Run(script);
    }
}

// A stand-in browser registered for http and https in this test's Wine prefix.
class RecordingBrowser {
public:
    explicit RecordingBrowser(const std::string& logPath) : logPath(logPath) {
        std::string command = "\"" + ProgramFolder() + "\\about_dialog_url_recorder.exe\" \"" + logPath + "\" \"%1\"";
        for (int i = 0; i < 2; ++i) {
            HKEY key = nullptr;
            EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, CommandKey(i).c_str(), 0, nullptr, 0,
                                                     KEY_ALL_ACCESS, nullptr, &key, nullptr));
            DWORD size = sizeof saved[i];
            hadCommand[i] = RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(saved[i]),
                                             &size) == ERROR_SUCCESS;
            RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                           static_cast<DWORD>(command.size() + 1));
            RegCloseKey(key);
        }
    }

    ~RecordingBrowser() {
        for (int i = 0; i < 2; ++i) {
            HKEY key = nullptr;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, CommandKey(i).c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
                if (hadCommand[i]) {
                    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(saved[i]),
                                   lstrlenA(saved[i]) + 1);
                } else {
                    RegDeleteValueA(key, nullptr);
                }
                RegCloseKey(key);
            }
        }
    }

    // The addresses received so far, one a line.
    std::vector<std::string> Opened() const {
        std::vector<std::string> lines;
        std::ifstream log(logPath);
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        return lines;
    }

private:
    static std::string CommandKey(int i) {
        return std::string("Software\\Classes\\") + (i == 0 ? "http" : "https") + "\\shell\\open\\command";
    }

    std::string logPath;
    char saved[2][1024] = {};
    bool hadCommand[2] = {};
};

TEST_F(AboutDialogTest, ALinkClickOpensTheHomePageInTheBrowserAndTheDialogStaysOpen) {
    RecordingBrowser browser(folder.PathOf("browser.log"));
    UiScript script(20000);
    NestedDialog about(script, IDM_ABOUT, IDC_ABOUT_LINK);
    script
        .Then("click the link",
              [&] {
                  ClickLink(about.nested);
                  return true;
              })
        .Then("browser opened once; click again",
              [&] {
                  if (browser.Opened().size() < 1) {
                      return false;
                  }
                  EXPECT_TRUE(IsWindow(about.nested));
                  ClickLink(about.nested);
                  return true;
              })
        .Then("browser opened twice", [&] { return browser.Opened().size() >= 2; });
    about.CloseAll();
    Run(script);
    EXPECT_EQ((std::vector<std::string>{HomePage, HomePage}), browser.Opened());
}

// Each thread hosts its own change dialog, as two Explorer windows do.
TEST(AboutDialogThreadsTest, TwoDialogsOpenAtOnceEachKeepTheirOwnTitleFont) {
    RegistryScope registry;
    TempFolder folder;
    std::string file = folder.Write("a.txt");
    std::atomic<int> opened{0};
    std::atomic<bool> firstClosed{false};
    std::atomic<bool> secondFontAlive{false};

    auto host = [&](bool first) {
        OleInitialize(nullptr);
        {
            UiScript script(20000);
            NestedDialog about(script, IDM_ABOUT, IDC_ABOUT_LINK);
            HFONT titleFont = nullptr;
            script.Then("both open", [&] {
                if (titleFont == nullptr) {
                    titleFont = FontHandle(GetDlgItem(about.nested, IDC_ABOUT_TITLE));
                    ++opened;
                }
                return opened == 2;
            });
            if (!first) {
                script.Then("the other closed; own font still alive", [&] {
                    if (!firstClosed) {
                        return false;
                    }
                    LOGFONTA description;
                    secondFontAlive = GetObjectA(titleFont, sizeof description, &description) == sizeof description;
                    return true;
                });
            }
            about.CloseAll();
            EXPECT_TRUE(SUCCEEDED(InvokeChangeCommand({file})));
            EXPECT_TRUE(script.Finished()) << "pending: " << script.Pending();
        }
        if (first) {
            firstClosed = true;
        }
        OleUninitialize();
    };
    std::thread firstHost(host, true);
    // The second dialog opens after the first, so that it is the one the shared slot names.
    for (int waited = 0; opened == 0 && waited < 2000; ++waited) {
        Sleep(10);
    }
    std::thread secondHost(host, false);
    firstHost.join();
    secondHost.join();
    EXPECT_TRUE(secondFontAlive);
}

}  // namespace
