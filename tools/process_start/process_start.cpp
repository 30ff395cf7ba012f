// StartProcess: CreateProcessW in a short loop that only a failed start keeps going.
#include "process_start.h"

#include <vector>

namespace {
constexpr int Attempts = 5;
constexpr DWORD PauseMilliseconds = 200;

std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return L"";
    }
    int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}
}  // namespace

bool StartProcess(const std::wstring& commandLine, STARTUPINFOW& startup, PROCESS_INFORMATION& process,
                  bool inheritHandles, const std::wstring& folder) {
    for (int attempt = 1;; ++attempt) {
        // CreateProcessW may write into the command line, so each attempt gets a fresh copy.
        std::vector<wchar_t> command(commandLine.begin(), commandLine.end());
        command.push_back(L'\0');
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, inheritHandles ? TRUE : FALSE, 0, nullptr,
                           folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
            return true;
        }
        DWORD error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == Attempts) {
            SetLastError(error);
            return false;
        }
        Sleep(PauseMilliseconds);
    }
}

bool StartProcess(const std::string& commandLine, STARTUPINFOW& startup, PROCESS_INFORMATION& process,
                  bool inheritHandles, const std::string& folder) {
    return StartProcess(Wide(commandLine), startup, process, inheritHandles, Wide(folder));
}

bool RunWithStandardHandles(const std::wstring& commandLine, DWORD& exitCode) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!StartProcess(commandLine, startup, process, true)) {
        return false;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    return true;
}

bool RunWithStandardHandles(const std::string& commandLine, DWORD& exitCode) {
    return RunWithStandardHandles(Wide(commandLine), exitCode);
}

void AnnounceStart() {
    wchar_t path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"SUFIMA_STARTED_FILE", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
}
