// The file-name and extension parts of ANSI paths, double-byte names included.
#include <gtest/gtest.h>

#include <string>

#include "support/ui_driver.h"
#include "util/path_parts.h"

namespace {

std::string ExtensionOf(const std::string& path) {
    char out[PathPartBufferSize];
    GetExtensionPart(path.c_str(), out);
    return out;
}

std::string FileNameOf(const std::string& path) {
    char out[PathPartBufferSize];
    GetFileNamePart(path.c_str(), out);
    return out;
}

TEST(PathParts, ExtensionIsTheTextAfterTheLastDotOfTheWholePath) {
    struct Case {
        const char* name;
        std::string path;
        std::string extension;
        bool dotInFileName;
    } cases[] = {
        {"stored case kept", "C:\\data\\photo.JPG", "JPG", true},
        {"only the last dot counts", "C:\\data\\archive.tar.gz", "gz", true},
        {"no dot", "C:\\data\\README", "", false},
        {"dot at the end", "C:\\data\\name.", "", true},
        {"name that starts with a dot", "C:\\data\\.profile", "profile", true},
        {"double-byte name", Ansi("C:\\データ\\写真ファイル.txt"), "txt", true},
        {"dot in a folder's name", "C:\\my.dir\\README", "dir\\README", false},
        {"dot in a folder, slash after it", "C:\\my.dir/README", "dir/README", false},
        {"extension ending in a 0x5C trail byte", Ansi("C:\\data\\x.ソ"), Ansi("ソ"), true},
        {"0x5C trail byte, then a real separator", Ansi("C:\\a.ソ\\README"), Ansi("ソ\\README"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.extension, ExtensionOf(c.path));
        EXPECT_EQ(c.dotInFileName, ExtensionDotIsInFileName(c.path.c_str()));
    }
}

TEST(PathParts, FileNameIsTheLastComponentOfTheFullPath) {
    struct Case {
        const char* name;
        std::string path;
        std::string fileName;
    } cases[] = {
        {"plain", "C:\\data\\photo.JPG", "photo.JPG"},
        {"trail byte 0x5C stays in the name", Ansi("C:\\data\\ソフト.txt"), Ansi("ソフト.txt")},
        {"folder with a trail byte 0x5C", Ansi("C:\\ソフト\\表.txt"), Ansi("表.txt")},
        {"forward slashes", "C:/data/photo.JPG", "photo.JPG"},
        {"drive root has no name", "C:\\", ""},
        {"full form does not fit", "C:\\" + std::string(300, 'a') + ".txt", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fileName, FileNameOf(c.path));
    }
}

TEST(PathParts, LongestPathFitsTheBuffer) {
    std::string path = "C:\\" + std::string(251, 'n') + ".abcd";  // 259 bytes
    ASSERT_EQ(259u, path.size());
    EXPECT_EQ(path.substr(3), FileNameOf(path));
    EXPECT_EQ("abcd", ExtensionOf(path));
    std::string onlyDot = "." + std::string(258, 'e');
    EXPECT_EQ(std::string(258, 'e'), ExtensionOf(onlyDot));
}

}  // namespace
