// Output paths and folders: a member name becomes a path below the unzip folder, and the folders along it
// are made. Also the small path helpers that the dialogs share.
#include "engine.h"

// Room for the unzip folder, a separator and the longest member name, before the length test.
enum { JoinedPathSize = PathBufferSize + 1 + MaxMemberName + 1 };

char knownFolders[PathBufferSize];

static int32_t IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Names and paths are stepped by character: under a double-byte code page a character's trail byte may
// be '\\' and is no separator then.
char *GetNamePart(char *path)
{
    char *part = path;
    if (*path)
        for (char *at = CharNextA(path); *at; at = CharNextA(at))
            if (IsSeparator(*at))
                part = at + 1;
    return part;
}

int32_t EndsInSeparator(const char *path)
{
    const char *last = path;
    for (const char *at = path; *at; at = CharNextA(at))
        last = at;
    return IsSeparator(*last);
}

void AppendSeparator(char *path)
{
    const int32_t length = lstrlenA(path);
    if ((length == 0 || !IsSeparator(path[length - 1])) && length + 2 <= PathBufferSize) {
        path[length] = '\\';
        path[length + 1] = 0;
    }
}

void StripTrailingSeparator(char *path)
{
    const int32_t length = lstrlenA(path);
    if (length > 2 && path[length - 1] == '\\' && path[length - 2] != '\\' && path[length - 2] != ':')
        path[length - 1] = 0;
}

int32_t FindPath(const char *path, int32_t *folderFlag)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 1;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && folderFlag)
        *folderFlag = FILE_ATTRIBUTE_DIRECTORY;
    FindClose(search);
    return 0;
}

int32_t MakeFolder(const char *path)
{
    return CreateDirectoryA(path, 0) ? 0 : 1;
}

char *GetCurrentFolder(char *buffer, int32_t size)
{
    GetCurrentDirectoryA(DWORD(size), buffer);
    return buffer;
}

int32_t IsValidDrive(const char *path)
{
    const char root[4] = { path[0], ':', '\\', 0 };
    const UINT type = GetDriveTypeA(root);
    return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR;
}

static char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

