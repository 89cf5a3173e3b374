// The program's own compressed tables through the decoder in memory mode, and the bound of memory mode.
#include <gtest/gtest.h>
#include <zlib.h>
#include <string.h>
#include <vector>
#include "inflate.h"
#include "sfx.h"
#include "sfx_tables.h"

extern const uint8_t ExpectedMessageTable[];
extern const uint8_t ExpectedPasswordTemplate[];

static uint8_t window[WindowBlockSize];

TEST(MemoryMode, MessageTableUnpacksIntoItsBlock)
{
    std::vector<uint8_t> block(MessageBlockSize);
    block[MessageBlockSize - 2] = 0xDE;
    block[MessageBlockSize - 1] = 0xAD;
    decodeWindow = window;
    EXPECT_EQ(DecodeIntoMemory(MessageStream, MessageStreamLength, block.data(), MessageBlockSize), 0);
    EXPECT_EQ(memcmp(block.data(), ExpectedMessageTable, MessageUnpackedLength), 0);
    for (int i = MessageUnpackedLength; i < MessageBlockSize - 2; ++i)
        ASSERT_EQ(block[i], 0) << i;
    EXPECT_EQ(block[MessageBlockSize - 2], 0xDE);
    EXPECT_EQ(block[MessageBlockSize - 1], 0xAD);
    EXPECT_EQ(memoryMode, 0);
}

TEST(MemoryMode, PasswordTemplateUnpacksIntoItsBlock)
{
    // After the message table, as at run time: the window still holds the table's bytes.
    std::vector<uint8_t> block(PasswordBlockSize);
    decodeWindow = window;
    EXPECT_EQ(DecodeIntoMemory(PasswordTemplateStream, PasswordStreamLength, block.data(), PasswordBlockSize), 0);
    EXPECT_EQ(memcmp(block.data(), ExpectedPasswordTemplate, PasswordTemplateLength), 0);
    for (int i = PasswordTemplateLength; i < PasswordBlockSize; ++i)
        ASSERT_EQ(block[i], 0) << i;
    EXPECT_EQ(outputNext, nullptr);
    EXPECT_EQ(inputNext, nullptr);
}

// A stream that unpacks to more than the block overwrites the guard bytes at the block's very end, so
// the caller's check reports it, and nothing after the block.
TEST(MemoryMode, OverlongStreamReachesTheGuardBytesAndNoFurther)
{
    std::vector<uint8_t> data(7000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>('A' + i * 7 % 26);
    std::vector<uint8_t> stream(data.size() + 100);
    z_stream z = {};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    z.next_in = data.data();
    z.avail_in = data.size();
    z.next_out = stream.data();
    z.avail_out = stream.size();
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    stream.resize(z.total_out);
    deflateEnd(&z);

    std::vector<uint8_t> area(MessageBlockSize + 64, 0x5A);   // the block, then bytes that must stay
    uint8_t *block = area.data();
    FillBlock(block, 0, MessageBlockSize);
    block[MessageBlockSize - 2] = 0xDE;
    block[MessageBlockSize - 1] = 0xAD;
    decodeWindow = window;
    DecodeIntoMemory(stream.data(), static_cast<int32_t>(stream.size()), block, MessageBlockSize);
    EXPECT_EQ(memcmp(block, data.data(), MessageBlockSize), 0);
    EXPECT_NE(block[MessageBlockSize - 2], 0xDE);
    for (size_t i = MessageBlockSize; i < area.size(); ++i)
        ASSERT_EQ(area[i], 0x5A) << i;
}
