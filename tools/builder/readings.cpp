// Member names as each ANSI code page reads them (namecheck.h).
//
// The self-extractor reads a name both byte by byte ('/' and '\' both separating) and by characters of
// the ANSI code page, as the platform steps through it: under a double-byte code page a lead byte and
// the byte after it are one character, and a trail byte 0x5C is no separator then. The platform then
// makes each character of the name what the code page says it is, a pair that is no character its
// default character. Files where folders must be, and files and folders that meet, are looked for
// under every reading that some code page gives: bytes with A to Z folded (the reading of every code
// page, as far as A to Z go), bytes with the letters of each single-byte code page folded, and the
// characters of each double-byte code page, folded as the platform folds them.
//
// Each reading puts every member's path, folded, into one buffer, with 0x00 between its folders, and
// sorts the members by it: the members that meet have equal paths, and the members inside a folder
// follow the folder's own path at once. Memory stays at about the names' own size, whatever the depth
// of the folders, and one reading is held at a time.
#include <string.h>

#include <algorithm>

#include "case_fold.h"
#include "namecheck.h"

namespace sfxbuild {

static_assert(sizeof DoubleByteCodePages / sizeof DoubleByteCodePages[0] == DoubleBytePages, "double-byte pages");

int DoubleBytePage(size_t k)
{
    return DoubleByteCodePages[k];
}

bool IsLeadByte(size_t k, uint8_t b)
{
    return DoubleByteLeads[k][b];
}

bool IsDoubleByteCharacter(size_t k, uint8_t lead, uint8_t trail)
{
    return DoubleByteCharacters[k][lead][trail >> 5] >> (trail & 31) & 1;
}

uint16_t DefaultCharacter(size_t k)
{
    return DoubleByteDefaults[k];
}

uint16_t Cp1252Character(uint8_t b)
{
    return b < 0x80 ? b : Cp1252High[b - 0x80];
}

DoubleByteFate FateUnder(size_t k, std::string_view name)
{
    DoubleByteFate fate;
    size_t stop = std::string_view::npos, changed = std::string_view::npos;
    for (size_t at = 0; at < name.size();) {
        const uint8_t b = uint8_t(name[at]);
        if (!IsLeadByte(k, b)) {
            if (b == '|' && fate.lonePipe == std::string_view::npos)
                fate.lonePipe = at;
            if (b == '|' && stop == std::string_view::npos)
                stop = at;
            at++;
            continue;
        }
        // The self-extractor passes over a name with a lead byte that has no second byte, or whose
        // second byte is '/', which it would swallow: nothing is made, whatever else the name holds.
        if (at + 1 == name.size() || name[at + 1] == '/') {
            fate.kind = DoubleByteFate::PassedOver;
            fate.at = at;
            return fate;
        }
        if (!IsDoubleByteCharacter(k, b, uint8_t(name[at + 1]))) {
            if (fate.noCharacter == std::string_view::npos)
                fate.noCharacter = at;
            if (DefaultCharacter(k) < 0x100) {
                if (stop == std::string_view::npos)
                    stop = at;
            } else if (changed == std::string_view::npos) {
                changed = at;
            }
        }
        at += 2;
    }
    if (stop != std::string_view::npos) {
        fate.kind = DoubleByteFate::Stops;
        fate.at = stop;
    } else if (changed != std::string_view::npos) {
        fate.kind = DoubleByteFate::Changed;
        fate.at = changed;
    }
    return fate;
}

namespace {

// How a code page reads names: byte by byte with `fold` for every byte, or (`page` >= 0) a double-byte
// code page's characters, folded with its table.
struct Reading {
    int number;          // the code page; 0 for A to Z alone, as every code page reads them
    const uint8_t *fold; // byte readings
    int page = -1;       // double-byte readings: the code page's index among them
};

// The length of the character at `at`: a lead byte and the byte after it are one, as the platform steps.
size_t CharacterAt(const Reading &r, std::string_view name, size_t at)
{
    return r.page >= 0 && IsLeadByte(size_t(r.page), uint8_t(name[at])) && at + 1 < name.size() && name[at + 1]
               ? 2
               : 1;
}

// The character of a double-byte reading at `at` (two bytes): what the platform makes of it, folded.
// Zero when it is '?', which no name may hold.
uint16_t DoubleByteAt(const Reading &r, std::string_view name, size_t at)
{
    const size_t k = size_t(r.page);
    const uint8_t lead = uint8_t(name[at]), trail = uint8_t(name[at + 1]);
    if (!IsDoubleByteCharacter(k, lead, trail))
        return DefaultCharacter(k) < 0x100 ? 0 : DefaultCharacter(k);
    const uint16_t code = uint16_t(lead << 8 | trail);
    const DoubleByteFold *begin = DoubleByteFolds + DoubleByteFirst[k][lead],
                         *end = DoubleByteFolds + DoubleByteFirst[k][lead + 1];
    const DoubleByteFold *found =
        std::lower_bound(begin, end, code, [](const DoubleByteFold &f, uint16_t c) { return f.code < c; });
    return found != end && found->code == code ? found->folded : code;
}

// Whether the reading makes bytes of the name its default character.
bool HasNoCharacter(const Reading &r, std::string_view name)
{
    for (size_t at = 0; r.page >= 0 && at < name.size(); at += CharacterAt(r, name, at))
        if (CharacterAt(r, name, at) == 2 && !IsDoubleByteCharacter(size_t(r.page), uint8_t(name[at]),
                                                                   uint8_t(name[at + 1])))
            return true;
    return false;
}

// The components of a name under a reading, as the self-extractor makes folders of them: those that
// are empty (doubled separators) or "." name no folder of their own and are left out.
class Components {
public:
    Components(const Reading &r, std::string_view name) : r_(r), name_(name) {}
    // The next component and where it ends; false after the last.
    bool Next(std::string_view &text, size_t &end)
    {
        while (at_ <= name_.size()) {
            const size_t start = at_;
            size_t at = at_;
            while (at < name_.size() && !(CharacterAt(r_, name_, at) == 1 && IsSeparator(name_[at])))
                at += CharacterAt(r_, name_, at);
            at_ = at + 1;
            text = name_.substr(start, at - start);
            end = at;
            if (!text.empty() && text != ".")
                return true;
        }
        return false;
    }

private:
    const Reading &r_;
    std::string_view name_;
    size_t at_ = 0;
};

// What a member is under a reading.
enum : uint8_t { ShapeFile = 1, ShapeNeedsItself = 2 };   // a file; needs its own path as a folder

// Writes the member's path under the reading at `out`, as Windows compares it: its components but "."
// (which names no folder of its own), each folded, without the dots and blanks at its end, 0x00 between
// them. It takes at most as many bytes as the name: each 0x00 stands for a separator, and no character
// grows in folding. Returns the end of the path, or null when the self-extractor makes nothing for the
// name under this reading: it passes the name over (a lead byte at its end or before '/'), or the
// platform refuses it (a '|' that is no part of a character, a pair made '?').
// `flags` tells whether the member is a file, and whether it needs its own path as a folder: a folder
// entry needs every folder along its name, a file every one but its own name, unless that name is "."
// and so names the folder it lies in; `count` how many components the path has.
char *PutPath(const Reading &r, std::string_view name, char *out, uint8_t &flags, size_t &count)
{
    count = 0;
    char *before = out, *keep = out;
    size_t start = 0;
    bool lastSeparator = false, components = false;
    for (size_t at = 0;;) {
        const bool end = at == name.size();
        if (!end && r.page >= 0 && IsLeadByte(size_t(r.page), uint8_t(name[at])) &&
            (at + 1 == name.size() || name[at + 1] == '/'))
            return nullptr;
        const size_t length = end ? 0 : CharacterAt(r, name, at);
        if (end || (length == 1 && IsSeparator(name[at]))) {
            const std::string_view text = name.substr(start, at - start);
            if (text.empty() || text == ".") {
                out = before;
            } else {
                out = keep;
                components = true;
                count++;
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
        if (length == 2) {
            const uint16_t c = DoubleByteAt(r, name, at);
            if (!c)
                return nullptr;
            if (c >= 0x100)
                *out++ = char(c >> 8);
            *out++ = char(c);
        } else if (name[at] == '|') {
            return nullptr;
        } else {
            *out++ = r.fold ? char(r.fold[uint8_t(name[at])]) : UpperAscii(name[at]);
        }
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
    Components parts(r, name);
    std::string_view text;
    size_t end = name.size();
    for (size_t counted = 0; counted < components && parts.Next(text, end); counted++) {
    }
    return end;
}

// One member under one reading, in the buffer of paths.
struct Entry {
    uint32_t offset;     // the path in the buffer
    uint32_t position;   // the member's place in the walk's order of the members made
    uint16_t length;
    uint8_t flags;       // ShapeFile, ShapeNeedsItself
    uint8_t folders;     // how many of the path's components are folders: all of a folder entry's, all
                         // but the name of a file
};

// A refusal found under one reading, until they are taken in the walk's order.
struct Found {
    uint32_t position, needer;   // the first member that needs the file's path as a folder, or none
    uint16_t components;         // of the file's path
};
const uint32_t NoMember = 0xFFFFFFFFu;

// The members made (member indices in the walk's order) under a reading, sorted by path. A refusal for
// each file whose path is a folder that a member needs, or the unzip folder itself, unless the file has
// one already; each file that meets an earlier one and has not met one under another reading; and each
// two folders that Windows takes for one, but whose names differ.
class ReadingCheck {
public:
    ReadingCheck(const ZipArchive &archive, const std::vector<size_t> &made) : archive_(archive), made_(made) {}

    void Run(const Reading &r, Faults &faults, ReadingFindings &findings)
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
            size_t components = 0;
            char *const end = PutPath(r, archive_.members[made_[p]].name, at, flags, components);
            if (end) {
                const bool file = (flags & ShapeFile) && !(flags & ShapeNeedsItself);
                entries_.push_back({ uint32_t(at - base), uint32_t(p), uint16_t(end - at), flags,
                                     uint8_t(file ? components - 1 : components) });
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
                } else if (meets_.insert(member).second) {
                    const size_t other = made_[earlier->position];
                    findings.files.push_back({ e.position, member, other, r.number,
                                               HasNoCharacter(r, Name(member)) || HasNoCharacter(r, Name(other)) });
                }
            }
        }

        std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.position < b.position; });
        for (const Found &f : found)
            faults.Add(made_[f.position], [&] { return Why(r, f); });

