// The write check after every output write, and the busy pump that keeps the dialog alive and lets the
// user stop the run.
#include "engine.h"

uint32_t lastPollTick;

void CheckWriteAndPoll(int32_t written)
{
    if (written == HFILE_ERROR || written != outputFill) {
        FormatText(textBuffer, TextBufferSize, GetMsgText(MsgWriteError), currentFileName);
        ShowErrorAndAbort(textBuffer);
    }
    // A look at the queue can cost as much as writing dozens of pieces, so it is made at most once every
    // PollInterval ms: still far more often than the dialog or the user can notice.
    const uint32_t now = GetTickCount();
    if (now - lastPollTick < PollInterval)
        return;
    lastPollTick = now;
    if (PumpBusyMessages())
        TakeAbortJump(AbortError);
}

// Input counts when it is aimed at the dialog itself or at one of its controls. Without a dialog no
// input is anybody's.
static int32_t AimedAtDialog(HWND window)
{
    return mainDialog && window && (window == mainDialog || GetParent(window) == mainDialog);
}

int32_t PumpBusyMessages()
{
    MSG message;
    while (PeekMessageA(&message, 0, 0, 0, PM_REMOVE)) {
        switch (message.message) {
        case WM_SETCURSOR:
        case WM_NCMOUSEMOVE:
        case WM_MOUSEMOVE:
            SwitchCursor(waitCursor);
            break;
        case WM_CHAR:
            if (!(message.lParam & 0x80000000))
                break;
            [[fallthrough]];
        case WM_KEYDOWN:
        case WM_VKEYTOITEM:
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (AimedAtDialog(message.hwnd))
                return SfxMessageBox(mainDialog, GetMsgText(MsgAbortUnzip), ProgramTitle,
                                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
            break;
        default:
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return 0;
}
