// A self-extractor of more than 2 GiB, made by the host builder before this program runs (make_large.py,
// the ctest fixture large_sfx): started in automatic mode as a user would start it, its output compared.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include <vector>
#include "harness.h"
#include "testpaths.h"

TEST(PastTwoGiB, UnzipsAcrossTheMark)
{
    const std::string folder = WinPath(BinaryDir() + "/test-output/large"), exe = folder + "\\large.exe",
                      out = folder + "\\out dir";
    ASSERT_GT(harness::FileSize(exe), 0x80000000ll) << exe;
    driver::Process p;
    driver::StartOptions start;
    start.program = exe;
    start.rawTail = "/auto \"" + out + "\"";
    ASSERT_TRUE(p.Start(start)) << p.Error();
    // The run ends without a box (a box would wait for an answer: the test names it and ends the run).
    // The wait is bounded, and long enough for a loaded machine: the run writes LARGE_BIG_SIZE bytes.
    HWND box = p.WaitForBox(240000);
    ASSERT_FALSE(box) << "a box: " << driver::ReadBox(box).text;
    DWORD code = driver::KilledExitCode;
    EXPECT_TRUE(p.WaitForExit(&code)) << p.Error();
    EXPECT_EQ(code, 0u);

    // aux.bin names a device: nothing is made for it, and the member behind it is written.
    EXPECT_EQ(harness::ListFiles(out), (std::vector<std::string>{"after.txt", "big.bin"}));
    EXPECT_EQ(harness::ReadText(out + "\\after.txt"), harness::ReadText(folder + "\\after.txt"));

    // big.bin: its full size, every byte the repeated one.
    const std::string big = out + "\\big.bin";
    ASSERT_EQ(harness::FileSize(big), LARGE_BIG_SIZE);
    FILE *file = fopen(big.c_str(), "rb");
    ASSERT_TRUE(file);
    std::vector<unsigned char> buffer(1 << 20);
    long long read = 0, other = 0;
    while (size_t count = fread(buffer.data(), 1, buffer.size(), file)) {
        for (size_t i = 0; i < count; ++i)
            other += buffer[i] != LARGE_BYTE;
        read += count;
    }
    fclose(file);
    EXPECT_EQ(read, LARGE_BIG_SIZE);
    EXPECT_EQ(other, 0) << "bytes that are not the repeated one";
}