        for (size_t k = 1; k < entries_.size(); k++)
            MeetingFolders(r, entries_[k - 1], entries_[k], findings);
    }

private:
    std::string_view Path(const Entry &e) const { return std::string_view(paths_.data() + e.offset, e.length); }
    const std::string &Name(size_t member) const { return archive_.members[member].name; }

    // Two members next to each other in the order of paths: where their folders are one for Windows, the
    // names of those folders must be the same, or the files of both land in the folder made first. Any
    // two members in one folder have only members of that folder between them, so that neighbours find
    // every such pair of names; each pair is told once, at the first folder where the names part.
    void MeetingFolders(const Reading &r, const Entry &a, const Entry &b, ReadingFindings &findings)
    {
        // The folders they share: the components before the first byte where their paths part, and the
        // one it ends, when it ends there in both.
        const std::string_view pa = Path(a), pb = Path(b);
        const size_t part = size_t(std::mismatch(pa.begin(), pa.end(), pb.begin(), pb.end()).first - pa.begin());
        if (!part || !a.folders || !b.folders)
            return;
        const bool whole = (part == pa.size() || pa[part] == '\0') && (part == pb.size() || pb[part] == '\0');
        const size_t common = std::min<size_t>(std::min(a.folders, b.folders),
                                               size_t(std::count(pa.begin(), pa.begin() + long(part), '\0')) + whole);
        if (!common)
            return;
        const Entry &early = a.position < b.position ? a : b, &late = a.position < b.position ? b : a;
        const size_t lateMember = made_[late.position], earlyMember = made_[early.position];
        const std::string &lateName = Name(lateMember), &earlyName = Name(earlyMember);
        Components lateParts(r, lateName), earlyParts(r, earlyName);
        std::string_view lateText, earlyText;
        size_t lateEnd = 0, earlyEnd = 0;
        for (size_t k = 0; k < common; k++) {
            if (!lateParts.Next(lateText, lateEnd) || !earlyParts.Next(earlyText, earlyEnd))
                return;
            if (lateText == earlyText)
                continue;
            // The two folders' names as the members give them, up to this folder, without separators
            // that name no folder: a pair is told once, under whichever reading finds it first.
            const std::string lateFolder = FolderKey(r, lateName, k + 1), earlyFolder = FolderKey(r, earlyName, k + 1);
            if (!folderPairs_.insert(std::minmax(lateFolder, earlyFolder)).second)
                return;
            findings.folders.push_back({ late.position, lateMember, earlyMember, lateEnd, earlyEnd, r.number,
                                         HasNoCharacter(r, lateName.substr(0, lateEnd)) ||
                                             HasNoCharacter(r, earlyName.substr(0, earlyEnd)) });
            return;
        }
    }

