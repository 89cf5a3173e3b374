#include "msgtable_fixture.h"
#include "sfx_tables.h"

static char table[MessageBlockSize];
static char text[TextBufferSize], caption[CaptionSize], info[InfoTextSize];

void MessageTableFixture::SetUp()
{
    CopyBlock(table, ExpectedMessageTable, MessageUnpackedLength);
    messageBase = table;
    textBuffer = text;
    captionText = caption;
    infoText = info;
    testbox::Reset();
}

void MessageTableFixture::TearDown()
{
    testbox::Reset();
}
