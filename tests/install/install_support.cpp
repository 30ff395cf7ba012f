// Script and program runner, registry snapshots and the two architectures' builds for the install tests.
#include "install/install_support.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "process_start.h"
#include "server/class_id.h"
#include "support/wine_paths.h"

const char HandlerKey[] = "Software\\Classes\\*\\shellex\\ContextMenuHandlers\\Sufima";

namespace {
constexpr DWORD ScriptLimitMilliseconds = 120000;

void Drain(HANDLE pipe, std::string& output) {
    DWORD available = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char buffer[4096];
        DWORD read = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) || read == 0) {
            return;
        }
        output.append(buffer, read);
    }
}

std::string ValueText(DWORD type, const std::vector<BYTE>& data, DWORD size) {
    std::string text = std::to_string(type) + ":";
    text.append(reinterpret_cast<const char*>(data.data()), size);
    return text;
}

void Collect(HKEY key, const std::string& path, std::map<std::string, std::string>& entries) {
    entries[path + "\\"] = "key";
    for (DWORD index = 0;; ++index) {
        char name[16384];
        DWORD nameLength = sizeof name;
        DWORD type = 0;
        std::vector<BYTE> data(65536);
        DWORD size = static_cast<DWORD>(data.size());
        if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
            break;
        }
        entries[path + "\\:" + name] = ValueText(type, data, size);
    }
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD nameLength = sizeof name;
        if (RegEnumKeyExA(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        HKEY child = nullptr;
        if (RegOpenKeyExA(key, name, 0, KEY_READ | KEY_WOW64_64KEY, &child) == ERROR_SUCCESS) {
            Collect(child, path + "\\" + name, entries);
            RegCloseKey(child);
        }
    }
}
}  // namespace

ScriptRun RunScript(const std::string& folder, const std::string& script, const std::string& arguments) {
    // The outer quotes keep cmd from taking apart a path with spaces or parentheses.
    std::string quoted = "\"" + folder + "\\" + script + "\"";
    return RunCommand("cmd.exe /c \"" + quoted + (arguments.empty() ? "" : " " + arguments) + "\"");
}

namespace {
// Starts the command with its output and errors on a pipe of ours, in the Windows folder so that
// %~dp0, not the current folder, finds the DLL. False, with the failure added, when it cannot start.
bool StartPiped(const std::string& commandLine, HANDLE input, HANDLE& outputRead, PROCESS_INFORMATION& process) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE outputWrite = nullptr;
    if (!CreatePipe(&outputRead, &outputWrite, &inherit, 0)) {
        ADD_FAILURE() << "no pipe";
        return false;
    }
    SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = outputWrite;
    startup.hStdError = outputWrite;
    startup.hStdInput = input;
    char windowsFolder[MAX_PATH];
    GetWindowsDirectoryA(windowsFolder, MAX_PATH);
    bool started = StartProcess(commandLine, startup, process, true, windowsFolder);
    DWORD error = GetLastError();
    CloseHandle(outputWrite);
    if (!started) {
        ADD_FAILURE() << "cannot start " << commandLine << ", error " << error;
        CloseHandle(outputRead);
        return false;
    }
    return true;
}

// Gathers the output until the process ends (ended at the limit), calling `tick` with the time
// waited every 50 ms; then its exit code, and the handles are closed.
template <typename Tick>
void WaitGathering(const std::string& commandLine, const PROCESS_INFORMATION& process, HANDLE outputRead,
                   ScriptRun& run, Tick tick) {
    DWORD waited = 0;
    while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
        Drain(outputRead, run.output);
        waited += 50;
        tick(waited);
        if (waited > ScriptLimitMilliseconds) {
            ADD_FAILURE() << commandLine << " did not end";
            TerminateProcess(process.hProcess, 1);
        }
    }
    Drain(outputRead, run.output);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(outputRead);
}
}  // namespace

