// The extension dialog's run: the rename loop, its message pump, the busy title and its count.
#pragma once
#include <windows.h>

// What the run asks of the dialog that starts it.
class RenameRunHost {
public:
    // Whether the dialog outlived the nested message loop just run (the shell's operation, the pump):
    // when false the run returns at once and touches nothing of the dialog again.
    virtual bool DialogOutlivedLoop() = 0;

protected:
    ~RenameRunHost() = default;
};

// The dialog as it stays for the whole run: its title says it is busy, its controls are disabled.
void EnterBusyState(HWND dialog);

// Gives each of the files that is a file and whose extension differs the new extension, in turn,
// through the shell. Between files it handles what waits in the thread's queue, and once the run
// lasts it shows the count in the title. It stops early when the dialog's owner is gone.
void RenameFiles(HWND dialog, char* const* files, int count, const char* newExtension, RenameRunHost& host);
