// The password dialog.
#pragma once
#include "sfx.h"

// 1 = go on, 0 = do not unzip.
uint8_t RunPasswordDialog(HWND owner);
