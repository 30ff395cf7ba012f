// Before-and-after listings of a folder by wide names, and the one check that every row of the
// reliability suite applies: no file's data is lost and nothing but the expected renames happened.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Relative wide name -> content; a folder is listed as its name and "\" with no content.
using Listing = std::map<std::wstring, std::string>;
// Old name -> the names a file may have taken besides its own.
using Outcomes = std::map<std::wstring, std::vector<std::wstring>>;

std::wstring Widen(const std::string& ansi);
std::string Utf8(const std::wstring& wide);

// Every file below `folder` (an ANSI path), also names outside the ANSI code page and paths
// longer than MAX_PATH.
Listing ListFolder(const std::string& folder);

// Creates a file by its wide full path, whatever its length; false when the platform refuses.
bool WriteWideFile(const std::wstring& path, const std::string& content);

// `before` with each `from` renamed to `to`.
Listing Renamed(Listing before, const std::map<std::wstring, std::wstring>& renames);

// Every file of `before` is in `after` with its content, under its old name or one of the names
// `mayBecome` allows it, and `after` holds nothing else.
testing::AssertionResult NoDataLost(const Listing& before, const Listing& after, const Outcomes& mayBecome = {});
