// The name and extension parts of an ANSI path.
#pragma once

// Both outputs are buffers of this many bytes; an answer is never longer than its path.
constexpr int PathPartBufferSize = 260;

// The last component of the path's full form; empty when there is none (a drive root) or the
// full form does not fit.
void GetFileNamePart(const char* path, char* out);

// The text after the last "." of the whole path, possibly empty.
void GetExtensionPart(const char* path, char* out);

// The first character of `text` that is one of the single-byte characters in `set`, or null.
// It steps by whole characters: a trail byte of a double-byte character (0x5C or 0x7C in
// Shift-JIS) is never taken for "\" or "|".
const char* FindFirstCharacterInSet(const char* text, const char* set);

// True when the last "." of the path lies in its last component, so that the text after it is
// really the file's extension and not part of a folder's name.
bool ExtensionDotIsInFileName(const char* path);

// The file's own extension. When the last "." of the path lies in a folder's name the file has
// none: the text after that dot would name the folder's rest and the file, not an extension.
void GetFileExtension(const char* path, char* out);

// Whether two extensions are the same but for letter case.
bool SameExtension(const char* first, const char* second);
