// ReadSelection and CheckSelection: the array's data object first, its items one by one after.
#include "command/selection.h"

#include <shlguid.h>

#include "command/shell_item_paths.h"

namespace {

// The array's data object, or null for an array that gives none (Wine's gives none; Explorer's does).
IDataObject* DataObjectOf(IShellItemArray* items) {
    IDataObject* data = nullptr;
    if (FAILED(items->BindToHandler(nullptr, BHID_DataObject, IID_IDataObject, reinterpret_cast<void**>(&data)))) {
        return nullptr;
    }
    return data;
}

}  // namespace

HRESULT ReadSelection(IShellItemArray* items, FileList& list) {
    FreeFileList(list);
    if (items == nullptr) {
        return E_INVALIDARG;
    }
    if (IDataObject* data = DataObjectOf(items)) {
        HRESULT result = ReadDataObject(data, list);
        data->Release();
        return result;
    }
    return ReadShellItems(items, list);
}

HRESULT CheckSelection(IShellItemArray* items, DWORD itemLimit) {
    if (items == nullptr) {
        return E_INVALIDARG;
    }
    if (IDataObject* data = DataObjectOf(items)) {
        HRESULT result = CheckDataObject(data);
        data->Release();
        return result;
    }
    return CheckShellItems(items, itemLimit);
}
