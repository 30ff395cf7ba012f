// FileList: the selected paths, one zero-filled global block each, and the drop-list reader that fills it.
#pragma once
#include <windows.h>
#include <objidl.h>

struct FileList {
    char** paths;  // `count` entries from GlobalAlloc, or null when empty
    int count;
};

// The blocks' fixed size: MAX_PATH for the longest path and its terminator, plus 32 bytes, so that
// even that path is followed by the zero tail that makes the block the shell's double-zero list.
constexpr SIZE_T PathBlockSize = 292;
// A path must fit the platform's MAX_PATH buffer with its terminator.
constexpr int MaxPathBytes = MAX_PATH - 1;

// Frees every block and the array; leaves the list empty.
void FreeFileList(FileList& list);

// Writes the ANSI form of a wide path of `length` characters into a zero-filled block of
// PathBlockSize bytes; false when it does not fit MAX_PATH, when the ANSI code page cannot
// represent it exactly, or when it holds a wildcard: the drop-list reader's rules for one path.
bool CopyWidePath(const WCHAR* path, int length, char* block);

// Fills `list` (freeing what it held) from a DROPFILES block of `size` bytes in one pass, where
// the per-index DragQueryFileA rescans the list from its start on every call. Gives exactly the
// paths DragQueryFileA gives, or fails (E_INVALIDARG, E_OUTOFMEMORY) with the list left empty:
// a list that runs past its block, is empty, or holds a path that is too long or that the ANSI
// code page cannot represent exactly.
HRESULT ReadDropList(const void* block, SIZE_T size, FileList& list);

// Fills `list` (freeing what it held) from the CF_HDROP that `data` serves in global memory, through
// ReadDropList: the classic item's Initialize and the first menu's command read a selection alike.
// E_INVALIDARG, with the list left empty, for a data object without such a list.
HRESULT ReadDataObject(IDataObject* data, FileList& list);

// What ReadDataObject would answer, without keeping a block for each path.
HRESULT CheckDataObject(IDataObject* data);
