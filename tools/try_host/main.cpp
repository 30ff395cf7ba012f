// The trial host: lists files the way Explorer's file view does and hosts every registered
// context-menu handler for them, since Wine's own shell loads none.
// Usage: try_host [--walkthrough OUTDIR] [--demo FOLDER] [FILE|FOLDER...]
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <cstdio>
#include <string>
#include <vector>

#include "demo_folder.h"
#include "file_view.h"
#include "process_start.h"
#include "walkthrough.h"

namespace {
std::wstring FullPath(const std::wstring& path) {
    wchar_t full[MAX_PATH * 4];
    DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
    std::wstring result = length > 0 && length < MAX_PATH * 4 ? full : path;
    while (result.size() > 3 && result.back() == L'\\') {
        result.pop_back();
    }
    return result;
}

std::wstring DefaultDemoFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"sufima-demo";
}

int Usage() {
    std::fprintf(stderr, "usage: try_host [--walkthrough OUTDIR] [--demo FOLDER] [FILE|FOLDER...]\n");
    return 2;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    AnnounceStart();
    std::wstring walkthroughFolder;
    std::wstring demoFolder;
    std::vector<std::wstring> folders;
    std::vector<std::wstring> files;
    for (int i = 1; i < argc; ++i) {
        std::wstring argument = argv[i];
        if ((argument == L"--walkthrough" || argument == L"--demo") && i + 1 < argc) {
            (argument == L"--demo" ? demoFolder : walkthroughFolder) = FullPath(argv[++i]);
        } else if (argument.rfind(L"--", 0) == 0) {
            return Usage();
        } else {
            std::wstring path = FullPath(argument);
            DWORD attributes = GetFileAttributesW(path.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                std::fwprintf(stderr, L"try_host: %ls not found\n", path.c_str());
                return 2;
            }
            ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? folders : files).push_back(path);
        }
    }
    if (!walkthroughFolder.empty() && !(folders.empty() && files.empty())) {
        std::fprintf(stderr, "try_host: the walkthrough uses the sample files; give no files with it\n");
        return 2;
    }
    if (folders.empty() && files.empty()) {
        if (demoFolder.empty()) {
            demoFolder = DefaultDemoFolder();
        }
        if (!MakeDemoFolder(demoFolder)) {
            std::fwprintf(stderr, L"try_host: cannot make the sample files in %ls\n", demoFolder.c_str());
            return 1;
        }
        folders.push_back(demoFolder);
    }

    // A single-threaded apartment, as on Explorer's window threads.
    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    FileView view(folders, files);
    if (!view.Create(40, 40, 620, 400)) {
        std::fprintf(stderr, "try_host: cannot create the window\n");
        return 1;
    }
    if (!walkthroughFolder.empty()) {
        CreateDirectoryW(walkthroughFolder.c_str(), nullptr);
        StartWalkthrough(view, walkthroughFolder);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    OleUninitialize();
    return WalkthroughResult();
}
