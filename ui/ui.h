// The user interface: the dialogs' control IDs and constants, and one header per file: main dialog,
// password dialog, meter, default folder, tool launch and Help.
#pragma once
#include "sfx.h"

// Control IDs of the main dialog (IDOK is Unzip, IDCANCEL is Close).
enum MainDialogControls {
    IntroTextId = 101, OverwriteBoxId = 102, EmptyTextId = 103, HelpButtonId = 104, FolderLabelId = 105,
    FolderBoxId = 106, StatusTextId = 109, HiddenBoxId = 111, AboutButtonId = 112, RunToolButtonId = 113,
    BrowseButtonId = 115, MeterId = 201,
};
// Control IDs of the password dialog (IDOK and IDCANCEL are its buttons).
enum PasswordDialogControls { PasswordPromptId = 401, PasswordBoxId = 402 };

enum {
    MeterTimerId = 69,
    MeterTimerPeriod = 500,       // ms
    SmallArchiveLimit = 0x80000,  // end records below this wait for the meter timer
    FolderLimit = PathBufferSize - 1,
};

#include "folder.h"
#include "launch.h"
#include "maindlg.h"
#include "meter.h"
#include "password.h"
