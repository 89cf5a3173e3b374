// The main dialog: set-up, the commands, the Unzip run and the meter timer.
#include "ui.h"
#include <shlobj.h>
#include "engine.h"

enum { DialogTextSize = 300 };

// The folder browser's entry points, as Shell32 exports them.
typedef HRESULT(WINAPI *GetMallocCall)(IMalloc **);
typedef LPITEMIDLIST(WINAPI *BrowseForFolderCall)(BROWSEINFOA *);
typedef BOOL(WINAPI *GetPathFromIdListCall)(LPCITEMIDLIST, char *);

void CentreDialog(HWND dialog)
{
    RECT box;
    GetWindowRect(dialog, &box);
    SetWindowPos(dialog, HWND_TOP, (GetSystemMetrics(SM_CXSCREEN) + box.left - box.right) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) + box.top - box.bottom) / 2, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void SendCodePageFont(HWND window)
{
    if (useCodePageFont && codePageFont && window)
        SendMessageA(window, WM_SETFONT, WPARAM(codePageFont), TRUE);
}

static void ShowItem(HWND dialog, int id, int show)
{
    ShowWindow(GetDlgItem(dialog, id), show);
}

static void SetStatus(HWND dialog, const char *text)
{
    SetDlgItemTextA(dialog, StatusTextId, text);
}

// The meter takes the status line's place.
static void ShowMeter(HWND dialog, HWND meter)
{
    ShowItem(dialog, StatusTextId, SW_HIDE);
    meterShown = 1;
    ShowWindow(meter, SW_SHOW);
}

static void RepaintNow(HWND dialog)
{
    InvalidateRect(dialog, 0, FALSE);
    UpdateWindow(dialog);
}

static void SetUpMainDialog(HWND dialog)
{
    SendCodePageFont(dialog);
    CentreDialog(dialog);
    if (!shBrowseForFolder || !shGetMalloc || !shGetPathFromIdList || !browseAllowed)
        DestroyWindow(GetDlgItem(dialog, BrowseButtonId));
    SendDlgItemMessageA(dialog, OverwriteBoxId, BM_SETCHECK, overwriteSilently, 0);
    ShowItem(dialog, MeterId, SW_HIDE);
    extracting = 0;

    char text[DialogTextSize];
    const char *name = GetNamePart(ownPath);
    FormatText(text, sizeof text, GetMsgText(MsgIntro),
               lstrlenA(name) > 24 ? GetMsgText(MsgThisSelfExtractor) : name);
    SetDlgItemTextA(dialog, IntroTextId, text);
    FormatText(text, sizeof text, "%s - %s", ProgramTitle, name);
    const char *title = text;
    if (SfxConfig.optionFlags & OptCaptionTitle)
        title = *captionText ? captionText : GetMsgText(MsgSetup);
    SetWindowTextA(dialog, title);

    SendDlgItemMessageA(dialog, FolderBoxId, EM_LIMITTEXT, FolderLimit, 0);
    if (!*unzipFolder)
        ChooseDefaultFolder(unzipFolder);
    else if (unzipFolder[0] == '.' && !unzipFolder[1])
        GetCurrentFolder(unzipFolder, PathBufferSize);
    SetDlgItemTextA(dialog, FolderBoxId, unzipFolder);
    mainDialog = dialog;
    ShowItem(dialog, HiddenBoxId, SW_HIDE);
    SetStatus(dialog, "");
    if (automaticMode)
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    SetForegroundWindow(dialog);
    SetActiveWindow(dialog);
}

static void BrowseForFolder(HWND dialog)
{
    IMalloc *allocator;
    if (GetMallocCall(reinterpret_cast<void *>(shGetMalloc))(&allocator) != S_OK)
        return;
    char displayName[512];
    BROWSEINFOA info;
    FillBlock(&info, 0, sizeof info);
    info.hwndOwner = dialog;
    info.pszDisplayName = displayName;
    info.lpszTitle = GetMsgText(MsgBrowseTitle);
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
    LPITEMIDLIST list = BrowseForFolderCall(reinterpret_cast<void *>(shBrowseForFolder))(&info);
    if (list) {
        if (GetPathFromIdListCall(reinterpret_cast<void *>(shGetPathFromIdList))(list, unzipFolder))
            SetDlgItemTextA(dialog, FolderBoxId, unzipFolder);
        allocator->Free(list);
    }
    allocator->Release();
}

