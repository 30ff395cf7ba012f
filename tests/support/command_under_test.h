// The real sufima_command.dll, loaded from beside the test program, and the shell's item arrays
// that Explorer hands its command.
#pragma once
#include <windows.h>
#include <shobjidl.h>

#include <functional>
#include <string>
#include <vector>

#include "support/com_ptr.h"

// An ANSI path in UTF-16, as the shell's wide interfaces take it.
std::wstring WideFromAnsi(const std::string& ansi);

HMODULE CommandModule();
HRESULT CallCommandGetClassObject(REFCLSID classId, REFIID interfaceId, void** out);
HRESULT CallCommandCanUnloadNow();

// The command object made the way the shell makes it: class object, then CreateInstance.
ComPtr<IExplorerCommand> CreateCommand();

// The shell's item array for existing files or folders, given by full ANSI or UTF-16 paths.
ComPtr<IShellItemArray> ShellItemsFor(const std::vector<std::string>& paths);
ComPtr<IShellItemArray> ShellItemsFor(const std::vector<std::wstring>& paths);
// The same for UTF-16 paths that need not exist, through the shell's simple item identifiers.
ComPtr<IShellItemArray> SimpleShellItemsFor(const std::vector<std::wstring>& paths);
// An array of item identifiers as they are: for items that are not files, such as a virtual folder.
ComPtr<IShellItemArray> ShellItemsOf(const std::vector<PIDLIST_ABSOLUTE>& ids);

// Whether a change dialog of the command is open: its thread holds the named event meanwhile.
bool ChangeDialogOpen();
// Runs the calling thread's messages (a UiScript's steps among them) until `done` gives true or
// `milliseconds` have passed; whether it did.
bool RunMessagesUntil(const std::function<bool()>& done, DWORD milliseconds);
// Runs messages until no change dialog of the command is open; whether that came within the time.
bool WaitForChangeDialogs(DWORD milliseconds = 15000);
