// Process-wide state of the module: its instance handle and the count of live COM objects.
#pragma once
#include <windows.h>

// Set at process attach; every resource is loaded through it.
extern HINSTANCE g_moduleInstance;

// Live ClassFactory and ContextMenuExtension objects, changed only with interlocked operations.
extern volatile LONG g_objectCount;

inline void AddObjectReference() { InterlockedIncrement(&g_objectCount); }
inline void ReleaseObjectReference() { InterlockedDecrement(&g_objectCount); }
