// Error reporting and the abort jump: where each jump lands is explained in abort.h.
#include "sfx.h"

const char ProgramTitle[] = "Ambrel Self-Extractor";
const char HeaderCorruptText[] =
    "Ambrel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char NotEnoughMemoryText[] = "not enough memory";
const char NoMemoryForResourcesText[] = "no memory for resources";
const char UnsupportedFolderText[] =
    "The selected folder contains unsupported\ncharacters, please choose a different folder.";

void *AbortTarget[5];
volatile int32_t abortCode;
int32_t abortEndsProcess;

void TakeAbortJump(int32_t code)
{
    abortCode = code;
    // The main function's target lies below the platform's dialog frames while a dialog runs: rather
    // than unwind through them, end the run right here, as the landing would.
    if (abortEndsProcess)
        ExitProcess(code == AbortCancel ? ExitCancelled : ExitFailed);
    __builtin_longjmp(AbortTarget, 1);
}

void ShowErrorAndAbort(const char *text)
{
    SfxMessageBox(mainDialog, text, ProgramTitle, MB_ICONHAND | MB_OK);
    TakeAbortJump(AbortError);
}

void ReportHeaderCorrupt()
{
    ShowErrorAndAbort(HeaderCorruptText);
}

void ReportReadError(int32_t code)
{
    char suffix[32];
    wsprintfA(suffix, " <%d>", code);
    FormatText(textBuffer, TextBufferSize, GetMsgText(MsgReadError), ownPath);
    int32_t used = lstrlenA(textBuffer);
    lstrcpynA(textBuffer + used, suffix, TextBufferSize - used);
    ShowErrorAndAbort(textBuffer);
}

void AbortSilently()
{
    TakeAbortJump(AbortError);
}
