// The command-line options: the first "-" or "/" of the tail, followed by AUTO [folder] or NOAUTO.
#include "startup.h"

// Whether the text begins with the word; stops at the first difference, so never reads past the text.
static int32_t BeginsWith(const char *text, const char *word)
{
    while (*word)
        if (*text++ != *word++)
            return 0;
    return 1;
}

void ReadCommandOptions(char *commandTail)
{
    const char *noAutoWord = GetMsgText(MsgNoAutoOption);
    const char *autoWord = GetMsgText(MsgAutoOption);
    int32_t autoLength = lstrlenA(autoWord), noAutoLength = lstrlenA(noAutoWord);
    int32_t leastLength = autoLength < noAutoLength ? autoLength : noAutoLength;

    char *rest = commandTail;
    while (*rest != '-' && *rest != '/') {
        if (!*rest)
            return;
        ++rest;
    }
    ++rest;
    if (lstrlenA(rest) < leastLength)
        return;
    // The option word, up to the first blank, in capitals.
    for (char *c = rest; *c && *c != ' '; ++c)
        *c &= 0xDF;
    if (BeginsWith(rest, noAutoWord)) {
        automaticMode = 0;
        return;
    }
    if (!BeginsWith(rest, autoWord))
        return;
    automaticMode = 1;
    rest += autoLength;
    while (*rest == ' ')
        ++rest;
    if (!*rest)
        return;
    // A folder in double quotes runs to the next quote; otherwise it is the rest of the line. A folder
    // longer than the buffer is cut to fit.
    int32_t quoted = *rest == '"';
    lstrcpynA(unzipFolder, rest + quoted, PathBufferSize);
    if (quoted)
        for (char *c = unzipFolder; *c; ++c)
            if (*c == '"') {
                *c = 0;
                break;
            }
}
