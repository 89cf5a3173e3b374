/*
 * Drives a program under test from outside. Process starts it with a built command line and
 * environment block. WaitUntil then polls the program's visible top-level windows until a dialog,
 * a message box, a closed window or the exit turns up, or the time runs out. Reads reach the
 * program through SendMessageTimeout, and actions are posted to it. A box's icon is identified by
 * drawing the system icons on memory canvases and comparing them with a screen capture; the same
 * capture code writes BMP screenshots. A failed wait puts what was awaited, the program's windows
 * and the kill into the Process's error text.
 */
#include "driver.h"
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <algorithm>

namespace driver {

namespace {

// Also the step of every WaitForSingleObject in the wait loops, so an exit is noticed within one
// interval; BringIntoView sleeps it up to ten times.
const DWORD PollInterval = 20;       // between two looks at the program's windows
// Send's default; with SMTO_ABORTIFHUNG a program judged hung fails the send before this runs out.
const UINT MessageTimeout = 3000;    // for one message sent to the program
// Kill waits at most this long after TerminateProcess and does not look at the result.
const DWORD KillWait = 5000;         // for a killed program to go
// Control id of a message box's text; IsMessageBox tells boxes from other #32770 dialogs by its
// presence.
const int MessageBoxTextId = 65535;
// Control id of the static that IdentifyBoxIcon reads a box's icon from.
const int MessageBoxIconId = 1088;

// 0 means not yet settled: DefaultTimeout reads the environment on its next call, so
// SetDefaultTimeout(0) makes it read the environment again.
DWORD defaultTimeout = 0;

// The attribute lets GCC check the arguments against the format as it does for printf.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Output longer than 1023 characters is cut, since vsnprintf writes at most the buffer size,
// terminating zero included.
std::string Format(const char *format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string SystemMessage(DWORD code)
{
    char buffer[512] = "";
    // FormatMessageA returns the number of characters written, 0 when the code has no system text;
    // the trimming and the choice of separator below depend on that count.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             buffer, sizeof buffer, nullptr);
    // Trailing CR, LF and blanks are stripped, so the text can sit inside a longer one-line
    // message.
    while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == ' '))
        buffer[--n] = 0;
    // With no text found the result is just "error 5"; otherwise the text follows after a colon.
    return Format("error %lu%s%s", (unsigned long)code, n ? ": " : "", buffer);
}

// False for a null window as well as for a failed or timed-out send, so callers may pass the
// result of Control unchecked; result is written only on success.
bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result,
          UINT timeout = MessageTimeout)
{
    DWORD_PTR answer = 0;
    if (!window || !SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                                        timeout, &answer))
        return false;
    if (result)
        *result = LRESULT(answer);
    return true;
}

// Two sends: the length sizes the buffer, then the text is fetched. Empty for a null window, a
// zero length or any failed send.
std::string TextOf(HWND window, UINT timeout)
{
    LRESULT length = 0;
    if (!Send(window, WM_GETTEXTLENGTH, 0, 0, &length, timeout) || length <= 0)
        return "";
    // Longer texts are cut to 65536 characters.
    length = std::min<LRESULT>(length, 1 << 16);
    // One byte more for the zero that WM_GETTEXT writes; the size passed in wParam includes it.
    std::string text(size_t(length) + 1, '\0');
    LRESULT copied = 0;
    if (!Send(window, WM_GETTEXT, WPARAM(text.size()), LPARAM(&text[0]), &copied, timeout))
        return "";
    // The count returned excludes the zero; clamping it to 0..length keeps resize within the
    // buffer. For example, length 5 and copied 5 keep 5 characters.
    text.resize(size_t(std::max<LRESULT>(0, std::min<LRESULT>(copied, length))));
    return text;
}

