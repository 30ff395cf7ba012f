// A reg.exe put ahead of the system's on PATH for the install scripts' tests. failures.txt beside it
// holds a count and, on a second line, a text: that many of the calls whose arguments hold the text
// (any call when there is none) act as a reg.exe that did not start (cmd's 9009). Every other call
// is passed on to the system's reg.exe, and this ends with its exit code.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "process_start.h"

namespace {
constexpr DWORD NotStarted = 9009;

std::string Beside(const char* name) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\') + 1) + name;
}

// Takes one failure from the count in failures.txt if this call is one to fail.
bool TakeFailure(const std::string& arguments) {
    std::string counter = Beside("failures.txt");
    int left = 0;
    char matching[512] = {};
    if (FILE* file = std::fopen(counter.c_str(), "r")) {
        if (std::fscanf(file, "%d ", &left) != 1) {
            left = 0;
        }
        if (std::fgets(matching, sizeof matching, file) != nullptr) {
            matching[std::strcspn(matching, "\r\n")] = '\0';
        }
        std::fclose(file);
    }
    if (left <= 0 || arguments.find(matching) == std::string::npos) {
        return false;
    }
    if (FILE* file = std::fopen(counter.c_str(), "w")) {
        std::fprintf(file, "%d\n%s\n", left - 1, matching);
        std::fclose(file);
    }
    return true;
}

// The command line without the program's own name, quoted or not.
std::string Arguments() {
    const char* line = GetCommandLineA();
    bool quoted = false;
    for (; *line != '\0' && (quoted || (*line != ' ' && *line != '\t')); ++line) {
        if (*line == '"') {
            quoted = !quoted;
        }
    }
    return line;
}
}  // namespace

int main() {
    if (TakeFailure(Arguments())) {
        return static_cast<int>(NotStarted);
    }
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    std::string command = "\"" + std::string(system) + "\\reg.exe\"" + Arguments();
    // The output goes where this program's goes: to nul, or to the pipe that `for /f` reads.
    DWORD exitCode = NotStarted;
    if (!RunWithStandardHandles(command, exitCode)) {
        return static_cast<int>(NotStarted);
    }
    return static_cast<int>(exitCode);
}
