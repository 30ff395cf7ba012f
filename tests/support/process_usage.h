// What the process holds: committed private memory, kernel handles, GDI and USER objects,
// measured by probes where Wine does not report them.
#pragma once
#include <windows.h>

#include <string>

struct ProcessUsage {
    SIZE_T privateBytes;
    DWORD handles;
    DWORD gdiObjects;
    DWORD userObjects;
    bool guiCountsFromSystem;  // GetGuiResources answered; otherwise the counts come from the probes
};

ProcessUsage MeasureProcess();
// Committed private memory, summed over the address space: Wine does not report private bytes.
SIZE_T CommittedPrivateBytes();
std::string Describe(const ProcessUsage& usage);
