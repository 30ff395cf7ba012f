// TestItemArray and the counted items it hands out.
#include "support/test_item_array.h"

#include <shlguid.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/shell_data_object.h"

namespace {

// One of the shell's items, with a count of its own that tells the array when the caller lets go.
class CountedItem final : public IShellItem {
public:
    CountedItem(IShellItem* inner, volatile LONG* held) : inner(inner), held(held) { InterlockedIncrement(held); }

    STDMETHODIMP QueryInterface(REFIID interfaceId, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        if (!IsEqualIID(interfaceId, IID_IUnknown) && !IsEqualIID(interfaceId, IID_IShellItem)) {
            return E_NOINTERFACE;
        }
        *out = static_cast<IShellItem*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refCount)); }
    STDMETHODIMP_(ULONG) Release() override {
        LONG count = InterlockedDecrement(&refCount);
        if (count == 0) {
            inner->Release();
            InterlockedDecrement(held);
            delete this;
        }
        return static_cast<ULONG>(count);
    }
    STDMETHODIMP BindToHandler(IBindCtx* context, REFGUID handler, REFIID interfaceId, void** out) override {
        return inner->BindToHandler(context, handler, interfaceId, out);
    }
    STDMETHODIMP GetParent(IShellItem** parent) override { return inner->GetParent(parent); }
    STDMETHODIMP GetDisplayName(SIGDN form, LPWSTR* name) override { return inner->GetDisplayName(form, name); }
    STDMETHODIMP GetAttributes(SFGAOF mask, SFGAOF* attributes) override {
        return inner->GetAttributes(mask, attributes);
    }
    STDMETHODIMP Compare(IShellItem* other, SICHINTF hint, int* order) override {
        return inner->Compare(other, hint, order);
    }

private:
    ~CountedItem() = default;
    volatile LONG refCount = 1;
    IShellItem* inner;
    volatile LONG* held;
};

}  // namespace

TestItemArray* TestItemArray::Create(IShellItemArray* inner, IDataObject* data) {
    return new TestItemArray(inner, data);
}

TestItemArray::TestItemArray(IShellItemArray* innerArray, IDataObject* dataObject) {
    if (innerArray != nullptr) {
        innerArray->AddRef();
        *inner.Out() = innerArray;
    }
    if (dataObject != nullptr) {
        dataObject->AddRef();
        *data.Out() = dataObject;
    }
}

STDMETHODIMP TestItemArray::QueryInterface(REFIID interfaceId, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (!IsEqualIID(interfaceId, IID_IUnknown) && !IsEqualIID(interfaceId, IID_IShellItemArray)) {
        return E_NOINTERFACE;
    }
    *out = static_cast<IShellItemArray*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) TestItemArray::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refCount)); }

STDMETHODIMP_(ULONG) TestItemArray::Release() {
    LONG count = InterlockedDecrement(&refCount);
    if (count == 0) {
        delete this;
    }
    return static_cast<ULONG>(count);
}

STDMETHODIMP TestItemArray::BindToHandler(IBindCtx* context, REFGUID handler, REFIID interfaceId, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (IsEqualGUID(handler, BHID_DataObject)) {
        if (!data) {
            return E_NOTIMPL;  // as Wine's array answers
        }
        HRESULT result = data->QueryInterface(interfaceId, out);
        if (SUCCEEDED(result)) {
            InterlockedIncrement(&dataObjects);
        }
        return result;
    }
    return inner ? inner->BindToHandler(context, handler, interfaceId, out) : E_NOTIMPL;
}

STDMETHODIMP TestItemArray::GetPropertyStore(GETPROPERTYSTOREFLAGS flags, REFIID interfaceId, void** out) {
    return inner ? inner->GetPropertyStore(flags, interfaceId, out) : E_NOTIMPL;
}

STDMETHODIMP TestItemArray::GetPropertyDescriptionList(REFPROPERTYKEY key, REFIID interfaceId, void** out) {
    return inner ? inner->GetPropertyDescriptionList(key, interfaceId, out) : E_NOTIMPL;
}

STDMETHODIMP TestItemArray::GetAttributes(SIATTRIBFLAGS how, SFGAOF mask, SFGAOF* attributes) {
    return inner ? inner->GetAttributes(how, mask, attributes) : E_NOTIMPL;
}

STDMETHODIMP TestItemArray::GetCount(DWORD* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    return inner ? inner->GetCount(count) : S_OK;
}

STDMETHODIMP TestItemArray::GetItemAt(DWORD index, IShellItem** item) {
    if (item == nullptr) {
        return E_POINTER;
    }
    *item = nullptr;
    InterlockedIncrement(&itemsAskedFor);
    IShellItem* real = nullptr;
    HRESULT result = inner ? inner->GetItemAt(index, &real) : E_INVALIDARG;
    if (FAILED(result) || real == nullptr) {
        return FAILED(result) ? result : E_FAIL;
    }
    *item = new CountedItem(real, &itemsHeld);
    return S_OK;
}

STDMETHODIMP TestItemArray::EnumItems(IEnumShellItems** items) {
    if (items != nullptr) {
        *items = nullptr;
    }
    return E_NOTIMPL;  // GetItemAt is what the counts watch
}

ComPtr<IShellItemArray> WithShellDataObject(const ComPtr<IShellItemArray>& items) {
    std::vector<std::string> paths;
    DWORD count = 0;
    EXPECT_EQ(S_OK, items->GetCount(&count));
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IShellItem> item;
        LPWSTR path = nullptr;
        if (FAILED(items->GetItemAt(i, item.Out())) || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
            ADD_FAILURE() << "item " << i << " has no path";
            return {};
        }
        char ansi[MAX_PATH * 2];
        WideCharToMultiByte(CP_ACP, 0, path, -1, ansi, sizeof ansi, nullptr, nullptr);
        CoTaskMemFree(path);
        paths.emplace_back(ansi);
    }
    ComPtr<IDataObject> data;
    *data.Out() = ShellDataObjectFor(paths);
    if (!data) {
        return {};
    }
    ComPtr<IShellItemArray> wrapped;
    *wrapped.Out() = TestItemArray::Create(items.Get(), data.Get());
    return wrapped;
}
