// Progress: the meter's position from the bytes written, and the messages the meter control answers.
#pragma once
#include "sfx.h"

// count x 100 / byteTotal, never above 100 (100 when the total is 0).
uint32_t MeterPercent(uint32_t count);
// Invalidates the meter control and repaints the dialog, after sending it the current position when asked.
void RefreshMeter(int32_t sendPosition);

// Meter messages (the meter control answers them; the engine sends positions)
enum MeterMessage { MeterSetRange = WM_USER, MeterGetRange = WM_USER + 1, MeterSetPos = WM_USER + 2,
                    MeterGetPos = WM_USER + 3 };
enum { MeterControlId = 201, StatusLineId = 109 };
