// The manifest the import writes beside a rebuilt archive, "res_grp_velmar.bin.manifest": which
// record it appended for which entry, so that a later check can tell every appended byte's owner
// and whether it still holds what was written. Text, UTF-8, one line each, every line ending in
// "\n":
//
//   rv2k manifest 1
//   game_length N                 the game archive's length when the archive was rebuilt
//   rebuilt_length M              the rebuilt archive's length
//   records K
//   record DIR FILE ROW AT SIZE CRC PICTURE      K lines, in the order the records were appended
//
// DIR and FILE name the link block and the entry, ROW is the file offset of the entry row that was
// replaced, AT that of the appended record and SIZE its length (56 + pixel data), all in decimal
// without leading zeros; CRC is the CRC-32 (zlib's) of the record's bytes as 8 lowercase hex digits;
// PICTURE, the picture the record came from, is the rest of the line, with "%" written "%25", line
// feed "%0A" and carriage return "%0D" so that any path fits on its line.
//
// The reader is strict: anything else, a missing line or a record outside the archive the manifest
// itself describes, makes the manifest malformed. The picture is only text to show; it is never
// opened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/byte_io.h"

namespace rv2k {

struct ManifestRecord {
  std::uint32_t dir_id = 0;     // link block
  std::uint32_t file_id = 0;    // entry
  std::uint64_t row_at = 0;     // file offset of the replaced entry row
  std::uint64_t record_at = 0;  // file offset of the appended record
  std::uint64_t size = 0;       // bytes of the record (56 + pixel data)
  std::uint32_t crc32 = 0;      // CRC-32 (zlib's) of the record's bytes
  std::string picture;  // the picture it came from, UTF-8 path (may hold spaces, any bytes but newline)
};

struct Manifest {
  std::uint64_t game_length = 0;        // N, the game archive's length when it was rebuilt
  std::uint64_t rebuilt_length = 0;     // the rebuilt archive's length
  std::vector<ManifestRecord> records;  // in the order they were appended
};

// rebuilt + ".manifest"
std::filesystem::path ManifestPath(const std::filesystem::path& rebuilt);

std::string FormatManifest(const Manifest& m);

// Reads a manifest's text; false with `error` naming the line and what is wrong with it.
[[nodiscard]] bool ParseManifest(const std::string& text, Manifest& m, std::string& error);

// CRC-32 as zlib computes it, continued from `crc` (start with 0).
std::uint32_t Crc32(std::uint32_t crc, ByteSpan bytes);

}  // namespace rv2k
