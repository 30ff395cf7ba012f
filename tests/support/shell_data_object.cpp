// Builds the shell's own data object through the desktop folder, as Explorer's view does.
#include "support/shell_data_object.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "support/com_ptr.h"

namespace {
std::wstring Widen(const std::string& text) {
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}
}  // namespace

IDataObject* ShellDataObjectFor(const std::vector<std::string>& paths) {
    if (paths.empty()) {
        ADD_FAILURE() << "no paths";
        return nullptr;
    }
    // Split in UTF-16: in the ANSI form a double-byte character's trail byte can be a backslash.
    std::wstring firstPath = Widen(paths[0]);
    std::wstring wideFolder = firstPath.substr(0, firstPath.find_last_of(L'\\'));
    ComPtr<IShellFolder> desktop;
    if (FAILED(SHGetDesktopFolder(desktop.Out()))) {
        ADD_FAILURE() << "no desktop folder";
        return nullptr;
    }
    PIDLIST_RELATIVE folderId = nullptr;
    if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, &wideFolder[0], nullptr, &folderId, nullptr))) {
        ADD_FAILURE() << "the shell does not know the folder of " << paths[0];
        return nullptr;
    }
    ComPtr<IShellFolder> folder;
    HRESULT bound = desktop->BindToObject(folderId, nullptr, IID_IShellFolder, folder.OutVoid());
    CoTaskMemFree(folderId);
    if (FAILED(bound)) {
        ADD_FAILURE() << "cannot bind to the folder of " << paths[0];
        return nullptr;
    }
    std::vector<PITEMID_CHILD> children;
    IDataObject* data = nullptr;
    bool parsed = true;
    for (const auto& path : paths) {
        std::wstring widePath = Widen(path);
        std::wstring name = widePath.substr(widePath.find_last_of(L'\\') + 1);
        PIDLIST_RELATIVE child = nullptr;
        if (FAILED(folder->ParseDisplayName(nullptr, nullptr, &name[0], nullptr, &child, nullptr))) {
            ADD_FAILURE() << "the shell does not know " << path;
            parsed = false;
            break;
        }
        children.push_back(static_cast<PITEMID_CHILD>(child));
    }
    if (parsed) {
        std::vector<PCUITEMID_CHILD> constChildren(children.begin(), children.end());
        if (FAILED(folder->GetUIObjectOf(nullptr, static_cast<UINT>(constChildren.size()), constChildren.data(),
                                         IID_IDataObject, nullptr, reinterpret_cast<void**>(&data)))) {
            ADD_FAILURE() << "no data object from the shell";
            data = nullptr;
        }
    }
    for (auto child : children) {
        CoTaskMemFree(child);
    }
    return data;
}