// The platform's device names, which it finds in any folder: with or without an extension, in any case,
// with blanks before the extension.
static int32_t IsDeviceName(const char *component, int32_t length)
{
    int32_t base = 0;
    while (base < length && component[base] != '.')
        ++base;
    while (base > 0 && component[base - 1] == ' ')
        --base;
    char upper[8];
    if (base < 3 || base > 7)
        return 0;
    for (int32_t i = 0; i < base; ++i)
        upper[i] = UpperAscii(component[i]);
    upper[base] = 0;
    // COM and LPT take one character more: a digit 1 to 9 or (on NT) a superscript one, two or three.
    // That character is read as the platform reads the name, in the ANSI code page: a superscript takes
    // two bytes under code page 949, and its bytes of code page 1252 are other characters under 932.
    if ((upper[0] == 'C' && upper[1] == 'O' && upper[2] == 'M') ||
        (upper[0] == 'L' && upper[1] == 'P' && upper[2] == 'T')) {
        WCHAR port[2];
        if (MultiByteToWideChar(CP_ACP, 0, component + 3, base - 3, port, 2) == 1) {
            const WCHAR c = port[0];
            if ((c >= '1' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3)
                return 1;
        }
    }
    static const char names[] = "CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0CLOCK$\0";
    for (const char *name = names; *name; name += lstrlenA(name) + 1)
        if (!BlocksDiffer(upper, name, uint32_t(base) + 1))
            return 1;
    return 0;
}

// One reading of a member name, by bytes (every '/' and '\\' byte separates) or by characters (a
// double-byte character's trail byte does not). The name must stay below the unzip folder and name plain
// files: no ':' anywhere, no component made only of dots and blanks (".." and its look-alikes; "." alone
// is harmless), no device names. Read by characters, a lead byte must have its trail byte: one at the
// end, or before a '/' (a byte no code page takes as a trail byte), may be dropped or may swallow the
// separator. Empty components are left to the folder walk, which passes over them.
static int32_t IsNameRefusedIn(const char *name, int32_t byCharacter)
{
    const char *component = name;
    for (const char *at = name;; at = byCharacter ? CharNextA(at) : at + 1) {
        if (*at == ':')
            return 1;
        if (byCharacter && IsDBCSLeadByte(BYTE(*at)) && (at[1] == 0 || at[1] == '/'))
            return 1;
        if (*at && !IsSeparator(*at))
            continue;
        const int32_t length = int32_t(at - component);
        int32_t dotsAndBlanks = 1;
        for (int32_t i = 0; i < length; ++i)
            if (component[i] != '.' && component[i] != ' ')
                dotsAndBlanks = 0;
        if (length > 0 && dotsAndBlanks && !(length == 1 && component[0] == '.'))
            return 1;
        if (IsDeviceName(component, length))
            return 1;
        if (!*at)
            return 0;
        component = at + 1;
    }
}

// A name is refused when either reading refuses it: the platform may take its bytes either way.
static int32_t IsNameRefused(const char *name)
{
    return *name == 0 || IsNameRefusedIn(name, 0) || IsNameRefusedIn(name, 1);
}

// The joined path: a doubled separator in front that the unzip folder did not bring names another
// computer; a path longer than the platform takes cannot be made, which the user is told before anything
// is made for the member.
static int32_t IsJoinedPathRefused(const char *path)
{
    const int32_t networkFolder = IsSeparator(unzipFolder[0]) && IsSeparator(unzipFolder[1]);
    if (IsSeparator(path[0]) && IsSeparator(path[1]) && !networkFolder)
        return 1;
    if (lstrlenA(path) > MaxOutputPath)
        ShowErrorAndAbort(GetMsgText(MsgNameTooLong));
    return 0;
}

// Joins the unzip folder, a separator unless it ends in one, and a name. An empty folder gets the
// separator only when asked to.
static void JoinToUnzipFolder(char *joined, const char *name, int32_t separateEmptyFolder)
{
    lstrcpynA(joined, unzipFolder, PathBufferSize);
    int32_t length = lstrlenA(joined);
    if (length == 0 ? separateEmptyFolder : !EndsInSeparator(joined))
        joined[length++] = '\\';
    lstrcpynA(joined + length, name, JoinedPathSize - length);
}

int32_t BuildOutputPath()
{
    if (IsNameRefused(memberPath))
        return 0;
    char joined[JoinedPathSize];
    JoinToUnzipFolder(joined, memberPath + IsSeparator(memberPath[0]), 1);
    if (IsJoinedPathRefused(joined))
        return 0;
    // No code page takes '/' as a trail byte, and a name with a lead byte before one is refused: bytes
    // will do.
    for (char *at = joined; *at; ++at)
        if (*at == '/')
            *at = '\\';
    lstrcpynA(memberPath, joined, PathBufferSize);
    return 1;
}

int32_t MakeOutputFolders()
{
    char path[JoinedPathSize];
    if (EndsInSeparator(memberPath)) {
        if (IsNameRefused(memberPath))
            return 0;
        JoinToUnzipFolder(path, memberPath, 0);
        if (IsJoinedPathRefused(path))
            return 0;
    } else {
        lstrcpynA(path, memberPath, PathBufferSize);
    }

    // The drive of a path that this run has walked already passed the check.
    const int32_t driveKnown = knownFolders[0] == path[0] && knownFolders[1] == ':';
    if (path[0] && path[1] == ':' && !driveKnown && !IsValidDrive(path)) {
        const char drive[2] = { path[0], 0 };
        FormatText(textBuffer, TextBufferSize, GetMsgText(MsgInvalidDrive), drive);
        ShowErrorAndAbort(textBuffer);
    }

    char *at = path;
    if (IsSeparator(path[0]) && IsSeparator(path[1])) {
        // A network path: the server and the share are never tested or made.
        at = path + 2;
        while (*at && !IsSeparator(*at))
            ++at;
        if (*at)
            for (++at; *at && !IsSeparator(*at);)
                ++at;
    }
    if (IsSeparator(*at))
        ++at;

    char *const end = GetNamePart(path);
    const int32_t known = lstrlenA(knownFolders);
    while (at < end) {
        char *cut = at;
        while (!IsSeparator(*cut))
            cut = CharNextA(cut);
        if (cut > at) { // an empty component (a doubled separator) names no folder of its own
            *cut = 0;
            const int32_t length = int32_t(cut - path);
            const int32_t bareDrive = length == 2 && path[1] == ':';
            const int32_t wasKnown = length <= known && !BlocksDiffer(path, knownFolders, uint32_t(length)) &&
                                     (knownFolders[length] == '\\' || knownFolders[length] == 0);
            if (!bareDrive && !wasKnown && FindPath(path, 0) && MakeFolder(path)) {
                FormatText(textBuffer, TextBufferSize, GetMsgText(MsgCreateFolderError), path);
                ShowErrorAndAbort(textBuffer);
            }
        }
        *cut = '\\';
        at = cut + 1;
    }
    const int32_t folderPart = int32_t(end - path);   // up to the last separator, which is left out
    if (folderPart > 0)
        lstrcpynA(knownFolders, path, folderPart < PathBufferSize ? folderPart : PathBufferSize);
    return 1;
}
