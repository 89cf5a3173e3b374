// For test programs built while the volume layer is not on this branch: a volume request that ends the
// run. It sits in a library that the linker consults only after the engine archive, so the real
// RequestVolume wins as soon as the engine archive carries it.
#include "volumes.h"

int32_t RequestVolume(uint16_t, int32_t)
{
    AbortSilently();
}
