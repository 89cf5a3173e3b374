// Every message box of the program goes through this one call (tests put their own in its place).
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

int SfxMessageBox(HWND owner, const char *text, const char *caption, UINT style);
