// The ZIP package of the three architectures as a user unpacks it: what it holds, and that its scripts work there.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "install/install_support.h"
#include "resource.h"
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

// A text that Notepad of every Windows reads as UTF-8: with the mark, since without it older ones take it for
// Shift-JIS. Empty when it is not.
std::wstring NotepadText(const std::string& bytes) {
    if (bytes.size() < 3 || bytes.compare(0, 3, "\xEF\xBB\xBF") != 0) {
        ADD_FAILURE() << "no UTF-8 byte-order mark";
        return L"";
    }
    std::wstring text(bytes.size(), L'\0');
    int characters = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data() + 3,
                                         static_cast<int>(bytes.size() - 3), &text[0], static_cast<int>(text.size()));
    EXPECT_GT(characters, 0) << "not UTF-8";
    text.resize(static_cast<size_t>(characters > 0 ? characters : 0));
    return text;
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

// The file version in a DLL's version block, as a.b.c.d; empty without one.
std::string FileVersionOf(const std::string& path) {
    std::vector<char> block(GetFileVersionInfoSizeA(path.c_str(), nullptr));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    if (block.empty() || !GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()) ||
        !VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &size) || fixed == nullptr) {
        return "";
    }
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

// What the About dialog shows: "Version 1.03" for 1.0.3.0, the minor and the build numbers as two digits.
std::string AboutForm(const std::string& version) {
    std::istringstream parts(version);
    std::string major, minor, build;
    std::getline(parts, major, '.');
    std::getline(parts, minor, '.');
    std::getline(parts, build, '.');
    return "Version " + major + "." + minor + build;
}

std::string AboutVersion(const std::string& dll) {
    HMODULE module = LoadLibraryExA(dll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    char text[64] = {};
    if (module != nullptr) {
        LoadStringA(module, IDS_VERSION, text, sizeof text);
        FreeLibrary(module);
    }
    return text;
}

// The first version that the lines starting with `mark` and a digit name, "" without one.
std::string FirstVersionLine(const std::string& text, const std::string& mark) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(mark, 0) == 0 && line.size() > mark.size() &&
            isdigit(static_cast<unsigned char>(line[mark.size()]))) {
            return line.substr(mark.size(), line.find_first_of(" \r", mark.size()) - mark.size());
        }
    }
    return "";
}

// The version in the text's first name that starts with `prefix`, such as 1.0.3.0 in sufima-1.0.3.0-setup.exe.
std::string FirstVersionAfter(const std::string& text, const std::string& prefix) {
    const size_t start = text.find(prefix);
    if (start == std::string::npos) {
        return "";
    }
    const size_t from = start + prefix.size();
    return text.substr(from, text.find_first_not_of("0123456789.", from) - from);
}

// The setup programs in the test's downloads other than the older version's that the update tests install first.
std::set<std::string> SetupProgramVersions() {
    std::set<std::string> versions;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((ToWindowsPath(SUFIMA_TEST_DIST) + "\\sufima-*-setup.exe").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            std::string version = name.substr(7, name.size() - 7 - 10);
            if (version != SUFIMA_OLDER_VERSION) {
                versions.insert(version);
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    return versions;
}

std::string Joined(const std::set<std::string>& items) {
    std::string joined;
    for (const std::string& item : items) {
        joined += (joined.empty() ? "" : " ") + item;
    }
    return joined;
}
}  // namespace

// Every place that names the version names the build's (CMakeLists.txt's project version): a release that raises it in
// one place and forgets another fails here.
TEST(Package, EveryPlaceThatNamesTheVersionNamesTheBuildsOne) {
    const std::string folder = UnpackedFolder();
    ASSERT_FALSE(folder.empty());
    const std::string version = SUFIMA_VERSION;
    const std::string readme = ReadFile(folder + "\\readme.txt");
    const size_t history = readme.find("■ 更新履歴");
    struct Place {
        const char* name;
        std::string says;
        std::string expected;
    };
    const Place places[] = {
        {"the ZIP archive's folder", folder.substr(folder.rfind("\\sufima-") + 8), version},
        {"the setup programs' file names", Joined(SetupProgramVersions()), version},
        {"the x64 DLL's version block", FileVersionOf(folder + "\\x64\\sufima.dll"), version},
        {"the x86 DLL's version block", FileVersionOf(folder + "\\x86\\sufima.dll"), version},
        {"the ARM64 DLL's version block", FileVersionOf(folder + "\\arm64\\sufima.dll"), version},
        {"the About dialog's short form", AboutVersion(folder + "\\x64\\sufima.dll"), AboutForm(version)},
        {"the readme's title", FirstVersionLine(readme.substr(3), "Sufima "), version},
        {"the readme's newest 更新履歴 line",
         history == std::string::npos ? "" : FirstVersionLine(readme.substr(history), ""), version},
        {"the setup program that the readme names", FirstVersionAfter(readme, "sufima-"), version},
        {"CHANGELOG.md's top entry", FirstVersionLine(ReadFile(SourceTreePath("CHANGELOG.md")), "## "), version},
    };
    for (const Place& place : places) {
        EXPECT_EQ(place.expected, place.says) << place.name;
    }
}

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
    std::wstring text = NotepadText(ReadFile(folder + "\\readme.txt"));
    ASSERT_FALSE(text.empty());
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

    // The Japanese reference translation comes first, says that the English text binds, and the project's LICENSE
    // follows as it is.
    std::string license = ReadFile(folder + "\\license.txt");
    std::wstring licenseText = NotepadText(license);
    for (const wchar_t* expected :
         {L"\u53C2\u8003\u8A33",  // 参考訳
          L"\u6CD5\u7684\u306A\u52B9\u529B\u3092\u6301\u3064\u306E\u306F\u3001"
          L"\u305D\u306E\u5F8C\u306B\u7D9A\u304F\u82F1\u8A9E\u306E\u539F\u6587"
          L"\u3060\u3051\u3067\u3059",  // 法的な効力を持つのは、その後に続く英語の原文だけです
          L"\u73FE\u72B6\u306E\u307E\u307E"}) {  // 現状のまま
        EXPECT_NE(std::wstring::npos, licenseText.find(expected)) << "license.txt lacks a part of its translation";
    }
    std::string source = ReadFile(SourceTreePath("LICENSE"));
    std::string expected;
    for (char c : source) {
        if (c == '\n' && (expected.empty() || expected.back() != '\r')) {
            expected += '\r';
        }
        expected += c;
    }
    ASSERT_GT(license.size(), expected.size());
    EXPECT_EQ(expected, license.substr(license.size() - expected.size()));
    EXPECT_LT(licenseText.find(L"\u53C2\u8003\u8A33"), licenseText.find(L"MIT License"));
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
