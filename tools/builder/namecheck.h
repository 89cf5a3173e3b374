// What the checks of member names share (names.h): the member pass (names.cpp) looks at each name by
// itself, the readings (readings.cpp) compare the names as each code page reads them, and the notes
// (namenotes.cpp) tell the author what the self-extractor will make otherwise than unzip.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive.h"

namespace sfxbuild {

std::string HexByte(uint8_t b);
inline char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

inline bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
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

// The refusals of the archive for its members' names: the first in full, the next few by label, how
// many in all, and whether each member has one (by member index).
struct Faults {
    const ZipArchive &archive;
    std::string first;
    Listing others{ 5 };
    size_t count = 0;
    std::vector<bool> refused;

    explicit Faults(const ZipArchive &a) : archive(a), refused(a.members.size(), false) {}
    void Add(size_t member, const std::function<std::string()> &why);
};

// ---------------------------------------------------------------------------------------------------
// The double-byte code pages, as the platform reads a name under them: a lead byte and the byte after
// it are one character, whatever that byte is (but the end of the name); a pair that is no character
// of the code page becomes its default character, which under code page 932 is a middle dot (a
// character of its own) and under 936, 949 and 950 is '?', which Windows does not allow in a file name.

enum : size_t { DoubleBytePages = 4 };
int DoubleBytePage(size_t k);                                  // its number: 932, 936, 949, 950
bool IsLeadByte(size_t k, uint8_t b);
// Whether the pair is a character of code page k; the code page's default character is the pair's
// character when it is not (lead * 256 + trail, or one byte below 0x100).
bool IsDoubleByteCharacter(size_t k, uint8_t lead, uint8_t trail);
uint16_t DefaultCharacter(size_t k);

// What becomes of a name under one double-byte code page.
struct DoubleByteFate {
    enum Kind : uint8_t {
        Made,         // as it stands
        Changed,      // made, with a pair that is no character made the default character (932)
        Stops,        // the platform refuses the name: a lone '|', or a pair made '?'; the run stops there
        PassedOver,   // a lead byte at the end or before '/': the self-extractor makes nothing for it
    } kind = Made;
    size_t at = 0;          // the byte (from 0) that decides: the lone lead byte, the first lone '|' or
                            // pair made '?', or the first pair made the default character
    size_t noCharacter = std::string_view::npos;   // the first pair that is no character, if any
    size_t lonePipe = std::string_view::npos;      // the first '|' that is no part of a character, if any
    bool IsMade() const { return kind == Made || kind == Changed; }
};
DoubleByteFate FateUnder(size_t k, std::string_view name);

// ---------------------------------------------------------------------------------------------------
// The readings (readings.cpp): files where folders must be are refused; files and folders that meet
// are gathered for the notes.

// A file that meets an earlier file, as Windows compares names under the reading of `page`.
struct Meeting {
    size_t position, member, earlier;
    int page;
    bool noCharacter;   // the code page makes bytes of one of them its default character
};

// Two folders, each of a member's path, that Windows takes for one under the reading of `page`; the
// folders' ends in the members' names (byte offsets).
struct FolderMeeting {
    size_t position, member, other;   // `member` the later in the walk
    size_t memberEnd, otherEnd;
    int page;
    bool noCharacter;
};

struct ReadingFindings {
    std::vector<Meeting> files;
    std::vector<FolderMeeting> folders;
};

// `made`: the members the self-extractor makes, in the walk's order; `present`: which bytes occur in
// their names (the readings that read them all as an earlier reading does are left out).
void CheckReadings(const ZipArchive &archive, const std::vector<size_t> &made, const uint8_t present[256],
                   Faults &faults, ReadingFindings &found);

// ---------------------------------------------------------------------------------------------------
// The notes (namenotes.cpp).

// What the member pass found for the notes, each kind in the walk's order.
struct NameFindings {
    // '|' that only double-byte code pages read as part of a character: where the first stands, and the
    // code pages that make the name (bit k for DoubleBytePage(k)); the code pages that make them all.
    struct Pipe {
        size_t member, at;
        unsigned pages;
    };
    std::vector<Pipe> pipes;
    unsigned pipePages = (1u << DoubleBytePages) - 1;
    std::vector<std::pair<size_t, std::string>> passedOver;   // with why, in a few words
    std::vector<size_t> links;
    std::vector<std::pair<size_t, std::string>> trailing;     // with the name as Windows makes it
    std::vector<size_t> utf8;
    size_t utf8Flagged = 0;                                   // of them, with flag bit 11
    // Names with bytes that a double-byte code page reads as no character, or a lead byte without a
    // second byte: the member, and what each double-byte code page finds.
    struct NoCharacter {
        enum : uint8_t { Nothing, Pair, LoneLead };
        uint32_t member;
        uint8_t found[DoubleBytePages];
    };
    std::vector<NoCharacter> noCharacter;
};

// The character of code page 1252 for a byte (itself where the code page defines none).
uint16_t Cp1252Character(uint8_t b);

// The code pages of a set (bit k for DoubleBytePage(k)) as a list: "932, 936 or 950".
std::string PagesText(unsigned pages, const char *last = " or ");

void WriteNameNotes(const ZipArchive &archive, const NameFindings &names, const ReadingFindings &readings,
                    bool overwrite, std::vector<std::string> &notes);

}  // namespace sfxbuild
