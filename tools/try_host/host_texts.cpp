// String-table loads of the host.
#include "host_texts.h"

#include <cwchar>

std::wstring HostText(UINT id) {
    const wchar_t* text = nullptr;
    int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

std::wstring HostTextWithNumber(UINT id, unsigned long number) {
    wchar_t buffer[512];
    std::wstring format = HostText(id);
    swprintf(buffer, 512, format.c_str(), number);
    return buffer;
}

std::wstring HostTextWithString(UINT id, const std::wstring& text) {
    wchar_t buffer[1024];
    std::wstring format = HostText(id);
    swprintf(buffer, 1024, format.c_str(), text.c_str());
    return buffer;
}
