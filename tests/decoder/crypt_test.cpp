// Traditional decryption on real archives: Info-ZIP's (flags 0x9, check byte from the time) and those of
// a small encryptor of our own that Python's zipfile reads back (flags 0x1, check byte from the CRC).
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "crypt.h"
#include "guard.h"
#include "inflate.h"
#include "msgtable_fixture.h"
#include "testpaths.h"
#include "sfx.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string FixturePath(const std::string &name)
{
    return BinaryDir() + "/tests/decoder/fixtures/" + name;
}

Bytes ReadWhole(const std::string &unixPath)
{
    Bytes data;
    if (FILE *f = fopen(WinPath(unixPath).c_str(), "rb")) {
        uint8_t piece[4096];
        size_t n;
        while ((n = fread(piece, 1, sizeof piece, f)) > 0)
            data.insert(data.end(), piece, piece + n);
        fclose(f);
    }
    return data;
}

struct Member {
    std::string name;
    LocalFileHeader header;
    uint32_t dataOffset;
};

std::vector<Member> LocalMembers(const Bytes &zip)
{
    std::vector<Member> members;
    size_t at = 0;
    while (at + 30 <= zip.size() && !memcmp(&zip[at], "PK\3\4", 4)) {
        Member m;
        memcpy(&m.header, &zip[at + 4], sizeof m.header);
        m.name.assign(reinterpret_cast<const char *>(&zip[at + 30]), m.header.nameLength);
        m.dataOffset = static_cast<uint32_t>(at + 30 + m.header.nameLength + m.header.extraLength);
        at = m.dataOffset + m.header.compressedSize + (m.header.generalFlags & 8 ? 16 : 0);
        members.push_back(m);
    }
    return members;
}

// The names of the members that the fixture maker put into both archives, in their order.
std::vector<std::string> MadeMembers()
{
    std::vector<std::string> names;
    std::string name;
    for (uint8_t c : ReadWhole(FixturePath("members.txt"))) {
        if (c != '\n') {
            name += static_cast<char>(c);
        } else {
            names.push_back(name);
            name.clear();
        }
    }
    return names;
}

std::vector<Member> ArchiveMembers(const char *archive)
{
    return LocalMembers(ReadWhole(FixturePath(archive)));
}

// Whether the archive holds the members that the fixture maker wrote, so that a test over an archive
// that is missing, or whose walk finds nothing, fails instead of passing with nothing checked.
::testing::AssertionResult HoldsMadeMembers(const char *archive, const std::vector<Member> &members)
{
    const std::vector<std::string> made = MadeMembers();
    std::vector<std::string> names;
    for (const Member &m : members)
        names.push_back(m.name);
    if (made.empty())
        return ::testing::AssertionFailure() << "the fixture maker's list of members is missing or empty";
    if (names != made)
        return ::testing::AssertionFailure() << archive << " holds " << names.size() << " members, not the "
                                             << made.size() << " that the fixture maker wrote";
    return ::testing::AssertionSuccess();
}

class Decryption : public MessageTableFixture {
protected:
    void SetUp() override
    {
        MessageTableFixture::SetUp();
        BuildCrcTable();
        lstrcpynA(ownPath, "C:\\archive.exe", PathBufferSize);
    }
    void TearDown() override
    {
        if (archiveFile)
            _lclose(archiveFile);
        archiveFile = 0;
        password = nullptr;
        MessageTableFixture::TearDown();
    }
    // Opens the archive at the member's data and sets the walk's state for it.
    void Prepare(const std::string &archive, const Member &m, const char *text)
    {
        if (archiveFile)
            _lclose(archiveFile);
        archiveFile = _lopen(WinPath(FixturePath(archive)).c_str(), OF_READ | OF_SHARE_DENY_WRITE);
        ASSERT_NE(archiveFile, HFILE_ERROR);
        ASSERT_EQ(_llseek(archiveFile, m.dataOffset, FILE_BEGIN), static_cast<LONG>(m.dataOffset));
        localHeader = m.header;
        memberEncrypted = m.header.generalFlags & 1;
        memberHasDescriptor = (m.header.generalFlags >> 3) & 1;
        passwordText = text ? text : "";
        password = text ? &passwordText[0] : nullptr;
    }
    std::string passwordText;
};

}

// The right password opens every member; its data decrypt, in blocks of any size, and unpack to the
// original bytes. A wrong one is refused.
TEST_F(Decryption, RightPasswordDecryptsEveryMemberWrongOneIsRefused)
{
    struct Case {
        const char *archive;
        const char *password;
        uint16_t flags;
    };
    const Case cases[] = {
        {"infozip.zip", "secret", 0x9},
        {"python.zip", "k\xe9y 7", 0x1},
    };
    for (const Case &c : cases) {
        const std::vector<Member> members = ArchiveMembers(c.archive);
        ASSERT_TRUE(HoldsMadeMembers(c.archive, members));
        for (const Member &m : members) {
            SCOPED_TRACE(std::string(c.archive) + " " + m.name);
            EXPECT_EQ(m.header.generalFlags & 0x9, c.flags);
            const Bytes original = ReadWhole(FixturePath(m.name));
            ASSERT_EQ(original.size(), m.header.uncompressedSize);
            for (uint32_t blockSize : {1u, 7u, 2048u}) {
                Prepare(c.archive, m, c.password);
                ASSERT_EQ(VerifyMemberPassword(), 1);
                ASSERT_EQ(localHeader.compressedSize, m.header.compressedSize - 12);
                Bytes data(localHeader.compressedSize);
                ASSERT_EQ(_lread(archiveFile, data.data(), data.size()), data.size());
                for (uint32_t at = 0; at < data.size(); at += blockSize)
                    DecryptBlock(data.data() + at, static_cast<int32_t>(std::min<size_t>(blockSize, data.size() - at)));
                Bytes plain = data;
                if (m.header.compressionMethod == 8) {
                    plain.assign(original.size() + 1, 0);   // one byte more: the stream stops by itself
                    EXPECT_EQ(DecodeIntoMemory(data.data(), static_cast<int32_t>(data.size()), plain.data(),
                                               static_cast<uint32_t>(plain.size())), 0);
                    EXPECT_EQ(plain.back(), 0);
                    plain.pop_back();
                }
                EXPECT_TRUE(plain == original) << "block size " << blockSize;
            }
        }
    }
    // A wrong password: the check byte of our encryptor's members does not match.
    const std::vector<Member> members = ArchiveMembers("python.zip");
    ASSERT_TRUE(HoldsMadeMembers("python.zip", members));
    for (const Member &m : members) {
        for (const char *wrong : {"key 7", "k\xe9Y 7", "secret"}) {
            Prepare("python.zip", m, wrong);
            EXPECT_EQ(VerifyMemberPassword(), 0) << m.name << " " << wrong;
            EXPECT_EQ(localHeader.compressedSize, m.header.compressedSize - 12);
        }
    }
}

