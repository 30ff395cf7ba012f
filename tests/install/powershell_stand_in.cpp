// A stand-in for powershell.exe in the test prefix: appends its command line (UTF-8, one line) to
// the file that SUFIMA_TEST_POWERSHELL_LOG names and exits with SUFIMA_TEST_POWERSHELL_EXIT (0 unset).
// A command line holding SUFIMA_TEST_POWERSHELL_FAIL_ON exits with 1 instead, one holding
// SUFIMA_TEST_POWERSHELL_HANG_ON never ends by itself, as a hung deployment would not.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {
std::string Utf8(const wchar_t* text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], bytes, nullptr, nullptr);
    return out;
}

bool Holds(const std::string& line, const wchar_t* variable) {
    wchar_t part[512] = L"";
    if (GetEnvironmentVariableW(variable, part, 512) == 0 || part[0] == L'\0') {
        return false;
    }
    return line.find(Utf8(part)) != std::string::npos;
}
}  // namespace

int main() {
    char log[MAX_PATH] = "";
    char exitCode[32] = "";
    GetEnvironmentVariableA("SUFIMA_TEST_POWERSHELL_LOG", log, sizeof log);
    GetEnvironmentVariableA("SUFIMA_TEST_POWERSHELL_EXIT", exitCode, sizeof exitCode);
    const std::string line = Utf8(GetCommandLineW());
    if (log[0] != '\0') {
        const std::string text = line + "\n";
        HANDLE file = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            CloseHandle(file);
        }
    }
    if (Holds(line, L"SUFIMA_TEST_POWERSHELL_HANG_ON")) {
        Sleep(INFINITE);
    }
    if (Holds(line, L"SUFIMA_TEST_POWERSHELL_FAIL_ON")) {
        return 1;
    }
    return std::atoi(exitCode);
}
