// Member names as Windows will make them (names.h).
//
// The self-extractor reads a name both byte by byte ('/' and '\' both separating) and by characters of
// the ANSI code page, as the platform steps through it: under a double-byte code page a lead byte and
// the byte after it are one character, and a trail byte 0x5C is no separator then. Files where folders
// must be are looked for under every reading that some code page gives: bytes with A to Z folded (the
// reading of every code page, as far as A to Z go), bytes with the letters of each single-byte code
// page folded, and the characters of each double-byte code page, folded as the platform folds them.
//
// Each reading puts every member's path, folded, into one buffer, with 0x00 between its folders, and
// sorts the members by it: the members that meet have equal paths, and the members inside a folder
// follow the folder's own path at once. Memory stays at about the names' own size, whatever the depth
// of the folders, and one reading is held at a time.
#include "names.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string_view>

#include "case_fold.h"

namespace sfxbuild {
namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool IsDotsAndBlanks(std::string_view text)
{
    for (const char c : text)
        if (c != '.' && c != ' ')
            return false;
    return true;
}

char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Calls f(text, end) for each component of the name read byte by byte, `end` being the offset where it
// ends. Doubled separators give no empty component: they name no folder of their own.
template <typename F>
void ForEachComponent(std::string_view name, F f)
{
    size_t start = 0;
    for (size_t at = 0; at <= name.size(); at++) {
        if (at == name.size() || IsSeparator(name[at])) {
            if (at > start)
                f(name.substr(start, at - start), at);
            start = at + 1;
        }
    }
}

// The platform's device names, which it finds in any folder: with or without an extension, in any
// case, with blanks before the extension. A port number is a digit here; under some code pages the
// self-extractor also takes a superscript one, two or three for one. The device's name, or empty.
std::string DeviceName(std::string_view component)
{
    size_t length = std::min(component.find('.'), component.size());
    while (length && component[length - 1] == ' ')
        length--;
    if (length != 3 && length != 4 && length != 6 && length != 7)
        return "";
    char base[8] = {};
    for (size_t k = 0; k < length; k++)
        base[k] = UpperAscii(component[k]);
    if (length == 4 && (!memcmp(base, "COM", 3) || !memcmp(base, "LPT", 3)) && base[3] >= '1' && base[3] <= '9')
        return base;
    for (const char *device : { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$" })
        if (!strcmp(base, device))
            return base;
    return "";
}

// The double-byte code pages in which '|' (0x7C) can be a trail byte: lead and trail byte ranges, as
// the platform reads '|' into a character of the name. (Under code page 949 it never is.)
struct DoubleByteCodePage {
    int number;
    uint8_t leadLow, leadHigh, leadLow2, leadHigh2;   // two ranges; the second empty when low > high
    uint8_t trailLow, trailHigh;                      // trail bytes 0x40-0x7E and these
};
const DoubleByteCodePage PipeTrailCodePages[] = {
    { 932, 0x81, 0x9F, 0xE0, 0xFC, 0x80, 0xFC },
    { 936, 0x81, 0xFE, 0xFF, 0x00, 0x80, 0xFE },
    { 950, 0x81, 0xFE, 0xFF, 0x00, 0xA1, 0xFE },
};
const unsigned AllPipePages = (1u << (sizeof PipeTrailCodePages / sizeof PipeTrailCodePages[0])) - 1;

// Where the code page reads the name from its start, the first '|' that is not the second byte of a
// double-byte character, or npos.
size_t FirstLonePipe(const DoubleByteCodePage &cp, std::string_view name)
{
    auto isLead = [&](uint8_t b) {
        return (b >= cp.leadLow && b <= cp.leadHigh) || (b >= cp.leadLow2 && b <= cp.leadHigh2);
    };
    auto isTrail = [&](uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= cp.trailLow && b <= cp.trailHigh); };
    for (size_t i = 0; i < name.size();) {
        const bool pair = isLead(uint8_t(name[i])) && i + 1 < name.size() && isTrail(uint8_t(name[i + 1]));
        if (!pair && name[i] == '|')
            return i;
        i += pair ? 2 : 1;
    }
    return std::string::npos;
}

// The code pages of PipeTrailCodePages (one bit each, in its order) as a list: "932, 936 or 950".
std::string PipePagesText(unsigned pages)
{
    std::string text;
    size_t left = __builtin_popcount(pages);
    for (size_t k = 0; k < sizeof PipeTrailCodePages / sizeof PipeTrailCodePages[0]; k++) {
        if (!(pages & (1u << k)))
            continue;
        left--;
        text += std::to_string(PipeTrailCodePages[k].number) + (left > 1 ? ", " : left == 1 ? " or " : "");
    }
    return text;
}

// The first byte of the name that Windows does not allow in a file name, or npos. '"', '*', '<', '>',
// '?' and the control characters are never the trail byte of a double-byte character, so they are
// refused wherever they stand. '|' is one under code pages 932, 936 and 950: it is let through where
// one of them reads it so, every '|' of the name under the same code page; `pipeOnlyAsTrail` tells where
// the first stands, and `pipePages` which of PipeTrailCodePages make the name.
size_t ForbiddenCharacter(std::string_view name, size_t &pipeOnlyAsTrail, unsigned &pipePages)
{
    size_t bad = std::string::npos;
    for (size_t i = 0; i < name.size() && bad == std::string::npos; i++) {
        const uint8_t c = uint8_t(name[i]);
        if (c < 0x40 && ((c >= 0x01 && c <= 0x1F) || c == '"' || c == '*' || c == '<' || c == '>' || c == '?'))
            bad = i;
    }
    pipeOnlyAsTrail = name.find('|');
    pipePages = AllPipePages;
    if (pipeOnlyAsTrail == std::string::npos)
        return bad;
    // Read from the start, each '|' leaves out the code pages that do not read it as a trail byte: the
    // name cannot be made from the '|' on at which none is left.
    size_t lastLone = 0;
    for (size_t k = 0; k < sizeof PipeTrailCodePages / sizeof PipeTrailCodePages[0]; k++) {
        const size_t lone = FirstLonePipe(PipeTrailCodePages[k], name);
        if (lone != std::string::npos) {
            pipePages &= ~(1u << k);
            lastLone = std::max(lastLone, lone);
        }
    }
    return pipePages ? bad : std::min(bad, lastLone);
}

std::string CharacterText(uint8_t c)
{
    if (c < 0x20) {
        char hex[48];
        snprintf(hex, sizeof hex, "the control character 0x%02X", c);
        return hex;
    }
    return std::string("'") + char(c) + "'";
}

std::string HexByte(uint8_t b)
{
    char hex[8];
    snprintf(hex, sizeof hex, "0x%02X", b);
    return hex;
}

// Windows makes a folder from a path that ends in its name, dropping every dot and blank at the end;
// in a path through the folder it drops one dot at most. A folder name whose two forms differ leads
// nowhere: what should lie inside cannot be made. The trailing dots and blanks that differ, or empty.
std::string TrailingMismatch(std::string_view component)
{
    std::string_view through = component;
    if (!through.empty() && through.back() == '.')
        through.remove_suffix(1);
    if (through.empty() || (through.back() != '.' && through.back() != ' '))
        return "";
    return std::string(component.substr(component.find_last_not_of(". ") + 1));
}

// What the byte reading of a name finds, in one pass over its components.
// - The self-extractor passes over a member whose name holds ':', has a component of dots and blanks
//   alone other than ".", or names a device: it makes nothing for it and says nothing. `passedOver`
//   says why in a few words, empty when it makes the member. (Under some code pages it passes over a
//   few names more; those are checked here like any other.)
// - `folder` is the first folder along the name (every component but the last, "." left out) whose
//   name Windows makes otherwise than it looks it up, and `mismatch` its trailing dots and blanks.
struct Survey {
    std::string passedOver, folder, mismatch;
};

Survey SurveyName(std::string_view name)
{
    Survey s;
    if (name.find(':') != std::string_view::npos) {
        s.passedOver = "':'";
        return s;
    }
    std::string_view previous;
    size_t previousEnd = 0;
    ForEachComponent(name, [&](std::string_view text, size_t end) {
        if (!s.passedOver.empty() || text == ".")
            return;
        if (IsDotsAndBlanks(text)) {
            s.passedOver = "\"" + std::string(text) + "\"";
            return;
        }
        const std::string device = DeviceName(text);
        if (!device.empty()) {
            s.passedOver = "the device name " + device;
            return;
        }
        if (!previous.empty() && s.mismatch.empty()) {
            s.mismatch = TrailingMismatch(previous);
            if (!s.mismatch.empty())
                s.folder = std::string(name.substr(0, previousEnd));
        }
        previous = text;
        previousEnd = end;
    });
    return s;
}

// "1 member has", "3 members have" and the like.
std::string Count(size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The first few members of a note, and how many more there are.
class Listing {
public:
    explicit Listing(size_t shown = 3) : shown_(shown) {}
    void Add(const std::function<std::string()> &item)
    {
        if (count_++ < shown_)
            text_ += (text_.empty() ? "" : ", ") + item();
    }
    size_t Count() const { return count_; }
    std::string Text() const
    {
        return count_ > shown_ ? text_ + ", and " + std::to_string(count_ - shown_) + " more" : text_;
    }

private:
    size_t shown_, count_ = 0;
    std::string text_;
};

// ---------------------------------------------------------------------------------------------------
// Readings of names.

// How a code page reads names: byte by byte with `fold` for every byte, or (with `leads`) a double-byte
// code page's characters, folded with its table.
struct Reading {
    int page;                       // the code page; 0 for A to Z alone, as every code page reads them
    const uint8_t *fold;            // byte readings
    const uint8_t *leads;           // double-byte readings: the lead bytes,
    const uint16_t *first;          // where each lead byte's folds start in DoubleByteFolds
};

// The length of the character at `at`: a lead byte and the byte after it are one, as the platform steps.
size_t CharacterAt(const Reading &r, std::string_view name, size_t at)
{
    return r.leads && r.leads[uint8_t(name[at])] && at + 1 < name.size() && name[at + 1] ? 2 : 1;
}

// Writes the character of `length` bytes at `at`, folded, at `out`: at most `length` bytes. Returns
// the end of what it wrote.
char *PutFolded(const Reading &r, std::string_view name, size_t at, size_t length, char *out)
{
    if (length == 1) {
        *out++ = r.fold ? char(r.fold[uint8_t(name[at])]) : UpperAscii(name[at]);
        return out;
    }
    const uint8_t lead = uint8_t(name[at]);
    const uint16_t code = uint16_t(lead << 8 | uint8_t(name[at + 1]));
    const DoubleByteFold *begin = DoubleByteFolds + r.first[lead], *end = DoubleByteFolds + r.first[lead + 1];
    const DoubleByteFold *found =
        std::lower_bound(begin, end, code, [](const DoubleByteFold &f, uint16_t c) { return f.code < c; });
    const uint16_t folded = found != end && found->code == code ? found->folded : code;
    if (folded >= 0x100)
        *out++ = char(folded >> 8);
    *out++ = char(folded);
    return out;
}

// What a member is under a reading.
enum : uint8_t { ShapeFile = 1, ShapeNeedsItself = 2 };   // a file; needs its own path as a folder

// Writes the member's path under the reading at `out`, as Windows compares it: its components but "."
// (which names no folder of its own), each folded, without the dots and blanks at its end, 0x00 between
// them. It takes at most as many bytes as the name: each 0x00 stands for a separator, and no character
// grows in folding. Returns the end of the path, or null when the self-extractor passes the name over
// under this reading: a lead byte at its end or before '/', a byte no code page takes as a trail byte.
// `flags` tells whether the member is a file, and whether it needs its own path as a folder: a folder
// entry needs every folder along its name, a file every one but its own name, unless that name is "."
// and so names the folder it lies in.
char *PutPath(const Reading &r, std::string_view name, char *out, uint8_t &flags)
{
    char *before = out, *keep = out;
    size_t start = 0;
    bool lastSeparator = false, components = false;
    for (size_t at = 0;;) {
        const bool end = at == name.size();
        if (!end && r.leads && r.leads[uint8_t(name[at])] && (at + 1 == name.size() || name[at + 1] == '/'))
            return nullptr;
        const size_t length = end ? 0 : CharacterAt(r, name, at);
        if (end || (length == 1 && IsSeparator(name[at]))) {
            const std::string_view text = name.substr(start, at - start);
            if (text.empty() || text == ".") {
                out = before;
            } else {
                out = keep;
                components = true;
            }
            if (end) {
                flags = lastSeparator ? ShapeNeedsItself : text == "." ? ShapeFile | ShapeNeedsItself : ShapeFile;
                return out;
            }
            lastSeparator = true;
            start = ++at;
            before = keep = out;
            continue;
        }
        if (at == start && components)
            *out++ = '\0';
        out = PutFolded(r, name, at, length, out);
        if (length == 2 || (name[at] != '.' && name[at] != ' '))
            keep = out;
        lastSeparator = false;
        at += length;
    }
}

// The end of the name's first `components` components under the reading ("." left out): the folder
// as the member's name gives it.
size_t FolderEnd(const Reading &r, std::string_view name, size_t components)
{
    size_t start = 0, counted = 0;
    for (size_t at = 0; at < name.size();) {
        const size_t length = CharacterAt(r, name, at);
        if (length == 1 && IsSeparator(name[at])) {
            const std::string_view text = name.substr(start, at - start);
            if (!text.empty() && text != "." && ++counted == components)
                return at;
            start = at + 1;
        }
        at += length;
    }
    return name.size();
}

// ---------------------------------------------------------------------------------------------------

// The refusals of the archive for its members' names: the first in full, the next few by label, how
// many in all, and whether each member has one (by member index).
struct Faults {
    const ZipArchive &archive;
    std::string first;
    Listing others{ 5 };
    size_t count = 0;
    std::vector<bool> refused;

    explicit Faults(const ZipArchive &a) : archive(a), refused(a.members.size(), false) {}

    void Add(size_t member, const std::function<std::string()> &why)
    {
        const std::string &name = archive.members[member].name;
        if (count++ == 0)
            RefuseMember(first, member, name, why() + "; " + NameAdvice(name));
        else
            others.Add([&] { return MemberLabel(member, name); });
        refused[member] = true;
    }
};

// A file that meets an earlier file, as Windows compares names under the reading of `page`.
struct Meeting {
    size_t position, member, earlier;
    int page;
};

// One member under one reading, in the buffer of paths.
struct Entry {
    uint32_t offset;     // the path in the buffer
    uint32_t position;   // the member's place in the walk's order of the members made
    uint16_t length;
    uint8_t flags;       // ShapeFile, ShapeNeedsItself
};

// A refusal found under one reading, until they are taken in the walk's order.
struct Found {
    uint32_t position, needer;   // the first member that needs the file's path as a folder, or none
    uint16_t components;         // of the file's path
};
const uint32_t NoMember = 0xFFFFFFFFu;

// The members made (member indices in the walk's order) under a reading, sorted by path. A refusal for
// each file whose path is a folder that a member needs, or the unzip folder itself, unless the file has
// one already; and each file that meets an earlier one and has not met one under another reading.
class ReadingCheck {
public:
    ReadingCheck(const ZipArchive &archive, const std::vector<size_t> &made) : archive_(archive), made_(made) {}

    void Run(const Reading &r, Faults &faults, std::vector<Meeting> &meetings, std::vector<bool> &meets)
    {
        // Room for every name: no path is longer than its name.
        size_t room = 0;
        for (size_t member : made_)
            room += archive_.members[member].name.size();
        paths_.resize(room);
        entries_.clear();
        char *const base = &paths_[0];
        char *at = base;
        for (size_t p = 0; p < made_.size(); p++) {
            uint8_t flags = 0;
            char *const end = PutPath(r, archive_.members[made_[p]].name, at, flags);
            if (end) {
                entries_.push_back({ uint32_t(at - base), uint32_t(p), uint16_t(end - at), flags });
                at = end;
            }
        }
        std::sort(entries_.begin(), entries_.end(), [&](const Entry &a, const Entry &b) {
            const int c = Path(a).compare(Path(b));
            return c < 0 || (c == 0 && a.position < b.position);
        });

        std::vector<Found> found;
        for (size_t g0 = 0, g1; g0 < entries_.size(); g0 = g1) {
            const std::string_view path = Path(entries_[g0]);
            bool files = false;
            for (g1 = g0; g1 < entries_.size() && Path(entries_[g1]) == path; g1++)
                files = files || (entries_[g1].flags & ShapeFile);
            if (!files)
                continue;
            // Who needs the path as a folder: a folder entry of it, a file that names it with ".", and
            // every member inside it, whose paths follow at once (0x00 sorts first).
            uint32_t needer = NoMember;
            for (size_t k = g0; k < g1; k++)
                if (entries_[k].flags & ShapeNeedsItself)
                    needer = std::min(needer, entries_[k].position);
            if (!path.empty()) {
                const auto inside = std::partition_point(entries_.begin() + long(g1), entries_.end(), [&](const Entry &e) {
                    const std::string_view p = Path(e);
                    return p.size() > path.size() && p[path.size()] == '\0' && p.compare(0, path.size(), path) == 0;
                });
                for (auto e = entries_.begin() + long(g1); e != inside; ++e)
                    needer = std::min(needer, e->position);
            }
            const Entry *earlier = nullptr;
            for (size_t k = g0; k < g1; k++) {
                const Entry &e = entries_[k];
                if (!(e.flags & ShapeFile))
                    continue;
                const size_t member = made_[e.position];
                if (path.empty() || needer != NoMember) {
                    if (!faults.refused[member])
                        found.push_back({ e.position, path.empty() ? NoMember : needer,
                                          uint16_t(std::count(path.begin(), path.end(), '\0') + 1) });
                } else if (!earlier) {
                    earlier = &e;
                } else if (!meets[member]) {
                    meets[member] = true;
                    meetings.push_back({ e.position, member, made_[earlier->position], r.page });
                }
            }
        }

        std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.position < b.position; });
        for (const Found &f : found)
            faults.Add(made_[f.position], [&] { return Why(r, f); });
    }

private:
    std::string_view Path(const Entry &e) const { return std::string_view(paths_.data() + e.offset, e.length); }

    std::string Why(const Reading &r, const Found &f) const
    {
        const size_t member = made_[f.position];
        const std::string &name = archive_.members[member].name;
        if (f.needer == NoMember)
            return "it is a file where the unzip folder itself stands";
        const size_t other = made_[f.needer];
        const std::string &otherName = archive_.members[other].name;
        const std::string folder = Shown(otherName.substr(0, FolderEnd(r, otherName, f.components)));
        if (other == member)
            return "it is a file whose name ends in \".\" and so names the folder " + folder + " that it lies in";
        std::string why = "it is a file where " + MemberLabel(other, otherName) + " needs the folder " + folder;
        const std::string page = std::to_string(r.page);
        if (r.leads && IsFolder(name))
            return why + " (code page " + page + " reads the bytes " + HexByte(uint8_t(name[name.size() - 2])) + " " +
                   HexByte(uint8_t(name.back())) + " at the end of its name as one character: there it is a file, "
                   "not a folder entry)";
        why += " (Windows compares names without regard to the case of letters and to the dots and blanks at their end";
        if (r.leads)
            return why + "; under code page " + page + " these bytes are the same characters but for the case of "
                   "letters)";
        if (r.page)
            return why + "; under code page " + page + " these bytes are letters that differ in case only)";
        return why + ")";
    }

    const ZipArchive &archive_;
    const std::vector<size_t> &made_;
    std::string paths_;
    std::vector<Entry> entries_;
};

// ---------------------------------------------------------------------------------------------------
// Notes.

// A name in UTF-8 as code page 1252 reads it, written in UTF-8, control characters escaped and a long
// one cut, as Shown() shows names.
std::string AsCodePage1252(std::string_view name)
{
    const size_t room = 60;
    std::string out;
    for (size_t i = 0; i < name.size() && i < room; i++) {
        const uint8_t b = uint8_t(name[i]);
        const unsigned c = b < 0x80 ? b : Cp1252High[b - 0x80];
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == '"') {
            out += "\\x" + HexByte(uint8_t(c)).substr(2);
        } else if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return "\"" + out + (name.size() > room ? "...\"" : "\"");
}

bool IsUnixLink(const ZipMember &m)
{
    return m.madeBy >> 8 == 3 && (m.external >> 16 & 0170000) == 0120000;
}

bool HasHighByte(std::string_view name)
{
    return std::any_of(name.begin(), name.end(), [](char c) { return uint8_t(c) >= 0x80; });
}

}  // namespace

