/*
 * Drives the abort path. Guarded runs a lambda and returns the code that ended it, or AbortNone
 * when the lambda simply returns. ShowErrorAndAbort and the Report functions record a box in
 * testbox::shown (its text, caption, style and owner), then jump out with AbortError.
 */
#include <gtest/gtest.h>
#include <string>
#include "guard.h"
#include "msgtable_fixture.h"
#include "testbox.h"
#include "sfx.h"

class AbortJump : public MessageTableFixture {};

TEST_F(AbortJump, ErrorBoxThenJumpWithAbortError)
{
    mainDialog = HWND(0x1234);
    // Stays 0 only when the jump leaves the lambda before the assignment; volatile keeps the
    // variable in memory across that jump.
    volatile int after = 0;
    int32_t code = Guarded([&] {
        ShowErrorAndAbort("something failed");
        after = 1;
    });
    // Cleared so that no later test sees this handle as the owner of its boxes.
    mainDialog = 0;
    EXPECT_EQ(code, AbortError);
    EXPECT_EQ(after, 0);
    ASSERT_EQ(testbox::shown.size(), 1u);
    EXPECT_EQ(testbox::shown[0].text, "something failed");
    EXPECT_EQ(testbox::shown[0].caption, "Ambrel Self-Extractor");
    EXPECT_EQ(testbox::shown[0].style, UINT(MB_ICONHAND | MB_OK));
    EXPECT_EQ(testbox::shown[0].owner, HWND(0x1234));
}

TEST_F(AbortJump, CodesAndNesting)
{
    // An inner target takes the jump; the outer one is current again afterwards.
    int32_t inner = -1;
    int32_t outer = Guarded([&] {
        // The inner Guarded catches AbortCancel, so the outer lambda goes on to AbortSilently,
        // which jumps with AbortError and shows no box.
        inner = Guarded([] { TakeAbortJump(AbortCancel); });
        AbortSilently();
    });
    EXPECT_EQ(inner, AbortCancel);
    EXPECT_EQ(outer, AbortError);
    EXPECT_TRUE(testbox::shown.empty());
    EXPECT_EQ(Guarded([] {}), AbortNone);
}

TEST_F(AbortJump, HeaderCorruptAndReadErrorTexts)
{
    EXPECT_EQ(Guarded([] { ReportHeaderCorrupt(); }), AbortError);
    lstrcpyA(ownPath, "C:\\dl\\setup.exe");
    EXPECT_EQ(Guarded([] { ReportReadError(9); }), AbortError);
    ASSERT_EQ(testbox::shown.size(), 2u);
    EXPECT_EQ(testbox::shown[0].text,
              "Ambrel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error");
    EXPECT_EQ(testbox::shown[1].text,
              "Error reading C:\\dl\\setup.exe.  Possible cause: bad disk or file transfer error. <9>");
    EXPECT_EQ(testbox::shown[1].style, UINT(MB_ICONHAND | MB_OK));
}

TEST_F(AbortJump, ReadErrorTextStaysInsideItsBuffer)
{
    // The path is 259 characters, so the formatted text must be cut, and the check requires the
    // cut to keep the trailing read code.
    std::string longPath = "C:\\" + std::string(256, 'x');
    lstrcpyA(ownPath, longPath.c_str());
    EXPECT_EQ(Guarded([] { ReportReadError(14); }), AbortError);
    ASSERT_EQ(testbox::shown.size(), 1u);
    EXPECT_LT(testbox::shown[0].text.size(), size_t(TextBufferSize));
    EXPECT_NE(testbox::shown[0].text.find(" <14>"), std::string::npos);
}

TEST_F(AbortJump, AskOkCancel)
{
    // Only IDOK gives 1; both IDCANCEL and 0 give 0.
    testbox::answers = {IDOK, IDCANCEL, 0};
    EXPECT_EQ(AskOkCancel("q"), 1);
    EXPECT_EQ(AskOkCancel("q"), 0);
    EXPECT_EQ(AskOkCancel("q"), 0);           // a box that failed to appear
    EXPECT_EQ(testbox::shown[0].style, UINT(MB_OKCANCEL));
}

TEST(FormatText, CutsToTheBuffer)
{
    char buffer[16];
    FillBlock(buffer, 'z', sizeof buffer);
    char small[8];
    // "abcdefgh-42" needs 12 bytes, so the 8-byte buffer keeps 7 characters and the NUL.
    FormatText(small, sizeof small, "%s-%d", "abcdefgh", 42);
    EXPECT_STREQ(small, "abcdefg");
    std::string huge(3000, 'q');
    char big[600];
    FormatText(big, sizeof big, "%s", huge.c_str());
    EXPECT_EQ(strlen(big), 599u);
}
