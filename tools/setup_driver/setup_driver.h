// The setup program or its uninstaller started and driven from outside through its pages, as a user clicks them.
#pragma once
#include <windows.h>

#include <string>

// The control ids of NSIS's outer window: its buttons, and the frame that each page is placed in.
constexpr int NextButton = 1;
constexpr int CancelButton = 2;
constexpr int BackButton = 3;
constexpr int PageFrame = 1018;

// A shown dialog of any process (the uninstaller shows its pages from a copy of itself): the wizard, or else a
// message box.
HWND FindShownDialog(bool wizard);
// The page shown inside the wizard: a dialog of its own, made anew for each page.
HWND ShownPage(HWND wizard);
// Clicks a button of a window, posted, so that a modal loop that the click opens does not hold up the caller.
void Press(HWND window, int id);
// Lets the time pass while running the calling thread's messages.
void Pause(DWORD milliseconds);

// One run of the program, ended when the object goes if it still runs then.
class SetupRun {
public:
    explicit SetupRun(const std::wstring& commandLine);
    explicit SetupRun(const std::string& commandLine);  // in the ANSI code page
    ~SetupRun();
    SetupRun(const SetupRun&) = delete;
    SetupRun& operator=(const SetupRun&) = delete;

    bool Started() const { return process.hProcess != nullptr; }
    // Why it could not be started: the error of its start.
    DWORD StartError() const { return startError; }
    DWORD ProcessId() const { return process.dwProcessId; }
    // The wizard once it shows a page after the last one returned that waits for the user (its Next button
    // enabled, so no progress page) and still does after `settle`; null after `limit`.
    HWND NextPage(DWORD limitMilliseconds, DWORD settleMilliseconds);
    // A message box once it has been shown for `settle`; null after `limit`.
    static HWND NextBox(DWORD limitMilliseconds, DWORD settleMilliseconds);
    // True when the process has ended within `limit`, with its exit code.
    bool Ended(DWORD limitMilliseconds, DWORD& exitCode) const;

private:
    PROCESS_INFORMATION process = {};
    DWORD startError = ERROR_SUCCESS;
    HWND lastPage = nullptr;
};
