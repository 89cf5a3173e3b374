// The message table: every text of the program, and the main dialog template, by index.
#include "sfx.h"
#include "sfx_tables.h"

static_assert(MessageUnpackedLength <= MessageBlockSize - 2, "the table must leave the guard bytes alone");
static_assert(MessageTextsLength + MainTemplateCopySize <= MessageBlockSize,
              "the template copy must stay inside the block");

char *GetMsgText(int32_t index)
{
    return messageBase + MessageOffsets[index];
}
