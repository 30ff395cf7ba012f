// Running the change command on real files the way Explorer does.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

// Class object, CreateInstance, Initialize with the shell's data object for `paths`,
// QueryContextMenu on a menu with the shell's rename item, then InvokeCommand with offset 0
// and `owner` as the invoking window. Returns InvokeCommand's result.
HRESULT InvokeChangeCommand(const std::vector<std::string>& paths, HWND owner = nullptr);

// The invocation record Explorer passes when the user chooses our item: offset 0, `owner` as the window.
CMINVOKECOMMANDINFO ChangeCommandInfo(HWND owner = nullptr);

// A popup menu laid out as the Japanese shell lays out a file's menu (open, rename, properties).
HMENU MakeShellLikeMenu();
