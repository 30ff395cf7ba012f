// FileView: the list, its status bar and the context-menu protocol with the registered handlers.
#include "file_view.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>

#include "folder_files.h"
#include "host_resource.h"
#include "host_texts.h"
#include "selection_menu.h"

namespace {
constexpr UINT RefreshMessage = WM_APP + 1;
const wchar_t* const ClassName = L"SufimaTryHost";

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

std::wstring SizeText(ULONGLONG size) { return std::to_wstring((size + 1023) / 1024) + L" KB"; }
}  // namespace

FileView::FileView(std::vector<std::wstring> folderList, std::vector<std::wstring> fileList)
    : folders(std::move(folderList)), files(std::move(fileList)) {}

bool FileView::Create(int x, int y, int width, int height) {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = ClassName;
    windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    RegisterClassExW(&windowClass);
    std::wstring place = !folders.empty() ? folders[0] : (!files.empty() ? FolderOf(files[0]) : L"");
    std::wstring title = HostTextWithString(IDS_WINDOW_TITLE, place);
    window = CreateWindowExW(0, ClassName, title.c_str(), WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr, nullptr,
                             GetModuleHandleW(nullptr), this);
    if (window == nullptr) {
        return false;
    }
    Refresh();
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    SetForegroundWindow(window);
    SetFocus(list);
    return true;
}

LRESULT CALLBACK FileView::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* view = static_cast<FileView*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        view->window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    }
    auto* view = reinterpret_cast<FileView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return view != nullptr ? view->Handle(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT FileView::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        CreateChildren();
        return 0;
    case WM_SIZE:
        Layout();
        return 0;
    case WM_SETFOCUS:
        SetFocus(list);
        return 0;
    case WM_CONTEXTMENU:
        if (reinterpret_cast<HWND>(wParam) == list) {
            ShowContextMenu(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
            return 0;
        }
        break;
    case WM_MENUSELECT:
        if (HIWORD(wParam) == 0xFFFF && lParam == 0) {
            ShowSelectionStatus();  // the menu closed
        } else if (openMenu != nullptr && (HIWORD(wParam) & (MF_POPUP | MF_SEPARATOR)) == 0) {
            SetStatus(openMenu->HelpText(LOWORD(wParam)));
        }
        return 0;
    case WM_INITMENUPOPUP:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_MENUCHAR:
        if (openMenu != nullptr) {
            LRESULT result = 0;
            if (openMenu->ForwardMenuMessage(message, wParam, lParam, &result)) {
                return result;
            }
        }
        break;
    case WM_NOTIFY:
        return HandleNotify(reinterpret_cast<NMHDR*>(lParam));
    case RefreshMessage:
        Refresh();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void FileView::CreateChildren() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    list = CreateWindowExW(
        WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_EDITLABELS | LVS_SHAREIMAGELISTS, 0,
        0, 0, 0, window, nullptr, instance, nullptr);
    status = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, window,
                             nullptr, instance, nullptr);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    SHFILEINFOW info = {};
    auto images = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    ListView_SetImageList(list, images, LVSIL_SMALL);
    struct Column {
        UINT text;
        int width;
        int format;
    };
    const Column columns[] = {
        {IDS_COLUMN_NAME, 260, LVCFMT_LEFT}, {IDS_COLUMN_TYPE, 170, LVCFMT_LEFT}, {IDS_COLUMN_SIZE, 90, LVCFMT_RIGHT}};
    int index = 0;
    for (const Column& column : columns) {
        std::wstring text = HostText(column.text);
        LVCOLUMNW entry = {};
        entry.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        entry.fmt = column.format;
        entry.cx = column.width;
        entry.pszText = &text[0];
        ListView_InsertColumn(list, index++, &entry);
    }
}

void FileView::Layout() {
    SendMessageW(status, WM_SIZE, 0, 0);
    RECT client;
    RECT bar;
    GetClientRect(window, &client);
    GetWindowRect(status, &bar);
    MoveWindow(list, 0, 0, client.right, client.bottom - (bar.bottom - bar.top), TRUE);
}

void FileView::Refresh() {
    std::vector<std::wstring> selected = SelectedPaths();
    ReadEntries(ListedPaths());
    FillList(selected);
    ShowSelectionStatus();
}

std::vector<std::wstring> FileView::ListedPaths() {
    std::vector<std::wstring> paths;
    for (const auto& folder : folders) {
        for (const auto& name : FileNamesIn(folder)) {
            paths.push_back(folder + L"\\" + name);
        }
    }
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const std::wstring& path) {
                                   return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
                               }),
                files.end());
    paths.insert(paths.end(), files.begin(), files.end());
    return paths;
}

void FileView::ReadEntries(const std::vector<std::wstring>& paths) {
    entries.clear();
    for (const auto& path : paths) {
        SHFILEINFOW info = {};
        SHGetFileInfoW(path.c_str(), 0, &info, sizeof info,
                       SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_DISPLAYNAME | SHGFI_TYPENAME);
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
        Entry entry;
        entry.path = path;
        entry.name = path.substr(path.find_last_of(L'\\') + 1);
        entry.display = info.szDisplayName[0] != L'\0' ? info.szDisplayName : entry.name;
        entry.type = info.szTypeName;
        entry.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        entry.icon = info.iIcon;
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return StrCmpLogicalW(a.display.c_str(), b.display.c_str()) < 0; });
}

