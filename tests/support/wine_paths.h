// Paths between the Linux build and the Windows programs that Wine runs.
#pragma once
#include <string>

// A Linux absolute path as Wine's Z: drive shows it.
std::string ToWindowsPath(const std::string& unixPath);
// A file of the source tree, by its path relative to the tree's root.
std::string SourceTreePath(const std::string& relative);
// The folder of the running test program.
std::string ProgramFolder();
