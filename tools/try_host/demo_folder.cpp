// Sample files with the kinds of names an extension change has to handle.
#include "demo_folder.h"

#include <windows.h>
#include <shlobj.h>

#include "folder_files.h"

namespace {
// A name with two dots, one without any, one that is all extension, and letter cases that differ.
const wchar_t* const SampleNames[] = {L"photo.JPG", L"archive.tar.gz", L"README", L".profile",
                                      L"a.txt",     L"b.TXT",          L"c.log"};

void RemoveFiles(const std::wstring& folder) {
    for (const auto& name : FileNamesIn(folder)) {
        std::wstring path = folder + L"\\" + name;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }
}
}  // namespace

bool MakeDemoFolder(const std::wstring& folder) {
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);  // with the folders above it
    RemoveFiles(folder);
    for (const wchar_t* name : SampleNames) {
        std::wstring path = folder + L"\\" + name;
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return false;
        }
        char content[128];
        int length = WideCharToMultiByte(CP_UTF8, 0, name, -1, content, sizeof content, nullptr, nullptr);
        DWORD written = 0;
        WriteFile(file, "sample file ", 12, &written, nullptr);
        WriteFile(file, content, static_cast<DWORD>(length - 1), &written, nullptr);
        CloseHandle(file);
    }
    return true;
}
