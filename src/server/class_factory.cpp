// ClassFactory: hands out ContextMenuExtension objects; holds no server lock.
#include "server/class_factory.h"

#include "extension/context_menu_extension.h"
#include "server/create_object.h"
#include "server/module_state.h"

ClassFactory::ClassFactory() : refCount(0) { AddObjectReference(); }

ClassFactory::~ClassFactory() { ReleaseObjectReference(); }

STDMETHODIMP ClassFactory::QueryInterface(REFIID interfaceId, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (IsEqualIID(interfaceId, IID_IUnknown) || IsEqualIID(interfaceId, IID_IClassFactory)) {
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ClassFactory::AddRef() { return static_cast<ULONG>(++refCount); }

STDMETHODIMP_(ULONG) ClassFactory::Release() {
    LONG count = --refCount;
    if (count == 0) {
        delete this;
    }
    return static_cast<ULONG>(count);
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID interfaceId, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    return CreateObject<ContextMenuExtension>(interfaceId, out);
}

// Locks are not counted: DllCanUnloadNow looks at live objects only.
STDMETHODIMP ClassFactory::LockServer(BOOL) { return S_OK; }
