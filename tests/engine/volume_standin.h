#pragma once
#include <string>
#include <vector>

// Files that the next volume requests open, in order; a request with none left fails the test.
extern std::vector<std::string> nextVolumes;
