// A driver for black-box tests of GUI programs: starts a program, waits for its dialogs and message
// boxes, reads and works their controls as a user would, and collects the exit code.
//
// Builds for x86_64 and i686 with mingw-w64, without gtest: gtest programs and plain smoke programs
// use it alike. Every wait is bounded. A wait that fails kills the process and leaves a readable
// message in Process::Error() (what was awaited, for how long, and the process's visible windows);
// the failing call returns a null handle or false, so a gtest program writes
//     HWND box = p.WaitForBox();
//     ASSERT_TRUE(box) << p.Error();
// and a plain program prints p.Error() and exits non-zero.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace driver {

// ---- timeouts -----------------------------------------------------------------------------------
// The timeout of a wait that is given none (0). 20 s unless the environment variable
// SFX_DRIVER_TIMEOUT_MS says otherwise (slow guests), or SetDefaultTimeout was called.
DWORD DefaultTimeout();
void SetDefaultTimeout(DWORD milliseconds);

// ---- command lines and environments ------------------------------------------------------------
// One argument quoted so that the C runtime's parser (and CommandLineToArgvW) gives it back as is.
std::string QuoteArgument(const std::string &argument);
// "program" arg1 arg2 ... tail: the program name always quoted, each argument through QuoteArgument,
// the raw tail appended as it stands (after one blank) when it is not empty.
std::string BuildCommandLine(const std::string &program, const std::vector<std::string> &arguments,
                             const std::string &rawTail = "");

struct StartOptions {
    std::string program;                 // Windows path of the program
    std::vector<std::string> arguments;  // each quoted by the driver
    std::string rawTail;                 // appended verbatim after the quoted arguments
    // When set, the whole command line as it stands instead of the one built from the program, the
    // arguments and the tail (a program name without quotes, say); the program is still started by
    // its path.
    std::string commandLine;
    std::string folder;                  // current folder; empty: the driver's own
    // The environment: the driver's own with these changes, or, with replaceEnvironment, only the
    // variables set here. Names compare case-insensitively, as Windows does.
    std::vector<std::pair<std::string, std::string>> setVariables;
    std::vector<std::string> unsetVariables;
    bool replaceEnvironment = false;

    StartOptions &Arg(const std::string &a) { arguments.push_back(a); return *this; }
    StartOptions &Set(const std::string &name, const std::string &value)
    {
        setVariables.emplace_back(name, value);
        return *this;
    }
    StartOptions &Unset(const std::string &name) { unsetVariables.push_back(name); return *this; }
};

// The ANSI environment block (NAME=value\0 ... \0\0) that a start with these options passes.
std::string BuildEnvironmentBlock(const StartOptions &options);

// ---- windows ------------------------------------------------------------------------------------
// What a main-dialog wait looks for, beyond "a visible #32770 of the process without an owner
// that is not a message box" (so a dialog with a control 65535 counts as a box).
struct DialogQuery {
    std::string title;   // exact caption; empty: any
    int controlId = 0;   // a control the dialog must contain; 0: any
};

enum class BoxIcon { None, Hand, Question, Exclamation, Asterisk, Unknown };
const char *IconName(BoxIcon icon);

struct BoxInfo {
    HWND window = nullptr;   // null when the window was no box
    HWND owner = nullptr;    // GetWindow(GW_OWNER)
    std::string caption;
    std::string text;        // line breaks as LF
    bool hasIcon = false;
    BoxIcon icon = BoxIcon::None;
    std::vector<int> buttons;  // visible ones among IDOK..IDNO, in ascending id order

    bool HasButton(int id) const;
};

