// Running the install scripts through cmd.exe and comparing the registry around them.
#pragma once
#include <windows.h>

#include <map>
#include <string>

struct ScriptRun {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;  // what the script printed, in the console code page
};

// `cmd.exe /c "<folder>\<script>" <arguments>`, started from another folder, waited for.
ScriptRun RunScript(const std::string& folder, const std::string& script, const std::string& arguments = "");

// Every key and value below root\subkey, by path, as "type:data"; empty when the key is absent.
std::map<std::string, std::string> RegistrySubtree(HKEY root, const std::string& subkey);

// The subtrees that registration may touch, under both hives.
std::map<std::string, std::string> ClassesSnapshot();

// A value's text, or "<missing>".
std::string ReadString(HKEY root, const std::string& subkey, const char* name);

// The class identifier of the module in registry form, {XXXXXXXX-...}.
std::string ClassIdText();

// Copies `from` to `to`, failing the test when that does not work.
void CopyInto(const std::string& from, const std::string& to);
