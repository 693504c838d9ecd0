// The manifest the import writes beside a rebuilt archive, "res_grp_velmar.bin.manifest": which
// record it appended for which entry, so that a later check can tell every appended byte's owner
// and whether it still holds what was written. Text, UTF-8, one line each, every line ending in
// "\n":
//
//   rv2k manifest 2
//   game_length N                 the game archive's length when the archive was rebuilt
//   rebuilt_length M              the rebuilt archive's length
//   records K
//   record DIR FILE ROW AT SIZE CRC ORIG_SIZE ORIG_CRC TIME PICTURE
//                                 K lines, in the order the records were appended
//
// DIR and FILE name the link block and the entry, ROW is the file offset of the entry row that was
// replaced, AT that of the appended record and SIZE its length (56 + pixel data), all in decimal
// without leading zeros; CRC is the CRC-32 (zlib's) of the record's bytes as 8 lowercase hex digits;
// ORIG_SIZE and ORIG_CRC are the length and CRC-32 of the entry the record replaced, as it is in
// the game's archive (its raw bytes), so that a later import can tell whether the game changed that
// entry; TIME is when the record was imported, in seconds since 1970 (UTC); PICTURE, the picture the
// record came from, is the rest of the line, with "%" written "%25", line feed "%0A" and carriage
// return "%0D" so that any path fits on its line. Version 1 manifests (written before) lack
// ORIG_SIZE, ORIG_CRC and TIME and are still read.
//
// The reader is strict: anything else, a missing line or a record outside the archive the manifest
// itself describes, makes the manifest malformed. The picture is only text to show; it is never
// opened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/byte_io.h"

namespace rv2k {

struct ManifestRecord {
  EntryKey key;                 // the replaced entry
  std::uint64_t row_at = 0;     // file offset of the replaced entry row
  std::uint64_t record_at = 0;  // file offset of the appended record
  std::uint64_t size = 0;       // bytes of the record (56 + pixel data)
  std::uint32_t crc32 = 0;      // CRC-32 (zlib's) of the record's bytes
  std::string picture;  // the picture it came from, UTF-8 path (may hold spaces, any bytes but newline)
  // The entry the record replaced, as it is in the game's archive; unknown in a version 1 manifest.
  bool has_original = false;
  std::uint64_t original_size = 0;
  std::uint32_t original_crc32 = 0;
  std::int64_t time = 0;  // when it was imported, seconds since 1970 (UTC); 0 when unknown
};

struct Manifest {
  std::uint64_t game_length = 0;        // N, the game archive's length when it was rebuilt
  std::uint64_t rebuilt_length = 0;     // the rebuilt archive's length
  std::vector<ManifestRecord> records;  // in the order they were appended
};

// rebuilt + ".manifest"
std::filesystem::path ManifestPath(const std::filesystem::path& rebuilt);

// Version 2 (every record needs has_original).
std::string FormatManifest(const Manifest& m);

// The records that the rebuilt archive's rows point at: for each entry the last record the manifest
// lists for it, in the order of those records. (An entry replaced twice in one import leaves its
// earlier record in the file, unreferenced.)
std::vector<ManifestRecord> LiveRecords(const Manifest& m);

// Reads a manifest's text; false with `error` naming the line and what is wrong with it.
[[nodiscard]] bool ParseManifest(const std::string& text, Manifest& m, std::string& error);

// CRC-32 as zlib computes it, continued from `crc` (start with 0).
std::uint32_t Crc32(std::uint32_t crc, ByteSpan bytes);

}  // namespace rv2k
