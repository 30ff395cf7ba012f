// Loading sufima.dll and calling its two exports.
#include "support/dll_under_test.h"

#include <gtest/gtest.h>

#include "server/class_id.h"

namespace {
using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();
}  // namespace

HMODULE SufimaModule() {
    static HMODULE module = LoadLibraryA("sufima.dll");
    if (module == nullptr) {
        ADD_FAILURE() << "sufima.dll did not load, error " << GetLastError();
    }
    return module;
}

HRESULT CallDllGetClassObject(REFCLSID classId, REFIID interfaceId, void** out) {
    auto function = reinterpret_cast<GetClassObjectFunction>(
        reinterpret_cast<void*>(GetProcAddress(SufimaModule(), "DllGetClassObject")));
    return function != nullptr ? function(classId, interfaceId, out) : E_UNEXPECTED;
}

HRESULT CallDllCanUnloadNow() {
    auto function = reinterpret_cast<CanUnloadNowFunction>(
        reinterpret_cast<void*>(GetProcAddress(SufimaModule(), "DllCanUnloadNow")));
    return function != nullptr ? function() : E_UNEXPECTED;
}

void CreateExtension(ComPtr<IShellExtInit>& init, ComPtr<IContextMenu>& menu) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, CallDllGetClassObject(ExtensionClassId, IID_IClassFactory, factory.OutVoid()));
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IShellExtInit, init.OutVoid()));
    ASSERT_EQ(S_OK, init->QueryInterface(IID_IContextMenu, menu.OutVoid()));
}
