// volume_probe OWNPATH DISK KIND RESULTFILE: asks for one disk with real message boxes, as the program
// does, and reports what came of it. KIND 1 asks for the .EXE volume, 0 for the .ZIP one. The exit
// code is the abort code times 1000 plus currentDisk; RESULTFILE receives the opened volume's bytes.
#include <stdlib.h>
#include "sfx_tables.h"
#include "volumes.h"

extern const uint8_t ExpectedMessageTable[];

static char table[MessageBlockSize];
static char text[TextBufferSize];

__attribute__((noinline)) static int32_t RequestUnderTarget(uint16_t disk, int32_t kind)
{
    if (__builtin_setjmp(AbortTarget) == 0) {
        RequestVolume(disk, kind);
        return AbortNone;
    }
    return abortCode;
}

int main(int argc, char **argv)
{
    if (argc != 5)
        return 9999;
    CopyBlock(table, ExpectedMessageTable, MessageUnpackedLength);
    messageBase = table;
    textBuffer = text;
    lstrcpynA(ownPath, argv[1], PathBufferSize);
    const int32_t code = RequestUnderTarget(uint16_t(atoi(argv[2])), atoi(argv[3]));
    HANDLE result = CreateFileA(argv[4], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (archiveFile && result != INVALID_HANDLE_VALUE) {
        char block[512];
        UINT got;
        DWORD written;
        while ((got = _lread(archiveFile, block, sizeof block)) != 0 && got != UINT(HFILE_ERROR))
            WriteFile(result, block, got, &written, nullptr);
    }
    CloseHandle(result);
    return code * 1000 + currentDisk;
}
