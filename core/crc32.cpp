#include "crc32.h"

uint32_t crcTable[256];
uint32_t crcRegister;

// The table advanced by one, two and three further zero bytes: with them the update takes four
// bytes per step and gives exactly the value of the byte-wise step.
static uint32_t crcSlices[3][256];

uint32_t ComputeCrcEntry(uint32_t value)
{
    uint32_t c = 0;
    for (int bit = 0; bit < 8; ++bit, value >>= 1)
        c = ((c ^ value) & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    return c;
}

void BuildCrcTable()
{
    for (uint32_t i = 0; i < 256; ++i)
        crcTable[i] = ComputeCrcEntry(i);
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = crcTable[i];
        for (int k = 0; k < 3; ++k) {
            c = (c >> 8) ^ crcTable[c & 0xFF];
            crcSlices[k][i] = c;
        }
    }
}

void AccumulateCrc(const uint8_t *data, int32_t count)
{
    uint32_t c = crcRegister;
    for (; count >= 4; count -= 4, data += 4) {
        c ^= uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        c = crcSlices[2][c & 0xFF] ^ crcSlices[1][(c >> 8) & 0xFF] ^ crcSlices[0][(c >> 16) & 0xFF] ^
            crcTable[c >> 24];
    }
    while (count-- > 0)
        c = (c >> 8) ^ crcTable[(c ^ *data++) & 0xFF];
    crcRegister = c;
}
