// Resource ids of the trial host.
#pragma once

#define IDR_ITEM_MENU 100

// The shell's own item commands; the handlers' identifiers start above them.
#define IDM_ITEM_OPEN 1
#define IDM_ITEM_CUT 2
#define IDM_ITEM_COPY 3
#define IDM_ITEM_SHORTCUT 4
#define IDM_ITEM_DELETE 5
#define IDM_ITEM_RENAME 6
#define IDM_ITEM_PROPERTIES 7

// Help text of an own command: its id plus this base.
#define IDS_HELP_BASE 100

#define IDS_WINDOW_TITLE 200
#define IDS_COLUMN_NAME 201
#define IDS_COLUMN_TYPE 202
#define IDS_COLUMN_SIZE 203
#define IDS_ITEM_COUNT 204
#define IDS_SELECTED_COUNT 205
#define IDS_RENAME_FAILED 206
#define IDS_OPEN_FAILED 207
#define IDS_COMMAND_RESULT 208
#define IDS_NO_HANDLERS 209
