// The command-line options and the folder test, called directly.
#include <gtest/gtest.h>
#include <string>
#include "msgtable_fixture.h"
#include "startup.h"
#include "ui.h"

class CommandOptions : public MessageTableFixture {};

// The entry point's cut of the program name. Each line is followed by text past its end, which the cut
// must never reach.
TEST(ProgramName, TheTailBeginsAfterTheName)
{
    struct Case {
        std::string line;
        size_t tail;    // where the tail begins
    } cases[] = {
        {"\"C:\\my dir\\setup.exe\" /auto x", 21},   // the blank after the quote stays
        {"setup.exe  /auto x", 10},                  // one blank skipped, the next stays
        {"setup.exe", 9},                            // the line ends with the name
        {"\"C:\\setup.exe\"", 14},
        {"\"C:\\setup.exe", 13},                     // no closing quote
        {"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<char> line(c.line.begin(), c.line.end());
        const std::string beyond = std::string(1, '\0') + "-info /auto C:\\beyond";
        line.insert(line.end(), beyond.begin(), beyond.end());
        line.push_back(0);
        char *tail = SkipProgramName(line.data());
        EXPECT_EQ(size_t(tail - line.data()), c.tail);
    }
}

TEST_F(CommandOptions, FirstOptionDecides)
{
    const std::string longFolder = "C:\\" + std::string(300, 'f');
    struct Case {
        std::string tail;
        int32_t automaticBefore;
        int32_t automatic;
        std::string folder;   // "=" keeps the folder the header block gave
    } cases[] = {
        {"", 0, 0, "="},
        {"no option here", 1, 1, "="},
        {" -aut", 0, 0, "="},                               // too short
        {" /AUTO", 0, 1, "="},
        {" /auto   ", 0, 1, "="},
        {" -AuTo  C:\\My Folder\\  ", 0, 1, "C:\\My Folder\\  "},
        {" /AUTO \"C:\\q dir\" more -noauto", 0, 1, "C:\\q dir"},
        {" /AUTO \"C:\\open end", 0, 1, "C:\\open end"},
        {" /AUTO \"\"", 0, 1, ""},
        {" /AUTO .", 0, 1, "."},
        {" -noauto", 1, 0, "="},
        {" -NOAUTOMATIC /auto C:\\x", 1, 0, "="},
        {" -autorun", 0, 1, "RUN"},
        {"setup-x /auto C:\\y", 0, 0, "="},                 // "-x" is the first option
        {"x-auto C:\\z", 0, 1, "C:\\z"},                    // an option inside a word
        {" /auto " + longFolder, 0, 1, longFolder.substr(0, 260)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tail);
        automaticMode = c.automaticBefore;
        lstrcpyA(unzipFolder, "C:\\from header");
        std::vector<char> tail(c.tail.begin(), c.tail.end());
        tail.push_back(0);
        ReadCommandOptions(tail.data());
        EXPECT_EQ(automaticMode, c.automatic);
        EXPECT_EQ(std::string(unzipFolder), c.folder == "=" ? "C:\\from header" : c.folder);
    }
}

TEST_F(CommandOptions, OnlyTheOptionWordIsFolded)
{
    char tail[] = " -auto c:\\Mixed Case";
    ReadCommandOptions(tail);
    EXPECT_STREQ(tail, " -AUTO c:\\Mixed Case");
    EXPECT_STREQ(unzipFolder, "c:\\Mixed Case");
    char tooShort[] = " -aut";
    ReadCommandOptions(tooShort);
    EXPECT_STREQ(tooShort, " -aut");
}

TEST(FolderTest, SingleByteSeparatorsPass)
{
    EXPECT_EQ(HasDbcsSeparatorByte(nullptr), 0);
    EXPECT_EQ(HasDbcsSeparatorByte(""), 0);
    EXPECT_EQ(HasDbcsSeparatorByte("C:\\a/b\\"), 0);
    EXPECT_EQ(HasDbcsSeparatorByte("\\\\server\\share"), 0);
}
