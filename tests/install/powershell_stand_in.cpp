// A stand-in for powershell.exe in the test prefix: appends its command line (UTF-8, one line) to
// the file that SUFIMA_TEST_POWERSHELL_LOG names and exits with SUFIMA_TEST_POWERSHELL_EXIT (0 unset).
#include <windows.h>

#include <cstdlib>
#include <string>

int main() {
    char log[MAX_PATH] = "";
    char exitCode[32] = "";
    GetEnvironmentVariableA("SUFIMA_TEST_POWERSHELL_LOG", log, sizeof log);
    GetEnvironmentVariableA("SUFIMA_TEST_POWERSHELL_EXIT", exitCode, sizeof exitCode);
    if (log[0] != '\0') {
        const wchar_t* line = GetCommandLineW();
        int bytes = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, line, -1, &text[0], bytes, nullptr, nullptr);
        text += "\n";
        HANDLE file = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            CloseHandle(file);
        }
    }
    return std::atoi(exitCode);
}
