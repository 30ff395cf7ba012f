// The real shell's data object for files of one folder, as Explorer hands it to a handler.
#pragma once
#include <objidl.h>

#include <string>
#include <vector>

// `paths` are full ANSI paths in one folder; null (and a test failure) when the shell refuses.
IDataObject* ShellDataObjectFor(const std::vector<std::string>& paths);