// Only ASCII letters change; other bytes stay as they are.
std::string Upper(const std::string &s)
{
    std::string out = s;
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

// The search starts at index 1, so a leading '=' belongs to the name. Without a later '=', substr
// returns the whole entry. "=C:=C:\x" gives "=C:".
std::string NameOf(const std::string &entry)
{
    // "=C:=C:\x" keeps its leading '=' in the name.
    size_t eq = entry.find('=', 1);
    return entry.substr(0, eq);
}

// A 32-bit picture in memory, top-down, with a device context that draws into it.
class Canvas {
public:
    // size_ is computed in size_t so that width times height cannot overflow int. Any step below
    // may fail: Ready tells whether all of them worked, and the destructor undoes only what was
    // made.
    Canvas(int width, int height) : size_(size_t(width) * size_t(height))
    {
        // The screen DC is the reference for the memory DC and for the DIB section, and
        // CaptureScreen copies from it.
        screen_ = GetDC(nullptr);
        dc_ = CreateCompatibleDC(screen_);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A negative height makes the DIB top-down, so pixel (x, y) lies at index y*width+x;
        // CaptureScreen's callers and SaveScreenshot rely on that order.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void *bits = nullptr;
        // bits receives the DIB's memory, which Fill and Pixels use directly; it stays valid until
        // the bitmap is deleted.
        bitmap_ = CreateDIBSection(screen_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<uint32_t *>(bits);
        // Once the bitmap is selected, drawing on dc_ lands in bits_. old_ stays null when
        // selection is not done, and Ready checks for that.
        if (dc_ && bitmap_)
            old_ = SelectObject(dc_, bitmap_);
    }
    // The original object goes back into the DC before the bitmap is deleted, because GDI does not
    // delete an object that is still selected.
    ~Canvas()
    {
        if (old_)
            SelectObject(dc_, old_);
        if (bitmap_)
            DeleteObject(bitmap_);
        if (dc_)
            DeleteDC(dc_);
        if (screen_)
            ReleaseDC(nullptr, screen_);
    }
    // A copy would release the same GDI handles twice.
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    // dc_ and bitmap_ need no test of their own: old_ is set only when both exist.
    bool Ready() const { return screen_ && old_ && bits_; }
    HDC Screen() const { return screen_; }
    HDC Dc() const { return dc_; }
    // Writes memory directly; each value is 0x00RRGGBB, as a 32-bit BI_RGB pixel reads on a
    // little-endian machine.
    void Fill(uint32_t colour) { std::fill(bits_, bits_ + size_, colour); }
    // The pixels as 0x00RRGGBB.
    std::vector<uint32_t> Pixels() const
    {
        // GDI may batch drawing calls; flushing makes the DIB memory hold every earlier drawing
        // before it is copied.
        GdiFlush();
        std::vector<uint32_t> pixels(bits_, bits_ + size_);
        // The top byte is not part of the colour; clearing it lets pixels compare by colour alone.
        for (uint32_t &px : pixels)
            px &= 0xFFFFFF;
        return pixels;
    }

private:
    size_t size_;
    HDC screen_ = nullptr, dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    uint32_t *bits_ = nullptr;
};

// The pixels of a screen rectangle, top-down.
bool CaptureScreen(const RECT &r, std::vector<uint32_t> &pixels, std::string *error)
{
    // r is in screen coordinates, and right and bottom are exclusive, so the differences are the
    // width and the height.
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) {
        if (error)
            *error = "empty rectangle";
        return false;
    }
    Canvas canvas(width, height);
    if (!canvas.Ready() ||
        !BitBlt(canvas.Dc(), 0, 0, width, height, canvas.Screen(), r.left, r.top, SRCCOPY | CAPTUREBLT)) {
        if (error)
            *error = "screen capture failed: " + SystemMessage(GetLastError());
        return false;
    }
    pixels = canvas.Pixels();
    return true;
}

// An icon drawn at the given size on a plain background.
std::vector<uint32_t> RenderIcon(HICON icon, int width, int height, uint32_t background)
{
    // Returns an empty vector on failure; IconMatch then scores 0, because the size differs from
    // the capture's.
    Canvas canvas(width, height);
    if (!canvas.Ready())
        return {};
    canvas.Fill(background);
    // DI_NORMAL draws through the icon's mask, so transparent pixels keep the background colour.
    if (!DrawIconEx(canvas.Dc(), 0, 0, icon, width, height, 0, nullptr, DI_NORMAL))
        return {};
    return canvas.Pixels();
}

bool Near(uint32_t a, uint32_t b)
{
    // Compares blue, green and red separately, each allowed to differ by 24. For 0x102030 and
    // 0x283030 the differences are 0, -16 and -24, so the colours are near.
    for (int shift = 0; shift < 24; shift += 8) {
        int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > 24 || d < -24)
            return false;
    }
    return true;
}

