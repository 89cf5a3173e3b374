#include "msgtable_fixture.h"
#include "inflate.h"
#include "sfx_tables.h"

static uint8_t table[MessageBlockSize];
static uint8_t window[WindowBlockSize];
static char text[TextBufferSize], caption[CaptionSize], info[InfoTextSize];

// Unpacks the stored message table with the program's own decoder in memory mode, as start-up does: a
// zero-filled block with its two guard bytes at the end.
void MessageTableFixture::SetUp()
{
    if (!decodeWindow)
        decodeWindow = window;
    FillBlock(table, 0, MessageBlockSize);
    table[MessageBlockSize - 2] = 0xDE;
    table[MessageBlockSize - 1] = 0xAD;
    DecodeIntoMemory(MessageStream, MessageStreamLength, table, MessageBlockSize);
    ASSERT_EQ(table[MessageBlockSize - 2], 0xDE) << "the message table ran into its guard bytes";
    ASSERT_EQ(table[MessageBlockSize - 1], 0xAD) << "the message table ran into its guard bytes";
    messageBase = reinterpret_cast<char *>(table);
    textBuffer = text;
    captionText = caption;
    infoText = info;
    testbox::Reset();
}

void MessageTableFixture::TearDown()
{
    testbox::Reset();
}
