// What the engine's tests share: a clean engine per test, the fixture archives and a look at the output.
#pragma once
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>
#include "testpaths.h"
#include "sfxload.h"
#include "testbox.h"
#include "sfx.h"
#include "sfxbuild.h"

// A file made by make_fixtures.py, as a Windows path.
std::string Fixture(const std::string &relative);
// A new, empty folder with a short path (in the temporary folder), room for the longest member names.
std::string ShortFolder(const std::string &name);
// Every file and folder below root, '/'-separated, folders with a final '/'.
std::set<std::string> ListTree(const std::string &root);
// The texts of the boxes shown so far.
std::vector<std::string> BoxTexts();
// Message 36 as ReportReadError shows it for the program's own path.
std::string ReadErrorText(int code);
// A file's last-write time as local time: year, month, day, hour, minute, second.
std::vector<int> LocalWriteTime(const std::string &path);

// Builds a self-extractor from this build's x86_64 stub and a fixture archive, into the test-output
// folder under the given name; its path.
std::string BuildSfx(const std::string &zip, const sfxbuild::Options &options, const std::string &name,
                     sfxbuild::Result *result = nullptr);

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Loads a plain ZIP from the fixtures and initialises the engine on it.
    void Start(const std::string &zip);
    // Loads a self-extractor file and initialises the engine on it, as its own start-up would.
    void StartBuilt(const std::string &path);
};
