// Path conversions for Wine's Z: drive.
#include "support/wine_paths.h"

#include <windows.h>

std::string ToWindowsPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

std::string SourceTreePath(const std::string& relative) {
    return ToWindowsPath(std::string(SUFIMA_SOURCE_DIR) + "/" + relative);
}

std::string ProgramFolder() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\'));
}
