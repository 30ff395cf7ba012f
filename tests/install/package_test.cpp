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
#include "support/ui_driver.h"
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

// The versions that the text's lines starting with `mark` and a digit name, each up to its first space.
std::set<std::string> VersionLines(const std::string& text, const std::string& mark) {
    std::set<std::string> versions;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(mark, 0) == 0 && line.size() > mark.size() &&
            isdigit(static_cast<unsigned char>(line[mark.size()]))) {
            versions.insert(line.substr(mark.size(), line.find(' ', mark.size()) - mark.size()));
        }
    }
    return versions;
}
}  // namespace

TEST(Package, HoldsEachArchitecturesDllTheScriptsTheReadmeAndTheLicense) {
    std::string folder = UnpackedFolder();
    ASSERT_FALSE(folder.empty());
    // The user's readme and license, not the developer's README.
    EXPECT_EQ(
        (std::set<std::string>{"arm64", "license.txt", "readme.txt", "register.cmd", "unregister.cmd", "x64", "x86"}),
        FileNames(folder));
    EXPECT_EQ((std::set<std::string>{"sufima.dll"}), FileNames(folder + "\\x64"));
    EXPECT_EQ((std::set<std::string>{"sufima.dll"}), FileNames(folder + "\\x86"));
    EXPECT_EQ((std::set<std::string>{"sufima.dll"}), FileNames(folder + "\\arm64"));
    EXPECT_EQ(IMAGE_FILE_MACHINE_AMD64, MachineOf(folder + "\\x64\\sufima.dll"));
    EXPECT_EQ(IMAGE_FILE_MACHINE_I386, MachineOf(folder + "\\x86\\sufima.dll"));
    EXPECT_EQ(IMAGE_FILE_MACHINE_ARM64, MachineOf(folder + "\\arm64\\sufima.dll"));
    EXPECT_NE(std::string::npos, folder.find(std::string("sufima-") + SUFIMA_VERSION)) << folder;
    // cmd.exe mis-reads labels in batch files with bare line feeds.
    for (const char* script : {"register.cmd", "unregister.cmd", "readme.txt", "license.txt"}) {
        SCOPED_TRACE(script);
        std::string text = ReadFile(folder + "\\" + script);
        ASSERT_FALSE(text.empty());
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
            ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "bare line feed at byte " << at;
        }
    }
}

TEST(Package, ReadmeIsJapaneseUtf8WithAByteOrderMarkAndNamesThisVersionAndTheLicenseIsTheProjects) {
    std::string folder = UnpackedFolder();
    ASSERT_FALSE(folder.empty());
    std::string readme = ReadFile(folder + "\\readme.txt");
    ASSERT_GE(readme.size(), 3u);
    // Notepad of every Windows reads UTF-8 with the mark; without it older ones take it for Shift-JIS.
    EXPECT_EQ("\xEF\xBB\xBF", readme.substr(0, 3));
    std::wstring text(readme.size(), L'\0');
    int characters = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, readme.data() + 3,
                                         static_cast<int>(readme.size() - 3), &text[0], static_cast<int>(text.size()));
    ASSERT_GT(characters, 0) << "not UTF-8";
    text.resize(static_cast<size_t>(characters));
    for (const wchar_t* expected :
         {L"\u62E1\u5F35\u5B50\u306E\u5909\u66F4(E)",                                   // 拡張子の変更(E)
          L"\u305D\u306E\u4ED6\u306E\u30AA\u30D7\u30B7\u30E7\u30F3\u3092\u78BA\u8A8D",  // その他のオプションを確認
          L"\u30A2\u30F3\u30A4\u30F3\u30B9\u30C8\u30FC\u30EB",                          // アンインストール
          L"/allusers", L"license.txt"}) {
        EXPECT_NE(std::wstring::npos, text.find(expected)) << "readme.txt lacks a part";
    }
    std::string version = SUFIMA_VERSION;
    EXPECT_NE(std::wstring::npos, text.find(L"\r\n" + std::wstring(version.begin(), version.end()) + L" ("))
        << "the version history has no line for " << version;

    std::string license = ReadFile(folder + "\\license.txt");
    std::string source = ReadFile(SourceTreePath("LICENSE"));
    std::string expected;
    for (char c : source) {
        if (c == '\n' && (expected.empty() || expected.back() != '\r')) {
            expected += '\r';
        }
        expected += c;
    }
    EXPECT_EQ(expected, license);
}

// The readme's history is the changelog's, in Japanese: a version in one is in the other.
TEST(Package, ReadmeHistoryNamesTheVersionsOfTheChangelog) {
    std::string folder = UnpackedFolder();
    ASSERT_FALSE(folder.empty());
    std::string text = ReadFile(folder + "\\readme.txt");
    size_t history = text.find("■ 更新履歴");
    ASSERT_NE(std::string::npos, history) << "readme.txt has no 更新履歴";
    std::set<std::string> readme = VersionLines(text.substr(history, text.find("\n■", history) - history), "");
    std::set<std::string> changelog = VersionLines(ReadFile(SourceTreePath("CHANGELOG.md")), "## ");
    EXPECT_FALSE(readme.empty());
    EXPECT_EQ(changelog, readme);
}

TEST(Package, RegistersFromWhereItIsUnpackedAndUnregistersCleanly) {
    std::string folder = UnpackedFolder();
    ASSERT_FALSE(folder.empty());
    auto before = ClassesSnapshot();

    ScriptRun registered = RunScript(folder, "register.cmd", "/allusers");
    ASSERT_EQ(0u, registered.exitCode) << registered.output;
    // The scripts in the archive are the ones in code page 932.
    EXPECT_NE(std::string::npos,
              registered.output.find(Ansi("Sufima をこのコンピューターのすべてのユーザーに登録しました。")))
        << registered.output;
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
