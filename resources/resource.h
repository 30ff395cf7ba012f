// Resource identifiers shared by the resource script and the code.
#pragma once

#define IDS_VERSION 1
#define IDS_HOMEPAGE 2
#define IDS_CONFIRM_MIXED 3
#define IDS_WARN_MULTIPLE 4
#define IDS_HELP_TEXT 6

#define IDI_ABOUT 101
#define IDI_EXTENSION 103

#define IDD_EXTENSION 104
#define IDD_ABOUT 105
#define IDD_OPTIONS 106

#define IDC_EXTENSION_EDIT 1000
#define IDC_POS_NONE 1001
#define IDC_POS_CENTER 1002
#define IDC_POS_COORDS 1003
#define IDC_POS_CURSOR 1004
#define IDC_POS_X 1005
#define IDC_POS_Y 1006
#define IDC_POS_LAST 1007
#define IDC_PROMPT 1008
#define IDC_EXTENSION_LABEL 1009
#define IDC_ABOUT_TITLE 1010
#define IDC_ABOUT_VERSION 1011
#define IDC_ABOUT_LINK 1012
#define IDC_FILE_ICON 1013
#define IDC_NO_MULTIPLE_WARNING 1014
#define IDC_NO_MIXED_WARNING 1015
#define IDC_MULTIPLE_FILES 1017

// Controls that no code addresses; a dialog template stores it as 65535.
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#define IDM_ABOUT 40001
#define IDM_OPTIONS 40002