// How well a captured picture shows an icon: the share of the icon's opaque pixels (those that
// come out the same on black and on white) that the capture shows in the same colour.
double IconMatch(const std::vector<uint32_t> &captured, HICON icon, int width, int height)
{
    // A pixel that comes out alike on both backgrounds lets no background show through, which is
    // what counts as opaque here.
    std::vector<uint32_t> onBlack = RenderIcon(icon, width, height, 0x000000);
    std::vector<uint32_t> onWhite = RenderIcon(icon, width, height, 0xFFFFFF);
    // A failed render, or an icon size other than the capture's, scores 0.
    if (onBlack.size() != captured.size() || onWhite.size() != captured.size())
        return 0;
    size_t opaque = 0, matching = 0;
    for (size_t i = 0; i < captured.size(); i++) {
        if (onBlack[i] != onWhite[i])
            continue;
        opaque++;
        if (Near(onBlack[i], captured[i]))
            matching++;
    }
    // Fewer than 16 opaque pixels are too few to judge and score 0. For example, 850 matches out
    // of 900 opaque pixels score about 0.94, above the 0.9 that IdentifyBoxIcon requires.
    return opaque < 16 ? 0 : double(matching) / double(opaque);
}

// Whether no other visible top-level window lies over this part of the screen above the window.
bool InView(HWND window, const RECT &area)
{
    // GW_HWNDPREV walks up the Z order towards the top, so only windows above this one are looked
    // at.
    for (HWND above = GetWindow(window, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV)) {
        RECT r, overlap;
        // Any visible window whose rectangle touches the area counts as covering it, however small
        // the overlap.
        if (IsWindowVisible(above) && GetWindowRect(above, &r) && IntersectRect(&overlap, &r, &area))
            return false;
    }
    return true;
}

// Raises the window when something covers the area, without activating it and without waiting on
// the program (which may be busy), and gives it a moment to come up.
bool BringIntoView(HWND window, const RECT &area)
{
    if (InView(window, area))
        return true;
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
    // The raise may take effect late, so it is checked up to ten times, PollInterval apart: about
    // 200 ms in all.
    for (int i = 0; i < 10; i++) {
        Sleep(PollInterval);
        if (InView(window, area))
            return true;
    }
    return false;
}

// Reaches CollectTopWindow through EnumWindows' lParam: the process to match and the windows found
// so far.
struct Enumeration {
    DWORD processId;
    std::vector<HWND> windows;
};

// Keeps the visible windows of the process; returning TRUE makes the enumeration go on to the end.
BOOL CALLBACK CollectTopWindow(HWND window, LPARAM lParam)
{
    Enumeration *e = reinterpret_cast<Enumeration *>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == e->processId && IsWindowVisible(window))
        e->windows.push_back(window);
    return TRUE;
}

// EnumChildWindows also visits grandchildren, so callers that want direct children must check the
// parent, as DefaultButton does.
BOOL CALLBACK CollectChild(HWND window, LPARAM lParam)
{
    reinterpret_cast<std::vector<HWND> *>(lParam)->push_back(window);
    return TRUE;
}

// Line breaks and quotes are escaped so that each window takes one line of a failure message;
// backslashes are left as they are.
std::string Quoted(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out + "\"";
}

std::string RectText(const RECT &r)
{
    return Format("(%ld,%ld)-(%ld,%ld)", long(r.left), long(r.top), long(r.right), long(r.bottom));
}

std::string HandleText(HWND window)
{
    // The # flag adds a 0x prefix except for a null handle, which prints as 0.
    return Format("%#llx", (unsigned long long)(uintptr_t)window);
}

}  // namespace

// ---- timeouts -----------------------------------------------------------------------------------

DWORD DefaultTimeout()
{
    // Read once and kept. A missing, non-numeric, zero or negative setting gives 20000 ms.
    if (!defaultTimeout) {
        const char *setting = getenv("SFX_DRIVER_TIMEOUT_MS");
        // strtol stops at the first non-digit, so "5000ms" reads as 5000.
        long value = setting ? strtol(setting, nullptr, 10) : 0;
        defaultTimeout = value > 0 ? DWORD(value) : 20000;
    }
    return defaultTimeout;
}

void SetDefaultTimeout(DWORD milliseconds)
{
    defaultTimeout = milliseconds;
}

// ---- command lines and environments ------------------------------------------------------------

std::string QuoteArgument(const std::string &argument)
{
    // An argument without blanks, tabs, line breaks or quotes passes unchanged. An empty one is
    // quoted, because otherwise it would vanish from the line.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string out = "\"";
    // Counts a run of backslashes not yet written, because how many to write depends on what
    // follows the run. a\"b becomes "a\\\"b".
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            backslashes++;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped; elsewhere they stand.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');  // before the closing quote
    return out + "\"";
}

