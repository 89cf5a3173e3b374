// The progress meter: a bar filled from the left in proportion to a position within a range, with
// "Unzipping <name>" written across the whole control. It keeps nothing but its two window words.
#include "ui.h"
#include "engine.h"

static const char MeterClassName[] = "Meter";

void RegisterMeterClass(HINSTANCE instance)
{
    WNDCLASSA meterClass;
    FillBlock(&meterClass, 0, sizeof meterClass);
    meterClass.style = CS_HREDRAW | CS_VREDRAW;
    meterClass.lpfnWndProc = MeterWindowProc;
    meterClass.cbWndExtra = 4;
    meterClass.hInstance = instance;
    meterClass.hCursor = LoadCursorA(0, IDC_ARROW);
    meterClass.lpszClassName = MeterClassName;
    RegisterClassA(&meterClass);
}

// With `make` set: makes the meter font (6 points on the display), selects it and returns the font it
// replaced, or none when it cannot be made. With `make` clear: selects `font` back and deletes the font
// it replaces.
static HFONT SelectMeterFont(HDC dc, HFONT font, int32_t make)
{
    if (!make) {
        HGDIOBJ replaced = SelectObject(dc, font);
        if (replaced)
            DeleteObject(replaced);
        return 0;
    }
    LOGFONTA meterFont;
    FillBlock(&meterFont, 0, sizeof meterFont);
    // The meter paints on the display, so its own device context tells the display's pixels per inch.
    meterFont.lfHeight = GetDeviceCaps(dc, LOGPIXELSY) * -6 / 72;
    meterFont.lfCharSet = SHIFTJIS_CHARSET;
    lstrcpyA(meterFont.lfFaceName, "MS Sans Serif");
    HFONT made = CreateFontIndirectA(&meterFont);
    return made ? HFONT(SelectObject(dc, made)) : 0;
}

static void PaintMeter(HWND meter)
{
    int32_t range = uint16_t(SendMessageA(meter, MeterGetRange, 0, 0));
    int32_t position = uint16_t(SendMessageA(meter, MeterGetPos, 0, 0));
    if (range == 0) {
        range = 1;
        position = 0;
    }
    char text[StatusTextSize];
    FormatStatusText(text);

    PAINTSTRUCT paint;
    HDC dc = BeginPaint(meter, &paint);
    HFONT previous = SelectMeterFont(dc, 0, 1);
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT), highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    SetTextAlign(dc, TA_CENTER);
    RECT part;
    GetClientRect(meter, &part);
    int32_t width = part.right;
    int32_t filled = width * position / range;
    if (filled > width)                 // a position beyond the range shows a full bar
        filled = width;
    part.right = filled;
    SIZE extent;
    if (GetTextExtentPoint32A(dc, "X", 1, &extent)) {
        int32_t x = width >> 1, y = (part.bottom - extent.cy) >> 2, length = lstrlenA(text);
        // The filled part, then the rest with the colours swapped: the text changes colour at the edge.
#pragma GCC unroll 1
        for (int pass = 0; pass < 2; ++pass) {
            SetTextColor(dc, pass ? highlight : highlightText);
            SetBkColor(dc, pass ? highlightText : highlight);
            ExtTextOutA(dc, x, y, ETO_CLIPPED | ETO_OPAQUE, &part, text, length, 0);
            part.left = filled;
            part.right = width;
        }
    }
    SelectMeterFont(dc, previous, 0);
    EndPaint(meter, &paint);
}

LRESULT CALLBACK MeterWindowProc(HWND meter, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        SendMessageA(meter, MeterSetRange, 100, 0);
        SendMessageA(meter, MeterSetPos, 50, 0);
        return 0;
    case WM_PAINT:
        PaintMeter(meter);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case MeterSetRange:
    case MeterGetRange:
    case MeterSetPos:
    case MeterGetPos: {
        // The range lives in window word 0, the position in word 2: the low 16 bits of the value.
        int index = (message - MeterSetRange) & 2;
        if (message & 1)
            return uint16_t(GetWindowWord(meter, index));
        SetWindowWord(meter, index, WORD(wParam));
        InvalidateRect(meter, 0, FALSE);
        UpdateWindow(meter);
        return 0;
    }
    }
    return DefWindowProcA(meter, message, wParam, lParam);
}
