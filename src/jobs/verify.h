// A check of a rebuilt archive "res_grp_velmar.bin": is it whole, and does it still say what the
// game's archive says except for the entries that were replaced?
//
// - its header and every link block can be read, and every entry lies inside the file;
// - every LWC entry inside its block decodes (one that would need more memory than verify allows
//   is named and left undecoded);
// - where the game's archive is beside it: the header and info_table are the game's, and so are
//   the first N bytes (N = the game archive's length) except for whole entry rows;
// - each replaced row points after N, inside the file, at a record whose header agrees with itself
//   and with the row: a record size field of at least 56, pixel data of the size its width, height
//   and DXT kind need, no side of 0, and no more bytes than the row gives it;
// - every byte after N belongs to a record that a replaced row or the manifest names;
// - where the import's manifest is beside the archive: its lengths, every record's CRC-32, and
//   each replaced row pointing at the manifest's last record for that entry.
//
// Without the game's archive N comes from the manifest; what cannot be checked then is listed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rv2k {

struct VerifyReport {
  std::vector<std::string> problems;     // each names what is wrong and where
  std::vector<std::string> not_checked;  // checks that could not be made, and why
  std::vector<std::string> notes;        // worth knowing, but nothing wrong
  std::uint32_t blocks = 0;              // link blocks read
  std::uint32_t entries = 0;             // entry rows read
  std::uint32_t decoded = 0;             // LWC entries decoded
  // Entry rows that differ from the game's archive; without it, those that point past their block
  // or that the manifest names.
  std::uint32_t replaced = 0;
  std::uint64_t appended_bytes = 0;    // bytes after the game archive's length, when it is known
  std::uint32_t records = 0;           // appended records whose header was checked against their row
  std::uint32_t manifest_records = 0;  // records of the manifest whose CRC-32 was checked
  bool compared = false;               // the game's archive was there to compare with
  bool manifest = false;               // a manifest was there and could be read
};

// True when every check could be made and none found a problem.
bool VerifyPassed(const VerifyReport& report);

// Returns false with `error` when `rebuilt` cannot be read at all; otherwise fills `report`.
// `game` may name a missing file: then the comparison is left out, and named in `not_checked`.
// Only regular files are opened. Memory stays within a fixed bound whatever the file claims.
bool VerifyRebuiltArchive(const std::filesystem::path& rebuilt, const std::filesystem::path& game,
                          VerifyReport& report, std::string& error);

class ReadAtSource;
struct Manifest;

// The archives and the manifest of a check, already at hand (the fuzz target's, in memory).
struct VerifySources {
  ReadAtSource& rebuilt;
  ReadAtSource* game = nullptr;        // none: the comparison is left out
  const Manifest* manifest = nullptr;  // none: the manifest's checks are left out
};

// The same checks on `sources`.
bool VerifyRebuiltArchive(const VerifySources& sources, VerifyReport& report, std::string& error);

// The report as a few lines of text for a person.
std::string FormatVerifyReport(const VerifyReport& report);

}  // namespace rv2k