std::string BuildCommandLine(const std::string &program, const std::vector<std::string> &arguments,
                             const std::string &rawTail)
{
    // The program is put in quotes without escaping. The tail is left untouched, so it can carry
    // quoting that QuoteArgument would not produce.
    std::string line = "\"" + program + "\"";
    for (const std::string &a : arguments)
        line += " " + QuoteArgument(a);
    if (!rawTail.empty())
        line += " " + rawTail;
    return line;
}

std::string BuildEnvironmentBlock(const StartOptions &options)
{
    std::vector<std::string> entries;
    // With replaceEnvironment the driver's own variables are skipped, and only setVariables make
    // up the block.
    if (!options.replaceEnvironment) {
        char *block = GetEnvironmentStringsA();
        // The block is a run of zero-terminated strings ended by an empty one; each step moves
        // past one string and its zero.
        for (const char *p = block; p && *p; p += lstrlenA(p) + 1)
            entries.push_back(p);
        if (block)
            FreeEnvironmentStringsA(block);
    }
    // Drops every entry whose name equals name regardless of case, duplicates included.
    auto remove = [&](const std::string &name) {
        std::string key = Upper(name);
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const std::string &e) { return Upper(NameOf(e)) == key; }),
                      entries.end());
    };
    // Unsets come first, so a name that is both unset and set ends up set.
    for (const std::string &name : options.unsetVariables)
        remove(name);
    for (const auto &v : options.setVariables) {
        // Each set replaces any entry of that name, including one set earlier in the list, so the
        // last value wins.
        remove(v.first);
        entries.push_back(v.first + "=" + v.second);
    }
    // Windows keeps the block sorted by name, case-insensitively.
    std::stable_sort(entries.begin(), entries.end(), [](const std::string &a, const std::string &b) {
        // Names compare upper-cased; the stable sort keeps entries with equal names in their
        // earlier order.
        return Upper(NameOf(a)) < Upper(NameOf(b));
    });
    std::string block;
    for (const std::string &e : entries)
        block.append(e).push_back('\0');
    // With no entries the block would be a single zero; this zero and the final one make two.
    if (entries.empty())
        block.push_back('\0');
    block.push_back('\0');
    return block;
}

// ---- windows ------------------------------------------------------------------------------------

const char *IconName(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::None: return "none";
    case BoxIcon::Hand: return "hand";
    case BoxIcon::Question: return "question";
    case BoxIcon::Exclamation: return "exclamation";
    case BoxIcon::Asterisk: return "asterisk";
    case BoxIcon::Unknown: break;
    }
    // Unknown, and any value outside the enumeration, gives "unknown".
    return "unknown";
}

bool BoxInfo::HasButton(int id) const
{
    return std::find(buttons.begin(), buttons.end(), id) != buttons.end();
}

std::string ClassName(HWND window)
{
    // Empty for a null window or when GetClassNameA fails.
    char name[256] = "";
    if (!window || !GetClassNameA(window, name, sizeof name))
        return "";
    return name;
}

std::string WindowText(HWND window)
{
    return TextOf(window, MessageTimeout);
}

bool IsMessageBox(HWND window)
{
    return window && ClassName(window) == "#32770" && GetDlgItem(window, MessageBoxTextId);
}

BoxIcon IdentifyBoxIcon(HWND box)
{
    // A missing, hidden or empty icon control means the box shows no icon.
    HWND control = GetDlgItem(box, MessageBoxIconId);
    LRESULT shown = 0;
    if (!control || !IsWindowVisible(control) || !Send(control, STM_GETICON, 0, 0, &shown) || !shown)
        return BoxIcon::None;
    // Tried in this order; in the pixel comparison an earlier candidate keeps its place when
    // scores tie, because the test below is strict.
    static const struct { LPCSTR id; BoxIcon icon; } candidates[] = {
        {IDI_HAND, BoxIcon::Hand}, {IDI_QUESTION, BoxIcon::Question},
        {IDI_EXCLAMATION, BoxIcon::Exclamation}, {IDI_ASTERISK, BoxIcon::Asterisk},
    };
    // Shared system icons are one handle for every process on Windows, not under wine.
    for (const auto &c : candidates)
        if (HICON(shown) == LoadIconA(nullptr, c.id))
            return c.icon;
    // Otherwise the pixels decide. The control's client rectangle, mapped to the screen, is where
    // the icon is drawn.
    RECT client;
    if (!GetClientRect(control, &client))
        return BoxIcon::Unknown;
    POINT origin = {0, 0};
    ClientToScreen(control, &origin);
    // A client rectangle starts at 0,0, so client.right and client.bottom are the width and the
    // height.
    RECT onScreen = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    // The box may not be painted yet when it has just appeared, or another program's window may
    // lie over it for a moment: look a few times.
    for (int attempt = 0; attempt < 20; attempt++) {
        std::vector<uint32_t> captured;
        // Checking InView again after the capture catches a window that came over the area while
        // it was copied.
        if (BringIntoView(box, onScreen) && CaptureScreen(onScreen, captured, nullptr) && InView(box, onScreen)) {
            BoxIcon best = BoxIcon::Unknown;
            // A candidate must match more than 90% of its opaque pixels, and the best of those
            // wins.
            double bestScore = 0.9;
            for (const auto &c : candidates) {
                // Rendered at the control's size, so the rendering and the capture have the same
                // pixel count.
                double score = IconMatch(captured, LoadIconA(nullptr, c.id), client.right, client.bottom);
                if (score > bestScore) {
                    bestScore = score;
                    best = c.icon;
                }
            }
            if (best != BoxIcon::Unknown)
                return best;
        }
        // Twenty tries 50 ms apart, besides each BringIntoView's own waiting: at least a second
        // before giving up with Unknown.
        Sleep(50);
    }
    return BoxIcon::Unknown;
}

