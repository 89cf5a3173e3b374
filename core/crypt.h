// Traditional PKWARE decryption: the three keys, the key stream and the encryption-header check.
#pragma once
#include <stdint.h>

struct CipherKeySet {
    uint32_t key0, key1, key2;
};
extern CipherKeySet CipherKeys;

enum { EncryptionHeaderSize = 12 };

// The next key-stream byte; the keys do not change.
uint8_t ComputeCipherByte();
// Advances the keys with one plain byte.
void AdvanceCipherKeys(uint8_t plain);
// Sets the keys from their initial values and the bytes of the NUL-terminated text.
void SeedCipherKeys(const char *text);
// Reads the current member's 12-byte encryption header from archiveFile and checks it against the
// password: 1 it fits, 0 no password or it does not fit. Takes the header off localHeader.compressedSize.
// A header that cannot be read whole, or a compressed size too small to hold it, is read error 14.
int32_t VerifyMemberPassword();
// Seeds the keys from the password and decrypts a copy of the header: 0 the check byte matches, -1 not.
// Afterwards the keys stand ready for the member's first data byte.
int32_t MatchEncryptionHeader(const uint8_t *header);
// Decrypts count bytes in place with the current keys, which carry on from one call to the next: for
// each byte the key-stream byte is taken first, then the keys advance with the plain byte. The byte
// source calls it for every block of an encrypted member's data as it reads them.
void DecryptBlock(uint8_t *data, int32_t count);
