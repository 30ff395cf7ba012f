// The host's texts from its string table.
#pragma once
#include <windows.h>

#include <string>

std::wstring HostText(UINT id);
// The string-table entry used as a swprintf format with one number.
std::wstring HostTextWithNumber(UINT id, unsigned long number);
std::wstring HostTextWithString(UINT id, const std::wstring& text);
