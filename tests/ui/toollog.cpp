// Stands in for the archive tool: appends its command line to toollog.txt beside itself and ends.
#include <windows.h>
#include <stdio.h>
#include <string.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    char *cut = length ? strrchr(path, '\\') : nullptr;
    if (!cut)
        return 1;
    strcpy(cut + 1, "toollog.txt");
    FILE *log = fopen(path, "ab");
    if (!log)
        return 1;
    fprintf(log, "%s\n", GetCommandLineA());
    fclose(log);
    return 0;
}
