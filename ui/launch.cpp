// Help, and starting the archive tool registered on the system with this file as its argument.
#include "ui.h"
#include "engine.h"

enum {
    HelpTextSize = 600,   // message 38 with a name part of up to 260 characters
    // the program part of the registry value, a blank, and the own path in double quotes
    CommandSize = PathBufferSize + 1 + PathBufferSize + 2,
};

static const char ToolCommandKey[] = "ambrel\\shell\\open\\command";

void ShowHelpBox()
{
    char text[HelpTextSize];
    FormatText(text, sizeof text, GetMsgText(MsgHelp), GetNamePart(ownPath));
    SfxMessageBox(mainDialog, text, ProgramTitle, MB_OK);
}

UINT LaunchCommand(const char *commandLine)
{
    return WinExec(commandLine, SW_SHOWNORMAL);
}

int32_t LaunchArchiveTool()
{
    char value[PathBufferSize];
    LONG size = sizeof value;
    if (GetKeyState(VK_SHIFT) >= 0 &&
        RegQueryValueA(HKEY_CLASSES_ROOT, ToolCommandKey, value, &size) == ERROR_SUCCESS) {
        value[PathBufferSize - 1] = 0;
        // The program part ends at the first blank; a quoted program path is kept whole.
        char *end = value;
        if (*end == '"') {
            do
                ++end;
            while (*end && *end != '"');
            if (*end)
                ++end;
        }
        while (*end && *end != ' ')
            ++end;
        *end = 0;
        char command[CommandSize];
        FormatText(command, sizeof command, "%s \"%s\"", value, ownPath);
        // A set of .ZIP volumes: the tool gets the .ZIP file of this folder and base name.
        if ((SfxConfig.optionFlags & (OptMultiVolume | OptExeVolumes)) == OptMultiVolume)
            CopyBlock(command + lstrlenA(command) - 4, "zip", 3);
        return LaunchCommand(command) > 31;
    }
    SfxMessageBox(mainDialog, GetMsgText(MsgToolNotFound), ProgramTitle, MB_OK);
    return 0;
}
