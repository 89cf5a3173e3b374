// The process entry point and the main function.
#pragma once
#include "sfx.h"
#include "cmdline.h"

int32_t RunSelfExtractor(HINSTANCE instance, HINSTANCE previous, char *commandTail, int showState);
void ExpandLongFileName(char *path);

// The entry point's cut of the program name off the command line: up to the closing quote of a quoted
// name, else up to the first blank, and over that one character unless the line ends there. The tail
// after a quoted name thus begins with the blank that follows it.
inline char *SkipProgramName(char *line)
{
    char *tail = line;
    if (*tail) {
        const char endMark = *tail == '"' ? '"' : ' ';
        ++tail;
        while (*tail && *tail != endMark)
            ++tail;
        if (*tail)
            ++tail;
    }
    return tail;
}
