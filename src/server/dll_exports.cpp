// The DLL entry point and the two exported COM entry points.
#include <windows.h>
#include <objbase.h>

#include "server/class_factory.h"
#include "server/class_id.h"
#include "server/create_object.h"
#include "server/module_state.h"

// No DisableThreadLibraryCalls here: the statically linked C and C++ runtime frees its per-thread
// data on the thread notifications.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_moduleInstance = instance;
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID classId, REFIID interfaceId, LPVOID* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (!IsEqualCLSID(classId, ExtensionClassId)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return CreateObject<ClassFactory>(interfaceId, out);
}

STDAPI DllCanUnloadNow() { return InterlockedCompareExchange(&g_objectCount, 0, 0) == 0 ? S_OK : S_FALSE; }
