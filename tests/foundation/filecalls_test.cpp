// What the engine relies on from the platform's file-handle calls.
#include <gtest/gtest.h>
#include <string>
#include "sfx.h"

static std::string TempPath(const char *name)
{
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    return std::string(folder) + name;
}

TEST(FileCalls, ErrorResults)
{
    EXPECT_EQ(_lopen("C:\\no\\such\\folder\\file.bin", OF_READ | OF_SHARE_DENY_WRITE), HFILE_ERROR);
    EXPECT_EQ(_lcreat("C:\\no\\such\\folder\\file.bin", 0), HFILE_ERROR);
    char byte;
    EXPECT_EQ(_lread(HFILE(0x7777), &byte, 1), UINT(HFILE_ERROR));
}

TEST(FileCalls, CreateTruncateReadSeek)
{
    const std::string path = TempPath("sfx_filecalls.bin");
    HFILE f = _lcreat(path.c_str(), 0);
    ASSERT_NE(f, HFILE_ERROR);
    EXPECT_EQ(_lwrite(f, "0123456789", 10), 10u);
    _lclose(f);
    f = _lcreat(path.c_str(), 0);             // an existing file is emptied
    ASSERT_NE(f, HFILE_ERROR);
    EXPECT_EQ(_lwrite(f, "abcdef", 6), 6u);
    _lclose(f);

    HFILE r = _lopen(path.c_str(), OF_READ | OF_SHARE_DENY_WRITE);
    ASSERT_NE(r, HFILE_ERROR);
    HFILE second = _lopen(path.c_str(), OF_READ | OF_SHARE_DENY_NONE);
    EXPECT_NE(second, HFILE_ERROR);           // both handles may be open at once
    _lclose(second);

    char buffer[16] = {};
    EXPECT_EQ(_lread(r, buffer, 16), 6u);     // fewer at the end of the file
    EXPECT_EQ(std::string(buffer), "abcdef");
    EXPECT_EQ(_lread(r, buffer, 16), 0u);     // 0 at its end
    EXPECT_EQ(_llseek(r, 2, 0), 2);
    EXPECT_EQ(_lread(r, buffer, 2), 2u);
    EXPECT_EQ(_llseek(r, 100, 1), 104);       // a seek past the end is not refused...
    EXPECT_EQ(_lread(r, buffer, 4), 0u);      // ...the next read comes up short
    _lclose(r);
    DeleteFileA(path.c_str());
}
