// The process entry point and the main function.
#include "sfx.h"

int32_t RunSelfExtractor(HINSTANCE instance, HINSTANCE previous, char *commandTail, int showState)
{
    moduleInstance = instance;
    if (SfxConfig.completionMark == 0) {
        SfxMessageBox(0, HeaderCorruptText, ProgramTitle, MB_ICONHAND | MB_OK);
        return ExitFailed;
    }
    return ExitSuccess;
}

// Cuts the program name off the command line: up to the closing quote of a quoted name, else up to
// the first blank, and over that one character.
extern "C" void __stdcall StartSelfExtractor()
{
    char *line = GetCommandLineA();
    char *tail = line;
    if (*tail) {
        const char endMark = *tail == '"' ? '"' : ' ';
        ++tail;
        while (*tail && *tail != endMark)
            ++tail;
        if (*tail)
            ++tail;
    }
    ExitProcess(RunSelfExtractor(GetModuleHandleA(0), 0, tail, 0));
}
