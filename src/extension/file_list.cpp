// Reading the shell's drop list, from its data object, into a FileList in one pass, within the block's bounds.
#include "extension/file_list.h"

#include <shlobj.h>

#include <cstring>
#include <new>

void FreeFileList(FileList& list) {
    if (list.paths != nullptr) {
        for (int i = 0; i < list.count; ++i) {
            if (list.paths[i] != nullptr) {
                GlobalFree(list.paths[i]);
                list.paths[i] = nullptr;
            }
        }
        GlobalFree(list.paths);
    }
    list.paths = nullptr;
    list.count = 0;
}

bool CopyWidePath(const WCHAR* path, int length, char* block) {
    if (length <= 0 || length > MaxPathBytes) {
        return false;
    }
    int ansiLength = WideCharToMultiByte(CP_ACP, 0, path, length, block, MaxPathBytes, nullptr, nullptr);
    if (ansiLength <= 0) {
        return false;  // longer than 259 bytes
    }
    // The conversion substitutes "?" or a look-alike for what the code page lacks; only a path
    // that converts back to itself names the selected file.
    WCHAR back[MAX_PATH];
    int backLength = MultiByteToWideChar(CP_ACP, 0, block, ansiLength, back, MAX_PATH);
    if (backLength != length || std::memcmp(back, path, static_cast<size_t>(length) * sizeof(WCHAR)) != 0) {
        return false;
    }
    // A wildcard survives the round trip but names no file: the shell's file operation would
    // expand it to whatever matches.
    return std::strpbrk(block, "?*") == nullptr;
}

namespace {

// Length in characters of the name at `name`, or -1 when its terminator lies past `end`. Wide
// lists may be unaligned, so characters are copied out rather than dereferenced.
template <typename Char>
long long NameLength(const BYTE* name, const BYTE* end) {
    long long length = 0;
    for (const BYTE* p = name; p + sizeof(Char) <= end; p += sizeof(Char), ++length) {
        Char c;
        std::memcpy(&c, p, sizeof c);
        if (c == 0) {
            return length;
        }
    }
    return -1;
}

// Writes the ANSI form of a name, as DragQueryFileA gives it, into a zero-filled block; false
// when it does not fit MAX_PATH or does not name exactly the listed file.
bool CopyAnsiPath(const BYTE* name, long long length, bool wide, char* block) {
    if (length <= 0 || length > MaxPathBytes) {
        return false;
    }
    if (!wide) {
        std::memcpy(block, name, static_cast<size_t>(length));
        // An ANSI list has no wide form to compare with; these never stand in a real name and
        // are what a lossy conversion upstream leaves behind.
        return std::strpbrk(block, "?*") == nullptr;
    }
    WCHAR aligned[MAX_PATH];
    const WCHAR* original = reinterpret_cast<const WCHAR*>(name);
    if (reinterpret_cast<ULONG_PTR>(name) % alignof(WCHAR) != 0) {
        std::memcpy(aligned, name, static_cast<size_t>(length) * sizeof(WCHAR));
        original = aligned;
    }
    return CopyWidePath(original, static_cast<int>(length), block);
}

// The blocks made so far, in an array that grows as the names are read; the list's own array is
// made once the count is known.
class BlockCollector {
public:
    BlockCollector() = default;
    BlockCollector(const BlockCollector&) = delete;
    BlockCollector& operator=(const BlockCollector&) = delete;
    ~BlockCollector() {
        for (int i = 0; i < count; ++i) {
            GlobalFree(blocks[i]);
        }
        delete[] blocks;
    }

    int Count() const { return count; }

    // A new zero-filled block at the end, or null when memory is short.
    char* Add() {
        if (count == capacity && !Grow()) {
            return nullptr;
        }
        auto* block = static_cast<char*>(GlobalAlloc(GPTR, PathBlockSize));
        if (block != nullptr) {
            blocks[count++] = block;
        }
        return block;
    }

