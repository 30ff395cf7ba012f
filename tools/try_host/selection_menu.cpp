// SelectionMenu: registry lookup of the file handlers, the shell's data object, and the handler protocol.
#include "selection_menu.h"

#include <shellapi.h>

#include "host_resource.h"
#include "host_texts.h"

namespace {
// The shell's data object for the selection: through the common parent folder, as a folder view
// asks for it, or through the desktop when the files lie in different folders.
IDataObject* ShellDataObject(HWND owner, const std::vector<std::wstring>& paths, PIDLIST_ABSOLUTE* folderId) {
    std::vector<PIDLIST_ABSOLUTE> ids;
    for (const auto& path : paths) {
        PIDLIST_ABSOLUTE id = nullptr;
        if (FAILED(SHParseDisplayName(path.c_str(), nullptr, &id, 0, nullptr))) {
            continue;
        }
        ids.push_back(id);
    }
    IDataObject* data = nullptr;
    if (!ids.empty()) {
        PIDLIST_ABSOLUTE parent = ILClone(ids[0]);
        ILRemoveLastID(parent);
        bool oneFolder = true;
        for (auto id : ids) {
            oneFolder = oneFolder && ILIsParent(parent, id, TRUE);
        }
        IShellFolder* folder = nullptr;
        std::vector<PCUITEMID_CHILD> children;
        if (oneFolder &&
            SUCCEEDED(SHBindToObject(nullptr, parent, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder)))) {
            for (auto id : ids) {
                children.push_back(ILFindLastID(id));
            }
        } else if (SUCCEEDED(SHGetDesktopFolder(&folder))) {
            parent->mkid.cb = 0;  // the desktop
            for (auto id : ids) {
                children.push_back(reinterpret_cast<PCUITEMID_CHILD>(id));
            }
        }
        if (folder != nullptr) {
            folder->GetUIObjectOf(owner, static_cast<UINT>(children.size()), children.data(), IID_IDataObject, nullptr,
                                  reinterpret_cast<void**>(&data));
            folder->Release();
        }
        *folderId = parent;
    }
    for (auto id : ids) {
        CoTaskMemFree(id);
    }
    return data;
}

// Each subkey names a handler: its default value is the class id, or the subkey's name is.
std::vector<CLSID> RegisteredFileHandlers() {
    std::vector<CLSID> classes;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"*\\shellex\\ContextMenuHandlers", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return classes;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameLength = 256;
        if (RegEnumKeyExW(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        wchar_t value[256] = {};
        DWORD size = sizeof value - sizeof(wchar_t);
        CLSID classId;
        if (RegGetValueW(key, name, nullptr, RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS &&
            SUCCEEDED(CLSIDFromString(value, &classId))) {
            classes.push_back(classId);
        } else if (SUCCEEDED(CLSIDFromString(name, &classId))) {
            classes.push_back(classId);
        }
    }
    RegCloseKey(key);
    return classes;
}
}  // namespace

SelectionMenu::~SelectionMenu() { Clear(); }

void SelectionMenu::Clear() {
    for (auto& handler : handlers) {
        handler.contextMenu->Release();
    }
    handlers.clear();
    if (menu != nullptr) {
        DestroyMenu(menu);
        menu = nullptr;
    }
}

bool SelectionMenu::Build(HWND owner, const std::vector<std::wstring>& paths, UINT flags) {
    Clear();
    if (paths.empty()) {
        return false;
    }
    HMENU resource = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_ITEM_MENU));
    menu = GetSubMenu(resource, 0);
    RemoveMenu(resource, 0, MF_BYPOSITION);  // keep the popup, drop its empty bar
    DestroyMenu(resource);
    SetMenuDefaultItem(menu, IDM_ITEM_OPEN, FALSE);
    if (paths.size() != 1) {
        EnableMenuItem(menu, IDM_ITEM_RENAME, MF_BYCOMMAND | MF_GRAYED);
    }

    PIDLIST_ABSOLUTE folderId = nullptr;
    IDataObject* data = ShellDataObject(owner, paths, &folderId);
    if (data == nullptr) {
        CoTaskMemFree(folderId);
        return true;  // the shell's own items only
    }
    // Explorer passes the class key of the items; for files of every kind that is "*".
    HKEY progIdKey = nullptr;
    RegOpenKeyExW(HKEY_CLASSES_ROOT, L"*", 0, KEY_READ, &progIdKey);
    nextId = FirstHandlerId;
    for (const CLSID& classId : RegisteredFileHandlers()) {
        AddHandler(classId, folderId, data, progIdKey, flags);
    }
    if (progIdKey != nullptr) {
        RegCloseKey(progIdKey);
    }
    data->Release();
    CoTaskMemFree(folderId);
    return true;
}

