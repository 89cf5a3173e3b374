// Member names as Windows will make them (names.h). Names are read byte by byte, '/' and '\' both
// separating, as the self-extractor reads them under a code page without double-byte characters. Under
// one with them a trail byte may be '\' and separates nothing; the byte reading cuts such a name into
// more components than the platform sees, so a file that meets a folder there meets it byte by byte
// too.
#include "names.h"

#include <string.h>

#include <algorithm>
#include <map>

#include "case_fold.h"

namespace sfxbuild {
namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// A name's components between separators, each with the offset in the name where it ends. Doubled
// separators give no empty component: they name no folder of their own.
struct Component {
    std::string text;
    size_t end;
};

std::vector<Component> Split(const std::string &name)
{
    std::vector<Component> parts;
    size_t start = 0;
    for (size_t at = 0; at <= name.size(); at++) {
        if (at == name.size() || IsSeparator(name[at])) {
            if (at > start)
                parts.push_back({ name.substr(start, at - start), at });
            start = at + 1;
        }
    }
    return parts;
}

bool IsDotsAndBlanks(const std::string &text)
{
    return text.find_first_not_of(". ") == std::string::npos;
}

char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The platform's device names, which it finds in any folder: with or without an extension, in any
// case, with blanks before the extension. A port number is a digit here; under some code pages the
// self-extractor also takes a superscript one, two or three for one.
bool IsDeviceName(const std::string &component)
{
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char &c : base)
        c = UpperAscii(c);
    if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
        base[3] <= '9')
        return true;
    for (const char *device : { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$" })
        if (base == device)
            return true;
    return false;
}

// The self-extractor passes over a member whose name holds ':', has a component of dots and blanks alone
// other than ".", or names a device: it makes nothing for it and says nothing. (Under some code pages
// it passes over a few names more; those are checked here like any other.)
bool IsPassedOver(const std::string &name)
{
    if (name.find(':') != std::string::npos)
        return true;
    for (const Component &c : Split(name))
        if ((IsDotsAndBlanks(c.text) && c.text != ".") || IsDeviceName(c.text))
            return true;
    return false;
}

// The double-byte code pages in which '|' (0x7C) can be a trail byte: lead and trail byte ranges. (Under
// code page 949 it never is.)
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

// Whether the byte at `at` is the second byte of a double-byte character when the code page reads the
// name from its start.
bool IsTrailByte(const DoubleByteCodePage &cp, const std::string &name, size_t at)
{
    auto isLead = [&](uint8_t b) {
        return (b >= cp.leadLow && b <= cp.leadHigh) || (b >= cp.leadLow2 && b <= cp.leadHigh2);
    };
    auto isTrail = [&](uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= cp.trailLow && b <= cp.trailHigh); };
    for (size_t i = 0; i < at;) {
        const bool pair = isLead(uint8_t(name[i])) && i + 1 < name.size() && isTrail(uint8_t(name[i + 1]));
        if (pair && i + 1 == at)
            return true;
        i += pair ? 2 : 1;
    }
    return false;
}

