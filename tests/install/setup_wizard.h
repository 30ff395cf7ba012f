// The setup program or its uninstaller started with its pages shown, driven as a user clicks through them.
#pragma once
#include <windows.h>

#include <string>

#include "setup_driver.h"

class SetupWizard {
public:
    // Starts the command line; the uninstaller's pages belong to the copy it starts of itself.
    explicit SetupWizard(const std::string& commandLine);

    // Waits for a page after the last one returned that waits for the user (its Next button enabled);
    // null after 30 s.
    HWND NextPage();
    // The texts of the page's controls, each on a line of its own, in the ANSI code page.
    static std::string Texts(HWND page);
    std::string ButtonText(int id) const;
    // Clicks a button of the outer window: 1 Next, 2 Cancel, 3 Back.
    void Press(int id) const;
    // Waits for a message box of the program's, returns its text and presses the button.
    std::string AnswerBox(int button);
    // The exit code of the process started, once it has ended.
    DWORD ExitCode();
    // Whether `window` is the process's own, not a copy's that it started.
    bool IsOwn(HWND window) const;

private:
    SetupRun run;
    HWND window = nullptr;
};
