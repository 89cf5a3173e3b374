// The meter control on its own: a real window of the class, its four messages, and what it paints.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "msgtable_fixture.h"
#include "engine.h"
#include "ui.h"

class Meter : public MessageTableFixture {
protected:
    HWND meter = nullptr;
    static constexpr int Width = 217, Height = 20;

    void SetUp() override
    {
        MessageTableFixture::SetUp();
        RegisterMeterClass(GetModuleHandleA(nullptr));
        lstrcpyA(currentFileName, "C:\\out\\name.txt");
        // The class name compares without regard to case, as in the dialog template.
        meter = CreateWindowExA(0, "meter", "", WS_POPUP | WS_VISIBLE, 10, 10, Width, Height, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
        ASSERT_TRUE(meter);
        RECT client;
        GetClientRect(meter, &client);
        ASSERT_EQ(client.right, Width);
    }
    void TearDown() override
    {
        DestroyWindow(meter);
        MessageTableFixture::TearDown();
    }
    LRESULT Send(UINT message, WPARAM wParam = 0) { return SendMessageA(meter, message, wParam, 0); }
    // The colour at x on the bottom row, below the text.
    COLORREF PixelAt(int x)
    {
        HDC dc = GetDC(meter);
        COLORREF colour = GetPixel(dc, x, Height - 1);
        ReleaseDC(meter, dc);
        return colour;
    }
    void Repaint()
    {
        InvalidateRect(meter, nullptr, FALSE);
        UpdateWindow(meter);
    }
    // Every pixel of the meter, row by row, as painted with `name` as the current file.
    std::vector<COLORREF> PaintedWith(const std::string &name)
    {
        lstrcpyA(currentFileName, name.c_str());
        Repaint();
        HDC dc = GetDC(meter);
        HDC copy = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, Width, Height);
        HGDIOBJ previous = SelectObject(copy, bitmap);
        BitBlt(copy, 0, 0, Width, Height, dc, 0, 0, SRCCOPY);
        std::vector<COLORREF> pixels;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                pixels.push_back(GetPixel(copy, x, y));
        SelectObject(copy, previous);
        DeleteObject(bitmap);
        DeleteDC(copy);
        ReleaseDC(meter, dc);
        return pixels;
    }
    // The pixels of columns [from, to) that are not the empty bar's colour: the text's.
    static int TextPixels(const std::vector<COLORREF> &pixels, int from, int to)
    {
        int count = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = from; x < to; ++x)
                count += pixels[size_t(y * Width + x)] != GetSysColor(COLOR_HIGHLIGHTTEXT);
        return count;
    }
};

TEST_F(Meter, StoresRangeAndPositionAsSixteenBitWords)
{
    EXPECT_EQ(Send(MeterGetRange), 100);          // set by WM_CREATE
    EXPECT_EQ(Send(MeterGetPos), 50);
    EXPECT_EQ(Send(MeterSetPos, 0x10000 + 100), 0);
    EXPECT_EQ(Send(MeterGetPos), 100);            // the low 16 bits
    Send(MeterSetRange, 0xFFFF);
    EXPECT_EQ(Send(MeterGetRange), 0xFFFF);       // zero-extended
    EXPECT_EQ(GetWindowWord(meter, 0), WORD(0xFFFF));
    EXPECT_EQ(GetWindowWord(meter, 2), WORD(100));
    Send(MeterSetRange, 0);
    EXPECT_EQ(Send(MeterGetRange), 0);
    Send(MeterSetPos, 150);
    EXPECT_EQ(Send(MeterGetPos), 150);            // above the range, stored unchanged
    EXPECT_EQ(Send(WM_GETDLGCODE), DLGC_STATIC);
}

TEST_F(Meter, MessageNumbersAreNotCutToSixteenBits)
{
    Send(MeterSetRange, 100);
    // A number whose low 16 bits read MeterSetRange is some other message and changes nothing.
    SendMessageA(meter, MeterSetRange + 0x10000, 7, 0);
    EXPECT_EQ(Send(MeterGetRange), 100);
}

TEST_F(Meter, PaintsTheFilledPartInTheHighlightColour)
{
    const COLORREF filled = GetSysColor(COLOR_HIGHLIGHT), rest = GetSysColor(COLOR_HIGHLIGHTTEXT);
    ASSERT_NE(filled, rest);
    struct Case {
        int range, position;
        int edge;   // first unfilled pixel
    } cases[] = {
        {100, 50, 108},    // 217 x 50 / 100, cut
        {100, 0, 0},
        {100, 100, Width},
        {100, 150, Width}, // beyond the range: full
        {0, 30, 0},        // no range: empty
        {3, 1, 72},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " of " << c.range);
        Send(MeterSetRange, c.range);
        Send(MeterSetPos, c.position);
        Repaint();
        if (c.edge > 0) {
            EXPECT_EQ(PixelAt(0), filled);
            EXPECT_EQ(PixelAt(c.edge - 1), filled);
        }
        if (c.edge < Width) {
            EXPECT_EQ(PixelAt(c.edge), rest);
            EXPECT_EQ(PixelAt(Width - 1), rest);
        }
    }
}

// The text is "Unzipping " and the name part of the current file: compared between names, and found
// across the control's width only when the name is too long for it.
TEST_F(Meter, PaintsLongAndEmptyNames)
{
    Send(MeterSetRange, 100);
    Send(MeterSetPos, 0);    // nothing filled: the text in the highlight colour on the highlight-text colour
    const std::string longName = "C:\\out\\" + std::string(200, 'n');
    const std::vector<COLORREF> empty = PaintedWith(""), longOne = PaintedWith(longName),
                                slashed = PaintedWith("a/b"), part = PaintedWith("C:\\x\\b"),
                                other = PaintedWith("C:\\x\\c");
    const int edge = 20;
    EXPECT_GT(TextPixels(empty, 0, Width), 0);
    EXPECT_EQ(TextPixels(empty, 0, edge), 0);
    EXPECT_EQ(TextPixels(empty, Width - edge, Width), 0);
    EXPECT_GT(TextPixels(longOne, 0, edge), 0);
    EXPECT_GT(TextPixels(longOne, Width - edge, Width), 0);
    EXPECT_TRUE(slashed == part);     // only what follows the last separator, "/" or "\\"
    EXPECT_FALSE(part == empty);
    EXPECT_FALSE(part == other);
}