// The first byte of the name that Windows does not allow in a file name, or npos. '"', '*', '<', '>',
// '?' and the control characters are never the trail byte of a double-byte character, so they are
// refused wherever they stand. '|' is one under code pages 932, 936 and 950: it is let through where
// one of them reads it so, and `pipeOnlyAsTrail` tells where.
size_t ForbiddenCharacter(const std::string &name, size_t &pipeOnlyAsTrail)
{
    pipeOnlyAsTrail = std::string::npos;
    for (size_t i = 0; i < name.size(); i++) {
        const uint8_t c = uint8_t(name[i]);
        if ((c >= 0x01 && c <= 0x1F) || (c && strchr("\"*<>?", c)))
            return i;
        if (c != '|')
            continue;
        bool trail = false;
        for (const DoubleByteCodePage &cp : PipeTrailCodePages)
            trail = trail || IsTrailByte(cp, name, i);
        if (!trail)
            return i;
        if (pipeOnlyAsTrail == std::string::npos)
            pipeOnlyAsTrail = i;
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

// Windows makes a folder from a path that ends in its name, dropping every dot and blank at the end;
// in a path through the folder it drops one dot at most. A folder name whose two forms differ leads
// nowhere: what should lie inside cannot be made. The trailing dots and blanks that differ, or empty.
std::string TrailingMismatch(const std::string &component)
{
    std::string through = component;
    if (!through.empty() && through.back() == '.')
        through.pop_back();
    if (through.empty() || (through.back() != '.' && through.back() != ' '))
        return "";
    return component.substr(component.find_last_not_of(". ") + 1);
}

// A member that the self-extractor makes: its components but "." (which names no folder of its own),
// whether it is a folder entry, and how many of its components it needs as folders.
struct Made {
    size_t member;
    std::vector<Component> parts;
    bool folder;
    size_t folders;
};

// The refusals of the archive for its members' names, in the order found, and whether each member has
// one (by member index).
struct Faults {
    std::vector<std::pair<size_t, std::string>> found;
    std::vector<bool> refused;

    void Add(const ZipArchive &archive, size_t member, const std::string &why)
    {
        std::string text;
        RefuseMember(text, member, archive.members[member].name, why);
        found.emplace_back(member, text);
        refused[member] = true;
    }
};

// The members' paths as Windows compares them: letters without regard to case, as `fold` maps the
// bytes, the dots and blanks at the end of each component dropped. A refusal for each file whose path
// is a folder that a member needs, or the unzip folder itself, unless the file has one already.
void FindFilesWhereFoldersMustBe(const ZipArchive &archive, const std::vector<Made> &made, const uint8_t *fold,
                                 const std::string &because, Faults &faults)
{
    struct Need {
        size_t member;        // the first member, in the walk's order, that needs the folder
        std::string folder;   // the folder as that member's name gives it
    };
    std::map<std::string, Need> folders;
    std::vector<std::pair<size_t, std::string>> files;
    for (const Made &m : made) {
        const std::string &name = archive.members[m.member].name;
        std::string path;
        for (size_t k = 0; k < m.parts.size(); k++) {
            const std::string &text = m.parts[k].text;
            path += k ? "/" : "";
            for (size_t i = 0; i < text.find_last_not_of(". ") + 1; i++)
                path += char(fold[uint8_t(text[i])]);
            if (k < m.folders)
                folders.emplace(path, Need{ m.member, name.substr(0, m.parts[k].end) });
        }
        if (!m.folder)
            files.emplace_back(m.member, path);
    }
    for (const auto &file : files) {
        const size_t i = file.first;
        const auto need = folders.find(file.second);
        if ((!file.second.empty() && need == folders.end()) || faults.refused[i])
            continue;
        if (file.second.empty())
            faults.Add(archive, i, "it is a file where the unzip folder itself stands");
        else if (need->second.member == i)
            faults.Add(archive, i,
                       "it is a file whose name ends in \".\" and so names the folder " + Shown(need->second.folder) +
                           " that it lies in");
        else
            faults.Add(archive, i,
                       "it is a file where " +
                           MemberLabel(need->second.member, archive.members[need->second.member].name) +
                           " needs the folder " + Shown(need->second.folder) + because);
    }
}

}  // namespace

bool CheckMemberNames(const ZipArchive &archive, const std::vector<size_t> &order, std::string &error,
                      std::vector<std::string> &notes)
{
    Faults faults;   // in the walk's order, files where folders must be last
    faults.refused.assign(archive.members.size(), false);
    auto fault = [&](size_t i, const std::string &why) { faults.Add(archive, i, why); };
    std::vector<Made> made;
    for (size_t i : order) {
        const std::string &name = archive.members[i].name;
        if (name.empty())
            continue;   // refused before
        size_t pipe = std::string::npos;
        const size_t bad = ForbiddenCharacter(name, pipe);
        if (bad != std::string::npos) {
            fault(i, "its name holds " + CharacterText(uint8_t(name[bad])) + " (byte " + std::to_string(bad + 1) +
                         "), which Windows does not allow in a file name");
            continue;
        }
        if (pipe != std::string::npos)
            notes.push_back(MemberLabel(i, name) + ": its name holds '|' (byte " + std::to_string(pipe + 1) +
                            "), which only Windows with a double-byte code page (932, 936 or 950) reads as part "
                            "of a character; elsewhere the self-extractor stops at this member");
        if (IsPassedOver(name))
            continue;

        Made m{ i, {}, IsFolder(name), 0 };
        for (const Component &c : Split(name))
            if (c.text != ".")
                m.parts.push_back(c);
        size_t k = 0;
        while (k + 1 < m.parts.size() && TrailingMismatch(m.parts[k].text).empty())
            k++;
        if (k + 1 < m.parts.size()) {
            fault(i, "its folder " + Shown(name.substr(0, m.parts[k].end)) + " ends in " +
                         Shown(TrailingMismatch(m.parts[k].text)) + ": Windows makes the folder without its trailing "
                         "dots and blanks, but keeps them (all but one dot) in the path of what lies inside, which "
                         "then cannot be made");
            continue;
        }
        // A folder entry needs every folder along its name; a file every one but its own name, unless
        // that name is "." and so names the folder that it lies in.
        const size_t lastSeparator = name.find_last_of("/\\");
        const bool namesFolder = name.substr(lastSeparator == std::string::npos ? 0 : lastSeparator + 1) == ".";
        m.folders = m.folder || namesFolder || m.parts.empty() ? m.parts.size() : m.parts.size() - 1;
        made.push_back(m);
    }

    // Files where folders must be: A to Z compared without regard to case as on every code page, then
    // the other letters as each single-byte code page reads them.
    const std::string because = " (Windows compares names without regard to the case of letters and to the dots and "
                                "blanks at their end";
    uint8_t ascii[256];
    for (int b = 0; b < 256; b++)
        ascii[b] = uint8_t(UpperAscii(char(b)));
    FindFilesWhereFoldersMustBe(archive, made, ascii, because + ")", faults);
    for (size_t cp = 0; cp < sizeof NameCodePages / sizeof NameCodePages[0]; cp++)
        FindFilesWhereFoldersMustBe(archive, made, NameCaseFolds[cp],
                                    because + "; under code page " + std::to_string(NameCodePages[cp]) +
                                        " these bytes are letters that differ in case only)",
                                    faults);
    if (faults.found.empty())
        return true;

    // The first refusal whole, then the other members, so that one run shows every name to mend.
    const auto &found = faults.found;
    error = found.front().second;
    const size_t more = found.size() - 1, listed = std::min<size_t>(more, 5);
    if (more)
        error += "; " + std::to_string(more) + " more member" + (more > 1 ? "s" : "") +
                 " with names that Windows cannot create:";
    for (size_t k = 1; k <= listed; k++)
        error += std::string(k > 1 ? ", " : " ") + MemberLabel(found[k].first, archive.members[found[k].first].name);
    if (more > listed)
        error += ", ...";
    return false;
}

}  // namespace sfxbuild
