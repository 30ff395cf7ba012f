// Reading the shell's drop list into a FileList, linearly and within the block's bounds.
#include "extension/file_list.h"

#include <shlobj.h>

#include <cstring>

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

namespace {

// A view of the file names that follow the DROPFILES header, bounded by the block's end.
template <typename Char>
class NameCursor {
public:
    NameCursor(const BYTE* begin, const BYTE* end) : position(begin), end(end) {}

    // Length in characters of the name at the cursor, or -1 when its terminator lies past the block.
    // Unaligned wide lists are possible, so characters are copied out rather than dereferenced.
    long long NameLength() const {
        long long length = 0;
        for (const BYTE* p = position; p + sizeof(Char) <= end; p += sizeof(Char), ++length) {
            Char c;
            std::memcpy(&c, p, sizeof c);
            if (c == 0) {
                return length;
            }
        }
        return -1;
    }

    const BYTE* Here() const { return position; }
    void Skip(long long length) { position += (length + 1) * sizeof(Char); }

private:
    const BYTE* position;
    const BYTE* end;
};

// The ANSI form of a name, as DragQueryFileA gives it; false when it is too long or not exact.
bool ToAnsiPath(const BYTE* name, long long length, bool wide, char (&out)[MAX_PATH]) {
    if (length <= 0 || length > MaxPathBytes) {
        return false;
    }
    if (!wide) {
        std::memcpy(out, name, static_cast<size_t>(length));
        out[length] = '\0';
        // An ANSI list has no wide form to compare with; these never stand in a real name and
        // are what a lossy conversion upstream leaves behind.
        return std::strpbrk(out, "?*") == nullptr;
    }
    WCHAR original[MAX_PATH];
    std::memcpy(original, name, static_cast<size_t>(length) * sizeof(WCHAR));
    int bytes = WideCharToMultiByte(CP_ACP, 0, original, static_cast<int>(length), out, MaxPathBytes, nullptr, nullptr);
    if (bytes <= 0) {
        return false;  // does not fit the 259 bytes
    }
    out[bytes] = '\0';
    // The conversion substitutes "?" or a look-alike for what the code page lacks; only a path
    // that converts back to itself names the selected file.
    WCHAR back[MAX_PATH];
    int backLength = MultiByteToWideChar(CP_ACP, 0, out, bytes, back, MAX_PATH);
    return backLength == length && std::memcmp(back, original, static_cast<size_t>(length) * sizeof(WCHAR)) == 0;
}

template <typename Char>
HRESULT ReadNames(const BYTE* begin, const BYTE* end, bool wide, FileList& list) {
    long long count = 0;
    for (NameCursor<Char> cursor(begin, end);; ++count) {
        long long length = cursor.NameLength();
        if (length < 0) {
            return E_INVALIDARG;  // no terminator inside the block
        }
        if (length == 0) {
            break;
        }
        if (length > MaxPathBytes || count >= 0x7FFFFFFF / static_cast<long long>(sizeof(char*))) {
            return E_INVALIDARG;
        }
        cursor.Skip(length);
    }
    if (count == 0) {
        return E_INVALIDARG;
    }

    list.paths = static_cast<char**>(GlobalAlloc(GPTR, static_cast<SIZE_T>(count) * sizeof(char*)));
    if (list.paths == nullptr) {
        return E_OUTOFMEMORY;
    }
    list.count = static_cast<int>(count);

    NameCursor<Char> cursor(begin, end);
    for (int i = 0; i < list.count; ++i) {
        long long length = cursor.NameLength();
        char path[MAX_PATH];
        if (!ToAnsiPath(cursor.Here(), length, wide, path)) {
            FreeFileList(list);
            return E_INVALIDARG;
        }
        auto* block = static_cast<char*>(GlobalAlloc(GPTR, PathBlockSize));
        if (block == nullptr) {
            FreeFileList(list);
            return E_OUTOFMEMORY;
        }
        lstrcpyA(block, path);
        list.paths[i] = block;
        cursor.Skip(length);
    }
    return S_OK;
}

}  // namespace

HRESULT ReadDropList(const void* block, SIZE_T size, FileList& list) {
    FreeFileList(list);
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
    return header.fWide ? ReadNames<WCHAR>(begin, end, true, list) : ReadNames<char>(begin, end, false, list);
}
