// Small helpers of the boxes: bounded formatting, the OK/Cancel question and the cursor switch.
#include <stdarg.h>
#include "sfx.h"

int32_t AskOkCancel(const char *text)
{
    return SfxMessageBox(mainDialog, text, ProgramTitle, MB_OKCANCEL) == IDOK;
}

void SwitchCursor(HCURSOR cursor)
{
    SetCursor(cursor);
}

void FormatText(char *buffer, int32_t size, const char *format, ...)
{
    char scratch[1025]; // wsprintfA never writes more than 1,024 characters and the NUL
    va_list args;
    va_start(args, format);
    wvsprintfA(scratch, format, args);
    va_end(args);
    lstrcpynA(buffer, scratch, size);
}
