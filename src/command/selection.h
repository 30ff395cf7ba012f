// The selection in the shell's item array, read as the classic item reads it: the drop list of the
// array's data object, and item by item only where the array offers none.
#pragma once
#include <windows.h>
#include <shobjidl.h>

#include "extension/file_list.h"

// The most items that GetState reads one by one when it may not be slow; Invoke checks them all.
constexpr DWORD QuickCheckItems = 64;
constexpr DWORD EveryItem = 0xFFFFFFFF;

// S_OK when the classic item's Initialize would take the selection; E_INVALIDARG when it would not.
// Only the item-by-item walk stops after `itemLimit` items: the drop list is read whole, at less than
// the classic item's cost (no block is kept).
HRESULT CheckSelection(IShellItemArray* items, DWORD itemLimit);

// Fills `list` (freeing what it held) with every selected path, under the classic item's rules;
// on failure (E_INVALIDARG, E_OUTOFMEMORY) the list is left empty.
HRESULT ReadSelection(IShellItemArray* items, FileList& list);
