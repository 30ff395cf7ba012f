// Reading the shell's item array of a selection item by item, as the ANSI paths that the change dialog takes.
#pragma once
#include <windows.h>
#include <shobjidl.h>

#include "extension/file_list.h"

// S_OK when each of the first `itemLimit` items has a file-system path that the drop-list reader
// would take (one that fits MAX_PATH, that the ANSI code page holds exactly, without wildcards);
// E_INVALIDARG when one has not, or for an empty or unreadable array.
HRESULT CheckShellItems(IShellItemArray* items, DWORD itemLimit);

// Fills `list` (freeing what it held) with every item's path, under the same rules; on failure
// (E_INVALIDARG, E_OUTOFMEMORY) the list is left empty.
HRESULT ReadShellItems(IShellItemArray* items, FileList& list);