void FileView::FillList(const std::vector<std::wstring>& selected) {
    ListView_DeleteAllItems(list);
    for (size_t i = 0; i < entries.size(); ++i) {
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        item.pszText = &entries[i].display[0];
        item.iImage = entries[i].icon;
        item.lParam = static_cast<LPARAM>(i);
        int index = ListView_InsertItem(list, &item);
        ListView_SetItemText(list, index, 1, &entries[i].type[0]);
        std::wstring size = SizeText(entries[i].size);
        ListView_SetItemText(list, index, 2, &size[0]);
        if (std::find(selected.begin(), selected.end(), entries[i].path) != selected.end()) {
            ListView_SetItemState(list, index, LVIS_SELECTED, LVIS_SELECTED);
        }
    }
}

std::vector<std::wstring> FileView::SelectedPaths() const {
    std::vector<std::wstring> paths;
    if (list == nullptr) {
        return paths;
    }
    for (int index = ListView_GetNextItem(list, -1, LVNI_SELECTED); index >= 0;
         index = ListView_GetNextItem(list, index, LVNI_SELECTED)) {
        LVITEMW item = {};
        item.mask = LVIF_PARAM;
        item.iItem = index;
        if (ListView_GetItem(list, &item) && static_cast<size_t>(item.lParam) < entries.size()) {
            paths.push_back(entries[static_cast<size_t>(item.lParam)].path);
        }
    }
    return paths;
}

void FileView::ShowContextMenu(POINT point) {
    if (busy || !MenuPointOnItem(point)) {
        return;
    }
    std::vector<std::wstring> paths = SelectedPaths();
    if (paths.empty()) {
        return;
    }
    busy = true;
    auto before = FolderContents();
    MenuChoice choice = ChooseFromMenu(paths, point);
    CoFreeUnusedLibraries();
    if (choice.handlerRan) {
        AdoptNewFiles(before);
        Refresh();
        if (FAILED(choice.invoked)) {
            SetStatus(HostTextWithNumber(IDS_COMMAND_RESULT, static_cast<unsigned long>(choice.invoked)));
        }
    } else if (choice.command != 0) {
        RunOwnCommand(choice.command);
    }
    busy = false;
}

bool FileView::MenuPointOnItem(POINT& point) const {
    if (point.x == -1 && point.y == -1) {
        point = SelectionPoint();  // the menu key or Shift+F10
        return true;
    }
    LVHITTESTINFO hit = {};
    hit.pt = point;
    ScreenToClient(list, &hit.pt);
    // The folder background has a menu of its own, which this host does not offer.
    return ListView_HitTest(list, &hit) >= 0;
}

FileView::MenuChoice FileView::ChooseFromMenu(const std::vector<std::wstring>& paths, POINT point) {
    MenuChoice choice;
    SelectionMenu menu;
    UINT flags = CMF_NORMAL | CMF_CANRENAME;
    if (GetKeyState(VK_SHIFT) < 0) {
        flags |= CMF_EXTENDEDVERBS;
    }
    menu.Build(window, paths, flags);
    if (menu.HandlerCount() == 0) {
        SetStatus(HostText(IDS_NO_HANDLERS));
    }
    openMenu = &menu;
    choice.command = static_cast<UINT>(
        TrackPopupMenuEx(menu.Menu(), TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, window, nullptr));
    openMenu = nullptr;
    if (choice.command != 0 && menu.IsHandlerCommand(choice.command)) {
        choice.invoked = menu.InvokeHandlerCommand(choice.command, window, point, FolderOf(paths[0]));
        choice.handlerRan = true;
    }
    return choice;
}

void FileView::RunOwnCommand(UINT id) {
    int focused = ListView_GetNextItem(list, -1, LVNI_FOCUSED | LVNI_SELECTED);
    if (focused < 0) {
        focused = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    }
    if (focused < 0) {
        return;
    }
    if (id == IDM_ITEM_RENAME) {
        SetFocus(list);
        ListView_EditLabel(list, focused);
    } else if (id == IDM_ITEM_OPEN) {
        for (const auto& path : SelectedPaths()) {
            SHELLEXECUTEINFOW execute = {};
            execute.cbSize = sizeof execute;
            execute.fMask = SEE_MASK_FLAG_NO_UI;
            execute.hwnd = window;
            execute.lpFile = path.c_str();
            execute.nShow = SW_SHOWNORMAL;
            if (!ShellExecuteExW(&execute)) {
                SetStatus(HostTextWithNumber(IDS_OPEN_FAILED, GetLastError()));
            }
        }
    }
}