// One run of unzipping, from the dialog's settings to the result. Returns TRUE when the password
// dialog stopped it.
static INT_PTR RunUnzipCommand(HWND dialog)
{
    SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
    SendDlgItemMessageA(dialog, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    SendDlgItemMessageA(dialog, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    HWND unzipButton = GetDlgItem(dialog, IDOK);
    EnableWindow(unzipButton, FALSE);
    overwriteSilently = IsDlgButtonChecked(dialog, OverwriteBoxId) == BST_CHECKED;
    GetDlgItemTextA(dialog, FolderBoxId, unzipFolder, PathBufferSize);

    const char *refusal = 0;
    if (!*unzipFolder)
        refusal = GetMsgText(MsgNoFolder);
    else if (HasDbcsSeparatorByte(unzipFolder))
        refusal = UnsupportedFolderText;
    if (refusal) {
        SfxMessageBox(dialog, refusal, ProgramTitle, MB_ICONHAND | MB_OK);
    } else {
        SetStatus(dialog, "");
        if (!RunPasswordDialog(dialog)) {
            EnableWindow(unzipButton, TRUE);
            return TRUE;
        }

        // Large archives and multi-volume sets show the meter at once; small ones leave it to the timer.
        HWND meter = GetDlgItem(dialog, MeterId);
        meterShown = 0;
        if (meter) {
            SendMessageA(meter, MeterSetPos, 0, 0);
            SendMessageA(meter, MeterSetRange, 100, 0);
            meterTimer = 0;
            if (SfxConfig.endRecordOffset < uint32_t(SmallArchiveLimit) && !(SfxConfig.optionFlags & OptMultiVolume))
                meterTimer = SetTimer(dialog, MeterTimerId, MeterTimerPeriod, 0);
            if (!meterTimer)
                ShowMeter(dialog, meter);
        }
        bytesWritten = 0;
        lastMeterMark = 0;
        filesUnzipped = 0;

        int32_t result = ExtractArchive();

        if (meterTimer) {
            KillTimer(dialog, MeterTimerId);
            meterTimer = 0;
        }
        SendMessageA(meter, MeterSetPos, 100, 0);
        RepaintNow(dialog);
        if (meter && meterShown) {
            ShowWindow(meter, SW_HIDE);
            ShowItem(dialog, StatusTextId, SW_SHOW);
        }
        RepaintNow(dialog);
        SetStatus(dialog, "");
        if (result != AbortNone) {
            SetStatus(dialog, GetMsgText(MsgUnzipAborted));
            exitCode = result == AbortCancel ? ExitCancelled : ExitFailed;
            EndDialog(dialog, 1);
        } else {
            char text[DialogTextSize];
            FormatText(text, sizeof text, GetMsgText(MsgFilesUnzipped), filesUnzipped);
            SetStatus(dialog, text);
            exitCode = ExitSuccess;
            if (automaticMode)
                PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            else
                SfxMessageBox(dialog, text, ProgramTitle, MB_OK);
        }
    }
    EnableWindow(unzipButton, TRUE);
    return FALSE;
}

// A small archive shows the meter only when, at the first tick with no box open, less than a third of
// its output has been written.
static void OnMeterTimer(HWND dialog, WPARAM id)
{
    if (id != MeterTimerId || GetLastActivePopup(dialog) != dialog)
        return;
    if (meterTimer) {
        KillTimer(dialog, MeterTimerId);
        meterTimer = 0;
    }
    HWND meter = GetDlgItem(dialog, MeterId);
    if (meter && extracting && bytesWritten < SfxConfig.byteTotal / 3) {
        ShowMeter(dialog, meter);
        InvalidateRect(meter, 0, FALSE);
    }
}

// The Unzip command is under way, from its first step to its last.
static int32_t unzipRunning;

static INT_PTR OnCommand(HWND dialog, WPARAM command)
{
    // The boxes of the Unzip command and the busy pump dispatch what was queued for the dialog before
    // or during the command. None of it starts a command then: not a second Unzip, and no Close or
    // started archive tool that would end the dialog under the command. Close while the unzipping
    // itself runs (Alt+F4 or the caption's close box) goes through the abort question: the busy pump
    // asks it for input aimed at the dialog and takes the abort on Yes, outside every window
    // procedure, so it is handed such input.
    if (unzipRunning) {
        if (command == IDCANCEL && extracting)
            PostMessageA(dialog, WM_LBUTTONDOWN, 0, 0);
        return FALSE;
    }
    switch (command) {
    case IDOK: {
        unzipRunning = 1;
        INT_PTR result = RunUnzipCommand(dialog);
        unzipRunning = 0;
        return result;
    }
    case IDCANCEL:
        EndDialog(dialog, 1);
        return TRUE;
    case HelpButtonId:
        ShowHelpBox();
        break;
    case AboutButtonId:
        SfxMessageBox(dialog, GetMsgText(MsgAbout), ProgramTitle, MB_OK);
        break;
    case RunToolButtonId:
        if (LaunchArchiveTool()) {
            exitCode = ExitSuccess;
            EndDialog(dialog, 1);
        }
        break;
    case BrowseButtonId:
        BrowseForFolder(dialog);
        break;
    }
    return FALSE;
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetUpMainDialog(dialog);
        return TRUE;
    case WM_SETFONT:
        // Only the introduction and the status line take the code-page font.
        SendCodePageFont(GetDlgItem(dialog, IntroTextId));
        SendCodePageFont(GetDlgItem(dialog, StatusTextId));
        break;
    case WM_COMMAND:
        return OnCommand(dialog, wParam);
    case WM_TIMER:
        OnMeterTimer(dialog, wParam);
        break;
    }
    return FALSE;
}
