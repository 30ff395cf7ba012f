// The context menu of a selection, built as Explorer builds it: the shell's own items first, then
// every handler registered for all files adds its own.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

class SelectionMenu {
public:
    SelectionMenu() = default;
    ~SelectionMenu();
    SelectionMenu(const SelectionMenu&) = delete;
    SelectionMenu& operator=(const SelectionMenu&) = delete;

    // `paths` are full paths of the selected files; `flags` the CMF_ flags for the handlers.
    bool Build(HWND owner, const std::vector<std::wstring>& paths, UINT flags);
    HMENU Menu() const { return menu; }
    size_t HandlerCount() const { return handlers.size(); }

    // The status-bar text of a command (the host's own or a handler's).
    std::wstring HelpText(UINT id) const;
    bool IsHandlerCommand(UINT id) const { return FindHandler(id) != nullptr; }
    // The position in the menu of the first item a handler added, or -1.
    int FirstHandlerPosition() const;
    HRESULT InvokeHandlerCommand(UINT id, HWND owner, POINT point, const std::wstring& directory);
    // Menu messages for handlers that draw or fill their own items (IContextMenu2 and 3).
    bool ForwardMenuMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    struct Handler {
        IContextMenu* contextMenu;
        UINT firstId;
        UINT count;
    };
    const Handler* FindHandler(UINT id) const;
    void AddHandler(const CLSID& classId, PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY progIdKey, UINT flags);
    void Clear();

    HMENU menu = nullptr;
    std::vector<Handler> handlers;
    UINT nextId = 0;
};

// The handler identifiers begin above the host's own commands, as the shell view keeps its own range.
constexpr UINT FirstHandlerId = 0x100;
constexpr UINT LastHandlerId = 0x7FFF;
