#pragma once
// Resource ids of LumoPM: windows, menus and their items, dialogs and their controls, the
// information area's string table (the id of a menu item), icon and bitmap.

// Main window.
#define WND_MAIN 1000

// Menus.
#define MENU_NOTEXT 2000
#define MENU_TEXTOPEN 2001

// Menu items; the information area shows the string with the same id.
#define MI_NEWENTRY 2002  // string only, no menu item carries it
#define MI_FILE 2003
#define MI_OPEN 2004
#define MI_SAVE 2005
#define MI_CLOSE 2006
#define MI_EXIT 2007
#define MI_VIEW 2101
#define MI_SPLITHORZ 2102
#define MI_SPLITVERT 2103
#define MI_REFRESH 2104
#define MI_HELP 2900
#define MI_ABOUT 2901
#define MI_SEPARATOR 65535

// About dialog.
#define DLG_ABOUT 50000
#define DID_ABOUT_LOWERPANEL 50001
#define DID_ABOUT_UPPERPANEL 50003

// Login dialog.
#define DLG_LOGIN 50100
#define DID_LOGIN_NAME 50101

// New-text dialog.
#define DLG_NEWTEXT 50200
#define DID_NEWTEXT_BROWSE 50201
#define DID_NEWTEXT_PATH 50202
#define DID_NEWTEXT_NAME 50203

// Text list window.
#define DID_TEXTLIST_NEW 14001
#define DID_TEXTLIST_DELETE 14002
#define WND_TEXTLIST_BUTTONS 32780

// Controls of a dialog template without an id of their own.
#define DID_STATIC 65535

// Images.
#define ICON_LUMOPM 10001
#define BMP_LUMOPM 10002
