// Small helpers of the boxes: bounded formatting, the OK/Cancel question and the cursor switch.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <stdint.h>

// wsprintfA into a buffer of the given size; the text is cut to fit, never written past the buffer.
void FormatText(char *buffer, int32_t size, const char *format, ...);
// OK and Cancel, no icon, over the main dialog: 1 for OK, 0 for anything else.
int32_t AskOkCancel(const char *text);
void SwitchCursor(HCURSOR cursor);
