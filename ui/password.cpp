// The password dialog. Its template is stored compressed and unpacked afresh for every showing.
#include "ui.h"
#include "inflate.h"
#include "sfx_tables.h"

// Returns FALSE for unhandled messages so the default dialog handling still runs; WM_INITDIALOG
// returns TRUE so the system sets the initial focus.
static INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SendCodePageFont(dialog);
        CentreDialog(dialog);
        return TRUE;
    case WM_SETFONT:
        // Only the password box takes the code-page font.
        SendCodePageFont(GetDlgItem(dialog, PasswordBoxId));
        break;
    case WM_COMMAND:
        if (wParam == IDOK) {
            char text[255];
            int32_t length = GetDlgItemTextA(dialog, PasswordBoxId, text, sizeof text);
            // An empty entry neither stores anything nor closes the dialog, so OK does nothing
            // until text is typed.
            if (length > 0) {
                if (password)
                    GlobalFree(password);
                // GPTR zero-fills the block, so copying only length bytes still leaves a
                // terminating zero at password[length].
                password = static_cast<char *>(GlobalAlloc(GPTR, length + 1));
                if (password) {
                    CopyBlock(password, text, length);
                    EndDialog(dialog, 1);
                }
            }
        } else if (wParam == IDCANCEL) {
            EndDialog(dialog, 0);
        }
        break;
    }
    return FALSE;
}

uint8_t RunPasswordDialog(HWND owner)
{
    // Members that are not encrypted skip the dialog and report 1, meaning go on.
    if (!memberEncrypted)
        return 1;
    uint8_t *unpacked = static_cast<uint8_t *>(AllocLocalBlock(PasswordBlockSize));
    if (!unpacked)
        ShowErrorAndAbort(NoMemoryForResourcesText);
    DecodeIntoMemory(PasswordTemplateStream, PasswordStreamLength, unpacked, PasswordBlockSize);

    INT_PTR result = 0;
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, PasswordBlockSize);
    void *copy = GlobalLock(handle);
    if (copy) {
        CopyBlock(copy, unpacked, PasswordBlockSize);
        result = DialogBoxIndirectParamA(moduleInstance, static_cast<LPCDLGTEMPLATEA>(copy), owner,
                                         PasswordDialogProc, 0);
        // DialogBoxIndirectParamA returns -1 when the dialog cannot be created, so every result
        // other than 1 becomes 0.
        if (result != 1)      // Cancel, or no dialog at all
            result = 0;
        GlobalUnlock(handle);
    }
    GlobalFree(handle);
    FreeLocalBlock(unpacked);
    return uint8_t(result);
}