    std::string FolderKey(const Reading &r, std::string_view name, size_t components) const
    {
        Components parts(r, name);
        std::string key, separator;
        std::string_view text;
        size_t end;
        for (size_t k = 0; k < components && parts.Next(text, end); k++) {
            key += separator;
            key += text;
            separator = std::string(1, '\0');
        }
        return key;
    }

    std::string Why(const Reading &r, const Found &f) const
    {
        const size_t member = made_[f.position];
        const std::string &name = Name(member);
        if (f.needer == NoMember)
            return "it is a file where the unzip folder itself stands";
        const size_t other = made_[f.needer];
        const std::string &otherName = Name(other);
        const std::string folder = Shown(otherName.substr(0, FolderEnd(r, otherName, f.components)));
        if (other == member)
            return "it is a file whose name ends in \".\" and so names the folder " + folder + " that it lies in";
        std::string why = "it is a file where " + MemberLabel(other, otherName) + " needs the folder " + folder;
        const std::string page = std::to_string(r.number);
        if (r.page >= 0 && IsFolder(name))
            return why + " (code page " + page + " reads the bytes " + HexByte(uint8_t(name[name.size() - 2])) + " " +
                   HexByte(uint8_t(name.back())) + " at the end of its name as one character: there it is a file, "
                   "not a folder entry)";
        why += " (Windows compares names without regard to the case of letters and to the dots and blanks at their end";
        if (HasNoCharacter(r, name) || HasNoCharacter(r, otherName.substr(0, FolderEnd(r, otherName, f.components))))
            return why + "; code page " + page + " reads bytes of these names as no character, which it makes its "
                   "default character, a middle dot (U+30FB), in both)";
        if (r.page >= 0)
            return why + "; under code page " + page + " these bytes are the same characters but for the case of "
                   "letters)";
        if (r.number)
            return why + "; under code page " + page + " these bytes are letters that differ in case only)";
        return why + ")";
    }

