// Formatting into a fixed buffer with the formatter linked into the module.
#pragma once

#include <cstddef>
#include <cstdio>

// Writes the format with its arguments to out (size > 0 bytes), cut to fit and always zero-terminated.
// The formatting stays inside the module: no va_list is handed to a system DLL, whose idea of one
// may differ from the module's (Debian's ARM64 Wine is built with Linux's).
template <typename... Arguments>
void FormatText(char* out, size_t size, const char* format, Arguments... arguments) {
#if defined(__MINGW32__)
    int length = __mingw_snprintf(out, size, format, arguments...);
#else
    int length = snprintf(out, size, format, arguments...);
#endif
    if (length < 0) {
        out[0] = '\0';
    }
}