LRESULT FileView::HandleNotify(NMHDR* header) {
    if (header->hwndFrom != list) {
        return 0;
    }
    switch (header->code) {
    case LVN_BEGINLABELEDITW: {
        auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
        if (static_cast<size_t>(info->item.lParam) < entries.size()) {
            // The edit starts from the file's full name, which the display name may shorten.
            SetWindowTextW(ListView_GetEditControl(list), entries[static_cast<size_t>(info->item.lParam)].name.c_str());
        }
        return FALSE;
    }
    case LVN_ENDLABELEDITW: {
        auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
        if (info->item.pszText != nullptr) {
            RenameItem(static_cast<int>(info->item.lParam), info->item.pszText);
            PostMessageW(window, RefreshMessage, 0, 0);
        }
        return FALSE;  // the refresh shows the name the file really has
    }
    case LVN_KEYDOWN:
        HandleKey(reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey);
        return 0;
    case NM_DBLCLK:
        RunOwnCommand(IDM_ITEM_OPEN);
        return 0;
    case LVN_ITEMCHANGED:
        if (openMenu == nullptr) {
            ShowSelectionStatus();
        }
        return 0;
    default:
        return 0;
    }
}

void FileView::HandleKey(WORD key) {
    if (key == VK_F2) {
        RunOwnCommand(IDM_ITEM_RENAME);
    } else if (key == VK_F5) {
        Refresh();
    } else if (key == 'A' && GetKeyState(VK_CONTROL) < 0) {
        SelectAll();
    }
}

void FileView::SelectAll() { ListView_SetItemState(list, -1, LVIS_SELECTED, LVIS_SELECTED); }

bool FileView::RenameItem(int entryIndex, const std::wstring& newName) {
    if (entryIndex < 0 || static_cast<size_t>(entryIndex) >= entries.size()) {
        return false;
    }
    Entry& entry = entries[static_cast<size_t>(entryIndex)];
    if (newName == entry.name) {
        return true;
    }
    // A separator or wildcard would move the file elsewhere or fail obscurely.
    if (newName.empty() || newName.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos) {
        SetStatus(HostTextWithNumber(IDS_RENAME_FAILED, ERROR_INVALID_NAME));
        return false;
    }
    std::wstring target = FolderOf(entry.path) + L"\\" + newName;
    if (!MoveFileW(entry.path.c_str(), target.c_str())) {
        SetStatus(HostTextWithNumber(IDS_RENAME_FAILED, GetLastError()));
        return false;
    }
    std::replace(files.begin(), files.end(), entry.path, target);
    return true;
}

std::map<std::wstring, std::set<std::wstring>> FileView::FolderContents() const {
    std::map<std::wstring, std::set<std::wstring>> contents;
    for (const auto& path : files) {
        contents[FolderOf(path)];
    }
    for (auto& folder : contents) {
        for (const auto& name : FileNamesIn(folder.first)) {
            folder.second.insert(name);
        }
    }
    return contents;
}

void FileView::AdoptNewFiles(const std::map<std::wstring, std::set<std::wstring>>& before) {
    // A listed file that a command renamed is gone; what appeared beside it is its new name.
    for (const auto& folder : FolderContents()) {
        auto old = before.find(folder.first);
        for (const auto& name : folder.second) {
            if (old == before.end() || old->second.count(name) == 0) {
                files.push_back(folder.first + L"\\" + name);
            }
        }
    }
}

bool FileView::SelectNames(const std::vector<std::wstring>& names) {
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    size_t found = 0;
    for (int index = 0; index < ListView_GetItemCount(list); ++index) {
        LVITEMW item = {};
        item.mask = LVIF_PARAM;
        item.iItem = index;
        ListView_GetItem(list, &item);
        const std::wstring& name = entries[static_cast<size_t>(item.lParam)].name;
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            UINT state = found == 0 ? (LVIS_SELECTED | LVIS_FOCUSED) : LVIS_SELECTED;
            ListView_SetItemState(list, index, state, state);
            ++found;
        }
    }
    SetFocus(list);
    return found == names.size();
}

std::vector<std::wstring> FileView::Names() const {
    std::vector<std::wstring> names;
    for (const auto& entry : entries) {
        names.push_back(entry.name);
    }
    return names;
}

POINT FileView::SelectionPoint() const {
    POINT point = {0, 0};
    int index = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    RECT label;
    if (index >= 0 && ListView_GetItemRect(list, index, &label, LVIR_LABEL)) {
        point = {(label.left + label.right) / 2, (label.top + label.bottom) / 2};
    }
    ClientToScreen(list, &point);
    return point;
}

void FileView::ShowSelectionStatus() {
    if (status == nullptr) {
        return;
    }
    UINT selected = ListView_GetSelectedCount(list);
    SetStatus(selected > 0
                  ? HostTextWithNumber(IDS_SELECTED_COUNT, selected)
                  : HostTextWithNumber(IDS_ITEM_COUNT, static_cast<unsigned long>(ListView_GetItemCount(list))));
}

void FileView::SetStatus(const std::wstring& text) {
    SendMessageW(status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::wstring FileView::StatusText() const {
    int length = LOWORD(SendMessageW(status, SB_GETTEXTLENGTHW, 0, 0));
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<size_t>(length));
    return text;
}
