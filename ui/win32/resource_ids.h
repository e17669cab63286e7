// Command ids of the window's buttons and menu items, shared by the
// resource script (menu, accelerators) and the window procedure.
#ifndef ORVANE_UI_WIN32_RESOURCE_IDS_H
#define ORVANE_UI_WIN32_RESOURCE_IDS_H

#define ID_INPUT_FILE 101
#define ID_LEARN 102
#define ID_PREDICT 103
#define ID_OPTIMIZE 104
#define ID_OPEN 40001
#define ID_EXIT 40002
#define ID_HELP 40003
#define ID_ABOUT 40004

#endif