BoxInfo ReadBox(HWND box)
{
    BoxInfo info;
    // A window that is no box gives a BoxInfo whose window is null.
    if (!IsMessageBox(box))
        return info;
    info.window = box;
    info.owner = GetWindow(box, GW_OWNER);
    info.caption = WindowText(box);
    info.text = ControlText(box, MessageBoxTextId);
    info.icon = IdentifyBoxIcon(box);
    // Also true for an icon that is shown but not recognised (Unknown).
    info.hasIcon = info.icon != BoxIcon::None;
    // Ascending ids, so buttons comes out in that order.
    static const int ids[] = {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO};
    for (int id : ids)
        if (IsControlVisible(box, id))
            info.buttons.push_back(id);
    return info;
}

HWND Control(HWND dialog, int id)
{
    // A null dialog gives null without calling GetDlgItem.
    return dialog ? GetDlgItem(dialog, id) : nullptr;
}

std::string ControlText(HWND dialog, int id)
{
    return WindowText(Control(dialog, id));
}

bool ControlExists(HWND dialog, int id)
{
    return Control(dialog, id) != nullptr;
}

bool IsControlEnabled(HWND dialog, int id)
{
    HWND control = Control(dialog, id);
    return control && IsWindowEnabled(control);
}

bool IsControlVisible(HWND dialog, int id)
{
    HWND control = Control(dialog, id);
    return control && IsWindowVisible(control);
}

int CheckState(HWND dialog, int id)
{
    LRESULT state = 0;
    // -1 when the control is missing or does not answer in time; otherwise whatever BM_GETCHECK
    // answers.
    return Send(Control(dialog, id), BM_GETCHECK, 0, 0, &state) ? int(state) : -1;
}

int DefaultButton(HWND dialog)
{
    LRESULT answer = 0;
    // When a default exists, DC_HASDEFID is in the high word of the answer and the id in the low
    // word.
    if (Send(dialog, DM_GETDEFID, 0, 0, &answer) && HIWORD(answer) == DC_HASDEFID)
        return LOWORD(answer);
    std::vector<HWND> children;
    EnumChildWindows(dialog, CollectChild, LPARAM(&children));
    // Only direct children of class Button whose type bits, the low four bits of the style, are
    // BS_DEFPUSHBUTTON; the first such child in enumeration order wins.
    for (HWND child : children)
        if (GetParent(child) == dialog && ClassName(child) == "Button" &&
            (GetWindowLongA(child, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON)
            return GetDlgCtrlID(child);
    return 0;
}

RECT WindowRect(HWND window)
{
    RECT r = {0, 0, 0, 0};
    // A null window or a failed call gives an all-zero rectangle.
    if (window)
        GetWindowRect(window, &r);
    return r;
}

RECT ControlRect(HWND dialog, int id)
{
    RECT r = WindowRect(Control(dialog, id));
    // A null source maps from screen coordinates; the RECT is treated as two POINTs, top-left and
    // bottom-right.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
    return r;
}

std::vector<HWND> VisibleTopWindows(DWORD processId)
{
    Enumeration e = {processId, {}};
    EnumWindows(CollectTopWindow, LPARAM(&e));
    return e.windows;
}

std::string DescribeWindows(DWORD processId)
{
    std::string out;
    for (HWND window : VisibleTopWindows(processId)) {
        // Sends use 1000 ms rather than MessageTimeout, because this runs after a failed wait,
        // sending once for each window and control.
        out += Format("  window %s %s %s owner %s at %s\n", HandleText(window).c_str(),
                      ClassName(window).c_str(), Quoted(TextOf(window, 1000)).c_str(),
                      HandleText(GetWindow(window, GW_OWNER)).c_str(), RectText(WindowRect(window)).c_str());
        std::vector<HWND> children;
        EnumChildWindows(window, CollectChild, LPARAM(&children));
        for (HWND child : children)
            out += Format("    control %d %s %s%s%s\n", GetDlgCtrlID(child), ClassName(child).c_str(),
                          Quoted(TextOf(child, 1000)).c_str(), IsWindowVisible(child) ? "" : " hidden",
                          IsWindowEnabled(child) ? "" : " disabled");
    }
    return out.empty() ? "  (no visible windows)\n" : out;
}

// ---- acting -------------------------------------------------------------------------------------

bool SetControlText(HWND dialog, int id, const std::string &text)
{
    LRESULT done = 0;
    // WM_SETTEXT answers TRUE when the text was set, so both the send and the answer must succeed.
    return Send(Control(dialog, id), WM_SETTEXT, 0, LPARAM(text.c_str()), &done) && done;
}

bool PressButton(HWND dialog, int id)
{
    // A user cannot press what is not there, hidden or disabled; a posted command would.
    HWND button = Control(dialog, id);
    if (!button || !IsWindowVisible(button) || !IsWindowEnabled(button))
        return false;
    // lParam carries the button's handle, as a real click's notification does.
    return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(button)) != 0;
}

bool PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return window && PostMessageA(window, message, wParam, lParam) != 0;
}

