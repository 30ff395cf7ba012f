// Running the change command on real files the way Explorer does.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "support/com_ptr.h"

// What each of Explorer's calls returned; E_UNEXPECTED for a call not made.
struct HostCalls {
    bool created = false;
    HRESULT initialized = E_UNEXPECTED;
    HRESULT queried = E_UNEXPECTED;
    HRESULT invoked = E_UNEXPECTED;
};

enum class AfterFailedInitialize {
    Stop,  // as Explorer does
    GoOn,  // as a careless host might
};

// Class object, CreateInstance, Initialize with `data`, QueryContextMenu on a menu with the
// shell's rename item, then InvokeCommand with offset 0 and `owner` as the invoking window.
HostCalls HostChangeCommand(IDataObject* data, HWND owner, AfterFailedInitialize after);

// HostChangeCommand with the shell's data object for `paths`, expecting Initialize to accept it
// and the menu to get one item. Returns InvokeCommand's result.
HRESULT InvokeChangeCommand(const std::vector<std::string>& paths, HWND owner = nullptr);

// The object as Explorer holds it when the user is about to choose our item: created, initialised
// with the shell's data object for `paths`, its item added to a shell-like menu. Null when any of
// those steps fails.
ComPtr<IContextMenu> PrepareChangeCommand(const std::vector<std::string>& paths);

// The invocation record Explorer passes when the user chooses our item: offset 0, `owner` as the window.
CMINVOKECOMMANDINFO ChangeCommandInfo(HWND owner = nullptr);

// A visible top-level window of the calling thread to own the dialog, as the host's file view does.
HWND MakeOwnerWindow();

// A popup menu laid out as the Japanese shell lays out a file's menu (open, rename, properties).
HMENU MakeShellLikeMenu();
