// The stand-in for Explorer's file view: a list of files with shell icons and names, a status bar,
// and the context menu of the selection with every registered handler in it.
#pragma once
#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

class SelectionMenu;

class FileView {
public:
    // Lists the files of every folder in `folders` and each of `files`; either may be empty.
    FileView(std::vector<std::wstring> folders, std::vector<std::wstring> files);
    bool Create(int x, int y, int width, int height);
    HWND Window() const { return window; }
    HWND List() const { return list; }

    void Refresh();
    // Selects exactly the files with these names and focuses the list; false when one is missing.
    bool SelectNames(const std::vector<std::wstring>& names);
    std::vector<std::wstring> Names() const;
    // Screen point at the middle of the first selected item's label.
    POINT SelectionPoint() const;
    // The menu while it is open, else null.
    const SelectionMenu* OpenMenu() const { return openMenu; }
    // True while a menu is open or a command runs.
    bool Busy() const { return busy; }
    std::wstring StatusText() const;

private:
    struct Entry {
        std::wstring path;
        std::wstring name;     // the file's name, for renaming
        std::wstring display;  // the shell's display name
        std::wstring type;
        ULONGLONG size;
        int icon;
    };

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleNotify(NMHDR* header);
    void CreateChildren();
    void Layout();
    // What the user chose from the selection's menu, and what a handler's command returned.
    struct MenuChoice {
        UINT command = 0;
        bool handlerRan = false;
        HRESULT invoked = S_OK;
    };

    // The folders' files and the listed files that still exist; the others are forgotten.
    std::vector<std::wstring> ListedPaths();
    void ReadEntries(const std::vector<std::wstring>& paths);
    void FillList(const std::vector<std::wstring>& selected);
    void ShowContextMenu(POINT point);
    // Moves a keyboard menu's point onto the selection; false for a click beside every item.
    bool MenuPointOnItem(POINT& point) const;
    MenuChoice ChooseFromMenu(const std::vector<std::wstring>& paths, POINT point);
    void RunOwnCommand(UINT id);
    void HandleKey(WORD key);
    void SelectAll();
    bool RenameItem(int index, const std::wstring& newName);
    std::vector<std::wstring> SelectedPaths() const;
    void ShowSelectionStatus();
    void SetStatus(const std::wstring& text);
    std::map<std::wstring, std::set<std::wstring>> FolderContents() const;
    void AdoptNewFiles(const std::map<std::wstring, std::set<std::wstring>>& before);

    std::vector<std::wstring> folders;
    std::vector<std::wstring> files;  // empty when listing folders
    std::vector<Entry> entries;
    HWND window = nullptr;
    HWND list = nullptr;
    HWND status = nullptr;
    SelectionMenu* openMenu = nullptr;
    bool busy = false;
};
