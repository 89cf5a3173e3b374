// Streamed archives (local headers without sizes, data descriptors behind the data), from Python and
// Info-ZIP, made into self-extractors by the builder and unzipped by this build's x86_64 stub in
// automatic mode: what it writes must be what Info-ZIP unzip makes of the original archive. A set of
// volumes cut from a streamed archive goes through the engine across removable disks.
#include <gtest/gtest.h>
#include <windows.h>
#include <map>
#include <string>
#include <vector>
#include "abort.h"
#include "disks.h"
#include "driver.h"
#include "engine.h"
#include "paths.h"
#include "sfxbuild.h"
#include "sfxload.h"
#include "testbox.h"

namespace {

const char PasswordTitle[] = "Ambrel Self-Extractor - Password";
const int PasswordBoxId = 402;

std::string Fixture(const std::string &name) { return WinPath(BinaryDir() + "/tests/streamed/fixtures/" + name); }

// Every file and folder below `root`: relative path ('\' separated, folders with a final '\') to contents.
void ReadTree(const std::string &root, const std::string &prefix, std::map<std::string, std::vector<uint8_t>> &out)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((root + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[prefix + name + "\\"] = {};
            ReadTree(root + "\\" + name, prefix + name + "\\", out);
        } else {
            out[prefix + name] = sfxload::ReadBytes(root + "\\" + name);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

std::map<std::string, std::vector<uint8_t>> Tree(const std::string &root)
{
    std::map<std::string, std::vector<uint8_t>> out;
    ReadTree(root, "", out);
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

// Each archive as a self-extractor, run as `setup.exe /auto "folder"`: the only window that may ask
// anything is the password dialog, where a user types the password; the run ends by itself.
TEST(Streamed, TheProgramUnzipsWhatUnzipUnzips)
{
    struct Case {
        const char *archive;
        bool encrypted;
    };
    const Case cases[] = {
        { "py_streamed", false }, { "iz_pipe", false }, { "iz_descriptors", false }, { "iz_crypt_pipe", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        const sfxbuild::Result built = BuildFrom(std::string(c.archive) + ".zip", {});
        ASSERT_FALSE(built.image.empty());
        EXPECT_FALSE(built.notes.empty());   // written anew
        EXPECT_EQ((built.optionFlags & OptEncrypted) != 0, c.encrypted);
        const std::string folder = FreshFolder(std::string("streamed_") + c.archive);
        const std::string exe = folder + "\\setup.exe", out = folder + "\\out";
        std::string error;
        ASSERT_TRUE(sfxbuild::WriteFile(exe, built.image, error)) << error;

        driver::Process p;
        driver::StartOptions start;
        start.program = exe;
        start.rawTail = "/auto \"" + out + "\"";
        ASSERT_TRUE(p.Start(start)) << p.Error();
        bool typed = false;
        for (;;) {
            HWND window = nullptr;
            ASSERT_TRUE(p.WaitUntil([&] {
                for (HWND w : driver::VisibleTopWindows(p.Id()))
                    if (driver::IsMessageBox(w) || driver::WindowText(w) == PasswordTitle)
                        window = w;
                return window || !p.Running();
            }, "the password dialog, a box or the end")) << p.Error();
            if (!window)
                break;
            ASSERT_FALSE(driver::IsMessageBox(window)) << driver::ReadBox(window).text;
            ASSERT_TRUE(c.encrypted && !typed) << "a second password dialog";
            typed = true;
            ASSERT_TRUE(driver::SetControlText(window, PasswordBoxId, "secret"));
            ASSERT_TRUE(driver::PressButton(window, IDOK));
            ASSERT_TRUE(p.WaitForWindowGone(window)) << p.Error();
        }
        DWORD code = DWORD(-1);
        EXPECT_TRUE(p.WaitForExit(&code)) << p.Error();
        EXPECT_EQ(code, DWORD(ExitSuccess));
        EXPECT_EQ(typed, c.encrypted);
        ExpectSameTree(out, Fixture(std::string("ref\\") + c.archive));
    }
}

// A set of .EXE volumes on labelled disks in drive A:, cut from a streamed archive inside a member's
// data and right at a local header; the engine asks for each disk and a user puts it in.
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
        for (size_t at = get32(archive.size() - 22 + 16);; at += 46 + get16(at + 28) + get16(at + 30) + get16(at + 32)) {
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
    ASSERT_TRUE(InsertDisk('A', disks[0]));
    ASSERT_TRUE(sfxload::Load("A:\\SETUP.EXE"));
    ASSERT_EQ(sfxload::Init(), 0);
    std::vector<std::string> asked;
    testbox::beforeAnswer = [&](const RecordedBox &box) {
        asked.push_back(box.text);
        int disk = 0;
        if (sscanf(box.text.c_str(), "Please insert disk %d", &disk) == 1 && disk >= 1 && disk <= 3)
            InsertDisk('A', disks[size_t(disk - 1)]);
    };
    const std::string out = FreshFolder("streamed_set_out");
    EXPECT_EQ(sfxload::Extract(out), AbortNone);
    EXPECT_EQ(asked, (std::vector<std::string>{ "Please insert disk 2 in drive A:.", "Please insert disk 3 in drive A:." }));
    ExpectSameTree(out, Fixture("ref\\py_streamed"));
    sfxload::ResetEngine();
    testbox::Reset();
    EjectDisk('A');
}

}  // namespace
