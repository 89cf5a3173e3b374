#include "crc32.h"

uint32_t crcTable[256];
uint32_t crcRegister;

// crcSlices[k] is the table advanced by k + 1 further zero bytes. With them the update takes sixteen
// bytes per step, of which only the first four wait for the register, and gives exactly the value of
// the byte-wise step. They are made at start-up and cost no file space.
enum { SliceCount = 15 };
static uint32_t crcSlices[SliceCount][256];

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
        for (int k = 0; k < SliceCount; ++k) {
            c = (c >> 8) ^ crcTable[c & 0xFF];
            crcSlices[k][i] = c;
        }
    }
}

static inline __attribute__((always_inline)) uint32_t Load32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The four bytes of a word that stand `ahead` bytes before the end of the step (ahead = 4, 8, 12, 16).
static inline __attribute__((always_inline)) uint32_t Advance(uint32_t word, int ahead)
{
    const uint32_t *last = ahead == 4 ? crcTable : crcSlices[ahead - 5];
    return (crcSlices[ahead - 2][word & 0xFF] ^ crcSlices[ahead - 3][(word >> 8) & 0xFF]) ^
           (crcSlices[ahead - 4][(word >> 16) & 0xFF] ^ last[word >> 24]);
}

void AccumulateCrc(const uint8_t *data, int32_t count)
{
    uint32_t c = crcRegister;
    for (; count >= 16; count -= 16, data += 16) {
        // The last twelve bytes do not depend on the register: they are looked up while it is updated.
        uint32_t later = Advance(Load32(data + 4), 12) ^ Advance(Load32(data + 8), 8) ^
                               Advance(Load32(data + 12), 4);
        __asm__("" : "+r"(later));   // keeps the compiler from threading the register's terms through it
        c = Advance(c ^ Load32(data), 16) ^ later;
    }
    while (count-- > 0)
        c = (c >> 8) ^ crcTable[(c ^ *data++) & 0xFF];
    crcRegister = c;
}