// Reading. These never block for long: messages to the program go through SendMessageTimeout.
std::string ClassName(HWND window);
std::string WindowText(HWND window);            // WM_GETTEXT
bool IsMessageBox(HWND window);                 // #32770 with a child 65535
BoxInfo ReadBox(HWND box);
// Which standard icon a box shows: compares the icon's pixels on screen with the system icons,
// as icon handles of another process cannot be compared under wine.
BoxIcon IdentifyBoxIcon(HWND box);
HWND Control(HWND dialog, int id);              // GetDlgItem
std::string ControlText(HWND dialog, int id);   // WM_GETTEXT; empty when the control is missing
bool ControlExists(HWND dialog, int id);
bool IsControlEnabled(HWND dialog, int id);
bool IsControlVisible(HWND dialog, int id);
int CheckState(HWND dialog, int id);            // BM_GETCHECK: 0, 1, 2; -1 when unreadable
// The dialog's default button: DM_GETDEFID when the dialog answers it, else the button with
// BS_DEFPUSHBUTTON (under wine DM_GETDEFID from another process answers 0, on dialogs and boxes
// alike); 0 when there is none.
int DefaultButton(HWND dialog);
RECT WindowRect(HWND window);                   // screen coordinates
RECT ControlRect(HWND dialog, int id);          // client coordinates of the dialog
// One line per visible top-level window of the process (and each child): handle, class,
// id, caption or text, owner, rectangle.
std::string DescribeWindows(DWORD processId);
std::vector<HWND> VisibleTopWindows(DWORD processId);

// Acting. Everything is posted: the program may show a modal box in answer.
bool SetControlText(HWND dialog, int id, const std::string &text);   // WM_SETTEXT (sent, bounded)
// WM_COMMAND (id, BN_CLICKED, control); false, and nothing posted, when the button is missing,
// hidden or disabled, as a user could not press it then.
bool PressButton(HWND dialog, int id);
bool PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// WM_LBUTTONDOWN and WM_LBUTTONUP at (x, y) in the window's client coordinates.
bool Click(HWND window, int x, int y);
// Clicks the middle of a control.
bool ClickControl(HWND dialog, int id);
bool PostKeyDown(HWND window, UINT virtualKey, LPARAM lParam = 1);
bool PostKeyUp(HWND window, UINT virtualKey, LPARAM lParam = 0xC0000001);
bool PostChar(HWND window, char c, LPARAM lParam = 1);
bool TypeText(HWND window, const std::string &text);   // WM_CHAR for each character
bool PostClose(HWND window);                    // WM_CLOSE
bool CancelDialog(HWND dialog);                 // WM_COMMAND IDCANCEL

// ---- screenshots --------------------------------------------------------------------------------
// Copies the screen (window null) or the window's rectangle of it into a 24-bit BMP file. Captured
// inside wine, which shows boxes owned by dialogs that an X server capture leaves black.
bool SaveScreenshot(const std::string &bmpPath, HWND window = nullptr, std::string *error = nullptr);

// ---- a program under test -----------------------------------------------------------------------
// The exit code Kill gives a program.
constexpr DWORD KilledExitCode = 0xDEAD;

class Process {
public:
    Process() = default;
    ~Process();  // kills the program if it still runs
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    // CreateProcess with the program path as given (no search); kills a program started before.
    bool Start(const StartOptions &options);
    HANDLE Handle() const { return process_; }
    DWORD Id() const { return id_; }
    bool Running() const;
    // The last failure, empty before any; each successful call leaves it as it was.
    const std::string &Error() const { return error_; }

    // Waits. timeoutMs 0 takes DefaultTimeout(). A failed wait kills the program (and says so);
    // a wait fails at once when the program ends first.
    HWND WaitForDialog(const DialogQuery &query = {}, DWORD timeoutMs = 0);
    // A visible message box of the process; with owner given, one owned by that window.
    HWND WaitForBox(DWORD timeoutMs = 0, HWND owner = nullptr);
    // Until the window is destroyed or hidden, or the program has ended.
    bool WaitForWindowGone(HWND window, DWORD timeoutMs = 0);
    // Any condition, polled; what names it in the message.
    bool WaitUntil(const std::function<bool()> &condition, const std::string &what, DWORD timeoutMs = 0);
    bool WaitForExit(DWORD *exitCode = nullptr, DWORD timeoutMs = 0);
    // Ends the program at once (TerminateProcess), waits a bounded time for it to go.
    void Kill();
    // The exit code once the program has ended; STILL_ACTIVE before.
    DWORD ExitCode() const;

private:
    bool Fail(const std::string &what, DWORD timeoutMs);
    std::string Name() const;

    HANDLE process_ = nullptr;
    DWORD id_ = 0;
    std::string program_;
    std::string error_;
};

}  // namespace driver
