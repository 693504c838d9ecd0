#include "jobs/verify.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "archive/archive_layout.h"
#include "archive/lwc_codec.h"
#include "jobs/archive_io.h"
#include "jobs/platform.h"

namespace rv2k {

namespace {

constexpr std::size_t CHUNK = 4u << 20;
constexpr std::size_t MAX_PROBLEMS = 50;

struct Checker {
  VerifyReport& report;
  void Problem(std::string text) {
    if (report.problems.size() < MAX_PROBLEMS) {
      report.problems.push_back(std::move(text));
    } else if (report.problems.size() == MAX_PROBLEMS) {
      report.problems.push_back("… further problems not listed");
    }
  }
};

std::string Where(std::uint32_t n, std::uint32_t e) {
  return "block " + std::to_string(n) + " entry " + std::to_string(e) + ": ";
}

}  // namespace

bool VerifyRebuiltArchive(const std::filesystem::path& rebuilt_path, const std::filesystem::path& game_path,
                          VerifyReport& report, std::string& error) {
  report = VerifyReport{};
  Checker check{report};
  File rebuilt;
  std::int64_t m = -1;
  if (rebuilt.OpenRead(rebuilt_path)) m = rebuilt.Length();
  if (m < 0) {
    error = rebuilt.error();
    return false;
  }
  const auto size = static_cast<std::uint64_t>(m);
  std::vector<std::uint8_t> head(ARCHIVE_HEADER_SIZE);
  InfoTable table;
  if (!rebuilt.ReadExact(head.data(), head.size()) ||
      ParseInfoTable(ByteSpan(head), table) != LayoutStatus::ok) {
    check.Problem("the file is shorter than the archive's 408-byte header");
    return true;
  }

  File game;
  std::uint64_t n_game = 0;
  if (game.OpenRead(game_path)) {
    const std::int64_t len = game.Length();
    if (len >= 0) {
      report.compared = true;
      n_game = static_cast<std::uint64_t>(len);
    }
  }
  if (report.compared && size < n_game) {
    check.Problem("the file is shorter (" + std::to_string(size) + " bytes) than the game's archive (" +
                  std::to_string(n_game) + " bytes)");
  }
  if (report.compared && size > n_game) report.appended_bytes = size - n_game;

  // Entry-row areas of every readable block, by file offset, for telling allowed differences apart.
  std::map<std::uint64_t, std::uint64_t> row_areas;  // start -> end
  std::vector<std::uint8_t> block;
  for (std::uint32_t n = 0; n < INFO_TABLE_ROWS; ++n) {
    const InfoRow row = table[n];
    if (row.size == 0) continue;
    if (CheckBlockInArchive(row, size) != LayoutStatus::ok) {
      check.Problem("block " + std::to_string(n) + ": " + Describe(LayoutStatus::block_outside_file));
      continue;
    }
    if (!LoadLinkBlock(rebuilt, row, block)) {
      error = rebuilt.error();
      return false;
    }
    ++report.blocks;
    const LinkBlockView view{ByteSpan(block)};
    if (!view.HasLinkMagic()) continue;
    const std::uint32_t rows = view.RowsPresent();
    if (rows < view.Count()) {
      check.Problem("block " + std::to_string(n) + ": entry table runs past the block");
    }
    row_areas[std::uint64_t{row.offset} + LINK_HEADER_SIZE] =
        std::uint64_t{row.offset} + LINK_HEADER_SIZE + std::uint64_t{ENTRY_ROW_SIZE} * rows;
    for (std::uint32_t e = 0; e < rows; ++e) {
      ++report.entries;
      EntryRow entry;
      const LayoutStatus s = view.Entry(e, entry);
      if (s == LayoutStatus::ok) {
        if (!view.IsLwcCandidate(entry)) continue;
        if (const LwcStatus ls = DecodeEntryAlone(view.EntryData(entry)).status; ls == LwcStatus::ok) {
          ++report.decoded;
        } else {
          check.Problem(Where(n, e) + Describe(ls));
        }
        continue;
      }
      // Outside its block: an appended record, which must lie inside the file.
      const std::uint64_t at = std::uint64_t{row.offset} + entry.offset;
      if (!FitsIn(at, entry.size, size)) {
        check.Problem(Where(n, e) + "points past the end of the file (at " + std::to_string(at) + ", " +
                      std::to_string(entry.size) + " bytes)");
      }
    }
  }

  if (!report.compared) return true;
  // The game archive's bytes must be there unchanged, except for whole entry rows.
  if (!rebuilt.Seek(0) || !game.Seek(0)) {
    error = rebuilt.error().empty() ? game.error() : rebuilt.error();
    return false;
  }
  std::vector<std::uint8_t> a(CHUNK), b(CHUNK);
  std::uint64_t last_row = ~std::uint64_t{0};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> changed;  // (row position, block offset)
  const std::uint64_t common = std::min(size, n_game);
  for (std::uint64_t pos = 0; pos < common;) {
    const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, common - pos));
    if (!rebuilt.ReadExact(a.data(), len) || !game.ReadExact(b.data(), len)) {
      error = rebuilt.error().empty() ? game.error() : rebuilt.error();
      return false;
    }
    for (std::size_t i = 0; i < len; ++i) {
      if (a[i] == b[i]) continue;
      const std::uint64_t p = pos + i;
      auto it = row_areas.upper_bound(p);
      const bool in_rows = it != row_areas.begin() && p < std::prev(it)->second;
      if (!in_rows) {
        check.Problem("byte " + std::to_string(p) + " differs from the game's archive outside any entry row");
        continue;
      }
      const std::uint64_t row_start = std::prev(it)->first + (p - std::prev(it)->first) / 8 * 8;
      if (row_start == last_row) continue;
      last_row = row_start;
      changed.emplace_back(row_start, std::prev(it)->first - LINK_HEADER_SIZE);
    }
    pos += len;
  }
  // A replaced entry points at a record appended after the game archive's bytes.
  for (const auto& [row_pos, block_offset] : changed) {
    std::uint8_t raw[ENTRY_ROW_SIZE] = {};
    if (!rebuilt.Seek(row_pos) || !rebuilt.ReadExact(raw, sizeof raw)) {
      error = rebuilt.error();
      return false;
    }
    ++report.replaced;
    const std::uint64_t at = block_offset + LoadLe32(raw);
    const std::uint32_t length = LoadLe32(raw + 4);
    const std::string where = "entry row at byte " + std::to_string(row_pos) + ": ";
    if (at < n_game) {
      check.Problem(where + "changed, but points into the game's archive (at " + std::to_string(at) + ")");
    } else if (!FitsIn(at, length, size)) {
      check.Problem(where + "points past the end of the file");
    } else if (length < RECORD_HEADER_SIZE) {
      check.Problem(where + "appended record is shorter than its 56-byte header");
    }
  }
  return true;
}

std::string FormatVerifyReport(const VerifyReport& r) {
  std::string out = std::to_string(r.blocks) + " link blocks, " + std::to_string(r.entries) + " entries, " +
                    std::to_string(r.decoded) + " LWC entries decoded\n";
  if (r.compared) {
    out += std::to_string(r.replaced) + " entries replaced, " + std::to_string(r.appended_bytes) +
           " bytes appended after the game's archive\n";
  } else {
    out += "the game's archive is not there: not compared with it\n";
  }
  if (r.problems.empty()) {
    out += "OK\n";
  } else {
    out += std::to_string(r.problems.size()) + " problems:\n";
    for (const auto& p : r.problems) out += "  " + p + "\n";
  }
  return out;
}

}  // namespace rv2k
