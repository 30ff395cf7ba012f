// A powershell.exe put ahead of the system's on PATH for register.cmd's folder check: prints rights.txt
// beside it (the access lists the test gives, one SDDL line a path, or nothing) and adds a line to
// calls.txt, so that the test knows it was asked.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {
std::string Beside(const char* name) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\') + 1) + name;
}
}  // namespace

int main() {
    if (FILE* calls = std::fopen(Beside("calls.txt").c_str(), "a")) {
        std::fputs("called\n", calls);
        std::fclose(calls);
    }
    if (FILE* rights = std::fopen(Beside("rights.txt").c_str(), "rb")) {
        char buffer[4096];
        size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof buffer, rights)) > 0) {
            std::fwrite(buffer, 1, read, stdout);
        }
        std::fclose(rights);
    }
    return 0;
}
