// The class object that makes a module's COM objects; holds no server lock.
#pragma once
#include <windows.h>
#include <unknwn.h>

#include "server/create_object.h"
#include "server/module_state.h"

template <typename Object>
class ClassFactory final : public IClassFactory {
public:
    ClassFactory() : refCount(0) { AddObjectReference(); }
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    STDMETHODIMP QueryInterface(REFIID interfaceId, void** out) override {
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

    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refCount); }

    STDMETHODIMP_(ULONG) Release() override {
        LONG count = --refCount;
        if (count == 0) {
            delete this;
        }
        return static_cast<ULONG>(count);
    }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID interfaceId, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        return CreateObject<Object>(interfaceId, out);
    }

    // Locks are not counted: DllCanUnloadNow looks at live objects only.
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    template <typename Made>
    friend HRESULT CreateObject(REFIID interfaceId, void** out);
    ~ClassFactory() { ReleaseObjectReference(); }

    // Used only by the thread that obtained the factory, so no interlocking.
    LONG refCount;
};
