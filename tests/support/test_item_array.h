// An item array of the tests' own around one of the shell's: it offers a data object of the test's
// choosing through BindToHandler(BHID_DataObject), as Explorer's array does and Wine's does not,
// counts the items it is asked for, and hands them out wrapped, so that a test sees every item
// that a caller keeps.
#pragma once
#include <windows.h>
#include <shobjidl.h>

#include "support/com_ptr.h"

class TestItemArray final : public IShellItemArray {
public:
    // Starts with one reference, the caller's. `data` may be null: then no data object is offered.
    static TestItemArray* Create(IShellItemArray* inner, IDataObject* data);

    LONG References() const { return refCount; }
    LONG ItemsAskedFor() const { return itemsAskedFor; }
    // Items handed out that the caller has not released.
    LONG ItemsHeld() const { return itemsHeld; }
    LONG DataObjectsHandedOut() const { return dataObjects; }

    STDMETHODIMP QueryInterface(REFIID interfaceId, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP BindToHandler(IBindCtx* context, REFGUID handler, REFIID interfaceId, void** out) override;
    STDMETHODIMP GetPropertyStore(GETPROPERTYSTOREFLAGS flags, REFIID interfaceId, void** out) override;
    STDMETHODIMP GetPropertyDescriptionList(REFPROPERTYKEY key, REFIID interfaceId, void** out) override;
    STDMETHODIMP GetAttributes(SIATTRIBFLAGS how, SFGAOF mask, SFGAOF* attributes) override;
    STDMETHODIMP GetCount(DWORD* count) override;
    STDMETHODIMP GetItemAt(DWORD index, IShellItem** item) override;
    STDMETHODIMP EnumItems(IEnumShellItems** items) override;

private:
    TestItemArray(IShellItemArray* inner, IDataObject* data);
    ~TestItemArray() = default;

    volatile LONG refCount = 1;
    volatile LONG itemsAskedFor = 0;
    volatile LONG itemsHeld = 0;
    volatile LONG dataObjects = 0;
    ComPtr<IShellItemArray> inner;
    ComPtr<IDataObject> data;
};

// The shell's data object of the array's items, for items of one folder: the real shell's own.
ComPtr<IShellItemArray> WithShellDataObject(const ComPtr<IShellItemArray>& items);
