/*
 * Lets a test run the extraction engine inside its own process. ResetEngine puts the engine's
 * globals back to their start values, Load or LoadBare fills SfxConfig and ownPath, Init runs
 * InitExtractor under its own abort target, and Extract sets the unzip folder and runs
 * ExtractArchive. These functions keep no state of their own apart from the three text buffers,
 * and they work only through the engine's globals. ReadBytes, WriteBytes and WriteBytesAt give
 * tests whole-file input and output.
 */
#include "sfxload.h"
#include <string.h>
#include "engine.h"
#include "guard.h"
#include "sfx.h"

namespace sfxload {

// textBuffer, captionText and infoText point at these buffers after each reset. They live as long
// as the test program, so the engine's pointers stay valid from one run to the next.
static char text[TextBufferSize], caption[CaptionSize], info[InfoTextSize];

void ResetEngine()
{
    ReleaseWorkState();
    if (messageBase)
        GlobalFree(messageBase);
    FreeLocalBlock(startPrompt);
    // Both pointers are nulled after freeing, so a second ResetEngine in a row frees nothing
    // twice.
    messageBase = startPrompt = nullptr;
    // The record is cleared byte by byte through a volatile pointer, so every store is made as
    // written.
    for (size_t i = 0; i < sizeof SfxConfig; ++i)
        reinterpret_cast<volatile uint8_t *>(&SfxConfig)[i] = 0;
    // Only the first character is cleared, since a leading zero makes each path an empty string.
    ownPath[0] = unzipFolder[0] = memberPath[0] = currentFileName[0] = knownFolders[0] = 0;
    memset(text, 0, sizeof text);
    memset(caption, 0, sizeof caption);
    memset(info, 0, sizeof info);
    textBuffer = text;
    captionText = caption;
    infoText = info;
    mainDialog = nullptr;
    memset(&localHeader, 0, sizeof localHeader);
    memberEncrypted = memberHasDescriptor = 0;
    password = nullptr;
    multiVolume = exeVolumes = 0;
    // Unlike the other fields, these two start at 1.
    currentDisk = 1;
    overwriteSilently = 1;
    automaticMode = extracting = filesUnzipped = 0;
    bytesWritten = lastMeterMark = 0;
    meterShown = 0;
    inputNext = outputNext = nullptr;
    inputLeft = outputFill = memoryMode = 0;
}

bool Load(const std::string &path)
{
    const std::vector<uint8_t> file = ReadBytes(path);
    static const uint8_t marker[] = { SFX_MARKER_BYTES };
    // Every offset is tested for the marker, and the first match is taken. The bound keeps the
    // whole record inside the file, so a marker in the file's last SfxConfigSize - 1 bytes is
    // never found. For example, a 100-byte file with a 60-byte record checks offsets 0 to 40.
    for (size_t at = 0; at + SfxConfigSize <= file.size(); ++at)
        if (!memcmp(&file[at], marker, sizeof marker)) {
            // The record is copied from the match onward, marker included.
            for (size_t i = 0; i < SfxConfigSize; ++i)
                reinterpret_cast<volatile uint8_t *>(&SfxConfig)[i] = file[at + i];
            lstrcpynA(ownPath, path.c_str(), PathBufferSize);
            return true;
        }
    return false;
}

void LoadBare(const std::string &path, uint32_t optionFlags)
{
    // Every other field keeps the zero that ResetEngine left in it.
    SfxConfig.completionMark = 1;
    SfxConfig.optionFlags = optionFlags;
    lstrcpynA(ownPath, path.c_str(), PathBufferSize);
}

int32_t Init()
{
    // Guarded turns an abort jump out of InitExtractor into a return code, so a failed start-up
    // ends this call and not the test program.
    return Guarded([] { InitExtractor(); });
}

int32_t Extract(const std::string &folder)
{
    lstrcpynA(unzipFolder, folder.c_str(), PathBufferSize);
    // These are the same run counters that ResetEngine clears, so a second Extract after one Init
    // starts from zero.
    bytesWritten = lastMeterMark = 0;
    filesUnzipped = 0;
    return ExtractArchive();
}

std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::vector<uint8_t> bytes;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    // Only the low 32 bits of the size are taken. The vector is then cut to what ReadFile
    // delivered, so a failed read gives an empty result. A file that cannot be opened also gives
    // an empty vector.
    bytes.resize(GetFileSize(file, nullptr));
    DWORD got = 0;
    // ReadFile is skipped for an empty file.
    if (!bytes.empty())
        ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr);
    bytes.resize(got);
    CloseHandle(file);
    return bytes;
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    // CREATE_ALWAYS cuts an existing file to nothing. A failure to open or to write is not
    // reported.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put = 0;
    if (file != INVALID_HANDLE_VALUE) {
        WriteFile(file, bytes.data(), DWORD(bytes.size()), &put, nullptr);
        CloseHandle(file);
    }
}

bool WriteBytesAt(const std::string &path, uint64_t offset, const std::vector<uint8_t> &bytes)
{
    // OPEN_EXISTING means the file must already be there, so a missing file returns false.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(offset);
    DWORD put = 0;
    // The result is true only when the seek succeeds, the write succeeds and every byte went out.
    // A short write counts as a failure.
    const bool written = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
                         WriteFile(file, bytes.data(), DWORD(bytes.size()), &put, nullptr) && put == bytes.size();
    CloseHandle(file);
    return written;
}

}  // namespace sfxload