bool Click(HWND window, int x, int y)
{
    LPARAM at = MAKELPARAM(x, y);
    // Down, then up, at the same point; posting neither moves the cursor nor sets capture.
    return PostInput(window, WM_LBUTTONDOWN, MK_LBUTTON, at) && PostInput(window, WM_LBUTTONUP, 0, at);
}

bool ClickControl(HWND dialog, int id)
{
    HWND control = Control(dialog, id);
    RECT r;
    if (!control || !GetClientRect(control, &r))
        return false;
    // The middle of the client rectangle: a 75 by 23 button is clicked at (37, 11).
    return Click(control, r.right / 2, r.bottom / 2);
}

bool PostKeyDown(HWND window, UINT virtualKey, LPARAM lParam)
{
    return PostInput(window, WM_KEYDOWN, virtualKey, lParam);
}

bool PostKeyUp(HWND window, UINT virtualKey, LPARAM lParam)
{
    return PostInput(window, WM_KEYUP, virtualKey, lParam);
}

bool PostChar(HWND window, char c, LPARAM lParam)
{
    // Converted through unsigned char, so bytes above 127 are not sign-extended into wParam.
    return PostInput(window, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), lParam);
}

bool TypeText(HWND window, const std::string &text)
{
    // Stops at the first character that cannot be posted; the characters before it have already
    // been posted.
    for (char c : text)
        if (!PostChar(window, c))
            return false;
    return true;
}

bool PostClose(HWND window)
{
    return PostInput(window, WM_CLOSE, 0, 0);
}

bool CancelDialog(HWND dialog)
{
    // Posts even when there is no Cancel control; lParam is then null.
    return PostInput(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(Control(dialog, IDCANCEL)));
}

// ---- screenshots --------------------------------------------------------------------------------

