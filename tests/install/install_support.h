// Running the install scripts, the setup program and the class probes, and comparing the registry around them.
#pragma once
#include <windows.h>

#include <map>
#include <string>

struct ScriptRun {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;  // what the program printed, in the console code page
};

// Runs a command line from the Windows folder (so that nothing is found through the current folder), waits for it.
ScriptRun RunCommand(const std::string& commandLine);

// `cmd.exe /c "<folder>\<script>" <arguments>`, started from another folder, waited for. Without arguments the
// line is the one a prompt gives, not Explorer's (which ends in a space between the last quotes).
ScriptRun RunScript(const std::string& folder, const std::string& script, const std::string& arguments = "");

// Runs a command line whose input is `input` and then its end, as a pipe gives it.
ScriptRun RunWithInput(const std::string& commandLine, const std::string& input);

// Runs a command line with a keyboard of its own: an input pipe that stays open and empty until the program has
// printed `prompt` and then still runs a second later, when a key is sent.
struct KeyboardRun {
    ScriptRun run;
    bool waitedForKey = false;
};
KeyboardRun RunWithKeyboard(const std::string& commandLine, const std::string& prompt);

// Every key and value below root\subkey in the 64-bit view, by path, as "type:data"; empty when the key is absent.
std::map<std::string, std::string> RegistrySubtree(HKEY root, const std::string& subkey);

// The subtrees that registration may touch, under both hives: the handler keys and both views' class keys.
std::map<std::string, std::string> ClassesSnapshot();

// A value's text in the 64-bit view, or "<missing>".
std::string ReadString(HKEY root, const std::string& subkey, const char* name);

// The class identifier of the module in registry form, {XXXXXXXX-...}.
std::string ClassIdText();
// The class key of the 64-bit view, and the one where Windows keeps the 32-bit view's class.
std::string ClassKey();
std::string ClassKey32();
extern const char HandlerKey[];

// Copies `from` to `to`, failing the test when that does not work.
void CopyInto(const std::string& from, const std::string& to);

// The built sufima.dll of x64 or x86: this build's, or the other architecture's build.
std::string BuiltDll(bool x64);
// The machine type in a PE file's header, 0 when it is not one.
WORD MachineOf(const std::string& path);

// class_probe.exe of x64 or x86 (tests/install/class_probe.cpp).
ScriptRun RunProbe(bool x64, const std::string& arguments);
bool ThisIsX64();
