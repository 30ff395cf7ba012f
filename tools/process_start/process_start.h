// Starting a program as CreateProcess does, once more when Wine failed to start it at all.
#pragma once
#include <windows.h>

#include <string>

// CreateProcessW, tried again while the start fails with ERROR_INTERNAL_ERROR: Wine's answer, now and then,
// when the new process ended before any of its own code ran. Any other failure is returned at once, and a
// program that started is the caller's, whatever it does then. False, with the last error set, when the
// program did not start.
bool StartProcess(const std::wstring& commandLine, STARTUPINFOW& startup, PROCESS_INFORMATION& process,
                  bool inheritHandles = false, const std::wstring& folder = L"");
// The same for a command line and a folder in the ANSI code page.
bool StartProcess(const std::string& commandLine, STARTUPINFOW& startup, PROCESS_INFORMATION& process,
                  bool inheritHandles = false, const std::string& folder = "");

// Runs the command line with this program's standard input, output and error, and waits for it. False, with the
// last error set, when it did not start; otherwise its exit code in exitCode.
bool RunWithStandardHandles(const std::wstring& commandLine, DWORD& exitCode);
// The same for a command line in the ANSI code page.
bool RunWithStandardHandles(const std::string& commandLine, DWORD& exitCode);

// Writes the file that SUFIMA_STARTED_FILE names, if any: the sign for whoever started this program under Wine
// that it got as far as its own code, so that a run without it is a start that Wine failed, safe to try again.
void AnnounceStart();
