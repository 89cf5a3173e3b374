// Output files: the overwrite question, creation, the date and time, and the status line.
#include "engine.h"

enum { OverwriteTextSize = 320 };

// Returns 1 to write the member: at once when overwriting silently or when FindPath finds nothing
// at memberPath; otherwise Yes gives 1, No gives 0, and Cancel takes the abort jump.
int32_t ConfirmOverwrite()
{
    if (overwriteSilently || FindPath(memberPath, 0))
        return 1;
    if (meterShown)
        RefreshMeter(1);
    lstrcpynA(currentFileName, memberPath, PathBufferSize);
    char question[OverwriteTextSize];
    FormatText(question, OverwriteTextSize, GetMsgText(MsgOverwrite), currentFileName);
    const int answer = SfxMessageBox(mainDialog, question, ProgramTitle, MB_YESNOCANCEL);
    if (answer == IDCANCEL)
        TakeAbortJump(AbortCancel);
    return answer == IDYES;
}

int32_t CreateOutputFile()
{
    lstrcpynA(currentFileName, memberPath, PathBufferSize);
    // _lcreat with attribute 0 makes a normal file and cuts an existing one to zero length.
    outputFile = _lcreat(currentFileName, 0);
    if (outputFile == HFILE_ERROR) {
        outputFile = 0;
        FormatText(textBuffer, TextBufferSize, GetMsgText(MsgCreateFileError), currentFileName);
        ShowErrorAndAbort(textBuffer);
    }
    return 0;
}

static uint32_t AtMost(uint32_t value, uint32_t limit)
{
    return value > limit ? limit : value;
}

void StampOutputFile()
{
    const uint32_t time = localHeader.lastModTime, date = localHeader.lastModDate;
    // DOS time: bits 0-4 count two seconds, 5-10 minutes, 11-15 hours, each clamped; a time of
    // 0xFFFF becomes 29, 59, 23.
    const uint32_t halfSeconds = AtMost(time & 31, 29), minutes = AtMost(time >> 5 & 63, 59),
                   hours = AtMost(time >> 11, 23);
    // A day or month of 0 becomes 1 and a month over 12 becomes 12; the year bits pass unchanged,
    // so 31 February can remain.
    uint32_t day = date & 31, month = date >> 5 & 15;
    if (day == 0)
        day = 1;
    if (month == 0)
        month = 1;
    month = AtMost(month, 12);
    SetDosFileTime(outputFile, uint16_t((date & 0xFE00) | month << 5 | day),
                   uint16_t(hours << 11 | minutes << 5 | halfSeconds));
}

// Whether the day exists in its month (the clamps leave 30 February and the like).
static int32_t IsRealDate(uint16_t dosDate)
{
    const uint32_t day = dosDate & 31, month = dosDate >> 5 & 15, year = 1980 + (dosDate >> 9);
    if (day == 0 || month == 0 || month > 12)
        return 0;
    uint32_t days = 31;
    if (month == 4 || month == 6 || month == 9 || month == 11)
        days = 30;
    else if (month == 2)
        days = (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 29 : 28;
    return day <= days;
}

int32_t SetDosFileTime(HFILE file, uint16_t dosDate, uint16_t dosTime)
{
    // A date or time that names no real moment leaves the file's times as its creation set them.
    FILETIME local, universal;
    // The DOS fields are local time; all three file times get the converted universal value.
    if (IsRealDate(dosDate) && DosDateTimeToFileTime(dosDate, dosTime, &local) &&
        LocalFileTimeToFileTime(&local, &universal))
        SetFileTime(LongToHandle(file), &universal, &universal, &universal);
    // Returns 1 whether or not the times were set.
    return 1;
}

void FormatStatusText(char *buffer)
{
    FormatText(buffer, StatusTextSize, GetMsgText(MsgUnzipping), GetNamePart(currentFileName));
}

void ShowStatusLine()
{
    char text[StatusTextSize];
    FormatStatusText(text);
    // The text is formatted even when nothing is shown: while the meter is up or when there is no
    // dialog.
    if (meterShown || !mainDialog)
        return;
    SetDlgItemTextA(mainDialog, StatusLineId, text);
    InvalidateRect(GetDlgItem(mainDialog, StatusLineId), 0, FALSE);
}
