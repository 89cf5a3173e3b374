// The fixture of the dialog tests: a fresh folder per test, self-extractors built from the x86_64 stub
// and the fixture archives, and the program's texts by their message numbers.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include "harness.h"
#include "msgtable_fixture.h"
#include "testpaths.h"
#include "ui.h"

class UiTest : public MessageTableFixture {
protected:
    std::string work;   // this test's folder (Windows path)

    void SetUp() override;
    static std::string Fixture(const std::string &zipName);
    static std::string Msg(int id) { return GetMsgText(id); }
    static std::string Format(int id, const std::string &argument);

    // Builds work\name from the stub and a fixture archive.
    std::string Build(const std::string &zipName, const sfxbuild::Options &options = {},
                      const std::string &name = "setup.exe", sfxbuild::Result *result = nullptr);
    // Starts a self-extractor with the command tail and, optionally, the environment changes.
    void Start(driver::Process &process, const std::string &exe, const std::string &tail = "",
               const driver::StartOptions &environment = {});
    // Starts it and waits for its main dialog; points folder box 106 at `folder` when one is given.
    HWND Open(driver::Process &process, const std::string &exe, const std::string &folder = "");
    // Opens the dialog on work\name as the folder and presses Unzip; the dialog.
    HWND StartUnzip(driver::Process &process, const std::string &exe, const std::string &name);
    // Presses Unzip and answers the result box with OK; the box's reading.
    driver::BoxInfo UnzipAndConfirm(driver::Process &process, HWND dialog);
    // Closes the dialog and returns the exit code.
    DWORD Close(driver::Process &process, HWND dialog);
};
