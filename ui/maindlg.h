// The main dialog: set-up, the commands, the Unzip run and the meter timer.
#pragma once
#include "sfx.h"

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Both dialogs: centred on the screen; the code-page font sent to a window (when it exists and is in use).
void CentreDialog(HWND dialog);
void SendCodePageFont(HWND window);
