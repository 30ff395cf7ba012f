// What the entry points of each of our COM server modules do: keep the instance handle, hand out
// a class factory for the one class the module serves, and allow unloading once no object lives.
#pragma once
#include <windows.h>
#include <objbase.h>

#include "server/class_factory.h"
#include "server/create_object.h"
#include "server/module_state.h"

// No DisableThreadLibraryCalls here: the statically linked C and C++ runtime frees its per-thread
// data on the thread notifications.
inline BOOL EnterModule(HINSTANCE instance, DWORD reason) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_moduleInstance = instance;
    }
    return TRUE;
}

template <typename Object>
HRESULT GetClassObjectOf(REFCLSID served, REFCLSID classId, REFIID interfaceId, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (!IsEqualCLSID(classId, served)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return CreateObject<ClassFactory<Object>>(interfaceId, out);
}

inline HRESULT CanUnloadModule() { return InterlockedCompareExchange(&g_objectCount, 0, 0) == 0 ? S_OK : S_FALSE; }
