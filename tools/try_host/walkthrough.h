// A self-driving tour of the product for pictures: the menu with the new item, the change dialog for
// one file and for three (with the warning), the Options and About dialogs, and the renamed files,
// each saved as a bitmap of the screen. It runs from a thread timer inside the menu and dialog loops.
#pragma once
#include <string>

class FileView;

// The process exit codes of a walkthrough.
enum WalkthroughExitCode : int {
    WalkthroughSucceeded = 0,
    WalkthroughStuck = 3,           // a step did not end in time
    WalkthroughFailed = 4,          // the view or a handler did not do what the tour needs
    WalkthroughPictureMissing = 5,  // a picture could not be saved
};

// Starts the tour; the caller runs the message loop. The names of the sample files are expected.
void StartWalkthrough(FileView& view, const std::wstring& outputFolder);
// The process exit code, a WalkthroughExitCode.
int WalkthroughResult();
