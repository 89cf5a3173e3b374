// The notes on member names (namecheck.h): one line for each kind of name that the self-extractor makes
// otherwise than unzip, with how many members, the first few of them, what the self-extractor will do
// and what the author can do. An archive without such names gets none.
#include <algorithm>

#include "namecheck.h"

namespace sfxbuild {

// Builds the list from the bits in ascending k, counting down the bits still to come, so that the
// separator before the last one is `last`. Pages 0b1011 hold three bits: k=0 leaves 2 and adds
// "932, ", k=1 leaves 1 and adds "936 or ", and k=3 leaves 0 and adds "950", giving "932, 936 or
// 950". With `last` set to ", " the result is "932, 936, 950"; an empty set gives "".
std::string PagesText(unsigned pages, const char *last)
{
    std::string text;
    size_t left = size_t(__builtin_popcount(pages));
    for (size_t k = 0; k < DoubleBytePages; k++) {
        if (!(pages & (1u << k)))
            continue;
        left--;
        text += std::to_string(DoubleBytePage(k)) + (left > 1 ? ", " : left == 1 ? last : "");
    }
    return text;
}

namespace {

// "the file", "these files" and the like.
std::string These(size_t n, const char *one, const char *many)
{
    // Zero takes the plural text, like any count other than one.
    return n == 1 ? one : many;
}

// Hands the member's index and stored name to MemberLabel, so that every note names members in one
// form.
std::string Label(const ZipArchive &archive, size_t member)
{
    return MemberLabel(member, archive.members[member].name);
}

// A name in UTF-8 as code page 1252 reads it, written in UTF-8, control characters escaped and a long
// one cut, as Shown() shows names.
std::string AsCodePage1252(std::string_view name)
{
    // Each byte is mapped through Cp1252Character to a code point and written out as UTF-8 by
    // hand: one byte below 0x80, two below 0x800, and three otherwise. Three are enough because
    // the code point is 16-bit. For example, byte 0xE9 gives U+00E9, written C3 A9. Control
    // characters, the range 0x7F to 0x9F (where the code page defines no character, the byte comes
    // back as itself) and '"', which would end the quoted text early, are escaped with HexByte's
    // text after its first two characters.
    const size_t room = 60;
    std::string out;
    for (size_t i = 0; i < name.size() && i < room; i++) {
        const unsigned c = Cp1252Character(uint8_t(name[i]));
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
    // Only the first 60 bytes are read, and a longer name gets "..." inside the closing quote.
    return "\"" + out + (name.size() > room ? "...\"" : "\"");
}

// Shared by the notes on files and on folders that meet, so that both explain the comparison in
// the same words.
const char *const WindowsCompares = "on Windows, which compares names without regard to the case of letters and to "
                                    "the dots and blanks at their end";
// The default character of code page 932, named in each note where that code page changes a pair.
const char *const MiddleDot = "its default character, a middle dot (U+30FB)";

// Writes the first '|' in full, with its byte counted from 1. A set of pages with more than one
// bit, where pages & (pages - 1) is not zero, reads "a double-byte code page (932, 936 or 950)"; a
// single bit reads "the double-byte code page 932". The other members follow with their own pages,
// and then the pages that make them all.
void NotePipes(const ZipArchive &archive, const NameFindings &names, std::vector<std::string> &notes)
{
    if (names.pipes.empty())
        return;
    const NameFindings::Pipe &first = names.pipes.front();
    const unsigned pages = first.pages;
    std::string note = Label(archive, first.member) + ": its name holds '|' (byte " + std::to_string(first.at + 1) +
                       "), which only Windows with " +
                       (pages & (pages - 1) ? "a double-byte code page (" + PagesText(pages) + ")"
                                            : "the double-byte code page " + PagesText(pages)) +
                       " reads as part of a character";
    if (names.pipes.size() == 1) {
        notes.push_back(note + "; elsewhere the self-extractor stops at this member");
        return;
    }
    // Listing calls the lambda only for the first three, so labels are built only for the members
    // that are shown; the lambda runs inside Add, so capturing by reference is enough.
    Listing others;
    for (size_t k = 1; k < names.pipes.size(); k++)
        others.Add([&] { return Label(archive, names.pipes[k].member) + " (" + PagesText(names.pipes[k].pages) + ")"; });
    // Count here is pipes.size() - 1, since the first member is already written in full above.
    notes.push_back(note + "; so " + These(others.Count(), "does ", "do ") +
                    Counted(others.Count(), "more member", "more members") + ": " + others.Text() +
                    "; only Windows with code page " + PagesText(names.pipePages) +
                    " makes them all, and elsewhere the self-extractor stops at the first of them");
}

// Each member is listed with the reason stored by the member pass; the count covers them all, even
// past the three that are shown.
void NotePassedOver(const ZipArchive &archive, const NameFindings &names, std::vector<std::string> &notes)
{
    const size_t n = names.passedOver.size();
    if (!n)
        return;
    Listing listed;
    for (const auto &p : names.passedOver)
        listed.Add([&] { return Label(archive, p.first) + " (" + p.second + ")"; });
    notes.push_back(Counted(n, "member has a name", "members have names") + " that the self-extractor passes over, "
                    "making nothing for " + These(n, "it", "them") + " and saying nothing: " + listed.Text() +
                    "; rename " + These(n, "the file, or leave it", "these files, or leave them") +
                    " out of the archive");
}

// A single note for all links, with the zip options that store the files the links point to in
// their place.
void NoteLinks(const ZipArchive &archive, const NameFindings &names, std::vector<std::string> &notes)
{
    const size_t n = names.links.size();
    if (!n)
        return;
    Listing listed;
    for (size_t member : names.links)
        listed.Add([&] { return Label(archive, member); });
    notes.push_back(Counted(n, "member is a Unix symbolic link", "members are Unix symbolic links") +
                    ", which the self-extractor writes as " + These(n, "a file", "files") +
                    " holding the path the link points to: " + listed.Text() + "; to store the files that links "
                    "point to in their place, zip the folder without -y (Info-ZIP), with -L (bsdtar) or without "
                    "-snl (7-Zip)");
}

// A meeting with page 0 names no code page. The advice depends on `overwrite`: with it, one file
// of each pair is lost; without it, the run waits on the question, even in automatic mode.
void NoteFilesMeet(const ZipArchive &archive, const ReadingFindings &readings, bool overwrite,
                   std::vector<std::string> &notes)
{
    const size_t n = readings.files.size();
    if (!n)
        return;
    Listing listed;
    for (const Meeting &m : readings.files)
        listed.Add([&] {
            return Label(archive, m.member) + " meets " + Label(archive, m.earlier) +
                   (m.page ? " under code page " + std::to_string(m.page) : "") +
                   (m.noCharacter ? ", which makes bytes of them that are no character " + std::string(MiddleDot)
                                  : "");
        });
    notes.push_back(Counted(n, "file meets", "files meet") + " a file before " + These(n, "it", "them") + " " +
                    WindowsCompares + ": " + listed.Text() +
                    (overwrite ? "; built with --overwrite, the self-extractor replaces the earlier file with the "
                                 "later without asking, so that one file of each pair is lost: rename one of them "
                                 "to keep both"
                               : "; the self-extractor asks whether to overwrite the earlier file, and in automatic "
                                 "mode waits on that question: rename one file of each pair, or build with "
                                 "--overwrite to have the later file replace the earlier without asking"));
}

void NoteFoldersMeet(const ZipArchive &archive, const ReadingFindings &readings, std::vector<std::string> &notes)
{
    const size_t n = readings.folders.size();
    if (!n)
        return;
    Listing listed;
    for (const FolderMeeting &m : readings.folders)
        listed.Add([&] {
            // Each name is cut at its folder's end offset, so that only the folders that meet are
            // shown, followed by the members that hold them.
            const std::string &name = archive.members[m.member].name, &other = archive.members[m.other].name;
            return Shown(name.substr(0, m.memberEnd)) + " (" + Label(archive, m.member) + ") meets " +
                   Shown(other.substr(0, m.otherEnd)) + " (" + Label(archive, m.other) + ")" +
                   (m.page ? " under code page " + std::to_string(m.page) : "") +
                   (m.noCharacter ? ", which makes bytes of them that are no character " + std::string(MiddleDot)
                                  : "");
        });
    notes.push_back(Counted(n, "folder meets", "folders meet") + " a folder before " + These(n, "it", "them") + " " +
                    WindowsCompares + ": " + listed.Text() + "; the self-extractor makes one folder of each pair, "
                    "named as the first, and puts the files of both into it: rename one folder of each pair to "
                    "keep them apart");
}

void NoteTrailing(const ZipArchive &archive, const NameFindings &names, std::vector<std::string> &notes)
{
    const size_t n = names.trailing.size();
    if (!n)
        return;
    // Every member inside a folder that ends in a dot is made otherwise: the folder is shown once, by
    // its first member, and the others are counted.
    std::string shown;
    std::set<std::string> parts;
    size_t listed = 0;
    for (const auto &t : names.trailing) {
        const std::string &name = archive.members[t.first].name;
        // The first byte where the stored name and the name as Windows makes it differ falls in
        // the first part that changes, and `end` is the next separator after it. For "a./x" and
        // "a./y", made as "a/x" and "a/y", the mismatch is at byte 1, so both give the part "a."
        // and only the first is shown. Once three are listed, the insert is skipped by
        // short-circuit evaluation.
        const size_t at = std::mismatch(name.begin(), name.end(), t.second.begin(), t.second.end()).first - name.begin();
        const size_t end = std::min(name.find_first_of("/\\", at), name.size());
        if (listed == 3 || !parts.insert(name.substr(0, end)).second)
            continue;
        shown += (listed++ ? ", " : "") + Label(archive, t.first) + " becomes " + Shown(t.second);
    }
    // n - listed counts both the members left out for sharing a part and those beyond the first
    // three.
    if (listed < n)
        shown += ", and " + std::to_string(n - listed) + " more";
    notes.push_back(Counted(n, "member has a name", "members have names") + " with a part that ends in a dot or a "
                    "blank, which Windows leaves out: " + shown + "; rename " +
                    These(n, "the file or folder", "these files and folders") + " without the dots and blanks at "
                    "the end to have " + These(n, "it", "them") + " made as named");
}

void NoteUtf8(const ZipArchive &archive, const NameFindings &names, std::vector<std::string> &notes)
{
    // `flagged` picks one of three wordings: all flagged, none, or a split. With n=5 and flagged=2
    // it reads "(2 with the UTF-8 flag, bit 11, and 3 without it, ...)".
    const size_t n = names.utf8.size(), flagged = names.utf8Flagged;
    if (!n)
        return;
    Listing listed;
    for (size_t member : names.utf8)
        listed.Add([&] {
            const std::string &name = archive.members[member].name;
            // Only the first member is shown as code page 1252 reads it; the others are named by
            // label alone.
            return Label(archive, member) +
                   (member == names.utf8.front() ? " becomes " + AsCodePage1252(name) + " under code page 1252" : "");
        });
    const std::string unflagged = "as Info-ZIP zip stores names on a UTF-8 system";
    const std::string how = flagged == n ? " (flag bit 11)"
                            : flagged == 0
                                ? " (without the UTF-8 flag, bit 11, " + unflagged + ")"
                                : " (" + std::to_string(flagged) + " with the UTF-8 flag, bit 11, and " +
                                      std::to_string(n - flagged) + " without it, " + unflagged + ")";
    notes.push_back(Counted(n, "member has a name", "members have names") + " in UTF-8" + how +
                    " with characters beyond ASCII, which the self-extractor makes byte for byte in the ANSI code "
                    "page of the Windows it runs on: " + listed.Text() + "; give " +
                    These(n, "the file an ASCII name, or zip it with its name",
                          "these files ASCII names, or zip them with their names") +
                    " in the code page of the machines the self-extractor is meant for");
}

void NoteNoCharacter(const ZipArchive &archive, const NameFindings &names, std::vector<std::string> &notes)
{
    const size_t n = names.noCharacter.size();
    if (!n)
        return;
    Listing listed;
    unsigned stops = 0, changes = 0, passes = 0;
    // Sorts each page's finding for each member. A lone lead byte goes to `passes`. A pair goes to
    // `stops` when the page's default character is a single byte below 0x100 ('?'), and to
    // `changes` when it is a double-byte one (932's middle dot). Nothing leaves the page out. For
    // found {Pair, Pair, Nothing, LoneLead}: 932 changes, 936 stops, 950 passes, and the member is
    // listed as "(932, 936, 950)". The three sets gather over all members; each member's list
    // entry shows only its own pages.
    for (const NameFindings::NoCharacter &c : names.noCharacter) {
        unsigned pages = 0;
        for (size_t k = 0; k < DoubleBytePages; k++) {
            const unsigned bit = 1u << k;
            if (c.found[k] == NameFindings::NoCharacter::LoneLead)
                passes |= bit;
            else if (c.found[k] == NameFindings::NoCharacter::Nothing)
                continue;
            else if (DefaultCharacter(k) < 0x100)
                stops |= bit;
            else
                changes |= bit;
            pages |= bit;
        }
        listed.Add([&] { return Label(archive, c.member) + " (" + PagesText(pages, ", ") + ")"; });
    }
    // Only the outcomes that at least one member met are explained, each with the pages where it
    // happens.
    std::string what;
    if (stops)
        what += "; under code page " + PagesText(stops) + " such a pair becomes '?', which Windows does not allow "
                "in a file name, and the self-extractor stops at the member";
    if (changes)
        what += "; under code page " + PagesText(changes) + " it becomes " + MiddleDot + ", which takes the byte "
                "after the lead byte with it, and the name is made so";
    if (passes)
        what += "; under code page " + PagesText(passes) + " a lead byte at the end of a name or before '/' has no "
                "second byte, and the self-extractor passes the member over, making nothing for it and saying "
                "nothing";
    notes.push_back(Counted(n, "member has a name", "members have names") + " with bytes that a double-byte code "
                    "page reads as no character (a lead byte and the byte after it that make none): " +
                    listed.Text() + what + "; give " +
                    These(n, "the file an ASCII name, or zip it with its name",
                          "these files ASCII names, or zip them with their names") +
                    " in the code page of the machines the self-extractor is meant for");
}

}  // namespace

// Each writer adds at most one line, and none when its findings are empty, so the notes always
// come in this fixed order and a clean archive gets none.
void WriteNameNotes(const ZipArchive &archive, const NameFindings &names, const ReadingFindings &readings,
                    bool overwrite, std::vector<std::string> &notes)
{
    NotePipes(archive, names, notes);
    NotePassedOver(archive, names, notes);
    NoteLinks(archive, names, notes);
    NoteFilesMeet(archive, readings, overwrite, notes);
    NoteFoldersMeet(archive, readings, notes);
    NoteTrailing(archive, names, notes);
    NoteUtf8(archive, names, notes);
    NoteNoCharacter(archive, names, notes);
}

}  // namespace sfxbuild