std::string NameAdvice(const std::string &name, bool cut)
{
    const std::string what = !name.empty() && name.back() == '/' ? "folder" : "file";
    if (name.empty() || name.find('\0') != std::string::npos)
        return "make the archive again without it";
    // Info-ZIP matches the name as a pattern, in which '\' quotes the next character.
    std::string pattern;
    for (const char c : name) {
        if (c && strchr("\\?*[", c))
            pattern += '\\';
        pattern += c;
    }
    if (cut)
        pattern += '*';
    // For the shell: in single quotes, or in bash's $'...' when it holds bytes that a terminal would not
    // show as they are (control characters, bytes that are no part of a UTF-8 character), which stand
    // there as \xHH so that the command still does its work when it is copied from the terminal. $'...'
    // is not POSIX: dash takes it as it stands, so the advice says that the command is for bash.
    bool plain = true;
    for (size_t at = 0, length; plain && at < pattern.size(); at += length)
        plain = (length = PrintableLength(pattern, at)) != 0;
    std::string quoted = plain ? "'" : "$'";
    for (size_t at = 0; at < pattern.size();) {
        const size_t length = PrintableLength(pattern, at);
        const char c = pattern[at];
        if (length == 0)
            quoted += "\\x" + HexByte(uint8_t(c)).substr(2);
        else if (!plain && (c == '\\' || c == '\''))
            quoted += std::string("\\") + c;
        else if (c == '\'')
            quoted += "'\\''";
        else
            quoted.append(pattern, at, length);
        at += std::max<size_t>(length, 1);
    }
    quoted += "'";
    return "rename the " + what + ", or leave it out of the archive" + (plain ? "" : ", in bash") +
           ": zip -d ARCHIVE " + (name[0] == '-' ? "-- " : "") + quoted;
}

