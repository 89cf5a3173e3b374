/*
 * Sends requests to define or remove a drive letter to wine's mount point manager device, and asks
 * kernel32 for wine's Unix name of a Windows path. MapWineDrive and UnmapWineDrive both go through
 * SendDriveRequest. It builds the request in one heap block, with the Unix folder text copied
 * right after the fixed structure, sends the block with DeviceIoControl, and frees it.
 */
#include "winedrive.h"

namespace {

// Wine's request to define or remove a drive letter; the Unix folder follows the structure.
struct UnixDriveRequest {
    // This counts the whole block, folder text included; the offsets below count from the block's
    // start.
    ULONG size;
    ULONG type;
    ULONG fsType;
    DWORD serial;
    ULONGLONG unixDevice;
    WCHAR letter;
    USHORT mountPointOffset;
    USHORT deviceOffset;
    USHORT labelOffset;
};
static_assert(sizeof(UnixDriveRequest) == 32, "the same layout on 32 and 64 bits");

const DWORD DefineUnixDriveCode = CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

DWORD SendDriveRequest(char letter, const char *unixFolder, UINT type)
{
    // The letter is folded to lower case, and anything outside a to z is refused before any
    // allocation.
    if (letter >= 'A' && letter <= 'Z')
        letter = char(letter - 'A' + 'a');
    if (letter < 'a' || letter > 'z')
        return ERROR_INVALID_PARAMETER;
    // The folder length includes its terminating zero, and without a folder the block is the bare
    // structure. For example, "/tmp/d" gives 7 bytes and a 39-byte block.
    const DWORD folderLength = unixFolder ? DWORD(lstrlenA(unixFolder)) + 1 : 0;
    const DWORD size = sizeof(UnixDriveRequest) + folderLength;
    if (size > 0xFFFF)
        return ERROR_FILENAME_EXCED_RANGE;
    // Zero-filling leaves fsType, serial, unixDevice, deviceOffset and labelOffset at zero, and
    // leaves mountPointOffset at zero when there is no folder.
    BYTE *block = static_cast<BYTE *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
    if (!block)
        return ERROR_NOT_ENOUGH_MEMORY;
    UnixDriveRequest *request = reinterpret_cast<UnixDriveRequest *>(block);
    request->size = size;
    request->type = type;
    request->letter = WCHAR(letter);
    if (unixFolder) {
        request->mountPointOffset = USHORT(sizeof(UnixDriveRequest));
        CopyMemory(block + sizeof(UnixDriveRequest), unixFolder, folderLength);
    }
    DWORD result = ERROR_SUCCESS;
    HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // An open failure or a control failure both return GetLastError. The block is freed on both
    // paths.
    if (manager == INVALID_HANDLE_VALUE) {
        result = GetLastError();
    } else {
        DWORD returned = 0;
        if (!DeviceIoControl(manager, DefineUnixDriveCode, block, size, nullptr, 0, &returned, nullptr))
            result = GetLastError();
        CloseHandle(manager);
    }
    HeapFree(GetProcessHeap(), 0, block);
    return result;
}

}  // namespace

DWORD MapWineDrive(char letter, const char *unixFolder, UINT type)
{
    // A null or empty folder is refused here, because a null folder is how UnmapWineDrive asks for
    // removal.
    if (!unixFolder || !*unixFolder)
        return ERROR_INVALID_PARAMETER;
    return SendDriveRequest(letter, unixFolder, type);
}

DWORD UnmapWineDrive(char letter)
{
    const DWORD result = SendDriveRequest(letter, nullptr, DRIVE_NO_ROOT_DIR);
    const DWORD noSuchDevice = 433;   // nothing mapped: nothing to do
    return result == noSuchDevice ? ERROR_SUCCESS : result;
}

bool WineUnixPath(const char *windowsPath, char *unixPath, DWORD size)
{
    typedef char *(CDECL * ToUnix)(LPCWSTR);
    // The wine export is looked up at run time. Where kernel32 lacks it, toUnix is null and the
    // function returns false.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    ToUnix toUnix = kernel ? reinterpret_cast<ToUnix>(
                                 reinterpret_cast<void *>(GetProcAddress(kernel, "wine_get_unix_file_name")))
                           : nullptr;
    WCHAR wide[MAX_PATH * 2];
    if (!toUnix || !MultiByteToWideChar(CP_ACP, 0, windowsPath, -1, wide, MAX_PATH * 2))
        return false;
    char *converted = toUnix(wide);
    if (!converted)
        return false;
    // The path needs room for its terminating zero as well. With size 10, a 9-character path fits
    // and a 10-character one does not.
    const bool fits = DWORD(lstrlenA(converted)) < size;
    if (fits)
        lstrcpynA(unixPath, converted, int(size));
    // The converted string is freed from the process heap whether or not it was copied.
    HeapFree(GetProcessHeap(), 0, converted);
    return fits;
}
