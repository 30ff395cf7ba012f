// The names of the files directly in a folder.
#pragma once
#include <string>
#include <vector>

// Files only, not subfolders; empty when the folder cannot be read.
std::vector<std::wstring> FileNamesIn(const std::wstring& folder);
