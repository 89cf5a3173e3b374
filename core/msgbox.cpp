// Every message box of the program is shown here.
#include "sfx.h"

int SfxMessageBox(HWND owner, const char *text, const char *caption, UINT style)
{
    return MessageBoxA(owner, text, caption, style);
}
