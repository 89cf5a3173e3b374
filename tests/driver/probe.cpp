// A small program for the driver's own tests. It raises its boxes through the self-extractor's
// real error routines and message-box call, and ends with the code that their abort lands with.
//   probe                   the header-corrupt error box; ends with 2
//   probe /echo NAME...     an error box listing the current folder and each variable; ends with 2
//   probe /args ARG...      an error box listing each argument as [ARG]; ends with 2
//   probe /ask [TEXT]       an OK/Cancel question; OK ends with 0, Cancel aborts with 1
//   probe /dialog           a dialog: Unzip asks (owned by the dialog) and ends with 10 + check
//                           state on OK; Close ends with 1; Help shows an error box and ends with 2
#include <stdlib.h>
#include <string>
#include "guard.h"
#include "probe.h"
#include "sfx.h"

static int argumentCount;
static char **arguments;

static void EchoEnvironment()
{
    char value[1024];
    std::string text = "folder=";
    if (GetCurrentDirectoryA(sizeof value, value))
        text += value;
    for (int i = 2; i < argumentCount; i++) {
        SetLastError(0);
        DWORD length = GetEnvironmentVariableA(arguments[i], value, sizeof value);
        text += "\n" + std::string(arguments[i]) + "=";
        text += length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND ? "(unset)"
                : length < sizeof value                                  ? value
                                                                         : "(too long)";
    }
    ShowErrorAndAbort(text.c_str());
}

static void EchoArguments()
{
    std::string text;
    for (int i = 2; i < argumentCount; i++)
        text += std::string(i > 2 ? "\n" : "") + "[" + arguments[i] + "]";
    ShowErrorAndAbort(text.c_str());
}

static INT_PTR CALLBACK ProbeDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        mainDialog = dialog;
        SetDlgItemTextA(dialog, ProbeFolder, "C:\\start");
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK: {
        char folder[MAX_PATH], question[MAX_PATH + 32];
        GetDlgItemTextA(dialog, ProbeFolder, folder, sizeof folder);
        FormatText(question, sizeof question, "Unzip to %s?", folder);
        if (AskOkCancel(question))
            EndDialog(dialog, ProbeUnzipCode + IsDlgButtonChecked(dialog, ProbeOverwrite));
        return TRUE;
    }
    case IDCANCEL:
        EndDialog(dialog, ExitCancelled);
        return TRUE;
    case ProbeHelp:
        // The box is owned by the dialog; the abort then ends the process.
        ShowErrorAndAbort("Help is not available.");
    }
    return FALSE;
}

static int exitWith;

static void Run(void *)
{
    const char *mode = argumentCount > 1 ? arguments[1] : "";
    if (!lstrcmpiA(mode, "/echo"))
        EchoEnvironment();
    else if (!lstrcmpiA(mode, "/args"))
        EchoArguments();
    else if (!lstrcmpiA(mode, "/ask")) {
        if (!AskOkCancel(argumentCount > 2 ? arguments[2] : "Unzip the files now?"))
            TakeAbortJump(AbortCancel);
        exitWith = ExitSuccess;
    } else if (!lstrcmpiA(mode, "/dialog")) {
        abortEndsProcess = 1;
        exitWith = int(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(ProbeDialogId), nullptr,
                                       ProbeDialog, 0));
        abortEndsProcess = 0;
        mainDialog = 0;
    } else
        ReportHeaderCorrupt();
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    argumentCount = __argc;
    arguments = __argv;
    int32_t code = RunGuarded(Run, nullptr);
    return code != AbortNone ? code : exitWith;
}
