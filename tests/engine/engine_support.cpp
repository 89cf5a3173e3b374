/*
 * Helpers for the engine tests: fixture and output paths under the build folder, a tree listing
 * that also drives the emptying of a scratch folder, the texts of the boxes `testbox` recorded,
 * the expected read-error message, a file's local write time, and a self-extractor built from the
 * stub and a fixture archive. `EngineTest` resets the engine and the recorded boxes before and
 * after each test and again in each `Start` and `StartBuilt`. A test that loops over cases
 * therefore begins every case from a clean engine.
 */
#include "engine_support.h"
#include <windows.h>
#include "engine.h"

std::string Fixture(const std::string &relative)
{
    // `BinaryDir` paths use '/', and `WinPath` turns the result into a Windows path.
    return WinPath(BinaryDir() + "/tests/engine/fixtures/" + relative);
}

std::set<std::string> ListTree(const std::string &root)
{
    std::set<std::string> out;
    // Folders get a trailing '/', which is how `ShortFolder` tells them apart from files.
    VisitTree(root, '/', [&](const std::string &relative, bool folder) { out.insert(folder ? relative + "/" : relative); });
    return out;
}

std::string ShortFolder(const std::string &name)
{
    char temp[MAX_PATH];
    // `GetTempPathA` returns a path ending in a backslash, so the name is appended directly:
    // "C:\Temp\" + "x".
    GetTempPathA(MAX_PATH, temp);
    const std::string root = temp + name;
    const std::set<std::string> old = ListTree(root);
    // In a `std::set`, "d/" sorts before "d/f", so walking backwards removes each folder's
    // contents before the folder itself.
    for (auto entry = old.rbegin(); entry != old.rend(); ++entry) {   // contents before their folders
        std::string path = root + "\\" + *entry;
        for (char &c : path)
            c = c == '/' ? '\\' : c;
        if (entry->back() == '/') {
            RemoveDirectoryA(path.c_str());
        } else {
            // Clearing attributes lets read-only files be deleted.
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        }
    }
    // An existing root is kept, with only its contents removed; the failing create on it is not
    // checked.
    CreateDirectoryA(root.c_str(), nullptr);
    return root;
}

std::vector<std::string> BoxTexts()
{
    std::vector<std::string> texts;
    for (const RecordedBox &box : testbox::shown)
        texts.push_back(box.text);
    return texts;
}

std::string ReadErrorText(int code)
{
    // The code ends the message in angle brackets: 5 gives "... transfer error. <5>".
    return "Error reading " + std::string(ownPath) + ".  Possible cause: bad disk or file transfer error. <" +
           std::to_string(code) + ">";
}

std::vector<int> LocalWriteTime(const std::string &path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME written = {}, local;
    SYSTEMTIME t = {};
    // If the file cannot be opened, the zeroed `FILETIME` is converted instead, so six numbers
    // still come back.
    if (file != INVALID_HANDLE_VALUE) {
        GetFileTime(file, nullptr, nullptr, &written);
        CloseHandle(file);
    }
    FileTimeToLocalFileTime(&written, &local);
    FileTimeToSystemTime(&local, &t);
    // The order matches the time fields of the manifests that the extraction tests compare
    // against.
    return { t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond };
}

std::string BuildSfx(const std::string &zip, const sfxbuild::Options &options, const std::string &name,
                     sfxbuild::Result *result)
{
    std::vector<uint8_t> stub, archive;
    std::string error;
    sfxbuild::Result built;
    const std::string path = WinPath(BinaryDir() + "/test-output/" + name + ".exe");
    CreateDirectoryA(WinPath(BinaryDir() + "/test-output").c_str(), nullptr);
    // `EXPECT` rather than `ASSERT`, since gtest's `ASSERT` needs a void function. A failed step
    // is reported and the path is still returned.
    EXPECT_TRUE(sfxbuild::ReadFile(StubPath(), stub, error)) << error;
    EXPECT_TRUE(sfxbuild::ReadFile(Fixture(zip), archive, error)) << error;
    EXPECT_TRUE(sfxbuild::Build(stub, archive, options, built, error)) << error;
    EXPECT_TRUE(sfxbuild::WriteFile(path, built.image, error)) << error;
    // `result` is optional; a null pointer skips the copy.
    if (result)
        *result = built;
    return path;
}

void EngineTest::SetUp()
{
    // The reset runs both here and in `TearDown`, so engine state and recorded boxes from one test
    // never reach the next.
    sfxload::ResetEngine();
    testbox::Reset();
}

void EngineTest::TearDown()
{
    sfxload::ResetEngine();
    testbox::Reset();
}

void EngineTest::Start(const std::string &zip)
{
    // Resetting again lets a test that loops over cases start a fresh engine on each call.
    sfxload::ResetEngine();
    testbox::Reset();
    sfxload::LoadBare(Fixture(zip));
    // A nonzero `Init` usually shows a box first, so that box's text explains the failure.
    ASSERT_EQ(sfxload::Init(), 0) << (testbox::shown.empty() ? "" : testbox::shown[0].text);
}

void EngineTest::StartBuilt(const std::string &path)
{
    sfxload::ResetEngine();
    testbox::Reset();
    // Loads a built self-extractor, where `Start` above loads a bare ZIP.
    ASSERT_TRUE(sfxload::Load(path));
    ASSERT_EQ(sfxload::Init(), 0) << (testbox::shown.empty() ? "" : testbox::shown[0].text);
}
