// Member names as Windows will make them (names.h). Names are read byte by byte, '/' and '\' both
// separating, as the self-extractor reads them under a code page without double-byte characters. Under
// one with them a trail byte may be '\' and separates nothing; the byte reading cuts such a name into
// more components than the platform sees, so a file that meets a folder there meets it byte by byte
// too.
#include "names.h"

#include <string.h>

#include <map>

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

// The platform's device names, which it finds in any folder: with or without an extension, in any
// case, with blanks before the extension. A port number is a digit here; under some code pages the
// self-extractor also takes a superscript one, two or three for one.
bool IsDeviceName(const std::string &component)
{
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char &c : base)
        c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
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

// The first byte of the name that Windows does not allow in a file name, or npos. '"', '*', '<', '>',
// '?' and the control characters are never the trail byte of a double-byte character (code pages 932,
// 936, 949 and 950), so they are refused wherever they stand. '|' is one of those trail bytes, and is
// let through after a byte that can lead a double-byte character.
size_t ForbiddenCharacter(const std::string &name)
{
    for (size_t i = 0; i < name.size(); i++) {
        const uint8_t c = uint8_t(name[i]);
        if ((c >= 0x01 && c <= 0x1F) || (c && strchr("\"*<>?", c)))
            return i;
        if (c == '|' && (i == 0 || uint8_t(name[i - 1]) < 0x81))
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

// A component as Windows compares it: ASCII letters without regard to case, the dots and blanks at its
// end dropped.
std::string Compared(const std::string &component)
{
    std::string key = component.substr(0, component.find_last_not_of(". ") + 1);
    for (char &c : key)
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return key;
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

struct FolderNeed {
    size_t member;        // the first member, in the walk's order, that needs the folder
    std::string folder;   // the folder as that member's name gives it
};

}  // namespace

bool CheckMemberNames(const ZipArchive &archive, const std::vector<size_t> &order, std::string &error)
{
    // The folders that the members need, by their compared paths ("" is the unzip folder), and each
    // file's compared path.
    std::map<std::string, FolderNeed> folders;
    std::vector<std::pair<size_t, std::string>> files;
    for (size_t i : order) {
        const std::string &name = archive.members[i].name;
        if (name.empty())
            continue;   // refused before
        const size_t bad = ForbiddenCharacter(name);
        if (bad != std::string::npos)
            return RefuseMember(error, i, name,
                                "its name holds " + CharacterText(uint8_t(name[bad])) + " (byte " +
                                    std::to_string(bad + 1) + "), which Windows does not allow in a file name");
        if (IsPassedOver(name))
            continue;

        std::vector<Component> parts;   // "." names no folder of its own
        for (const Component &c : Split(name))
            if (c.text != ".")
                parts.push_back(c);
        for (size_t k = 0; k + 1 < parts.size(); k++) {
            const std::string trailing = TrailingMismatch(parts[k].text);
            if (!trailing.empty())
                return RefuseMember(error, i, name,
                                    "its folder " + Shown(name.substr(0, parts[k].end)) + " ends in " +
                                        Shown(trailing) + ": Windows makes the folder without its trailing dots "
                                        "and blanks, but keeps them (all but one dot) in the path of what lies "
                                        "inside, which then cannot be made");
        }
        // A folder entry needs every folder along its name; a file every one but its own name, unless
        // that name is "." and so names the folder that it lies in.
        const bool folder = IsSeparator(name.back());
        const size_t lastSeparator = name.find_last_of("/\\");
        const bool namesFolder = !folder && name.substr(lastSeparator == std::string::npos ? 0 : lastSeparator + 1) == ".";
        const size_t needed = folder || namesFolder || parts.empty() ? parts.size() : parts.size() - 1;
        std::string path;
        for (size_t k = 0; k < parts.size(); k++) {
            path += (k ? "/" : "") + Compared(parts[k].text);
            if (k < needed)
                folders.emplace(path, FolderNeed{ i, name.substr(0, parts[k].end) });
        }
        if (!folder)
            files.emplace_back(i, path);
    }

    for (const auto &file : files) {
        const size_t i = file.first;
        const std::string &name = archive.members[i].name;
        if (file.second.empty())
            return RefuseMember(error, i, name, "it is a file where the unzip folder itself stands");
        const auto need = folders.find(file.second);
        if (need == folders.end())
            continue;
        if (need->second.member == i)
            return RefuseMember(error, i, name,
                                "it is a file whose name ends in \".\" and so names the folder " +
                                    Shown(need->second.folder) + " that it lies in");
        return RefuseMember(error, i, name,
                            "it is a file where " +
                                MemberLabel(need->second.member, archive.members[need->second.member].name) +
                                " needs the folder " + Shown(need->second.folder) +
                                " (Windows compares names without regard to the case of letters and to the "
                                "dots and blanks at their end)");
    }
    return true;
}

}  // namespace sfxbuild
