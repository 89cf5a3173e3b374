// The process entry point and the main function: the whole life of a run.
#include "startup.h"
#include "engine.h"
#include "ui.h"
#include "sfx_tables.h"

static const char InfoOption[] = "-info";
// The font for the Thai, Japanese, Chinese and Korean code pages.
static const LOGFONTA CodePageFontAttributes = {
    14, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
    CLIP_STROKE_PRECIS | CLIP_LH_ANGLES, PROOF_QUALITY, VARIABLE_PITCH, "Helv"};
static const char ShellLibrary[] = "\\shell32.dll";

void ExpandLongFileName(char *path)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    char *name = GetNamePart(path);
    lstrcpynA(name, found.cFileName, PathBufferSize - int32_t(name - path));
    FindClose(search);
}

static char *NewTextBlock(uint32_t size)
{
    return static_cast<char *>(GlobalAlloc(GPTR, size));
}

static int32_t ShowRefusal(int32_t message, UINT icon)
{
    SfxMessageBox(0, GetMsgText(message), ProgramTitle, icon | MB_OK);
    return ExitFailed;
}

// "-info" anywhere in the tail, byte for byte.
static int32_t HasInfoOption(const char *tail)
{
    for (; *tail; ++tail) {
        int32_t matched = 0;
        while (matched < 5 && tail[matched] == InfoOption[matched])
            ++matched;
        if (matched == 5)
            return 1;
    }
    return 0;
}

// Runs the main dialog from a copy of its template; 0 when no dialog could be shown.
static int32_t RunMainDialog(HINSTANCE instance)
{
    INT_PTR shown = -1;
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, MainTemplateCopySize);
    void *copy = GlobalLock(handle);
    if (copy) {
        CopyBlock(copy, GetMsgText(MsgMainDialogTemplate), MainTemplateCopySize);
        // An abort that reaches this function's target from inside the dialog ends the process.
        abortEndsProcess = 1;
        shown = DialogBoxIndirectParamA(instance, static_cast<LPCDLGTEMPLATEA>(copy), 0, MainDialogProc, 0);
        abortEndsProcess = 0;
        GlobalUnlock(handle);
    }
    GlobalFree(handle);
    return shown != -1;
}

int32_t RunSelfExtractor(HINSTANCE instance, HINSTANCE previous, char *commandTail, int showState)
{
    UINT codePage = GetACP();
    if (codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950) {
        useCodePageFont = 1;
        codePageFont = CreateFontIndirectA(&CodePageFontAttributes);
    }
    waitCursor = LoadCursorA(0, IDC_WAIT);
    arrowCursor = LoadCursorA(0, IDC_ARROW);

    // The own path (its last component in long form, below) and the current folder: the program's own.
    // A path cut at the buffer's end stays terminated and fails to open later.
    GetModuleFileNameA(instance, ownPath, PathBufferSize);
    ownPath[PathBufferSize - 1] = 0;
    if (*ownPath) {
        char folder[PathBufferSize];
        lstrcpyA(folder, ownPath);
        char *name = GetNamePart(folder);
        // In a drive's root the separator stays: "C:" alone would name that drive's current folder.
        if (name - folder == 3 && folder[1] == ':')
            *name = 0;
        else if (name > folder)
            name[-1] = 0;
        SetCurrentDirectoryA(folder);
    }
    moduleInstance = instance;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    DWORD version = GetVersion();

    // Shell32 from the system folder by its full path, never from the search order (which starts in
    // the folder the program was downloaded to).
    char shellPath[PathBufferSize + sizeof ShellLibrary];
    UINT systemLength = GetSystemDirectoryA(shellPath, PathBufferSize);
    if (systemLength && systemLength < PathBufferSize) {
        lstrcpyA(shellPath + systemLength, ShellLibrary);
        shellModule = LoadLibraryA(shellPath);
        if (shellModule) {
            shBrowseForFolder = GetProcAddress(shellModule, "SHBrowseForFolder");
            shGetMalloc = GetProcAddress(shellModule, "SHGetMalloc");
            shGetPathFromIdList = GetProcAddress(shellModule, "SHGetPathFromIDList");
        }
    }

    captionText = NewTextBlock(CaptionSize);
    infoText = NewTextBlock(InfoTextSize);
    textBuffer = NewTextBlock(TextBufferSize);
    if (!captionText || !infoText || !textBuffer)
        return ExitFailed;
    ExpandLongFileName(ownPath);

    // From here on a failure shows its box and lands here; the run then ends at once.
    if (__builtin_setjmp(AbortTarget))
        return abortCode == AbortCancel ? ExitCancelled : ExitFailed;
    InitExtractor();
    if (!CheckOwnExeHeader())
        return ShowRefusal(MsgArchiveDamaged, MB_ICONHAND);
    if (HasInfoOption(commandTail)) {
        SfxMessageBox(0, infoText, ProgramTitle, MB_OK);
        return ExitSuccess;
    }
    // The high bit marks a system that is not Windows NT; the low byte is the major version.
    if (LOBYTE(version) >= 4)
        browseAllowed = 1;
    else if (version & 0x80000000)
        return ShowRefusal(MsgNeedsWindows95, 0);
    if (SfxConfig.completionMark == 0)
        return ShowRefusal(MsgIncomplete, MB_ICONHAND);

    uint32_t flags = SfxConfig.optionFlags;
    overwriteSilently = (flags & OptOverwriteDefault) != 0;
    memberEncrypted = (flags & OptEncrypted) != 0;
    RegisterMeterClass(instance);
    if (startPrompt) {
        UINT buttons = MB_OK;
        if (flags & OptPromptButtons)
            buttons = flags & OptPromptOkCancel ? MB_OKCANCEL : MB_YESNO;
        const char *caption = (flags & OptHasCaption) && *captionText ? captionText : ProgramTitle;
        int answer = SfxMessageBox(0, startPrompt, caption, buttons | MB_TASKMODAL);
        // With a single OK button every way of closing the box is OK.
        if (buttons != MB_OK && (answer == IDNO || answer == IDCANCEL))
            return ExitCancelled;
        FreeLocalBlock(startPrompt);
        startPrompt = 0;
    }
    if (flags & OptAutomatic)
        automaticMode = 1;
    ReadCommandOptions(commandTail);

    if (!RunMainDialog(instance))
        exitCode = ExitFailed;

    ReleaseWorkState();
    GlobalFree(captionText);
    GlobalFree(infoText);
    GlobalFree(textBuffer);
    if (messageBase)
        GlobalFree(messageBase);
    if (shellModule)
        FreeLibrary(shellModule);
    return exitCode;
}

extern "C" void __stdcall StartSelfExtractor()
{
    ExitProcess(RunSelfExtractor(GetModuleHandleA(0), 0, SkipProgramName(GetCommandLineA()), 0));
}
