// Path parts: the file name through the platform's full-path operation, the extension by a byte scan.
#include "util/path_parts.h"

#include <windows.h>
#include <strsafe.h>

void GetFileNamePart(const char* path, char* out) {
    char full[MAX_PATH];
    char* filePart = nullptr;
    DWORD length = GetFullPathNameA(path, MAX_PATH, full, &filePart);
    out[0] = '\0';
    if (length == 0 || length >= MAX_PATH || filePart == nullptr) {
        return;
    }
    lstrcpynA(out, filePart, PathPartBufferSize);
}

namespace {

// In Shift-JIS a second byte is never 0x2E, so every 0x2E the scan meets is a ".".
int LastDotIndex(const char* path) {
    for (int i = lstrlenA(path) - 1; i >= 0; --i) {
        if (path[i] == '.') {
            return i;
        }
    }
    return -1;
}

}  // namespace

void GetExtensionPart(const char* path, char* out) {
    int dot = LastDotIndex(path);
    if (dot < 0) {
        out[0] = '\0';
        return;
    }
    lstrcpynA(out, path + dot + 1, PathPartBufferSize);
}

bool ExtensionDotIsInFileName(const char* path) {
    int dot = LastDotIndex(path);
    if (dot < 0) {
        return false;
    }
    // A "\" or "/" after the dot means the dot belongs to a folder.
    return FindFirstCharacterInSet(path + dot + 1, "\\/") == nullptr;
}

const char* FindFirstCharacterInSet(const char* text, const char* set) {
    for (const char* p = text; *p != '\0'; p = CharNextA(p)) {
        for (const char* s = set; *s != '\0'; ++s) {
            if (*p == *s) {
                return p;
            }
        }
    }
    return nullptr;
}

void GetFileExtension(const char* path, char* out) {
    if (ExtensionDotIsInFileName(path)) {
        GetExtensionPart(path, out);
    } else {
        out[0] = '\0';
    }
}

// Compares lower-cased copies, so that both texts keep their letter case.
bool SameExtension(const char* first, const char* second) {
    char firstLower[PathPartBufferSize];
    char secondLower[PathPartBufferSize];
    StringCchCopyA(firstLower, PathPartBufferSize, first);
    StringCchCopyA(secondLower, PathPartBufferSize, second);
    return lstrcmpA(CharLowerA(firstLower), CharLowerA(secondLower)) == 0;
}
