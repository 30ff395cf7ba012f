// The command module's entry point and its two exported COM entry points.
#include <windows.h>
#include <objbase.h>

#include "command/command_class_id.h"
#include "command/explorer_command.h"
#include "server/module_entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) { return EnterModule(instance, reason); }

STDAPI DllGetClassObject(REFCLSID classId, REFIID interfaceId, LPVOID* out) {
    return GetClassObjectOf<ExplorerCommand>(CommandClassId, classId, interfaceId, out);
}

STDAPI DllCanUnloadNow() { return CanUnloadModule(); }