    // Hands the blocks to `list` in a global array of exactly `count` entries.
    bool MoveTo(FileList& list) {
        list.paths = static_cast<char**>(GlobalAlloc(GPTR, static_cast<SIZE_T>(count) * sizeof(char*)));
        if (list.paths == nullptr) {
            return false;
        }
        std::memcpy(list.paths, blocks, static_cast<size_t>(count) * sizeof(char*));
        list.count = count;
        count = 0;
        return true;
    }

private:
    bool Grow() {
        if (capacity > 0x7FFFFFFF / 2 / static_cast<int>(sizeof(char*))) {
            return false;
        }
        int grown = capacity == 0 ? 64 : capacity * 2;
        auto* larger = new (std::nothrow) char*[static_cast<size_t>(grown)];
        if (larger == nullptr) {
            return false;
        }
        if (count > 0) {
            std::memcpy(larger, blocks, static_cast<size_t>(count) * sizeof(char*));
        }
        delete[] blocks;
        blocks = larger;
        capacity = grown;
        return true;
    }

    char** blocks = nullptr;
    int count = 0;
    int capacity = 0;
};

// One zero-filled block, used again for every name: checking a list costs no memory per name. (A
// list too long for BlockCollector's array passes the check; reading it, as Invoke does, fails.)
class ScratchBlock {
public:
    int Count() const { return count; }
    char* Add() {
        if (count == 0x7FFFFFFF) {
            return nullptr;
        }
        std::memset(block, 0, sizeof block);
        ++count;
        return block;
    }

private:
    char block[PathBlockSize];
    int count = 0;
};

// One pass over the names: each is measured, checked and copied into the block that `blocks` gives
// as it is met.
template <typename Char, typename Blocks>
HRESULT ReadNames(const BYTE* name, const BYTE* end, Blocks& blocks) {
    for (;;) {
        long long length = NameLength<Char>(name, end);
        if (length < 0) {
            return E_INVALIDARG;  // no terminator inside the block
        }
        if (length == 0) {
            break;
        }
        char* block = blocks.Add();
        if (block == nullptr) {
            return E_OUTOFMEMORY;
        }
        if (!CopyAnsiPath(name, length, sizeof(Char) == sizeof(WCHAR), block)) {
            return E_INVALIDARG;
        }
        name += (length + 1) * sizeof(Char);
    }
    return blocks.Count() == 0 ? E_INVALIDARG : S_OK;
}

// The names of a DROPFILES block of `size` bytes, through ReadNames into `blocks`.
template <typename Blocks>
HRESULT ReadDropListInto(const void* block, SIZE_T size, Blocks& blocks) {
    DROPFILES header;
    if (block == nullptr || size < sizeof header) {
        return E_INVALIDARG;
    }
    std::memcpy(&header, block, sizeof header);
    if (header.pFiles >= size) {
        return E_INVALIDARG;
    }
    const BYTE* begin = static_cast<const BYTE*>(block) + header.pFiles;
    const BYTE* end = static_cast<const BYTE*>(block) + size;
    return header.fWide ? ReadNames<WCHAR>(begin, end, blocks) : ReadNames<char>(begin, end, blocks);
}

// The CF_HDROP that `data` serves in global memory, through ReadDropListInto into `blocks`.
template <typename Blocks>
HRESULT ReadDataObjectInto(IDataObject* data, Blocks& blocks) {
    if (data == nullptr) {
        return E_INVALIDARG;
    }
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    if (FAILED(data->GetData(&format, &medium))) {
        return E_INVALIDARG;
    }
    // A data object may answer with another medium; locking that would read a pointer as a handle.
    if (medium.tymed != TYMED_HGLOBAL) {
        ReleaseStgMedium(&medium);
        return E_INVALIDARG;
    }
    HRESULT result = E_INVALIDARG;
    if (const void* block = GlobalLock(medium.hGlobal)) {
        result = ReadDropListInto(block, GlobalSize(medium.hGlobal), blocks);
        GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return result;
}

}  // namespace

HRESULT ReadDropList(const void* block, SIZE_T size, FileList& list) {
    FreeFileList(list);
    BlockCollector blocks;
    HRESULT result = ReadDropListInto(block, size, blocks);
    if (FAILED(result)) {
        return result;
    }
    return blocks.MoveTo(list) ? S_OK : E_OUTOFMEMORY;
}

HRESULT ReadDataObject(IDataObject* data, FileList& list) {
    FreeFileList(list);
    BlockCollector blocks;
    HRESULT result = ReadDataObjectInto(data, blocks);
    if (FAILED(result)) {
        return result;
    }
    return blocks.MoveTo(list) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CheckDataObject(IDataObject* data) {
    ScratchBlock block;
    return ReadDataObjectInto(data, block);
}