// With bit 3 the check byte is the high byte of the time, otherwise that of the CRC.
TEST_F(Decryption, CheckByteComesFromTheTimeWithBit3)
{
    int otherSourceTried = 0;
    for (const char *archive : {"infozip.zip", "python.zip"}) {
        const Bytes zip = ReadWhole(FixturePath(archive));
        const std::vector<Member> members = LocalMembers(zip);
        ASSERT_TRUE(HoldsMadeMembers(archive, members));
        const char *right = !strcmp(archive, "infozip.zip") ? "secret" : "k\xe9y 7";
        for (const Member &m : members) {
            Prepare(archive, m, right);
            uint8_t header[12];
            memcpy(header, &zip[m.dataOffset], 12);
            const uint8_t asRead[12] = {header[0], header[1], header[2], header[3], header[4], header[5],
                                        header[6], header[7], header[8], header[9], header[10], header[11]};
            EXPECT_EQ(MatchEncryptionHeader(header), 0) << archive << " " << m.name;
            EXPECT_EQ(memcmp(header, asRead, 12), 0) << "the caller's bytes stay as read";
            if ((m.header.lastModTime >> 8) != (m.header.fileCrc >> 24)) {
                memberHasDescriptor = !memberHasDescriptor;   // the other source of the check byte
                EXPECT_EQ(MatchEncryptionHeader(header), -1) << archive << " " << m.name;
                ++otherSourceTried;
            }
        }
    }
    EXPECT_GT(otherSourceTried, 0) << "no member whose time and CRC give different check bytes";
}

TEST_F(Decryption, KeysFromThePassword)
{
    SeedCipherKeys("");
    EXPECT_EQ(CipherKeys.key0, 0x12345678u);
    EXPECT_EQ(CipherKeys.key1, 0x23456789u);
    EXPECT_EQ(CipherKeys.key2, 0x34567890u);
    // The same bytes through AdvanceCipherKeys one at a time, high bytes taken unsigned.
    SeedCipherKeys("\xe9" "a");
    const CipherKeySet seeded = CipherKeys;
    SeedCipherKeys("");
    AdvanceCipherKeys(0xE9);
    AdvanceCipherKeys('a');
    EXPECT_EQ(memcmp(&seeded, &CipherKeys, sizeof seeded), 0);
    const uint8_t before = ComputeCipherByte();
    EXPECT_EQ(ComputeCipherByte(), before) << "the key-stream byte leaves the keys alone";
}

// No password: 0 without reading. A header that cannot be read whole, or a compressed size too small to
// hold one, is read error 14: message 36 with the code, and the abort jump.
TEST_F(Decryption, MissingPasswordAndDamagedHeaders)
{
    const Bytes zip = ReadWhole(FixturePath("python.zip"));
    const std::vector<Member> members = LocalMembers(zip);
    ASSERT_TRUE(HoldsMadeMembers("python.zip", members));
    const Member m = members[0];
    Prepare("python.zip", m, nullptr);
    EXPECT_EQ(VerifyMemberPassword(), 0);
    EXPECT_EQ(_llseek(archiveFile, 0, FILE_CURRENT), static_cast<LONG>(m.dataOffset)) << "nothing is read";
    EXPECT_EQ(localHeader.compressedSize, m.header.compressedSize);

    const std::string expected = std::string(GetMsgText(MsgReadError)).substr(0, 10);
    // Compressed size below 12.
    for (uint32_t size : {0u, 11u}) {
        Prepare("python.zip", m, "k\xe9y 7");
        localHeader.compressedSize = size;
        testbox::Reset();
        EXPECT_EQ(Guarded([] { VerifyMemberPassword(); }), AbortError) << size;
        ASSERT_EQ(testbox::shown.size(), 1u);
        const std::string &text = testbox::shown[0].text;
        EXPECT_EQ(text.substr(text.size() - 5), " <14>") << text;
        EXPECT_EQ(_llseek(archiveFile, 0, FILE_CURRENT), static_cast<LONG>(m.dataOffset)) << "nothing is read";
    }
    // The archive ends inside the header.
    Prepare("python.zip", m, "k\xe9y 7");
    _llseek(archiveFile, static_cast<LONG>(zip.size()) - 5, FILE_BEGIN);
    testbox::Reset();
    EXPECT_EQ(Guarded([] { VerifyMemberPassword(); }), AbortError);
    ASSERT_EQ(testbox::shown.size(), 1u);
    EXPECT_NE(testbox::shown[0].text.find(" <14>"), std::string::npos);
    EXPECT_EQ(testbox::shown[0].text.substr(0, expected.size()), expected);
}
