// Member names as Windows will make them. The self-extractor joins each name to the unzip folder and
// hands it to the platform as it stands, in the machine's ANSI code page; a name that Windows cannot
// create stops the run at that member with "Can't create output file", and the members after it are
// never written. So the builder refuses, before it writes anything:
// - names that hold a character Windows does not allow in a file name under any code page;
// - folder names that Windows makes otherwise than it looks them up (a trailing blank, more than one
//   trailing dot);
// - a file whose path, compared as Windows compares paths under some code page, is a folder that a
//   member needs, or the unzip folder itself.
// And it notes what the self-extractor does that the author may not expect, without refusing: names it
// passes over, Unix symbolic links (written as files holding their target), files that meet another
// file on Windows (the overwrite question), and UTF-8 names (made byte for byte in the ANSI code page).
#pragma once
#include <stddef.h>

#include <string>
#include <vector>

#include "archive.h"

namespace sfxbuild {

// False, naming the member (and the other member concerned) and the character or the folder, and saying
// what the author can do, when Windows could not make a member as the self-extractor makes it; the
// other members with such names are listed after it. `order` is the walk's. What the self-extractor
// will do otherwise than the author may expect gets one line in `notes` for each kind: names that only
// Windows with a double-byte code page can make, names passed over, links, files that meet, UTF-8 names.
// `overwrite`: the self-extractor overwrites files without asking (what it does with files that meet).
bool CheckMemberNames(const ZipArchive &archive, const std::vector<size_t> &order, std::string &error,
                      std::vector<std::string> &notes, bool overwrite = false);

// What the author can do about a member whose name the self-extractor cannot use, to follow a refusal
// after "; ": rename the file, or leave it out of the archive, with the Info-ZIP command that does so
// for this name, quoted for a Unix shell ("zip -d ARCHIVE 'Why\?.txt'"); a name with control characters
// or bytes that are no UTF-8 is written for bash, in $'...' ("zip -d ARCHIVE $'Icon\x0D'"), and the
// advice says so. `cut`: `name` is only the start of a longer name, which the command then matches by a
// wildcard.
std::string NameAdvice(const std::string &name, bool cut = false);

}  // namespace sfxbuild
