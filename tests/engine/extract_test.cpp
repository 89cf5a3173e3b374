// Whole runs of the engine on archives from real producers, checked against unzip's extraction; the
// overwrite question, write failures and the abort question.
#include <fstream>
#include <sstream>
#include "engine_support.h"
#include "engine.h"

namespace {

struct ManifestEntry {
    std::string path;   // '/'-separated; folders end in '/'
    long size;          // -1 for folders
    std::vector<int> time;
};

std::vector<ManifestEntry> ReadManifest(const std::string &archive)
{
    std::vector<ManifestEntry> entries;
    std::ifstream in(BinaryDir() + "/tests/engine/fixtures/ref/" + archive + ".manifest");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ManifestEntry e;
        std::string size;
        std::getline(fields, e.path, '\t');
        std::getline(fields, size, '\t');
        e.size = size == "-" ? -1 : std::stol(size);
        for (int v; fields >> v;)
            e.time.push_back(v);
        entries.push_back(e);
    }
    return entries;
}

std::string Windows(std::string path)
{
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

class Extraction : public EngineTest {};

TEST_F(Extraction, RealProducersMatchUnzip)
{
    struct Case {
        const char *archive;
        const char *password;
    } cases[] = {
        { "izip_stored", nullptr },  { "izip_deflated", nullptr }, { "izip_encrypted", "secret" },
        { "py_stored", nullptr },    { "py_deflated", nullptr },
        // extra fields in the local and central headers, a comment for each file and one for the archive
        { "izip_extra", nullptr },
        // many sizes and contents, deflated at three levels: every valid stream ends with its data
        { "izip_sizes_1", nullptr }, { "izip_sizes_6", nullptr }, { "izip_sizes_9", nullptr },
        { "py_sizes_1", nullptr },   { "py_sizes_6", nullptr },   { "py_sizes_9", nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        StartBuilt(BuildSfx(std::string(c.archive) + ".zip", {}, c.archive));
        char secret[32] = {};
        if (c.password) {
            lstrcpynA(secret, c.password, sizeof secret);
            password = secret;
        }
        const std::string out = FreshFolder(std::string("engine_") + c.archive);
        EXPECT_EQ(sfxload::Extract(out), AbortNone);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>());

        const std::vector<ManifestEntry> manifest = ReadManifest(c.archive);
        ASSERT_FALSE(manifest.empty());
        std::set<std::string> expected;
        int files = 0;
        uint32_t fullPieces = 0;
        for (const ManifestEntry &e : manifest) {
            expected.insert(e.path);
            if (e.size < 0)
                continue;
            SCOPED_TRACE(e.path);
            ++files;
            fullPieces += uint32_t(e.size) / IoPieceSize * IoPieceSize;
            const std::string made = out + "\\" + Windows(e.path);
            EXPECT_EQ(sfxload::ReadBytes(made),
                      sfxload::ReadBytes(Fixture("ref/" + std::string(c.archive) + "/" + e.path)));
            EXPECT_EQ(LocalWriteTime(made), e.time);
        }
        EXPECT_EQ(ListTree(out), expected);
        EXPECT_EQ(filesUnzipped, files);
        EXPECT_EQ(bytesWritten, fullPieces);  // only whole pieces count; each member's last piece does not
        EXPECT_EQ(outputFile, 0);
        EXPECT_EQ(extracting, 0);
    }
}

// Local headers written without sizes (the producer could not seek back): the first deflated member
// says it has no data, which no deflated stream can be, and the run stops before a file is made for it.
TEST_F(Extraction, StreamedLocalHeadersStopTheWalk)
{
    Start("py_streamed.zip");
    const std::string out = FreshFolder("engine_streamed");
    EXPECT_EQ(sfxload::Extract(out), AbortError);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{ "Invalid ZIP header.  Possible cause: file transfer error." });
    EXPECT_EQ(ListTree(out), std::set<std::string>());
    EXPECT_EQ(filesUnzipped, 0);
}

