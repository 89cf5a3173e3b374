// Stand-ins for routines that other parts of the program provide, until they are merged: an inflater on
// zlib with the decoder's interface and the traditional decryption.
#include <gtest/gtest.h>
#include <zlib.h>
#include "crypt.h"
#include "inflate.h"
#include "sfx.h"

// Inflates a raw deflate stream fed by FetchInputByte into the shared output buffer, flushing each
// full piece, and implements traditional ZIP decryption: three keys seeded from the password,
// advanced by each plain byte, and checked against a member's twelve-byte header.
int DecodeStream()
{
    z_stream z = {};
    // Negative window bits select raw deflate, with no zlib header or trailer and a 32 KiB window.
    inflateInit2(&z, -15);
    uint8_t in[256], out[4096];
    int status = Z_OK;
    while (status == Z_OK) {
        if (z.avail_in == 0) {
            uint16_t cell;
            uInt n = 0;
            while (n < sizeof in && FetchInputByte(&cell))
                in[n++] = uint8_t(cell);
            // If the input runs dry while status is still Z_OK, the loop ends and the result is 1,
            // a truncated stream.
            if (n == 0)
                break;
            z.next_in = in;
            z.avail_in = n;
        }
        z.next_out = out;
        z.avail_out = sizeof out;
        status = inflate(&z, Z_NO_FLUSH);
        const uint8_t *from = out;
        for (uInt left = uInt(sizeof out - z.avail_out); left;) {
            // This is the room left in the current piece. With 100 bytes of room and 4096
            // inflated, 100 are copied, the piece is flushed, and the rest goes into the following
            // pieces.
            uInt piece = uInt(IoPieceSize - outputFill);
            if (piece > left)
                piece = left;
            memcpy(outputNext, from, piece);
            outputNext += piece;
            outputFill += int32_t(piece);
            from += piece;
            left -= piece;
            if (outputFill == IoPieceSize)
                FlushOutputBuffer();
        }
    }
    inflateEnd(&z);
    return status == Z_STREAM_END ? 0 : 1;
}

CipherKeySet CipherKeys;

uint8_t ComputeCipherByte()
{
    const uint32_t t = (CipherKeys.key2 | 2) & 0xFFFF;
    return uint8_t((t * (t ^ 1)) >> 8);
}

void AdvanceCipherKeys(uint8_t plain)
{
    CipherKeys.key0 = crcTable[(CipherKeys.key0 ^ plain) & 0xFF] ^ (CipherKeys.key0 >> 8);
    CipherKeys.key1 = (CipherKeys.key1 + (CipherKeys.key0 & 0xFF)) * 134775813u + 1;
    CipherKeys.key2 = crcTable[(CipherKeys.key2 ^ (CipherKeys.key1 >> 24)) & 0xFF] ^ (CipherKeys.key2 >> 8);
}

void SeedCipherKeys(const char *text)
{
    CipherKeys = { 0x12345678, 0x23456789, 0x34567890 };
    while (*text)
        AdvanceCipherKeys(uint8_t(*text++));
}

int32_t MatchEncryptionHeader(const uint8_t *header)
{
    SeedCipherKeys(password);
    uint8_t plain = 0;
    for (int i = 0; i < 12; ++i) {
        plain = uint8_t(header[i] ^ ComputeCipherByte());
        AdvanceCipherKeys(plain);
    }
    // The check byte is the high byte of the modification time when a data descriptor follows,
    // else the high byte of the CRC.
    const uint8_t expected = memberHasDescriptor ? uint8_t(localHeader.lastModTime >> 8)
                                                 : uint8_t(localHeader.fileCrc >> 24);
    return plain == expected ? 0 : -1;
}

int32_t VerifyMemberPassword()
{
    if (!password)
        return 0;
    uint8_t header[12];
    if (_lread(archiveFile, header, 12) != 12)
        ReportReadError(14);
    // The twelve header bytes are counted in the compressed size, so taking them off leaves only
    // the data for the decoder.
    localHeader.compressedSize -= 12;
    return MatchEncryptionHeader(header) == 0;
}
