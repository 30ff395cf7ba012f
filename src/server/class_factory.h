// The class object that makes context-menu extension objects.
#pragma once
#include <windows.h>
#include <unknwn.h>

class ClassFactory final : public IClassFactory {
public:
    ClassFactory();
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    STDMETHODIMP QueryInterface(REFIID interfaceId, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID interfaceId, void** out) override;
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    template <typename Object>
    friend HRESULT CreateObject(REFIID interfaceId, void** out);
    ~ClassFactory();

    // Used only by the thread that obtained the factory, so no interlocking.
    LONG refCount;
};
