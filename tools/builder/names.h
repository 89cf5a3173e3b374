// Member names as Windows will make them. The self-extractor joins each name to the unzip folder and
// hands it to the platform as it stands; a name that Windows cannot create stops the run at that member
// with "Can't create output file", and the members after it are never written. So the builder refuses,
// before it writes anything:
// - names that hold a character Windows does not allow in a file name under any code page;
// - folder names that Windows makes otherwise than it looks them up (a trailing blank, more than one
//   trailing dot);
// - a file whose path, compared as Windows compares paths under some code page, is a folder that a
//   member needs, or the unzip folder itself.
#pragma once
#include <stddef.h>

#include <string>
#include <vector>

#include "archive.h"

namespace sfxbuild {

// False, naming the member (and the other member concerned) and the character or the folder, when
// Windows could not make a member as the self-extractor makes it; the other members with such names are
// listed after it. `order` is the walk's. A name that only Windows with a double-byte code page can make
// gets a line in `notes`.
bool CheckMemberNames(const ZipArchive &archive, const std::vector<size_t> &order, std::string &error,
                      std::vector<std::string> &notes);

}  // namespace sfxbuild