// DOS times are local times. ctest runs this under TZ=Europe/Berlin (test engine_time_zone), an hour
// ahead of UTC in winter and two in summer; unzip, under the same zone, made the reference.
class TimeZone : public EngineTest {};

TEST_F(TimeZone, StampsAreLocalTimes)
{
    const char *zoneName = getenv("TZ");
    if (!zoneName || std::string(zoneName) != "Europe/Berlin")
        GTEST_SKIP() << "needs TZ=Europe/Berlin";
    TIME_ZONE_INFORMATION zone;
    const DWORD season = GetTimeZoneInformation(&zone);
    ASSERT_EQ(zone.Bias, -60) << "the zone is not in effect";
    const bool summerNow = season == TIME_ZONE_ID_DAYLIGHT;

    Start("tz.zip");
    const std::string out = FreshFolder("engine_time_zone");
    ASSERT_EQ(sfxload::Extract(out), AbortNone);
    std::ifstream manifest(BinaryDir() + "/tests/engine/fixtures/ref/tz.manifest");
    std::string name;
    int64_t unzipSet;
    int files = 0;
    while (manifest >> name >> unzipSet) {
        SCOPED_TRACE(name);
        ++files;
        HANDLE file = CreateFileA((out + "\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        FILETIME written = {};
        GetFileTime(file, nullptr, nullptr, &written);
        CloseHandle(file);
        const uint64_t ticks = uint64_t(written.dwHighDateTime) << 32 | written.dwLowDateTime;
        const int64_t seconds = int64_t(ticks / 10000000) - 11644473600;   // from 1601 to 1970
        // The platform turns local time into universal time with the offset in force now, where unzip
        // takes the one in force on the file's date: the two agree for the date in the season of the run
        // and differ by the summer-time hour for the other.
        const bool summerDate = name == "summer.txt";
        EXPECT_EQ(seconds - unzipSet, (int(summerDate) - int(summerNow)) * 3600);
    }
    EXPECT_EQ(files, 2);
}

TEST_F(Extraction, Passwords)
{
    struct Case {
        const char *what;
        const char *password;        // null: none given
        bool declineFirst;           // empty.txt exists and the question answers No
        int32_t result;
        std::vector<std::string> boxes;
        std::set<std::string> files;
    } cases[] = {
        { "right", "secret", false, AbortNone, {}, {} },
        { "wrong", "wrong", false, AbortError, { "Incorrect password specified" }, {} },
        { "none", nullptr, false, AbortError, { "No password specified" }, {} },
        // A declined member is skipped whole, encryption header and all, without a password test.
        { "none, first member declined", nullptr, true, AbortError, { "?", "No password specified" },
          { "empty.txt" } },
    };
    const std::string sfx = BuildSfx("izip_encrypted.zip", {}, "engine_passwords");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StartBuilt(sfx);
        char given[32] = {};
        if (c.password) {
            lstrcpynA(given, c.password, sizeof given);
            password = given;
        }
        const std::string out = FreshFolder("engine_passwords");
        if (c.declineFirst) {
            sfxload::WriteBytes(out + "\\empty.txt", {});
            overwriteSilently = 0;
            testbox::answers = { IDNO };
        }
        EXPECT_EQ(sfxload::Extract(out), c.result);
        std::vector<std::string> boxes = BoxTexts();
        if (c.declineFirst && !boxes.empty())
            boxes[0] = "?";
        EXPECT_EQ(boxes, c.boxes);
        if (c.result == AbortNone) {
            EXPECT_EQ(filesUnzipped, 7);
            EXPECT_EQ(memberEncrypted, 1);   // the last local header read was an encrypted member's
        } else {
            EXPECT_EQ(ListTree(out), c.files);
            EXPECT_EQ(filesUnzipped, 0);
        }
    }
}

TEST_F(Extraction, OverwriteQuestion)
{
    struct Case {
        const char *what;
        std::vector<int> answers;
        int32_t result;
        int boxes;
        int32_t unzipped;
        bool restored;  // the changed file holds the archive's bytes again
    } cases[] = {
        { "yes to all", std::vector<int>(7, IDYES), AbortNone, 7, 7, true },
        { "no to all", std::vector<int>(7, IDNO), AbortNone, 7, 0, false },
        { "no, then yes", { IDNO, IDNO, IDNO, IDYES, IDYES, IDYES, IDYES }, AbortNone, 7, 4, true },
        { "cancel first", { IDCANCEL }, AbortCancel, 1, 0, false },
        { "cancel at the fifth", { IDYES, IDYES, IDYES, IDYES, IDCANCEL }, AbortCancel, 5, 4, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Start("py_stored.zip");
        const std::string out = FreshFolder("engine_overwrite");
        ASSERT_EQ(sfxload::Extract(out), AbortNone);
        const std::string changed = out + "\\over.bin", untouched = out + "\\dir\\random.bin";
        sfxload::WriteBytes(changed, { 'c', 'h', 'a', 'n', 'g', 'e', 'd' });
        sfxload::WriteBytes(untouched, { 'k', 'e', 'p', 't' });

        testbox::Reset();
        testbox::answers = c.answers;
        overwriteSilently = 0;
        EXPECT_EQ(sfxload::Extract(out), c.result);
        ASSERT_EQ(int(testbox::shown.size()), c.boxes);
        EXPECT_EQ(testbox::shown[0].text, "File " + out + "\\empty.txt already exists.  Overwrite file?");
        EXPECT_EQ(testbox::shown[0].style, UINT(MB_YESNOCANCEL));
        EXPECT_EQ(testbox::shown[0].owner, HWND(nullptr));
        EXPECT_EQ(filesUnzipped, c.unzipped);
        EXPECT_EQ(sfxload::ReadBytes(changed).size(), c.restored ? 2049u : 7u);
        if (c.result == AbortCancel)  // the member asked about at Cancel is left alone
            EXPECT_EQ(sfxload::ReadBytes(untouched).size(), 4u);
    }
}

TEST_F(Extraction, FailuresToCreateOrWrite)
{
    Start("py_stored.zip");
    const std::string out = FreshFolder("engine_failures");

    // A folder where the file should go: the question comes, and Yes finds the name taken.
    CreateDirectoryA((out + "\\taken").c_str(), nullptr);
    CreateDirectoryA((out + "\\taken\\empty.txt").c_str(), nullptr);
    overwriteSilently = 0;
    testbox::answers = { IDYES };
    EXPECT_EQ(sfxload::Extract(out + "\\taken"), AbortError);
    ASSERT_EQ(BoxTexts(), (std::vector<std::string>{
                              "File " + out + "\\taken\\empty.txt already exists.  Overwrite file?",
                              "Can't create output file: " + out + "\\taken\\empty.txt" }));
    EXPECT_EQ(testbox::shown[1].style, UINT(MB_ICONHAND | MB_OK));
    overwriteSilently = 1;

    // A drive that does not exist: nothing is made.
    testbox::Reset();
    EXPECT_EQ(sfxload::Extract("Q:\\nowhere"), AbortError);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{ "Drive Q is not a valid drive, unzip operation cancelled." });

    // A folder below a file cannot be made.
    testbox::Reset();
    sfxload::WriteBytes(out + "\\plain", { 'x' });
    EXPECT_EQ(sfxload::Extract(out + "\\plain\\sub"), AbortError);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{ "Could not create \"" + out +
                                                    "\\plain\\sub\" - unzip operation cancelled." });
}

