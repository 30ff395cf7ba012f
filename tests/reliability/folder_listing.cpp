// Wide listings through the "\\?\" form, which neither the code page nor MAX_PATH limits.
#include "reliability/folder_listing.h"

#include <windows.h>

#include <set>

namespace {
std::wstring LongForm(const std::wstring& path) { return L"\\\\?\\" + path; }

std::string ReadWholeFile(const std::wstring& path) {
    std::string content;
    HANDLE file =
        CreateFileW(LongForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "(unreadable)";
    }
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        content.append(buffer, read);
    }
    CloseHandle(file);
    return content;
}

void Collect(const std::wstring& root, const std::wstring& relative, Listing& listing) {
    std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(LongForm(folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        std::wstring child = relative.empty() ? name : relative + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            listing[child + L"\\"] = "";
            Collect(root, child, listing);
        } else {
            listing[child] = ReadWholeFile(root + L"\\" + child);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}
}  // namespace

std::wstring Widen(const std::string& ansi) {
    int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &wide[0], length);
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length, nullptr, nullptr);
    return text;
}

Listing ListFolder(const std::string& folder) {
    Listing listing;
    Collect(Widen(folder), L"", listing);
    return listing;
}

bool WriteWideFile(const std::wstring& path, const std::string& content) {
    HANDLE file =
        CreateFileW(LongForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    bool whole = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                 written == content.size();
    CloseHandle(file);
    return whole;
}

Listing Renamed(Listing before, const std::map<std::wstring, std::wstring>& renames) {
    Listing after = before;
    for (const auto& [from, to] : renames) {
        after.erase(from);
    }
    for (const auto& [from, to] : renames) {
        after[to] = before.at(from);
    }
    return after;
}

testing::AssertionResult NoDataLost(const Listing& before, const Listing& after, const Outcomes& mayBecome) {
    std::string problems;
    std::set<std::wstring> accounted;
    for (const auto& [name, content] : before) {
        std::vector<std::wstring> names = {name};
        if (auto allowed = mayBecome.find(name); allowed != mayBecome.end()) {
            names.insert(names.end(), allowed->second.begin(), allowed->second.end());
        }
        bool found = false;
        for (const auto& candidate : names) {
            auto now = after.find(candidate);
            if (now != after.end() && now->second == content && accounted.insert(candidate).second) {
                found = true;
                break;
            }
        }
        if (!found) {
            problems += "\n  lost or changed: " + Utf8(name);
        }
    }
    for (const auto& [name, content] : after) {
        if (accounted.count(name) == 0) {
            problems += "\n  unexpected: " + Utf8(name) + " (" + std::to_string(content.size()) + " bytes)";
        }
    }
    if (problems.empty()) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the folder changed beyond the expected renames:" << problems;
}
