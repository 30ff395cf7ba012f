// The change dialog of the first menu's command on a thread of its own, so that Invoke returns at once.
#pragma once
#include <windows.h>

#include "extension/file_list.h"

// The event that each open change dialog holds a handle to, for the setup program to find.
extern const WCHAR OpenDialogEventName[];

// Takes `list` (left empty, whatever the outcome) and opens the change dialog on it, owned by
// `owner`, on a new thread that keeps the module loaded until the dialog has ended. S_OK once the
// thread runs; otherwise the error, and no dialog.
HRESULT StartChangeDialog(FileList& list, HWND owner);
