// The hand cursor that the About dialog's link hands to the static-control class.
#pragma once
#include <windows.h>

// The system's shared hand, or else one process-wide copy of cursor 106 of the Windows Help
// program; null when neither exists. The result is never destroyed: it may be the class cursor.
HCURSOR LoadLinkCursor();

// Cursor 106 of "<windowsDirectory>\winhlp32.exe", read as an image resource file so that none of
// its code runs, as a private copy that outlives the file's unloading; null when the path does not
// fit in MAX_PATH, the file cannot be read or the cursor is missing. The caller owns the copy.
HCURSOR CopyHelpProgramCursor(const char* windowsDirectory);
