// The probes behind MeasureProcess.
#include "support/process_usage.h"

#include <cstdio>

SIZE_T CommittedPrivateBytes() {
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const BYTE* address = nullptr; VirtualQuery(address, &region, sizeof region) == sizeof region;
         address = static_cast<const BYTE*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            total += region.RegionSize;
        }
    }
    return total;
}

namespace {

// Handles are given out from the lowest free slot, so a new handle's value grows with every leaked one.
DWORD HandleHighWater() {
    HANDLE probe = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DWORD value = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(probe));
    CloseHandle(probe);
    return value / 4;
}

// Wine accepts a GDI or USER handle by its 16-bit table index alone, so every live object of
// the process answers to one of these values.
constexpr ULONG_PTR HandleIndexLimit = 0x10000;

DWORD LiveGdiObjects() {
    DWORD count = 0;
    for (ULONG_PTR index = 1; index < HandleIndexLimit; ++index) {
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0) {
            ++count;
        }
    }
    return count;
}

BOOL CALLBACK CountWindow(HWND window, LPARAM count) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) {
        ++*reinterpret_cast<DWORD*>(count);
        EnumChildWindows(window, CountWindow, count);
    }
    return TRUE;
}

// Menus, icons and cursors by their table index, windows by enumeration. The icon query makes
// two bitmaps that are deleted at once, so the GDI count must be taken first.
DWORD LiveUserObjects() {
    DWORD count = 0;
    for (ULONG_PTR index = 1; index < HandleIndexLimit; ++index) {
        auto handle = reinterpret_cast<HANDLE>(index);
        ICONINFO icon = {};
        if (IsMenu(static_cast<HMENU>(handle))) {
            ++count;
        } else if (GetIconInfo(static_cast<HICON>(handle), &icon)) {
            DeleteObject(icon.hbmColor);
            DeleteObject(icon.hbmMask);
            ++count;
        }
    }
    EnumWindows(CountWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

}  // namespace

ProcessUsage MeasureProcess() {
    ProcessUsage usage = {};
    usage.privateBytes = CommittedPrivateBytes();
    if (!GetProcessHandleCount(GetCurrentProcess(), &usage.handles) || usage.handles == 0) {
        usage.handles = HandleHighWater();
    }
    usage.gdiObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    usage.userObjects = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    usage.guiCountsFromSystem = usage.gdiObjects != 0 || usage.userObjects != 0;
    if (!usage.guiCountsFromSystem) {
        usage.gdiObjects = LiveGdiObjects();
        usage.userObjects = LiveUserObjects();
    }
    return usage;
}

std::string Describe(const ProcessUsage& usage) {
    char text[200];
    std::snprintf(text, sizeof text, "%zu private bytes, %lu handles, %lu GDI and %lu USER objects (%s)",
                  static_cast<size_t>(usage.privateBytes), static_cast<unsigned long>(usage.handles),
                  static_cast<unsigned long>(usage.gdiObjects), static_cast<unsigned long>(usage.userObjects),
                  usage.guiCountsFromSystem ? "GetGuiResources" : "probed; GetGuiResources gives 0");
    return text;
}
