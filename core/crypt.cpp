// Traditional PKWARE decryption.
#include "sfx.h"
#include "crypt.h"

CipherKeySet CipherKeys;

uint8_t ComputeCipherByte()
{
    // Only key2's low 16 bits count, with bit 1 forced on; the byte is bits 8 to 15 of t * (t ^
    // 1). For key2 = 0: t = 2, 2 * 3 = 6, byte 0.
    const uint32_t t = (CipherKeys.key2 | 2) & 0xFFFF;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

void AdvanceCipherKeys(uint8_t plain)
{
    // Each key is updated from the one just changed, so the order is fixed; crcTable must be built
    // first, and key1's step wraps modulo 2^32.
    CipherKeys.key0 = crcTable[(CipherKeys.key0 ^ plain) & 0xFF] ^ (CipherKeys.key0 >> 8);
    CipherKeys.key1 = (CipherKeys.key1 + (CipherKeys.key0 & 0xFF)) * 134775813u + 1;
    CipherKeys.key2 = crcTable[(CipherKeys.key2 ^ (CipherKeys.key1 >> 24)) & 0xFF] ^ (CipherKeys.key2 >> 8);
}

void SeedCipherKeys(const char *text)
{
    CipherKeys.key0 = 0x12345678;
    CipherKeys.key1 = 0x23456789;
    CipherKeys.key2 = 0x34567890;
    while (*text)
        AdvanceCipherKeys(static_cast<uint8_t>(*text++));
}

void DecryptBlock(uint8_t *data, int32_t count)
{
    for (; count > 0; --count, ++data) {
        // The keys advance with the decrypted byte, not the stored one.
        const uint8_t plain = *data ^ ComputeCipherByte();
        *data = plain;
        AdvanceCipherKeys(plain);
    }
}

int32_t MatchEncryptionHeader(const uint8_t *header)
{
    uint8_t copy[EncryptionHeaderSize];
    SeedCipherKeys(password);
    CopyBlock(copy, header, EncryptionHeaderSize);
    DecryptBlock(copy, EncryptionHeaderSize);
    // The last header byte is checked against the time's high byte for a member with a descriptor,
    // otherwise against the CRC's top byte.
    const uint8_t expected = memberHasDescriptor ? static_cast<uint8_t>(localHeader.lastModTime >> 8)
                                                 : static_cast<uint8_t>(localHeader.fileCrc >> 24);
    return copy[EncryptionHeaderSize - 1] == expected ? 0 : -1;
}

int32_t VerifyMemberPassword()
{
    uint8_t header[EncryptionHeaderSize];
    // Nothing is read then, and compressedSize stays whole.
    if (!password)
        return 0;
    // The header is part of the compressed size: a smaller size is a damaged header, not a huge member.
    if (localHeader.compressedSize < EncryptionHeaderSize ||
        _lread(archiveFile, header, EncryptionHeaderSize) != EncryptionHeaderSize)
        ReportReadError(14);
    localHeader.compressedSize -= EncryptionHeaderSize;
    return MatchEncryptionHeader(header) == 0 ? 1 : 0;
}
