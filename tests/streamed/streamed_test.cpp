// Streamed archives (local headers without sizes, data descriptors behind the data), ZIP64 forms of
// small values and archives behind a prefix, from Python, Info-ZIP, bsdtar and fflate, made into
// self-extractors by the builder and unzipped by this build's x86_64 stub in automatic mode: what it
// writes must be what Info-ZIP unzip makes of the original archive. An encrypted streamed archive, and a
// set of volumes cut from a streamed archive, go through the engine.
#include <gtest/gtest.h>
#include <stdio.h>
#include <windows.h>
#include <map>
#include <string>
#include <vector>
#include "abort.h"
#include "disks.h"
#include "driver.h"
#include "engine.h"
#include "testpaths.h"
#include "sfxbuild.h"
#include "sfxload.h"
#include "testbox.h"

namespace {

// A removable drive of its own: the volume tests use A: and R: in the same wine prefix, maybe meanwhile.
const char Drive = 'S';

std::string Fixture(const std::string &name) { return WinPath(BinaryDir() + "/tests/streamed/fixtures/" + name); }

// Every file and folder below `root`: relative path ('\' separated, folders with a final '\') to contents.
std::map<std::string, std::vector<uint8_t>> Tree(const std::string &root)
{
    std::map<std::string, std::vector<uint8_t>> out;
    VisitTree(root, '\\', [&](const std::string &relative, bool folder) {
        if (folder)
            out[relative + "\\"] = {};
        else
            out[relative] = sfxload::ReadBytes(root + "\\" + relative);
    });
    return out;
}

void ExpectSameTree(const std::string &made, const std::string &reference)
{
    const auto got = Tree(made), want = Tree(reference);
    ASSERT_FALSE(want.empty()) << reference;
    std::vector<std::string> gotNames, wantNames;
    for (const auto &entry : got)
        gotNames.push_back(entry.first);
    for (const auto &entry : want)
        wantNames.push_back(entry.first);
    ASSERT_EQ(gotNames, wantNames);
    for (const auto &entry : want)
        EXPECT_TRUE(got.at(entry.first) == entry.second) << entry.first << " differs";
}

// The unzip folder next to a built program.
std::string OutFolder(const std::string &exe)
{
    return exe.substr(0, exe.rfind('\\')) + "\\out";
}

sfxbuild::Result BuildFrom(const std::string &archive, const sfxbuild::Options &options)
{
    std::vector<uint8_t> stub, zip;
    std::string error;
    sfxbuild::Result result;
    EXPECT_TRUE(sfxbuild::ReadFile(StubPath(), stub, error)) << error;
    EXPECT_TRUE(sfxbuild::ReadFile(Fixture(archive), zip, error)) << error;
    EXPECT_TRUE(sfxbuild::Build(stub, zip, options, result, error)) << error;
    return result;
}

// Writes the self-extractor built from the archive into a fresh folder; the program's path.
std::string WriteBuilt(const std::string &archive, const sfxbuild::Result &built)
{
    EXPECT_FALSE(built.notes.empty());   // written anew
    const std::string exe = FreshFolder("streamed_" + archive) + "\\setup.exe";
    std::string error;
    EXPECT_TRUE(sfxbuild::WriteFile(exe, built.image, error)) << error;
    return exe;
}

// Each archive as a self-extractor, run as `setup.exe /auto "folder"`: no box may appear, and the run
// ends by itself. Besides the streamed archives, what producers write by default with ZIP64 records
// for small values, with bytes after the end record, fflate's streaming output, and archives behind a
// script put in front of them, counted by their offsets (zip -A) or not (see make_fixtures.py).
TEST(Streamed, TheProgramUnzipsWhatUnzipUnzips)
{
    for (const char *archive : { "py_streamed", "iz_pipe", "iz_descriptors", "iz_stdin", "iz_stdin_pipe", "iz_fz",
                                 "py_zip64", "py_zip64_pipe", "bsd_zip64", "bsd_padded", "central_zip64",
                                 "zip64_descriptor20", "zip64_end", "ff_stream", "iz_adjusted", "plain_prefix",
                                 "prefix_fz" }) {
        SCOPED_TRACE(archive);
        const sfxbuild::Result built = BuildFrom(std::string(archive) + ".zip", {});
        EXPECT_EQ(built.optionFlags, 0u);
        const std::string exe = WriteBuilt(archive, built), out = OutFolder(exe);
        driver::Process p;
        driver::StartOptions start;
        start.program = exe;
        start.rawTail = "/auto \"" + out + "\"";
        ASSERT_TRUE(p.Start(start)) << p.Error();
        HWND box = nullptr;
        ASSERT_TRUE(p.WaitUntil([&] {
            for (HWND w : driver::VisibleTopWindows(p.Id()))
                if (driver::IsMessageBox(w))
                    box = w;
            return box || !p.Running();
        }, "a box or the end")) << p.Error();
        ASSERT_FALSE(box) << driver::ReadBox(box).text;
        DWORD code = DWORD(-1);
        EXPECT_TRUE(p.WaitForExit(&code)) << p.Error();
        EXPECT_EQ(code, DWORD(ExitSuccess));
        ExpectSameTree(out, Fixture(std::string("ref\\") + archive));
    }
}

// Encrypted and streamed: written anew, its members keep bit 3, so the check byte that the walk
// compares is still the time's, as the encrypting program made it. Run by the engine in this process
// with the password given (a password dialog of another process could be found by tests that look for
// the dialog by its title, so none is shown here).
TEST(Streamed, EncryptedMembersKeepTheirPasswordCheck)
{
    sfxload::ResetEngine();
    testbox::Reset();
    const sfxbuild::Result built = BuildFrom("iz_crypt_pipe.zip", {});
    EXPECT_EQ(built.optionFlags, uint32_t(OptEncrypted));
    const std::string exe = WriteBuilt("iz_crypt_pipe", built), out = OutFolder(exe);
    ASSERT_TRUE(sfxload::Load(exe));
    ASSERT_EQ(sfxload::Init(), 0);
    char secret[] = "secret";
    password = secret;
    EXPECT_EQ(sfxload::Extract(out), AbortNone);
    password = nullptr;
    std::vector<std::string> boxes;
    for (const RecordedBox &box : testbox::shown)
        boxes.push_back(box.text);
    EXPECT_EQ(boxes, std::vector<std::string>());
    ExpectSameTree(out, Fixture("ref\\iz_crypt_pipe"));
    sfxload::ResetEngine();
    testbox::Reset();
}

// A set of .EXE volumes on labelled disks in a removable drive, cut from a streamed archive inside a
// member's data and right at a local header; the engine asks for each disk and a user puts it in.
TEST(Streamed, AVolumeSetCutFromAStreamedArchive)
{
    sfxload::ResetEngine();
    testbox::Reset();
    // Where the members stand in the archive as the builder writes it anew.
    sfxbuild::Options whole;
    whole.volumeSizes = { 0x7FFFFFFF };
    const std::vector<uint8_t> archive = BuildFrom("py_streamed.zip", whole).volumes.at(0);
    auto get16 = [&](size_t at) { return uint32_t(archive.at(at) | archive.at(at + 1) << 8); };
    auto get32 = [&](size_t at) { return get16(at) | get16(at + 2) << 16; };
    auto local = [&](const std::string &name) {
        const size_t end = archive.size() - 22;   // no archive comment
        for (size_t at = get32(end + 16);; at += 46 + get16(at + 28) + get16(at + 30) + get16(at + 32)) {
            if (std::string(reinterpret_cast<const char *>(&archive.at(at + 46)), get16(at + 28)) == name)
                return get32(at + 42);
        }
    };
    const uint32_t manual = local("docs/manual.txt"), noise = local("data/noise.bin");
    ASSERT_GT(noise - manual, 20000u);

    sfxbuild::Options options;
    options.optionFlags = OptMultiVolume | OptExeVolumes;
    options.volumeSizes = { manual + 10000, noise - manual - 10000, 0 };   // the second cut at a local header
    const sfxbuild::Result built = BuildFrom("py_streamed.zip", options);
    ASSERT_EQ(built.volumes.size(), 2u);
    std::vector<TestDisk> disks;
    for (int n = 1; n <= 3; ++n) {
        char label[16];
        wsprintfA(label, "PKBACK# %03d", n);
        disks.push_back(MakeDisk("streamed_disk" + std::to_string(n), label));
        ASSERT_TRUE(PutFile(disks.back(), "SETUP.EXE", n == 1 ? built.image : built.volumes[size_t(n - 2)]));
    }
    struct Eject {
        ~Eject() { EjectDisk(Drive); }
    } eject;
    ASSERT_TRUE(InsertDisk(Drive, disks[0]));
    ASSERT_TRUE(sfxload::Load(std::string(1, Drive) + ":\\SETUP.EXE"));
    ASSERT_EQ(sfxload::Init(), 0);
    std::vector<std::string> asked;
    testbox::beforeAnswer = [&](const RecordedBox &box) {
        asked.push_back(box.text);
        int disk = 0;
        if (sscanf(box.text.c_str(), "Please insert disk %d", &disk) == 1 && disk >= 1 && disk <= 3)
            InsertDisk(Drive, disks[size_t(disk - 1)]);
    };
    const std::string out = FreshFolder("streamed_set_out");
    EXPECT_EQ(sfxload::Extract(out), AbortNone);
    const std::string drive = std::string(1, Drive) + ":.";
    EXPECT_EQ(asked, (std::vector<std::string>{ "Please insert disk 2 in drive " + drive,
                                                "Please insert disk 3 in drive " + drive }));
    ExpectSameTree(out, Fixture("ref\\py_streamed"));
    sfxload::ResetEngine();
    testbox::Reset();
}

}  // namespace
