// The item array's paths through GetItemAt and GetDisplayName, one item at a time.
#include "command/shell_item_paths.h"

#include <cstring>

namespace {

// A FileList counts in a signed int, and its array of pointers must fit one global block.
constexpr DWORD MaxItems = 0x7FFFFFFF / sizeof(char*);

DWORD ItemCount(IShellItemArray* items) {
    DWORD count = 0;
    if (items == nullptr || FAILED(items->GetCount(&count)) || count > MaxItems) {
        return 0;
    }
    return count;
}

// Converts each item's path into the zero-filled block that `blockFor(index)` gives (null when
// memory is short), and stops at the first failure.
template <typename BlockFor>
HRESULT ForEachItemPath(IShellItemArray* items, DWORD count, BlockFor&& blockFor) {
    for (DWORD i = 0; i < count; ++i) {
        IShellItem* item = nullptr;
        if (FAILED(items->GetItemAt(i, &item)) || item == nullptr) {
            return E_INVALIDARG;
        }
        LPWSTR path = nullptr;
        HRESULT named = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
        item->Release();
        if (FAILED(named) || path == nullptr) {
            CoTaskMemFree(path);
            return E_INVALIDARG;  // not a file-system item
        }
        char* block = blockFor(i);
        bool taken = block != nullptr && CopyWidePath(path, lstrlenW(path), block);
        CoTaskMemFree(path);
        if (block == nullptr) {
            return E_OUTOFMEMORY;
        }
        if (!taken) {
            return E_INVALIDARG;
        }
    }
    return S_OK;
}

}  // namespace

HRESULT CheckShellItems(IShellItemArray* items, DWORD itemLimit) {
    DWORD count = ItemCount(items);
    if (count == 0) {
        return E_INVALIDARG;
    }
    char block[PathBlockSize];
    return ForEachItemPath(items, count < itemLimit ? count : itemLimit, [&](DWORD) {
        std::memset(block, 0, sizeof block);
        return block;
    });
}

HRESULT ReadShellItems(IShellItemArray* items, FileList& list) {
    FreeFileList(list);
    DWORD count = ItemCount(items);
    if (count == 0) {
        return E_INVALIDARG;
    }
    list.paths = static_cast<char**>(GlobalAlloc(GPTR, count * sizeof(char*)));
    if (list.paths == nullptr) {
        return E_OUTOFMEMORY;
    }
    list.count = static_cast<int>(count);
    HRESULT result = ForEachItemPath(items, count, [&](DWORD index) {
        list.paths[index] = static_cast<char*>(GlobalAlloc(GPTR, PathBlockSize));
        return list.paths[index];
    });
    if (FAILED(result)) {
        FreeFileList(list);  // the entries not reached are null
    }
    return result;
}