void SelectionMenu::AddHandler(const CLSID& classId, PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY progIdKey,
                               UINT flags) {
    IShellExtInit* init = nullptr;
    if (FAILED(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit,
                                reinterpret_cast<void**>(&init)))) {
        return;
    }
    IContextMenu* contextMenu = nullptr;
    if (SUCCEEDED(init->Initialize(folder, data, progIdKey)) &&
        SUCCEEDED(init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&contextMenu)))) {
        // The insert index is where the shell would put extension items: below "open" and its separator.
        HRESULT result = contextMenu->QueryContextMenu(menu, 2, nextId, LastHandlerId, flags);
        UINT used = SUCCEEDED(result) ? HRESULT_CODE(result) : 0;
        if (used > 0 && nextId + used <= LastHandlerId + 1) {
            handlers.push_back({contextMenu, nextId, used});
            nextId += used;
            contextMenu = nullptr;
        }
    }
    if (contextMenu != nullptr) {
        contextMenu->Release();
    }
    init->Release();
}

const SelectionMenu::Handler* SelectionMenu::FindHandler(UINT id) const {
    for (const auto& handler : handlers) {
        if (id >= handler.firstId && id < handler.firstId + handler.count) {
            return &handler;
        }
    }
    return nullptr;
}

std::wstring SelectionMenu::HelpText(UINT id) const {
    if (const Handler* handler = FindHandler(id)) {
        wchar_t wide[512] = {};
        HRESULT result = handler->contextMenu->GetCommandString(id - handler->firstId, GCS_HELPTEXTW, nullptr,
                                                                reinterpret_cast<LPSTR>(wide), 512);
        if (SUCCEEDED(result) && wide[0] != L'\0') {
            return wide;
        }
        char ansi[512] = {};
        if (SUCCEEDED(
                handler->contextMenu->GetCommandString(id - handler->firstId, GCS_HELPTEXTA, nullptr, ansi, 512))) {
            MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, 512);
            return wide;
        }
        return L"";
    }
    return HostText(IDS_HELP_BASE + id);
}

int SelectionMenu::FirstHandlerPosition() const {
    int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        if (FindHandler(GetMenuItemID(menu, position)) != nullptr) {
            return position;
        }
    }
    return -1;
}

HRESULT SelectionMenu::InvokeHandlerCommand(UINT id, HWND owner, POINT point, const std::wstring& directory) {
    const Handler* handler = FindHandler(id);
    if (handler == nullptr) {
        return E_INVALIDARG;
    }
    char ansiDirectory[MAX_PATH] = {};
    WideCharToMultiByte(CP_ACP, 0, directory.c_str(), -1, ansiDirectory, MAX_PATH, nullptr, nullptr);
    UINT offset = id - handler->firstId;
    CMINVOKECOMMANDINFOEX info = {};
    info.cbSize = sizeof info;
    info.fMask = CMIC_MASK_UNICODE | CMIC_MASK_PTINVOKE;
    if (GetKeyState(VK_SHIFT) < 0) {
        info.fMask |= CMIC_MASK_SHIFT_DOWN;
    }
    if (GetKeyState(VK_CONTROL) < 0) {
        info.fMask |= CMIC_MASK_CONTROL_DOWN;
    }
    info.hwnd = owner;
    info.lpVerb = MAKEINTRESOURCEA(offset);
    info.lpVerbW = MAKEINTRESOURCEW(offset);
    info.lpDirectory = ansiDirectory;
    info.lpDirectoryW = directory.c_str();
    info.nShow = SW_SHOWNORMAL;
    info.ptInvoke = point;
    return handler->contextMenu->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&info));
}

bool SelectionMenu::ForwardMenuMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    for (auto& handler : handlers) {
        IContextMenu3* third = nullptr;
        if (SUCCEEDED(handler.contextMenu->QueryInterface(IID_IContextMenu3, reinterpret_cast<void**>(&third)))) {
            HRESULT handled = third->HandleMenuMsg2(message, wParam, lParam, result);
            third->Release();
            if (handled == S_OK) {
                return true;
            }
            continue;
        }
        IContextMenu2* second = nullptr;
        if (message != WM_MENUCHAR &&
            SUCCEEDED(handler.contextMenu->QueryInterface(IID_IContextMenu2, reinterpret_cast<void**>(&second)))) {
            HRESULT handled = second->HandleMenuMsg(message, wParam, lParam);
            second->Release();
            if (handled == S_OK) {
                *result = 0;
                return true;
            }
        }
    }
    return false;
}
