// The sample files that the host lists when it is given none.
#pragma once
#include <string>

// Empties `folder` (creating it when missing) and writes the sample files into it; false on failure.
bool MakeDemoFolder(const std::wstring& folder);
