// The stored message table: the stream unpacks to the table laid out from data/, and lookups by index.
#include <gtest/gtest.h>
#include <zlib.h>
#include <string.h>
#include <vector>
#include "msgtable_fixture.h"
#include "sfx_tables.h"

TEST(MessageTableStream, UnpacksToTheTableFromData)
{
    std::vector<uint8_t> out(MessageBlockSize);
    z_stream z = {};
    // Negative window bits ask zlib for a raw deflate stream with no header or trailer.
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = const_cast<uint8_t *>(MessageStream);
    z.avail_in = MessageStreamLength;
    z.next_out = out.data();
    z.avail_out = out.size();
    // Z_FINISH, with room for the whole block, must reach the stream's end in one call.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);                 // the stored length is the stream's exact length
    EXPECT_EQ(z.total_out, uLong(MessageUnpackedLength));
    inflateEnd(&z);
    EXPECT_EQ(memcmp(out.data(), ExpectedMessageTable, MessageUnpackedLength), 0);
    // Upper bounds that the unpacked table and the template's offset must stay within.
    EXPECT_LE(MessageUnpackedLength, 5617);
    EXPECT_LE(MessageOffsets[MsgMainDialogTemplate], 4595);
}

class MessageTable : public MessageTableFixture {};

TEST_F(MessageTable, LookupByIndex)
{
    EXPECT_EQ(GetMsgText(0), messageBase);
    EXPECT_STREQ(GetMsgText(MsgIncomplete),
                 "This is an incomplete self-extractor;\nplease re-create the file and try again.");
    EXPECT_STREQ(GetMsgText(MsgUnzipping), "Unzipping %s");
    EXPECT_STREQ(GetMsgText(MsgArchiveDamaged), "Zip file is damaged, truncated, or has been changed since it "
                                                "was created.   If you downloaded this file, try downloading again.");
    EXPECT_STREQ(GetMsgText(MsgThisSelfExtractor), "this self-extractor file");
    const char *text51 = GetMsgText(MsgThisSelfExtractor);
    // Entries lie back to back, each ended by its NUL, so the template starts one byte past the
    // end of entry 51's text.
    EXPECT_EQ(GetMsgText(MsgMainDialogTemplate), text51 + strlen(text51) + 1);
    // Only the first 34 characters are compared; the text goes on after the blank line.
    EXPECT_EQ(strncmp(GetMsgText(MsgToolNotFound), "Ambrel not found on your system.\n\n", 34), 0);
    // Entry 52 is a dialog template: its style comes first.
    DWORD style;
    memcpy(&style, GetMsgText(MsgMainDialogTemplate), 4);
    EXPECT_EQ(style, 0x90C800C4u);
    // Strictly rising offsets mean no two entries share a start, and each entry holds at least its
    // NUL.
    for (int i = 0; i < MsgMainDialogTemplate; ++i)
        EXPECT_LT(MessageOffsets[i], MessageOffsets[i + 1]) << i;
}
