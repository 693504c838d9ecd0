// The mod a rebuilt archive holds, as its manifest and its records tell: which entries are
// replaced, by what, from which picture and when. Read only; the import writes it (import_job.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "jobs/manifest.h"
#include "jobs/platform.h"

namespace rv2k {

struct ModEntry {
  EntryKey key;
  std::uint64_t size = 0;  // the record's bytes (56 + pixel data)
  std::uint32_t width = 0, height = 0;
  DxtKind kind = DxtKind::dxt1;
  std::string picture;          // the picture it came from
  std::int64_t time = 0;        // when it was imported (seconds since 1970, UTC); 0 unknown
  std::uint64_t record_at = 0;  // where its record starts in the rebuilt archive
};

// The replaced entries of the rebuilt archive `rebuilt` in the order of their records (the
// manifest that describes it: the pending one where an import ended before putting it in place).
// No rebuilt archive: an empty mod. False with `error` (for the user) when it cannot be read, or
// has no manifest, or its records do not match it.
[[nodiscard]] bool ReadMod(const std::filesystem::path& rebuilt, std::vector<ModEntry>& entries,
                           std::string& error);

// The record (56-byte header + pixel data) of a replaced entry, read from the rebuilt archive that
// ReadMod read it from. False with `error` (for the user) when it cannot be read.
[[nodiscard]] bool ReadModRecord(const std::filesystem::path& rebuilt, const ModEntry& entry,
                                 std::vector<std::uint8_t>& record, std::string& error);

// `size` bytes of the open rebuilt archive `file` (at `path`) from `at`: an appended record or its
// header. The file may have changed since its manifest was read, so they must still lie in it.
// False with `error` (for the user) when they cannot be read.
[[nodiscard]] bool ReadAppendedRecord(File& file, const std::filesystem::path& path, std::uint64_t at,
                                      std::uint64_t size, std::vector<std::uint8_t>& record,
                                      std::string& error);

// The manifest that describes the rebuilt archive `rebuilt` (the pending one where an import ended
// before putting it in place), with the archive's length checked against it. No rebuilt archive:
// an empty manifest and `exists` false. False with `error` (for the user) as for ReadMod.
[[nodiscard]] bool ReadModManifest(const std::filesystem::path& rebuilt, Manifest& m, bool& exists,
                                   std::string& error);

// For a person: one line per entry; as JSON: an array of objects.
std::string ModText(const std::vector<ModEntry>& entries);
std::string ModJson(const std::vector<ModEntry>& entries);

}  // namespace rv2k
