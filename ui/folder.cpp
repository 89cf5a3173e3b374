// The default unzip folder (TMP, TEMP, or TEMP under the Windows folder) and the test that refuses
// folders whose double-byte characters carry a separator byte.
#include "ui.h"
#include "engine.h"

enum { CandidateSize = 264, WindowsFolderLimit = 250 };

static int32_t IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

int32_t HasDbcsSeparatorByte(const char *text)
{
    if (!text)
        return 0;
    while (*text) {
        const char *next = CharNextA(text);
        if (next - text > 1 && (IsSeparator(text[0]) || IsSeparator(text[1])))
            return 1;
        text = next;
    }
    return 0;
}

DWORD ReadEnvironmentVariable(const char *name, char *buffer, DWORD size)
{
    return GetEnvironmentVariableA(name, buffer, size);
}

// A value too long for the buffer is not in it: such a variable does not qualify.
int32_t TryEnvironmentFolder(const char *name, char *buffer)
{
    DWORD length = ReadEnvironmentVariable(name, buffer, PathBufferSize);
    return length != 0 && length < PathBufferSize && *buffer && !HasDbcsSeparatorByte(buffer);
}

int32_t EnsureTempSubfolder(char *path)
{
    AppendSeparator(path);
    lstrcatA(path, GetMsgText(MsgTempFolder));
    int32_t folderFlag = 0;
    if (FindPath(path, &folderFlag))
        return MakeFolder(path) == 0;
    return folderFlag != 0;
}

int32_t TryWindowsTempFolder(char *buffer)
{
    UINT length = GetWindowsDirectoryA(buffer, WindowsFolderLimit);
    return length != 0 && length < WindowsFolderLimit && EnsureTempSubfolder(buffer) &&
           !HasDbcsSeparatorByte(buffer);
}

int32_t ChooseDefaultFolder(char *destination)
{
    char candidate[CandidateSize];
    if (!TryEnvironmentFolder("TMP", candidate) && !TryEnvironmentFolder("TEMP", candidate) &&
        !TryWindowsTempFolder(candidate))
        return 0;
    StripTrailingSeparator(candidate);
    lstrcpynA(destination, candidate, PathBufferSize);
    return 1;
}
