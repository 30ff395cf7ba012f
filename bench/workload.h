// What the extension's benchmarks feed the real DLL: selections as a camera folder holds them, a
// fresh extension object, and Initialize as first written, with one DragQueryFileA call per index.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "extension/file_list.h"

// The same paths in the ANSI code page and in UTF-16, with Japanese folder names.
struct Selection {
    std::vector<std::string> ansi;
    std::vector<std::wstring> wide;
};
Selection MakeSelection(int count);
// The drop list of the selection in one of its two encodings.
std::vector<BYTE> MakeDropList(const Selection& selection, bool wide);

// A new extension object from the DLL's class object, or null.
IShellExtInit* CreateExtensionObject();

// Touches more memory than the processor's own caches hold, so that a run finds the list's
// memory as Initialize finds it in Explorer, after the shell's other work, and not as the
// previous run left it.
void EvictCaches();

// The count, then DragQueryFileA for every index: each call rescans the list from its start.
bool PerIndexInitialize(IDataObject* data, FileList& list);
