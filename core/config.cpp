// The configuration record. The builder finds it by its marker and fills it in the file; it lives in
// writable, file-backed data and is only ever read through volatile, so no value is folded at build time.
#include "sfx.h"

volatile SfxConfigRecord SfxConfig = { { SFX_MARKER_BYTES }, 0, 0, 0, 0, 0, 0, {}, 0, {}, 0, {} };
