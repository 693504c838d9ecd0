// Walking an archive held in memory the way the jobs read the file: the info_table's rows in
// order, each row's link block loaded as size + 4 bytes (zero where the archive ends), and the
// entry rows of each "LINK" block that fit in it, every one checked by the layout functions.
//
// The jobs read the file itself (jobs/archive_io.h); this is for archives made or held in memory:
// the sample game's summary, the benchmarks and the tests.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/archive_layout.h"

namespace rv2k {

// One entry row of a "LINK" block, as its block gives it.
struct WalkedEntry {
  std::uint32_t block = 0;
  std::uint32_t entry = 0;
  LayoutStatus status = LayoutStatus::ok;  // LinkBlockView::Entry
  EntryRow row;
  ByteSpan data;     // the entry's bytes when status is ok, else empty
  bool lwc = false;  // an LWC candidate (LinkBlockView::IsLwcCandidate), when status is ok
};

// What a walk meets, in archive order: row n, then its block, then the block's entries.
class ArchiveVisitor {
 public:
  virtual ~ArchiveVisitor() = default;
  // Every row of the info_table; `status` is block_outside_file for a row whose block does not lie
  // inside the archive (its block is not visited), else ok. A row of size 0 holds no block.
  virtual void Row(std::uint32_t /*n*/, const InfoRow& /*row*/, LayoutStatus /*status*/) {}
  // Every block that lies inside the archive, "LINK" or not.
  virtual void Block(std::uint32_t /*n*/, const LinkBlockView& /*block*/) {}
  // Every entry row of a "LINK" block below its RowsPresent().
  virtual void Entry(const WalkedEntry& /*entry*/) {}
};

// An archive's bytes and what its info_table says. The spans it hands out point into the archive,
// or, for a block whose 4 trailing bytes pass the end of the archive, into a zero-padded copy the
// walker keeps: they stay valid while the walker and the archive's bytes do.
class ArchiveWalker {
 public:
  // archive_too_short when the bytes end inside the 408-byte header.
  [[nodiscard]] LayoutStatus Open(ByteSpan archive);

  const InfoTable& table() const { return table_; }
  std::uint64_t size() const { return archive_.size(); }

  // Block n as the game loads it: its size + 4 bytes. block_outside_file when its row does not
  // lie inside the archive; a row of size 0 holds no block and gives an empty view.
  [[nodiscard]] LayoutStatus LoadBlock(std::uint32_t n, LinkBlockView& block);

  // Visits every row, block and entry in order.
  void Walk(ArchiveVisitor& visitor);

 private:
  ByteSpan archive_;
  InfoTable table_{};
  std::vector<std::vector<std::uint8_t>> padded_;  // blocks that meet the end of the archive
};

// Opens `archive` and walks it; archive_too_short (nothing visited) when it cannot be opened.
LayoutStatus WalkArchive(ByteSpan archive, ArchiveVisitor& visitor);

}  // namespace rv2k