KeyboardRun RunWithKeyboard(const std::string& commandLine, const std::string& prompt) {
    KeyboardRun result;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE inputRead = nullptr;
    HANDLE inputWrite = nullptr;
    if (!CreatePipe(&inputRead, &inputWrite, &inherit, 0)) {
        ADD_FAILURE() << "no pipe";
        return result;
    }
    SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
    HANDLE outputRead = nullptr;
    PROCESS_INFORMATION process = {};
    bool started = StartPiped(commandLine, inputRead, outputRead, process);
    CloseHandle(inputRead);
    if (!started) {
        CloseHandle(inputWrite);
        return result;
    }
    DWORD promptSeenAt = 0;
    bool keySent = false;
    WaitGathering(commandLine, process, outputRead, result.run, [&](DWORD waited) {
        if (!keySent && promptSeenAt == 0 && result.run.output.find(prompt) != std::string::npos) {
            promptSeenAt = waited;
        }
        // Still running a second after its prompt: it waits for the key.
        if (!keySent && promptSeenAt != 0 && waited - promptSeenAt >= 1000) {
            result.waitedForKey = true;
            DWORD written = 0;
            WriteFile(inputWrite, "\r\n", 2, &written, nullptr);
            keySent = true;
        }
    });
    CloseHandle(inputWrite);
    return result;
}

ScriptRun RunWithInput(const std::string& commandLine, const std::string& input) {
    ScriptRun run;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE inputRead = nullptr;
    HANDLE inputWrite = nullptr;
    if (!CreatePipe(&inputRead, &inputWrite, &inherit, 0)) {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
    DWORD written = 0;
    WriteFile(inputWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    CloseHandle(inputWrite);
    HANDLE outputRead = nullptr;
    PROCESS_INFORMATION process = {};
    if (StartPiped(commandLine, inputRead, outputRead, process)) {
        WaitGathering(commandLine, process, outputRead, run, [](DWORD) {});
    }
    CloseHandle(inputRead);
    return run;
}

ScriptRun RunCommand(const std::string& commandLine) {
    ScriptRun run;
    HANDLE outputRead = nullptr;
    PROCESS_INFORMATION process = {};
    if (StartPiped(commandLine, GetStdHandle(STD_INPUT_HANDLE), outputRead, process)) {
        WaitGathering(commandLine, process, outputRead, run, [](DWORD) {});
    }
    return run;
}

std::map<std::string, std::string> RegistrySubtree(HKEY root, const std::string& subkey) {
    std::map<std::string, std::string> entries;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
        Collect(key, subkey, entries);
        RegCloseKey(key);
    }
    return entries;
}

std::map<std::string, std::string> ClassesSnapshot() {
    std::map<std::string, std::string> all;
    struct Root {
        HKEY key;
        const char* name;
    };
    for (Root root : {Root{HKEY_CURRENT_USER, "HKCU\\"}, Root{HKEY_LOCAL_MACHINE, "HKLM\\"}}) {
        for (const std::string& subkey : {std::string("Software\\Classes\\*"), ClassKey(), ClassKey32()}) {
            for (auto& entry : RegistrySubtree(root.key, subkey)) {
                all[root.name + entry.first] = entry.second;
            }
        }
    }
    return all;
}

std::string ReadString(HKEY root, const std::string& subkey, const char* name) {
    char text[1024] = {};
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        return "<missing>";
    }
    LSTATUS read = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ) {
        return "<missing>";
    }
    return text;
}

std::string ClassIdText() {
    WCHAR wide[64];
    StringFromGUID2(ExtensionClassId, wide, 64);
    char text[64];
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

void CopyInto(const std::string& from, const std::string& to) {
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) {
        ADD_FAILURE() << "cannot copy " << from << " to " << to << ", error " << GetLastError();
    }
}

std::string ClassKey() { return "Software\\Classes\\CLSID\\" + ClassIdText(); }
std::string ClassKey32() { return "Software\\Classes\\Wow6432Node\\CLSID\\" + ClassIdText(); }

bool ThisIsX64() { return sizeof(void*) == 8; }

namespace {
std::string BuildFolder(bool x64) { return x64 == ThisIsX64() ? ProgramFolder() : ToWindowsPath(SUFIMA_PEER_BIN_DIR); }
}  // namespace

std::string BuiltDll(bool x64) { return BuildFolder(x64) + "\\sufima.dll"; }

WORD MachineOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    std::string image = bytes.str();
    if (image.size() < sizeof(IMAGE_DOS_HEADER)) {
        return 0;
    }
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    size_t offset = static_cast<size_t>(dos->e_lfanew) + 4;
    if (offset + sizeof(IMAGE_FILE_HEADER) > image.size()) {
        return 0;
    }
    return reinterpret_cast<const IMAGE_FILE_HEADER*>(image.data() + offset)->Machine;
}

ScriptRun RunProbe(bool x64, const std::string& arguments) {
    return RunCommand("\"" + BuildFolder(x64) + "\\class_probe.exe\" " + arguments);
}
