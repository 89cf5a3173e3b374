/*
 * Checks the byte helpers against memcmp and the table-driven CRC-32 against zlib. CopyBlock and
 * FillBlock return the destination, and BlocksDiffer returns 1 or 0. AccumulateCrc folds bytes
 * into the global crcRegister, which the caller presets to all ones and inverts at the end.
 */
#include <gtest/gtest.h>
#include <zlib.h>
#include <string.h>
#include <vector>
#include "sfx.h"

TEST(ByteBlocks, ZeroCountDoesNothing)
{
    uint8_t a[4] = {1, 2, 3, 4}, b[4] = {9, 9, 9, 9};
    EXPECT_EQ(CopyBlock(a, b, 0), a);
    EXPECT_EQ(FillBlock(a, 7, 0), a);
    EXPECT_EQ(memcmp(a, "\1\2\3\4", 4), 0);
    EXPECT_EQ(BlocksDiffer(a, b, 0), 0);
}

TEST(ByteBlocks, CopyCompareFill)
{
    uint8_t a[300], b[300];
    for (int i = 0; i < 300; ++i)
        a[i] = uint8_t(i * 7);
    CopyBlock(b, a, 300);
    EXPECT_EQ(memcmp(a, b, 300), 0);
    EXPECT_EQ(BlocksDiffer(a, a, 300), 0);
    b[299] ^= 1;
    EXPECT_EQ(BlocksDiffer(a, b, 300), 1);   // only the last byte differs
    EXPECT_EQ(BlocksDiffer(a, b, 299), 0);
    // Only 257 bytes are written, so a[257] keeps 257*7 mod 256 = 7.
    FillBlock(a, 0x1FF, 257);                // the low byte of the value
    for (int i = 0; i < 257; ++i)
        ASSERT_EQ(a[i], 0xFF);
    EXPECT_EQ(a[257], uint8_t(257 * 7));
}

TEST(Crc32, TableIsTheZipTable)
{
    BuildCrcTable();
    const z_crc_t *reference = get_crc_table();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(crcTable[i], reference[i]) << i;
    EXPECT_EQ(crcTable[0], 0u);
    // Entry 128 is built from 0x80: seven shifts bring it to 1, and the eighth shift XORs in the
    // polynomial alone.
    EXPECT_EQ(crcTable[128], 0xEDB88320u);
}

TEST(Crc32, MatchesZlibWholeOrInPieces)
{
    BuildCrcTable();
    std::vector<uint8_t> data(100000);
    uint32_t seed = 12345;
    for (auto &b : data)
        b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    const uint32_t expected = crc32(0, data.data(), data.size());

    // Presetting to all ones and inverting afterwards gives the same value as zlib's crc32 started
    // from 0.
    crcRegister = 0xFFFFFFFF;
    AccumulateCrc(data.data(), int32_t(data.size()));
    EXPECT_EQ(~crcRegister, expected);

    crcRegister = 0xFFFFFFFF;
    size_t at = 0;
    // Uneven pieces, including an empty one, must leave the register as one call over the same
    // bytes would.
    for (size_t piece : {0, 1, 7, 2048, 3, 65536}) {
        AccumulateCrc(data.data() + at, int32_t(piece));
        at += piece;
    }
    AccumulateCrc(data.data() + at, int32_t(data.size() - at));
    EXPECT_EQ(~crcRegister, expected);

    crcRegister = 0xFFFFFFFF;                 // no data: the CRC-32 is 0
    AccumulateCrc(data.data(), 0);
    EXPECT_EQ(crcRegister, 0xFFFFFFFFu);
    EXPECT_EQ(~crcRegister, 0u);
    EXPECT_EQ(ComputeCrcEntry(1), 0x77073096u);
}