bool SaveScreenshot(const std::string &bmpPath, HWND window, std::string *error)
{
    // The primary screen from 0,0; with a window, only the part of its rectangle on that screen is
    // saved.
    RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RECT r = screen;
    RECT windowRect = WindowRect(window);
    // IntersectRect puts the overlap into r and returns false when there is none.
    if (window && !IntersectRect(&r, &screen, &windowRect)) {
        if (error)
            *error = "the window is not on the screen";
        return false;
    }
    if (window)
        BringIntoView(window, r);  // a picture of what covers it would help nobody
    std::vector<uint32_t> pixels;
    if (!CaptureScreen(r, pixels, error))
        return false;
    int width = r.right - r.left, height = r.bottom - r.top;
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, which round to
    // 16.
    DWORD stride = DWORD(width * 3 + 3) & ~3u;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    file.bfType = 0x4D42;  // "BM"
    // At 24 bits there is no palette, so the pixel data follow the two headers directly.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + stride * DWORD(height);
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;  // bottom-up
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = stride * DWORD(height);
    std::string data(reinterpret_cast<const char *>(&file), sizeof file);
    data.append(reinterpret_cast<const char *>(&info), sizeof info);
    std::string row(stride, '\0');
    // The file is bottom-up, so the last captured row is written first.
    for (int y = height - 1; y >= 0; y--) {
        for (int x = 0; x < width; x++) {
            uint32_t px = pixels[size_t(y) * size_t(width) + size_t(x)];
            // Blue, green, red: the byte order of a 24-bit BMP pixel, taken from 0x00RRGGBB.
            row[size_t(x) * 3] = char(px & 0xFF);
            row[size_t(x) * 3 + 1] = char((px >> 8) & 0xFF);
            row[size_t(x) * 3 + 2] = char((px >> 16) & 0xFF);
        }
        data += row;
    }
    // CREATE_ALWAYS replaces an existing file; share mode 0 keeps others from opening it while it
    // is written.
    HANDLE f = CreateFileA(bmpPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    bool ok = f != INVALID_HANDLE_VALUE && WriteFile(f, data.data(), DWORD(data.size()), &written, nullptr) &&
              written == data.size();
    // Read at once, before CloseHandle can change the last error.
    DWORD failure = GetLastError();
    if (f != INVALID_HANDLE_VALUE)
        CloseHandle(f);
    if (!ok && error)
        *error = "cannot write " + bmpPath + ": " + SystemMessage(failure);
    return ok;
}

// ---- a program under test -----------------------------------------------------------------------

Process::~Process()
{
    // Kill does nothing when no program was started or it has already ended.
    Kill();
    if (process_)
        CloseHandle(process_);
}

bool Process::Start(const StartOptions &options)
{
    // A program from an earlier Start is killed and its handle closed, so the object holds one
    // program at a time.
    Kill();
    if (process_)
        CloseHandle(process_);
    process_ = nullptr;
    id_ = 0;
    // Kept for Name, which the failure messages use.
    program_ = options.program;
    std::string line = options.commandLine.empty()
                           ? BuildCommandLine(options.program, options.arguments, options.rawTail)
                           : options.commandLine;
    // CreateProcessA takes the command line as a non-const buffer, so it gets a writable copy with
    // its terminating zero.
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    // Without any change a null environment is passed, and the program inherits the driver's own.
    bool customEnvironment = options.replaceEnvironment || !options.setVariables.empty() ||
                             !options.unsetVariables.empty();
    std::string environment = customEnvironment ? BuildEnvironmentBlock(options) : std::string();
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // Under load, wine now and then refuses to start a process with ERROR_INTERNAL_ERROR before the
    // program has run at all; a start that failed that way is tried again.
    BOOL started = FALSE;
    DWORD failure = 0;
    // Up to three tries, 200 ms apart, repeated only while the failure is ERROR_INTERNAL_ERROR;
    // success or any other error ends the loop.
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt)
            Sleep(200);
        started = CreateProcessA(options.program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0,
                                 customEnvironment ? &environment[0] : nullptr,
                                 options.folder.empty() ? nullptr : options.folder.c_str(), &startup, &info);
        failure = started ? 0 : GetLastError();
        if (failure != ERROR_INTERNAL_ERROR)
            break;
    }
    if (!started) {
        error_ = "cannot start " + line + (options.folder.empty() ? "" : " in " + options.folder) + ": " +
                 SystemMessage(failure);
        return false;
    }
    // Only the process handle is kept, for the waits, the exit code and Kill.
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    id_ = info.dwProcessId;
    return true;
}

