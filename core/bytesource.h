// The byte source's refill from the archive and the output sink's flush. Platform-free: the decoder's
// native tests put their own in their place.
#pragma once
#include <stdint.h>

// Refills the input buffer from the archive; the number of bytes now held (0: the member is used up).
int32_t LoadInputBlock();
// Hands on a full output piece: meter, CRC-32, write, write check and abort poll; in memory mode it only
// resets the fill count so that the output runs on contiguously.
int32_t FlushOutputBuffer();
