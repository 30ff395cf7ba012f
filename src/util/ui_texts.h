// The Japanese texts the code itself needs, in the system's ANSI code page.
#pragma once

enum class UiText {
    RenameCommand,           // the shell's rename item, looked for in the menu
    ChangeExtensionCommand,  // our menu item
    TitleOneFile,            // wsprintfA format, %s = the file's name
    TitleManyFiles,          // wsprintfA format, %d = the number of files
    TitleRenaming,
    TitleRenamingCount,  // StringCchPrintfA format: the busy title, the files done, all files
    MessageCaption,
    MenuOptions,
    MenuAbout,
};

// A zero-terminated ANSI string that lives as long as the module.
const char* AnsiText(UiText text);
