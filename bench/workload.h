// What the extension's benchmarks feed the real DLL: selections as a camera folder holds them, a
// fresh extension object, and Initialize as first written, with one DragQueryFileA call per index.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <functional>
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

// One selection size's timings.
struct SelectionTiming {
    std::vector<double> cold;  // one per round, caches evicted before each run
    double warm = 0;           // best of runs back to back
    double perIndex = -1;      // the per-index loop; -1 when not run
};

// The goals on the cold timings of `count` sizes: the largest within `goalMilliseconds` (median),
// and the growth from sizes[from] to the largest within `goalGrowth`, fitted over the sizes
// between (GrowthGoal). Prints both; returns whether both are met.
bool ColdGoals(const std::string& encoding, const int* sizes, int count, int from, const SelectionTiming* timings,
               double goalMilliseconds, double goalGrowth);

// TimeInRounds with the caches evicted after each `prepare`, and half a second between rounds.
std::vector<std::vector<double>> TimeColdInRounds(int sizes, int rounds, const std::function<void(int)>& prepare,
                                                  const std::function<void(int)>& work);

// The count, then DragQueryFileA for every index: each call rescans the list from its start.
bool PerIndexInitialize(IDataObject* data, FileList& list);