bool Process::Running() const
{
    // A zero-timeout wait: WAIT_TIMEOUT means the process object is not signalled yet.
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

DWORD Process::ExitCode() const
{
    DWORD code = STILL_ACTIVE;
    // Also STILL_ACTIVE when no program was started or the query fails.
    if (!process_ || !GetExitCodeProcess(process_, &code))
        return STILL_ACTIVE;
    return code;
}

void Process::Kill()
{
    if (!Running())
        return;
    TerminateProcess(process_, KilledExitCode);
    // Fail calls Running afterwards to report whether the kill took.
    WaitForSingleObject(process_, KillWait);
}

std::string Process::Name() const
{
    // Only the part after the last slash or backslash: C:\t\setup.exe with id 42 gives "setup.exe
    // (process 42)".
    size_t slash = program_.find_last_of("\\/");
    return Format("%s (process %lu)", program_.substr(slash == std::string::npos ? 0 : slash + 1).c_str(),
                  (unsigned long)id_);
}

// Returns false in every case, so the waits can return its result. With no program, or one that
// has already ended, it only records the error. On a timeout it lists the windows before the kill,
// so the message shows what was on screen.
bool Process::Fail(const std::string &what, DWORD timeoutMs)
{
    if (!process_) {
        error_ = "waiting for " + what + ": no program was started";
        return false;
    }
    if (!Running()) {
        error_ = Format("%s exited with code %lu while waiting for %s", Name().c_str(), (unsigned long)ExitCode(),
                        what.c_str());
        return false;
    }
    error_ = Format("timed out after %lu ms waiting for %s of %s", (unsigned long)timeoutMs, what.c_str(),
                    Name().c_str());
    error_ += "; its visible windows:\n" + DescribeWindows(id_);
    Kill();
    // The window list ends in a line break, so this note stands on its own line.
    error_ += Running() ? "the program could not be killed" : "the program was killed";
    return false;
}

bool Process::WaitUntil(const std::function<bool()> &condition, const std::string &what, DWORD timeoutMs)
{
    if (!timeoutMs)
        timeoutMs = DefaultTimeout();
    if (!process_)
        return Fail(what, timeoutMs);
    // Unsigned subtraction of GetTickCount values stays correct across the counter's wrap.
    DWORD start = GetTickCount();
    for (;;) {
        // Checked before each wait, so a condition that already holds costs no delay.
        if (condition())
            return true;
        // The wait on the process handle serves as the poll's pause and notices an exit at once.
        bool ended = WaitForSingleObject(process_, PollInterval) == WAIT_OBJECT_0;
        if (ended) {
            // What the program did just before it ended still counts.
            if (condition())
                return true;
            return Fail(what, timeoutMs);
        }
        if (GetTickCount() - start >= timeoutMs)
            return Fail(what, timeoutMs);
    }
}

HWND Process::WaitForDialog(const DialogQuery &query, DWORD timeoutMs)
{
    HWND found = nullptr;
    // Takes the first ownerless #32770 that is not a box and meets the query; found is set only
    // when match returns true, so a failed wait returns null.
    auto match = [&] {
        for (HWND w : VisibleTopWindows(id_)) {
            if (ClassName(w) != "#32770" || GetWindow(w, GW_OWNER) || IsMessageBox(w))
                continue;
            if (query.controlId && !GetDlgItem(w, query.controlId))
                continue;
            if (!query.title.empty() && WindowText(w) != query.title)
                continue;
            found = w;
            return true;
        }
        return false;
    };
    std::string what = "the main dialog";
    if (!query.title.empty())
        what += " titled " + Quoted(query.title);
    if (query.controlId)
        what += Format(" with control %d", query.controlId);
    return WaitUntil(match, what, timeoutMs) ? found : nullptr;
}

HWND Process::WaitForBox(DWORD timeoutMs, HWND owner)
{
    HWND found = nullptr;
    auto match = [&] {
        for (HWND w : VisibleTopWindows(id_))
            if (IsMessageBox(w) && (!owner || GetWindow(w, GW_OWNER) == owner)) {
                found = w;
                return true;
            }
        return false;
    };
    return WaitUntil(match, owner ? "a message box owned by " + HandleText(owner) : std::string("a message box"),
                     timeoutMs)
               ? found
               : nullptr;
}

bool Process::WaitForWindowGone(HWND window, DWORD timeoutMs)
{
    if (!process_)
        return Fail("window " + HandleText(window) + " to close", timeoutMs);
    if (!timeoutMs)
        timeoutMs = DefaultTimeout();
    DWORD start = GetTickCount();
    // A hidden window counts as gone, just as a destroyed one does.
    while (IsWindow(window) && IsWindowVisible(window)) {
        // Unlike WaitUntil, an ended program counts as success here.
        if (WaitForSingleObject(process_, PollInterval) == WAIT_OBJECT_0)
            return true;  // an ended program has no windows
        if (GetTickCount() - start >= timeoutMs)
            return Fail("window " + HandleText(window) + " to close", timeoutMs);
    }
    return true;
}

bool Process::WaitForExit(DWORD *exitCode, DWORD timeoutMs)
{
    if (!timeoutMs)
        timeoutMs = DefaultTimeout();
    if (!process_)
        return Fail("the exit", timeoutMs);
    // No condition needs polling, so one bounded wait on the process handle does.
    if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0)
        return Fail("the exit", timeoutMs);
    // exitCode is optional; once the wait is signalled, ExitCode gives the final code.
    if (exitCode)
        *exitCode = ExitCode();
    return true;
}

}  // namespace driver
