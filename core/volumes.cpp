// Multi-volume sets. Every disk of a set carries its number in its volume label ("PKBACK# 001" for disk
// 1) and one volume file, named like the program with ".EXE" or ".ZIP"; the disks go, one after the
// other, into the drive the program was started from.
#include "volumes.h"

static const char LabelPrefix[] = "PKBACK#";
enum { LabelPrefixLength = 7, LabelSize = 32 };

uint16_t GetVolumeDiskNumber(const char *drive)
{
    // Asked with the drive's root: "A:" alone names the drive's current folder, which the platform
    // answers only while that folder is the root.
    char root[4] = {drive[0], drive[1], '\\', 0};
    char label[LabelSize];
    if (!GetVolumeInformationA(root, label, LabelSize, 0, 0, 0, 0, 0))
        return NoDiskNumber;
    label[LabelSize - 1] = 0;
    if (BlocksDiffer(label, LabelPrefix, LabelPrefixLength))
        return NoDiskNumber;
    const char *next = label + LabelPrefixLength;
    while (*next && *next != '.' && *next != ' ')
        ++next;
    if (!*next)
        return NoDiskNumber;
    while (*next && (*next < '0' || *next > '9'))
        ++next;
    uint16_t number = 0;
    while (*next >= '0' && *next <= '9')
        number = uint16_t(number * 10 + (*next++ - '0'));
    return number;
}

int32_t MakeVolumePath(char *path, int32_t exeVolume)
{
    // The extension starts at the last '.' after the last separator; stepping by characters keeps a
    // double-byte character's trail byte from passing for a '\'.
    const char *end = ownPath;
    const char *dot = 0;
    while (*end) {
        if (*end == '\\' || *end == '/' || *end == ':')
            dot = 0;
        else if (*end == '.')
            dot = end;
        end = CharNextA(end);
    }
    const int32_t baseLength = int32_t((dot ? dot : end) - ownPath);
    path[0] = 0;
    if (baseLength + 5 > VolumePathSize)
        return 0;
    CopyBlock(path, ownPath, uint32_t(baseLength));
    lstrcpyA(path + baseLength, exeVolume ? ".EXE" : ".ZIP");
    return 1;
}

int32_t RequestVolume(uint16_t wantedDisk, int32_t exeVolume)
{
    // No volume stays open while the user changes disks.
    if (archiveFile) {
        _lclose(archiveFile);
        archiveFile = 0;
    }
    char drive[3] = {ownPath[0], ':', 0};
    for (;;) {
        uint16_t number = GetVolumeDiskNumber(drive);
        while (number == NoDiskNumber) {
            FormatText(textBuffer, TextBufferSize, GetMsgText(MsgDiskMissing), wantedDisk);
            const int answer =
                SfxMessageBox(mainDialog, textBuffer, ProgramTitle, MB_ICONQUESTION | MB_ABORTRETRYIGNORE);
            if (answer == IDABORT)
                AbortSilently();
            number = answer == IDIGNORE ? wantedDisk : GetVolumeDiskNumber(drive);
        }
        currentDisk = number;
        if (number == wantedDisk)
            break;
        FormatText(textBuffer, TextBufferSize, GetMsgText(MsgInsertDisk), wantedDisk, drive);
        if (!AskOkCancel(textBuffer))
            AbortSilently();
    }
    char volumePath[VolumePathSize];
    if (MakeVolumePath(volumePath, exeVolume)) {
        const HFILE volume = _lopen(volumePath, OF_READ | OF_SHARE_DENY_WRITE);
        if (volume != HFILE_ERROR) {
            archiveFile = volume;
            return 0;
        }
    }
    ReportHeaderCorrupt();
}
