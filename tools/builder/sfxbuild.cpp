#include "sfxbuild.h"

namespace sfxbuild {

bool Build(const std::vector<uint8_t> &, const std::vector<uint8_t> &, const Options &, Result &,
           std::string &error)
{
    error = "not built yet";
    return false;
}

bool ReadFile(const std::string &, std::vector<uint8_t> &, std::string &error)
{
    error = "not built yet";
    return false;
}

bool WriteFile(const std::string &, const std::vector<uint8_t> &, std::string &error)
{
    error = "not built yet";
    return false;
}

}  // namespace sfxbuild
