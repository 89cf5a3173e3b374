// The byte source's refill and the output sink as far as memory mode needs them, for test programs
// built while the engine's own are not linked in: a library that the linker consults only after the
// engine archive, so the engine's definitions win whenever they exist.
#include "stream.h"

int32_t LoadInputBlock()
{
    inputLeft = 0;
    return 0;
}

int32_t FlushOutputBuffer()
{
    if (!memoryMode)
        outputNext = outputBuffer;
    outputFill = 0;
    return 0;
}
