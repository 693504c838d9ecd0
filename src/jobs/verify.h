// A check of a rebuilt archive "res_grp_velmar.bin": is it whole, and does it still say what the
// game's archive says except for the entries that were replaced?
//
// - its header and every link block can be read, and every entry lies inside the file;
// - every LWC entry inside its block decodes;
// - where the game's archive is beside it: the first N bytes (N = the game archive's length) are
//   the game archive's, except for whole entry rows, and each changed row points at a record
//   appended after N that lies inside the file and holds at least a record header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rv2k {

struct VerifyReport {
  std::vector<std::string> problems;  // each names what is wrong and where
  std::uint32_t blocks = 0;           // link blocks read
  std::uint32_t entries = 0;          // entry rows read
  std::uint32_t decoded = 0;          // LWC entries decoded
  std::uint32_t replaced = 0;         // entry rows that differ from the game's archive
  std::uint64_t appended_bytes = 0;   // bytes after the game archive's length
  bool compared = false;              // the game's archive was there to compare with
};

// Returns false with `error` when `rebuilt` cannot be read at all; otherwise fills `report`.
// `game` may name a missing file: then the comparison is left out.
bool VerifyRebuiltArchive(const std::filesystem::path& rebuilt, const std::filesystem::path& game,
                          VerifyReport& report, std::string& error);

// The report as a few lines of text for a person.
std::string FormatVerifyReport(const VerifyReport& report);

}  // namespace rv2k
