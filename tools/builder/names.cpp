// Member names as Windows will make them (names.h). Each member's name is looked at by itself first: what
// no Windows can make is refused, and what the notes tell is gathered. Then the names are compared as
// each code page reads them (readings.cpp), and the notes are written (namenotes.cpp).
#include "names.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string_view>

#include "namecheck.h"

namespace sfxbuild {

std::string HexByte(uint8_t b)
{
    char hex[8];
    snprintf(hex, sizeof hex, "0x%02X", b);
    return hex;
}

void Faults::Add(size_t member, const std::function<std::string()> &why)
{
    const std::string &name = archive.members[member].name;
    if (count++ == 0)
        RefuseMember(first, member, name, why() + "; " + NameAdvice(name));
    else
        others.Add([&] { return MemberLabel(member, name); });
    refused[member] = true;
}

namespace {

bool IsDotsAndBlanks(std::string_view text)
{
    for (const char c : text)
        if (c != '.' && c != ' ')
            return false;
    return true;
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

// The first byte of the name that Windows does not allow in a file name under any code page, or npos:
// '"', '*', '<', '>', '?' and the control characters, which are never the second byte of a character.
// ('|' is one under some double-byte code pages, and is looked at on its own.)
size_t ForbiddenCharacter(std::string_view name)
{
    for (size_t i = 0; i < name.size(); i++) {
        const uint8_t c = uint8_t(name[i]);
        if (c < 0x40 && ((c >= 0x01 && c <= 0x1F) || c == '"' || c == '*' || c == '<' || c == '>' || c == '?'))
            return i;
    }
    return std::string::npos;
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

std::string ByteText(size_t at)
{
    return "byte " + std::to_string(at + 1);
}

// Why no code page makes a name that holds '|', by what each double-byte code page makes of it.
std::string PipeRefusal(std::string_view name, const DoubleByteFate (&fates)[DoubleBytePages])
{
    size_t lastLone = 0;
    bool allLone = true;
    for (const DoubleByteFate &f : fates) {
        allLone = allLone && f.lonePipe != std::string_view::npos;
        if (f.lonePipe != std::string_view::npos)
            lastLone = std::max(lastLone, f.lonePipe);
    }
    if (allLone)
        return "its name holds '|' (" + ByteText(lastLone) + "), which Windows does not allow in a file name";
    std::string why = "its name holds '|' (" + ByteText(name.find('|')) + "), which Windows allows only as part of a "
                      "character of a double-byte code page, and none makes the name:";
    for (size_t k = 0; k < DoubleBytePages; k++) {
        const DoubleByteFate &f = fates[k];
        why += std::string(k ? ";" : "") + " code page " + std::to_string(DoubleBytePage(k));
        if (f.kind == DoubleByteFate::PassedOver)
            why += " reads the lead byte " + HexByte(uint8_t(name[f.at])) + " (" + ByteText(f.at) +
                   ") without a second byte, and the self-extractor passes the member over";
        else if (f.lonePipe != std::string_view::npos)
            why += " reads the '|' at " + ByteText(f.lonePipe) + " alone";
        else
            why += " reads the bytes " + HexByte(uint8_t(name[f.at])) + " " + HexByte(uint8_t(name[f.at + 1])) + " (" +
                   ByteText(f.at) + ") as no character, which it makes '?'";
    }
    return why;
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
// - `madeAs` is the name as Windows makes it, when that differs: without the dots and blanks at the end
//   of its last component, and without the one dot at the end of a folder along it.
struct Survey {
    std::string passedOver, folder, mismatch, madeAs;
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
    std::vector<std::pair<size_t, size_t>> dropped;   // stretches of the name that Windows leaves out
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
        const size_t kept = text.find_last_not_of(". ") + 1;
        if (kept < text.size())
            dropped.push_back({ end - text.size() + kept, end });
        previous = text;
        previousEnd = end;
    });
    if (!dropped.empty() && s.passedOver.empty() && s.mismatch.empty()) {
        size_t from = 0;
        for (const auto &d : dropped) {
            s.madeAs += name.substr(from, d.first - from);
            from = d.second;
        }
        s.madeAs += name.substr(from);
    }
    return s;
}

bool IsUnixLink(const ZipMember &m)
{
    return m.madeBy >> 8 == 3 && (m.external >> 16 & 0170000) == 0120000;
}

bool HasHighByte(std::string_view name)
{
    return std::any_of(name.begin(), name.end(), [](char c) { return uint8_t(c) >= 0x80; });
}

// Whether the name is UTF-8 as a strict reader takes it (Utf8Length).
bool IsUtf8(std::string_view name)
{
    for (size_t at = 0, length; at < name.size(); at += length)
        if (!(length = Utf8Length(name, at)))
            return false;
    return true;
}

// The pass over one member's name by itself: false when it is refused, or when the self-extractor
// passes it over; else the member is made, and what the notes tell of it is gathered.
bool SurveyMember(const ZipArchive &archive, size_t i, Faults &faults, NameFindings &names)
{
    const ZipMember &m = archive.members[i];
    const std::string &name = m.name;
    const size_t bad = ForbiddenCharacter(name);
    if (bad != std::string::npos) {
        faults.Add(i, [&] {
            return "its name holds " + CharacterText(uint8_t(name[bad])) + " (" + ByteText(bad) +
                   "), which Windows does not allow in a file name";
        });
        return false;
    }
    // '|' is a character of its own nowhere: only a double-byte code page that reads it as the second
    // byte of a character makes the name, and the archive only one that makes every such name.
    DoubleByteFate fates[DoubleBytePages];
    const bool high = HasHighByte(name);
    unsigned pages = 0;
    for (size_t k = 0; high && k < DoubleBytePages; k++) {
        fates[k] = FateUnder(k, name);
        pages |= fates[k].IsMade() ? 1u << k : 0;
    }
    const size_t pipe = name.find('|');
    if (pipe != std::string::npos) {
        if (!high) {
            faults.Add(i, [&] { return "its name holds '|' (" + ByteText(pipe) + "), which Windows does not allow in "
                                       "a file name"; });
            return false;
        }
        if (!pages) {
            faults.Add(i, [&] { return PipeRefusal(name, fates); });
            return false;
        }
        if (!(names.pipePages & pages)) {
            const size_t first = names.pipes.front().member;
            faults.Add(i, [&] {
                return "its name holds '|' (" + ByteText(pipe) + "), which only code page " + PagesText(pages) +
                       " reads as part of a character, but the names with '|' before it need code page " +
                       PagesText(names.pipePages) + " (" + MemberLabel(first, archive.members[first].name) +
                       " the first of them): no Windows makes them all";
            });
            return false;
        }
        names.pipes.push_back({ i, pipe, pages });
        names.pipePages &= pages;
    }
    const Survey survey = SurveyName(name);
    if (!survey.passedOver.empty()) {
        names.passedOver.push_back({ i, survey.passedOver });
        return false;
    }
    if (!survey.mismatch.empty()) {
        faults.Add(i, [&] {
            return "its folder " + Shown(survey.folder) + " ends in " + Shown(survey.mismatch) + ": Windows makes "
                   "the folder without its trailing dots and blanks, but keeps them (all but one dot) in the path "
                   "of what lies inside, which then cannot be made";
        });
        return false;
    }
    if (IsUnixLink(m) && !IsFolder(name))
        names.links.push_back(i);
    if (!survey.madeAs.empty())
        names.trailing.push_back({ i, survey.madeAs });
    if (high && ((m.flags & 0x800) || IsUtf8(name))) {
        names.utf8.push_back(i);
        names.utf8Flagged += (m.flags & 0x800) != 0;
    }
    // A name with '|' is told where it is made: elsewhere the note on '|' says that the run stops at it.
    NameFindings::NoCharacter found = { uint32_t(i), {} };
    bool noCharacter = false;
    for (size_t k = 0; high && k < DoubleBytePages; k++) {
        if (pipe != std::string::npos && !(pages & (1u << k)))
            continue;
        found.found[k] = fates[k].kind == DoubleByteFate::PassedOver            ? NameFindings::NoCharacter::LoneLead
                         : fates[k].noCharacter != std::string_view::npos ? NameFindings::NoCharacter::Pair
                                                                           : NameFindings::NoCharacter::Nothing;
        noCharacter = noCharacter || found.found[k];
    }
    if (noCharacter)
        names.noCharacter.push_back(found);
    return true;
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
    NameFindings names;
    std::vector<size_t> made;
    uint8_t present[256] = {};
    for (size_t i : order) {
        const std::string &name = archive.members[i].name;
        if (name.empty() || !SurveyMember(archive, i, faults, names))
            continue;   // refused, before or here, or passed over
        made.push_back(i);
        for (const char c : name)
            present[uint8_t(c)] = 1;
    }
    ReadingFindings readings;
    CheckReadings(archive, made, present, faults, readings);
    if (faults.count) {
        // The first refusal whole, then the other members, so that one run shows every name to mend.
        error = faults.first;
        if (faults.count > 1)
            error += "; " + Counted(faults.count - 1, "more member", "more members") +
                     " with names that Windows cannot create: " + faults.others.Text();
        return false;
    }
    WriteNameNotes(archive, names, readings, overwrite, notes);
    return true;
}

}  // namespace sfxbuild
