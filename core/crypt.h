// Traditional PKWARE decryption: the three keys, the key stream and the encryption-header check.
#pragma once
#include <stdint.h>

struct CipherKeySet {
    uint32_t key0, key1, key2;
};
extern CipherKeySet CipherKeys;

uint8_t ComputeCipherByte();
void AdvanceCipherKeys(uint8_t plain);
void SeedCipherKeys(const char *text);
int32_t VerifyMemberPassword();
int32_t MatchEncryptionHeader(const uint8_t *header);
