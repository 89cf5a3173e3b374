// The DEFLATE decoder (raw streams, 32 KB sliding window). It reads through FetchInputByte and writes
// through the output buffer and FlushOutputBuffer (core/stream.h).
#pragma once
#include <stdint.h>

// Decodes one whole stream: 0 done, 1 bad data, 2 block type 3 or an over-subscribed code set.
int DecodeStream();
