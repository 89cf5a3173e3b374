// The cursors of the byte source and the output sink, and the work buffers they run through.
#include "stream.h"

uint8_t *decodeWindow;
uint8_t *inputBuffer;
uint8_t *outputBuffer;
uint8_t *inputNext;
int32_t inputLeft;
uint8_t *outputNext;
int32_t outputFill;
int32_t memoryMode;