    const ZipArchive &archive_;
    const std::vector<size_t> &made_;
    std::string paths_;
    std::vector<Entry> entries_;
    std::set<size_t> meets_;                                      // files told as meeting one
    std::set<std::pair<std::string, std::string>> folderPairs_;   // folders told as meeting
};

}  // namespace

void CheckReadings(const ZipArchive &archive, const std::vector<size_t> &made, const uint8_t present[256],
                   Faults &faults, ReadingFindings &found)
{
    // A to Z compared without regard to case as on every code page, then the other letters as each code
    // page reads them. A reading that reads the names at hand as the first does is left out.
    bool highBytes = false;
    for (int b = 0x80; b < 256; b++)
        highBytes = highBytes || present[b];
    uint8_t ascii[256];
    for (int b = 0; b < 256; b++)
        ascii[b] = uint8_t(UpperAscii(char(b)));
    ReadingCheck check(archive, made);
    check.Run({ 0, ascii }, faults, found);
    for (size_t cp = 0; highBytes && cp < sizeof NameCodePages / sizeof NameCodePages[0]; cp++) {
        bool differs = false;
        for (int b = 0x80; b < 256; b++)
            differs = differs || (present[b] && NameCaseFolds[cp][b] != b);
        if (differs)
            check.Run({ NameCodePages[cp], NameCaseFolds[cp] }, faults, found);
    }
    for (size_t k = 0; highBytes && k < DoubleBytePages; k++) {
        bool leads = false;
        for (int b = 0x80; b < 256; b++)
            leads = leads || (present[b] && IsLeadByte(k, uint8_t(b)));
        if (leads)
            check.Run({ DoubleBytePage(k), nullptr, int(k) }, faults, found);
    }
    std::sort(found.files.begin(), found.files.end(),
              [](const Meeting &a, const Meeting &b) { return a.position < b.position; });
    std::sort(found.folders.begin(), found.folders.end(),
              [](const FolderMeeting &a, const FolderMeeting &b) { return a.position < b.position; });
}

}  // namespace sfxbuild
