// TempFolder: a unique folder under the user's temporary directory.
#include "support/temp_folder.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace {
void Collect(const std::string& root, const std::string& relative, std::map<std::string, std::string>& files) {
    std::string pattern = root + (relative.empty() ? "" : "\\" + relative) + "\\*";
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") {
            continue;
        }
        std::string child = relative.empty() ? name : relative + "\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            files[child + "\\"] = "";
            Collect(root, child, files);
            continue;
        }
        std::string content;
        HANDLE file = CreateFileA((root + "\\" + child).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            char buffer[4096];
            DWORD read = 0;
            while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
                content.append(buffer, read);
            }
            CloseHandle(file);
        }
        files[child] = content;
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

void RemoveTree(const std::string& root) {
    std::map<std::string, std::string> files;
    Collect(root, "", files);
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        std::string full = root + "\\" + it->first;
        if (!full.empty() && full.back() == '\\') {
            full.pop_back();
            RemoveDirectoryA(full.c_str());
        } else {
            SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(full.c_str());
        }
    }
    RemoveDirectoryA(root.c_str());
}
}  // namespace

TempFolder::TempFolder() {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    static LONG sequence = 0;
    char name[64];
    std::snprintf(name, sizeof name, "sufima-%lu-%ld", GetCurrentProcessId(), InterlockedIncrement(&sequence));
    path = std::string(base) + name;
    if (!path.empty() && path.back() == '\\') {
        path.pop_back();
    }
    if (!CreateDirectoryA(path.c_str(), nullptr)) {
        ADD_FAILURE() << "cannot create " << path;
    }
}

TempFolder::~TempFolder() { RemoveTree(path); }

std::string TempFolder::Write(const std::string& name, const std::string& content) {
    std::string full = PathOf(name);
    HANDLE file = CreateFileA(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot create " << full << ", error " << GetLastError();
        return full;
    }
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    return full;
}

std::string TempFolder::MakeFolder(const std::string& name) {
    std::string full = PathOf(name);
    if (!CreateDirectoryA(full.c_str(), nullptr)) {
        ADD_FAILURE() << "cannot create " << full;
    }
    return full;
}

std::map<std::string, std::string> TempFolder::Snapshot() const {
    std::map<std::string, std::string> files;
    Collect(path, "", files);
    return files;
}
