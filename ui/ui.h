// The user interface: main dialog, password dialog, meter, default folder, tool launch and Help.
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

// Meter control
void RegisterMeterClass(HINSTANCE instance);
LRESULT CALLBACK MeterWindowProc(HWND meter, UINT message, WPARAM wParam, LPARAM lParam);

// Main dialog
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Both dialogs: centred on the screen; the code-page font sent to a window (when it exists and is in use).
void CentreDialog(HWND dialog);
void SendCodePageFont(HWND window);

// Password dialog: 1 = go on, 0 = do not unzip.
uint8_t RunPasswordDialog(HWND owner);

// Default unzip folder
int32_t HasDbcsSeparatorByte(const char *text);
DWORD ReadEnvironmentVariable(const char *name, char *buffer, DWORD size);
int32_t TryEnvironmentFolder(const char *name, char *buffer);
int32_t EnsureTempSubfolder(char *path);
int32_t TryWindowsTempFolder(char *buffer);
int32_t ChooseDefaultFolder(char *destination);

// Help and the archive tool
void ShowHelpBox();
int32_t LaunchArchiveTool();
UINT LaunchCommand(const char *commandLine);
