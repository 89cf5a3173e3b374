// Runs the extraction engine in the test process on a self-extractor file, as the stub would on itself.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

namespace sfxload {

// Puts the engine's globals back to their start values and frees what an earlier run left behind.
void ResetEngine();
// Takes the 60-byte configuration record of the self-extractor at path (found by its marker) into this
// process's SfxConfig and makes path the program's own path. False when the file has no record.
bool Load(const std::string &path);
// A plain ZIP file as the archive: no header block, no own-file checks, the walk starts at offset 0.
void LoadBare(const std::string &path, uint32_t optionFlags = 0);
// InitExtractor under an abort target of its own: 0, or the code of the jump that ended it.
int32_t Init();
// Sets the unzip folder, clears the run's counters as the Unzip command does, and runs ExtractArchive.
int32_t Extract(const std::string &folder);

// Whole files as bytes.
std::vector<uint8_t> ReadBytes(const std::string &path);
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes);
// Writes bytes at an offset of an existing file, which grows to hold them (what it passes over stays
// a hole on a file system that keeps holes, so that a file of gigabytes costs nothing). False when the
// file could not be written.
bool WriteBytesAt(const std::string &path, uint64_t offset, const std::vector<uint8_t> &bytes);

}  // namespace sfxload