// The output file is a link to the Unix device that answers every write with "no space left".
TEST_F(Extraction, DiskFull)
{
    Start("full.zip");
    EXPECT_EQ(sfxload::Extract(Fixture("diskfull")), AbortError);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{ "Error writing to " + Fixture("diskfull") +
                                                    "\\full.  Possible cause: disk full." });
    EXPECT_EQ(outputFile, 0);
}

// A write that takes fewer bytes than asked: ctest runs this under a Unix file-size limit that ends in
// the middle of an output piece (test engine_short_write); elsewhere it is skipped.
class ShortWrite : public EngineTest {};

TEST_F(ShortWrite, EndsTheRunWithTheWriteError)
{
    const char *limit = getenv("SFX_FILE_LIMIT");
    if (!limit)
        GTEST_SKIP() << "needs a file-size limit";
    Start("big.zip");
    const std::string out = FreshFolder("engine_short_write");
    EXPECT_EQ(sfxload::Extract(out), AbortError);
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{ "Error writing to " + out + "\\big.bin.  Possible cause: disk full." });
    EXPECT_EQ(sfxload::ReadBytes(out + "\\big.bin").size(), size_t(atoi(limit)));
    EXPECT_EQ(outputFile, 0);
}

// A stand-in for the main dialog: a real window with one control, for the busy pump to look at.
class AbortQuestion : public EngineTest {
protected:
    HWND dialog = nullptr, control = nullptr, stranger = nullptr;
    void SetUp() override
    {
        EngineTest::SetUp();
        dialog = CreateWindowExA(0, "STATIC", "stand-in dialog", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
        control = CreateWindowExA(0, "EDIT", "", WS_CHILD, 0, 0, 50, 20, dialog, HMENU(106), nullptr, nullptr);
        stranger = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                   nullptr, nullptr);
        ASSERT_TRUE(dialog && control && stranger);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }
    void TearDown() override
    {
        DestroyWindow(stranger);
        DestroyWindow(dialog);
        mainDialog = nullptr;
        EngineTest::TearDown();
    }
};

