// The real sufima.dll, loaded from beside the test program, reached only through its exports.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include "support/com_ptr.h"

HMODULE SufimaModule();
HRESULT CallDllGetClassObject(REFCLSID classId, REFIID interfaceId, void** out);
HRESULT CallDllCanUnloadNow();

// A context-menu extension object made the way Explorer makes it: class object, then CreateInstance.
void CreateExtension(ComPtr<IShellExtInit>& init, ComPtr<IContextMenu>& menu);
