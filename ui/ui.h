// The user interface: main dialog, password dialog, meter, default folder, tool launch and Help.
#pragma once
#include "sfx.h"

void RegisterMeterClass(HINSTANCE instance);
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
uint8_t RunPasswordDialog(HWND owner);
int32_t HasDbcsSeparatorByte(const char *text);
int32_t ChooseDefaultFolder(char *destination);
void ShowHelpBox();
int32_t LaunchArchiveTool();