TEST_F(AbortQuestion, InputAimedAtTheDialog)
{
    enum Target { Dialog, Control, Stranger };
    struct Case {
        const char *what;
        Target target;
        UINT message;
        LPARAM lParam;
        int answer;   // 0: no question expected
        int32_t result;
    } cases[] = {
        { "click, yes", Dialog, WM_LBUTTONDOWN, 0, IDYES, AbortError },
        { "click, no", Dialog, WM_LBUTTONDOWN, 0, IDNO, AbortNone },
        { "caption double click", Dialog, WM_NCLBUTTONDBLCLK, 0, IDYES, AbortError },
        { "key in the folder box", Control, WM_KEYDOWN, 0, IDYES, AbortError },
        { "character, bit 31 set", Control, WM_CHAR, LPARAM(0x80000000u), IDYES, AbortError },
        { "character, bit 31 clear", Control, WM_CHAR, 1, 0, AbortNone },
        { "mouse move", Dialog, WM_MOUSEMOVE, 0, 0, AbortNone },
        { "right click", Dialog, WM_RBUTTONDOWN, 0, 0, AbortNone },
        { "key release", Control, WM_KEYUP, 0, 0, AbortNone },
        { "click on another window", Stranger, WM_LBUTTONDOWN, 0, 0, AbortNone },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Start("big.zip");
        mainDialog = dialog;
        const std::string out = FreshFolder("engine_abort");
        const HWND target = c.target == Dialog ? dialog : c.target == Control ? control : stranger;
        ASSERT_TRUE(PostMessageA(target, c.message, 0, c.lParam));
        testbox::answers = { c.answer ? c.answer : IDYES };
        EXPECT_EQ(sfxload::Extract(out), c.result);
        if (c.answer) {
            ASSERT_EQ(testbox::shown.size(), 1u);
            EXPECT_EQ(testbox::shown[0].text, "Abort unzip operation?");
            EXPECT_EQ(testbox::shown[0].style, UINT(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
            EXPECT_EQ(testbox::shown[0].owner, dialog);
        } else {
            EXPECT_EQ(BoxTexts(), std::vector<std::string>());
        }
        // Yes stops after the first piece: the file stays, closed, with what was written.
        EXPECT_EQ(sfxload::ReadBytes(out + "\\big.bin").size(), c.result == AbortError ? 2048u : 40000u);
        EXPECT_EQ(outputFile, 0);
        EXPECT_EQ(filesUnzipped, c.result == AbortError ? 0 : 1);
        MSG m;
        EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) << "the pump left message " << m.message;
    }
}

}  // namespace
