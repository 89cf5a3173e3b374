#include "crc32.h"

uint32_t crcTable[256];
uint32_t crcRegister;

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
}

void AccumulateCrc(const uint8_t *data, int32_t count)
{
    uint32_t c = crcRegister;
    while (count-- > 0)
        c = (c >> 8) ^ crcTable[(c ^ *data++) & 0xFF];
    crcRegister = c;
}
