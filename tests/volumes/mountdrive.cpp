// sfx_mountdrive: maps a drive letter of the running wine prefix to a folder, as if a disk had been
// inserted, or takes the mapping away. Every program under the same prefix sees the change at once.
//
//   sfx_mountdrive X: FOLDER [removable|fixed|cdrom|network|ramdisk]    map (removable by default)
//   sfx_mountdrive X: -                                                 unmap (if mapped)
//
// FOLDER is a Unix path (starting with '/') or a Windows path that wine can name in Unix terms. The
// folder's .windows-label file gives the drive's volume label. Exit code 0 on success, else 1 (with
// the reason on stderr) or 2 for a usage error.
#include <stdio.h>
#include <string.h>
#include "winedrive.h"

static int Usage()
{
    fputs("usage: sfx_mountdrive X: FOLDER [removable|fixed|cdrom|network|ramdisk]\n"
          "       sfx_mountdrive X: -\n", stderr);
    return 2;
}

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4 || !argv[1][0] || (argv[1][1] && (argv[1][1] != ':' || argv[1][2])))
        return Usage();
    const char letter = argv[1][0];
    if (!strcmp(argv[2], "-")) {
        if (argc != 3)
            return Usage();
        const DWORD result = UnmapWineDrive(letter);
        if (result != ERROR_SUCCESS)
            fprintf(stderr, "sfx_mountdrive: cannot unmap %c: (error %lu)\n", letter, result);
        return result == ERROR_SUCCESS ? 0 : 1;
    }
    UINT type = DRIVE_REMOVABLE;
    if (argc == 4) {
        static const struct { const char *name; UINT type; } types[] = {
            {"removable", DRIVE_REMOVABLE}, {"fixed", DRIVE_FIXED}, {"cdrom", DRIVE_CDROM},
            {"network", DRIVE_REMOTE}, {"ramdisk", DRIVE_RAMDISK}};
        type = 0;
        for (const auto &known : types)
            if (!strcmp(argv[3], known.name))
                type = known.type;
        if (!type)
            return Usage();
    }
    char unixFolder[4096];
    if (argv[2][0] == '/') {
        if (strlen(argv[2]) >= sizeof unixFolder)
            return Usage();
        strcpy(unixFolder, argv[2]);
    } else if (!WineUnixPath(argv[2], unixFolder, sizeof unixFolder)) {
        fprintf(stderr, "sfx_mountdrive: no Unix path for %s\n", argv[2]);
        return 1;
    }
    const DWORD result = MapWineDrive(letter, unixFolder, type);
    if (result != ERROR_SUCCESS)
        fprintf(stderr, "sfx_mountdrive: cannot map %c: to %s (error %lu)\n", letter, unixFolder, result);
    return result == ERROR_SUCCESS ? 0 : 1;
}
