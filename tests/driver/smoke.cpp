// The driver without gtest, as a plain smoke program uses it (the 32-bit guest runs only such
// programs): the probe's error box read and answered, and a wait that fails ends in bounded time.
// Prints one line per check; exits 0 when all hold.
#include <stdio.h>
#include <string>
#include "driver.h"

using namespace driver;

static int failures;

static void Check(bool ok, const std::string &what, const std::string &detail = "")
{
    printf("%s: %s%s%s\n", ok ? "ok" : "FAIL", what.c_str(), ok || detail.empty() ? "" : "\n", ok ? "" : detail.c_str());
    failures += !ok;
}

int main()
{
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string probe = self;
    probe = probe.substr(0, probe.find_last_of('\\') + 1) + "probe.exe";

    Process p;
    StartOptions options;
    options.program = probe;
    Check(p.Start(options), "start the probe", p.Error());
    HWND box = p.WaitForBox();
    Check(box != nullptr, "its error box appears", p.Error());
    if (box) {
        BoxInfo info = ReadBox(box);
        Check(info.caption == "Ambrel Self-Extractor", "caption", info.caption);
        Check(info.text.find("header corrupt") != std::string::npos, "text", info.text);
        Check(info.icon == BoxIcon::Hand, "stop icon", IconName(info.icon));
        Check(info.owner == nullptr && info.buttons == std::vector<int>{IDOK}, "no owner, one OK button");
        Check(PressButton(box, IDOK), "press OK");
    }
    DWORD code = 0;
    Check(p.WaitForExit(&code), "the probe ends", p.Error());
    Check(code == 2, "with the abort code 2", std::to_string(code));

    Process q;
    options.arguments = {"/ask"};
    Check(q.Start(options) && q.WaitForBox(), "a question appears", q.Error());
    Check(!q.WaitForDialog({}, 500) && q.Error().find("timed out") != std::string::npos && !q.Running(),
          "a wait for a dialog that never comes times out and kills the program", q.Error());

    printf("%s\n", failures ? "driver smoke: FAILED" : "driver smoke: passed");
    return failures ? 1 : 0;
}
