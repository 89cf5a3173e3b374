// The meter control: a bar with the current file's name over it.
#pragma once
#include "sfx.h"

void RegisterMeterClass(HINSTANCE instance);
LRESULT CALLBACK MeterWindowProc(HWND meter, UINT message, WPARAM wParam, LPARAM lParam);
