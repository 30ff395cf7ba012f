// The Japanese texts the code itself needs, in the system's ANSI code page (and in UTF-16).
#pragma once

enum class UiText {
    RenameCommand,           // the shell's rename item, looked for in the menu
    ChangeExtensionCommand,  // our menu item
    TitleOneFile,            // printf format, %s = the file's name
    TitleManyFiles,          // printf format, %d = the number of files
    TitleRenaming,
    TitleRenamingCount,  // printf format: the busy title, the files done, all files
    MessageCaption,
    MenuOptions,
    MenuAbout,
    Count,  // not a text: the number of texts
};

// A zero-terminated ANSI string that lives as long as the module.
const char* AnsiText(UiText text);
// The same text in UTF-16, for the interfaces that take wide strings.
const wchar_t* WideText(UiText text);
