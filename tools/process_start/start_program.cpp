// start_program PROGRAM [ARGUMENTS...]: a Windows program that a shell script runs under Wine, started by one
// of ours, so that the script can tell a start that Wine failed from the program's own failure.
// It announces its own start, starts the rest of its command line with the same console and standard
// handles (again when Wine failed to start it), and ends with the program's exit code.
#include <windows.h>

#include <cstdio>
#include <string>

#include "process_start.h"

namespace {
// The command line after the first argument, this program's own name.
std::wstring Rest(const wchar_t* line) {
    const wchar_t* at = line;
    if (*at == L'"') {
        for (++at; *at != L'\0' && *at != L'"'; ++at) {
        }
        if (*at == L'"') {
            ++at;
        }
    } else {
        for (; *at != L'\0' && *at != L' ' && *at != L'\t'; ++at) {
        }
    }
    for (; *at == L' ' || *at == L'\t'; ++at) {
    }
    return at;
}
}  // namespace

int main() {
    AnnounceStart();
    std::wstring command = Rest(GetCommandLineW());
    if (command.empty()) {
        std::fprintf(stderr, "usage: start_program PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    DWORD exitCode = 1;
    if (!RunWithStandardHandles(command, exitCode)) {
        std::fprintf(stderr, "start_program: cannot start %ls, error %lu\n", command.c_str(), GetLastError());
        return 1;
    }
    return static_cast<int>(exitCode);
}
