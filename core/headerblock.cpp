// The header block: five NUL-terminated strings between the appended section's start and the archive.
#include "engine.h"
#include "volumes.h"

void ReadHeaderBlock()
{
    const uint32_t start = SfxConfig.headerBlockOffset;
    if (start == 0)
        return;
    const uint32_t end = SfxConfig.firstLocalHeaderOffset;
    if (multiVolume)
        RequestVolume(1, 1);
    if (!SeekArchiveTo(start))
        ReportHeaderCorrupt();
    if (end < start || end - start > HeaderBlockMax)
        ReportHeaderCorrupt();
    const uint32_t length = end - start;
    char area[HeaderBlockMax];
    if (_lread(archiveFile, area, length) != length)
        ReportHeaderCorrupt();

    // Every string must end inside the block and fit the room that keeps it (string 2 is never kept).
    static const uint16_t rooms[5] = { FolderRoom, HeaderBlockMax, StartPromptRoom, CaptionRoom, InfoTextRoom };
    const char *strings[5];
    uint32_t at = 0;
    for (int i = 0; i < 5; ++i) {
        strings[i] = area + at;
        const uint32_t first = at;
        while (at < length && area[at])
            ++at;
        if (at == length || at - first > rooms[i])
            ReportHeaderCorrupt();
        ++at;
    }

    lstrcpynA(unzipFolder, strings[0], PathBufferSize);
    if (*strings[2]) {
        startPrompt = static_cast<char *>(AllocLocalBlock(StartPromptSize));
        if (startPrompt)
            lstrcpynA(startPrompt, strings[2], StartPromptSize);
    }
    if (SfxConfig.optionFlags & OptHasCaption)
        lstrcpynA(captionText, strings[3], CaptionSize);
    lstrcpynA(infoText, strings[4], InfoTextSize);
}
