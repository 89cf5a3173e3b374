// Progress: the meter's position from the bytes written, sent to the meter control.
#include "engine.h"

uint32_t MeterPercent(uint32_t count)
{
    const uint32_t total = SfxConfig.byteTotal;
    if (total == 0 || count >= total)
        return 100;
    // count × 100 / total, exact, without a product that could overflow: a long multiplication in which
    // q × total + r tracks the product of count and the bits of 100 taken so far, r staying below total.
    uint32_t q = 0, r = 0;
    for (uint32_t bit = 64; bit; bit >>= 1) {
        q <<= 1;
        if (r >= total - r) {
            r -= total - r;
            ++q;
        } else {
            r += r;
        }
        if (100 & bit) {
            if (r >= total - count) {
                r -= total - count;
                ++q;
            } else {
                r += count;
            }
        }
    }
    return q;
}

void RefreshMeter(int32_t sendPosition)
{
    if (!mainDialog)
        return;
    // A meter that is sent its position paints itself at once; it is only invalidated when it was not.
    if (sendPosition)
        SendDlgItemMessageA(mainDialog, MeterControlId, MeterSetPos, WPARAM(uint16_t(MeterPercent(bytesWritten))),
                            0);
    else
        InvalidateRect(GetDlgItem(mainDialog, MeterControlId), 0, FALSE);
    UpdateWindow(mainDialog);
}