bool CheckMemberNames(const ZipArchive &archive, const std::vector<size_t> &order, std::string &error,
                      std::vector<std::string> &notes, bool overwrite)
{
    Faults faults(archive);   // in the walk's order, files where folders must be last
    std::vector<size_t> made;
    Listing passedOver, links, utf8;
    std::string pipeNote;   // the first member with '|' in its name, then the others
    Listing pipes;
    size_t pipeCount = 0, pipeFirst = 0;
    unsigned pipePages = AllPipePages;
    bool highBytes = false;
    uint8_t present[256] = {};
    for (size_t i : order) {
        const ZipMember &m = archive.members[i];
        const std::string &name = m.name;
        if (name.empty())
            continue;   // refused before
        size_t pipe = std::string::npos;
        unsigned pages = 0;
        const size_t bad = ForbiddenCharacter(name, pipe, pages);
        if (bad != std::string::npos) {
            faults.Add(i, [&] {
                return "its name holds " + CharacterText(uint8_t(name[bad])) + " (byte " + std::to_string(bad + 1) +
                       "), which Windows does not allow in a file name";
            });
            continue;
        }
        if (pipe != std::string::npos) {
            // Only Windows with one of `pages` makes the name; the archive, only one that makes them all.
            if (!(pipePages & pages)) {
                faults.Add(i, [&] {
                    return "its name holds '|' (byte " + std::to_string(pipe + 1) + "), which only code page " +
                           PipePagesText(pages) + " reads as part of a character, but the names with '|' before it "
                           "need code page " + PipePagesText(pipePages) + " (" +
                           MemberLabel(pipeFirst, archive.members[pipeFirst].name) +
                           " the first of them): no Windows makes them all";
                });
                continue;
            }
            if (pipeCount++ == 0) {
                pipeFirst = i;
                pipeNote = MemberLabel(i, name) + ": its name holds '|' (byte " + std::to_string(pipe + 1) +
                           "), which only Windows with " +
                           (pages & (pages - 1) ? "a double-byte code page (" + PipePagesText(pages) + ")"
                                                : "the double-byte code page " + PipePagesText(pages)) +
                           " reads as part of a character";
            } else {
                pipes.Add([&] { return MemberLabel(i, name) + " (" + PipePagesText(pages) + ")"; });
            }
            pipePages &= pages;
        }
        const Survey survey = SurveyName(name);
        if (!survey.passedOver.empty()) {
            passedOver.Add([&] { return MemberLabel(i, name) + " (" + survey.passedOver + ")"; });
            continue;
        }
        if (!survey.mismatch.empty()) {
            faults.Add(i, [&] {
                return "its folder " + Shown(survey.folder) + " ends in " + Shown(survey.mismatch) + ": Windows makes "
                       "the folder without its trailing dots and blanks, but keeps them (all but one dot) in the path "
                       "of what lies inside, which then cannot be made";
            });
            continue;
        }
        made.push_back(i);
        if (IsUnixLink(m) && !IsFolder(name))
            links.Add([&] { return MemberLabel(i, name); });
        const bool high = HasHighByte(name);
        if (high && (m.flags & 0x800)) {
            const bool first = utf8.Count() == 0;
            utf8.Add([&] {
                return MemberLabel(i, name) + (first ? " becomes " + AsCodePage1252(name) + " under code page 1252" : "");
            });
        }
        highBytes = highBytes || high;
        for (const char c : name)
            present[uint8_t(c)] = 1;
    }

    // Files where folders must be, and files that meet: A to Z compared without regard to case as on
    // every code page, then the other letters as each code page reads them. A reading that reads the
    // names at hand as the first does is left out.
    uint8_t ascii[256];
    for (int b = 0; b < 256; b++)
        ascii[b] = uint8_t(UpperAscii(char(b)));
    std::vector<Meeting> meetings;
    std::vector<bool> meets(archive.members.size(), false);
    ReadingCheck check(archive, made);
    check.Run({ 0, ascii, nullptr, nullptr }, faults, meetings, meets);
    for (size_t cp = 0; highBytes && cp < sizeof NameCodePages / sizeof NameCodePages[0]; cp++) {
        bool differs = false;
        for (int b = 0x80; b < 256; b++)
            differs = differs || (present[b] && NameCaseFolds[cp][b] != b);
        if (differs)
            check.Run({ NameCodePages[cp], NameCaseFolds[cp], nullptr, nullptr }, faults, meetings, meets);
    }
    for (size_t cp = 0; highBytes && cp < sizeof DoubleByteCodePages / sizeof DoubleByteCodePages[0]; cp++) {
        bool leads = false;
        for (int b = 0x80; b < 256; b++)
            leads = leads || (present[b] && DoubleByteLeads[cp][b]);
        if (leads)
            check.Run({ DoubleByteCodePages[cp], nullptr, DoubleByteLeads[cp], DoubleByteFirst[cp] }, faults, meetings,
                      meets);
    }

    if (faults.count) {
        // The first refusal whole, then the other members, so that one run shows every name to mend.
        error = faults.first;
        if (faults.count > 1)
            error += "; " + Count(faults.count - 1, "more member", "more members") +
                     " with names that Windows cannot create: " + faults.others.Text();
        return false;
    }

    if (pipeCount == 1)
        notes.push_back(pipeNote + "; elsewhere the self-extractor stops at this member");
    else if (pipeCount)
        notes.push_back(pipeNote + "; so do " + Count(pipes.Count(), "more member", "more members") + ": " +
                        pipes.Text() + "; only Windows with code page " + PipePagesText(pipePages) +
                        " makes them all, and elsewhere the self-extractor stops at the first of them");
    if (passedOver.Count())
        notes.push_back(Count(passedOver.Count(), "member has a name", "members have names") +
                        " that the self-extractor passes over, making nothing for " +
                        (passedOver.Count() == 1 ? "it" : "them") + " and saying nothing: " + passedOver.Text() +
                        "; rename " + (passedOver.Count() == 1 ? "the file, or leave it" : "these files, or leave them") +
                        " out of the archive");
    if (links.Count())
        notes.push_back(Count(links.Count(), "member is a Unix symbolic link", "members are Unix symbolic links") +
                        ", which the self-extractor writes as " + (links.Count() == 1 ? "a file" : "files") +
                        " holding the path the link points to: " + links.Text() + "; to store the files that "
                        "links point to in their place, zip the folder without -y (Info-ZIP), with -L (bsdtar) or "
                        "without -snl (7-Zip)");
    if (!meetings.empty()) {
        std::sort(meetings.begin(), meetings.end(),
                  [](const Meeting &a, const Meeting &b) { return a.position < b.position; });
        Listing listed;
        for (const Meeting &m : meetings)
            listed.Add([&] {
                return MemberLabel(m.member, archive.members[m.member].name) + " meets " +
                       MemberLabel(m.earlier, archive.members[m.earlier].name) +
                       (m.page ? " under code page " + std::to_string(m.page) : "");
            });
        notes.push_back(Count(listed.Count(), "file meets", "files meet") + " a file before " +
                        (listed.Count() == 1 ? "it" : "them") + " on Windows, which compares names without regard to "
                        "the case of letters and to the dots and blanks at their end: " + listed.Text() +
                        (overwrite ? "; built with --overwrite, the self-extractor replaces the earlier file with the "
                                     "later without asking, so that one file of each pair is lost: rename one of them "
                                     "to keep both"
                                   : "; the self-extractor asks whether to overwrite the earlier file, and in automatic "
                                     "mode waits on that question: rename one file of each pair, or build with "
                                     "--overwrite to have the later file replace the earlier without asking"));
    }
    if (utf8.Count())
        notes.push_back(Count(utf8.Count(), "member has a name", "members have names") +
                        " in UTF-8 (flag bit 11) with characters beyond ASCII, which the self-extractor makes byte for "
                        "byte in the ANSI code page of the Windows it runs on: " + utf8.Text() +
                        "; under a double-byte code page (932, 936, 949, 950) such a name may hold bytes that are no "
                        "character there, and the self-extractor then stops at it; give " +
                        (utf8.Count() == 1 ? "the file an ASCII name, or zip it with its name"
                                           : "these files ASCII names, or zip them with their names") +
                        " in the code page of the machines the self-extractor is meant for");
    return true;
}

}  // namespace sfxbuild
