// The classic module's entry point and its two exported COM entry points.
#include <windows.h>
#include <objbase.h>

#include "extension/context_menu_extension.h"
#include "server/class_id.h"
#include "server/module_entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) { return EnterModule(instance, reason); }

STDAPI DllGetClassObject(REFCLSID classId, REFIID interfaceId, LPVOID* out) {
    return GetClassObjectOf<ContextMenuExtension>(ExtensionClassId, classId, interfaceId, out);
}

STDAPI DllCanUnloadNow() { return CanUnloadModule(); }
