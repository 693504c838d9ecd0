/*
 * Goes through an archive in memory and hands its rows, blocks and entries to a visitor. Open
 * fills the table that LoadBlock and Walk rely on, so it has to succeed first. A bad row or entry
 * is reported through its status and the walk carries on with the next.
 */
#include "archive/archive_walker.h"

#include <algorithm>

namespace rv2k {

LayoutStatus ArchiveWalker::Open(ByteSpan archive) {
  archive_ = archive;
  // Ends the life of views into padded copies made since the last Open.
  padded_.clear();
  table_ = {};
  return ParseInfoTable(archive, table_);
}

LayoutStatus ArchiveWalker::LoadBlock(std::uint32_t n, LinkBlockView& block) {
  // The index is not checked: n must be below INFO_TABLE_ROWS.
  const InfoRow& row = table_[n];
  // Emptied first, so that a failed or empty row does not leave the caller's previous block in
  // place.
  block = LinkBlockView(ByteSpan());
  if (const LayoutStatus s = CheckBlockInArchive(row, archive_.size()); s != LayoutStatus::ok) return s;
  if (row.size == 0) return LayoutStatus::ok;
  const std::uint64_t loaded = std::uint64_t{row.size} + LINK_TRAILER_SIZE;
  if (FitsIn(row.offset, loaded, archive_.size())) {
    block = LinkBlockView(archive_.subspan(row.offset, static_cast<std::size_t>(loaded)));
    return LayoutStatus::ok;
  }
  // The trailing bytes lie past the end of the archive: they read as zero.
  std::vector<std::uint8_t>& copy = padded_.emplace_back(static_cast<std::size_t>(loaded), 0);
  // Fewer than `loaded` bytes remain from here, so the copy fits: a 100-byte block with 2 bytes
  // after it copies 102 and keeps 2 zeros. Growth of padded_ moves the inner vectors without
  // moving their buffers, so earlier views hold.
  const ByteSpan in_archive = archive_.subspan(row.offset);
  std::copy(in_archive.begin(), in_archive.end(), copy.begin());
  block = LinkBlockView(ByteSpan(copy));
  return LayoutStatus::ok;
}

void ArchiveWalker::Walk(ArchiveVisitor& visitor) {
  for (std::uint32_t n = 0; n < INFO_TABLE_ROWS; ++n) {
    const InfoRow& row = table_[n];
    LinkBlockView block{ByteSpan()};
    const LayoutStatus status = LoadBlock(n, block);
    visitor.Row(n, row, status);
    if (status != LayoutStatus::ok || row.size == 0) continue;
    visitor.Block(n, block);
    if (!block.HasLinkMagic()) continue;
    const std::uint32_t rows = block.RowsPresent();
    for (std::uint32_t e = 0; e < rows; ++e) {
      WalkedEntry entry;
      entry.block = n;
      entry.entry = e;
      entry.status = block.Entry(e, entry.row);
      if (entry.status == LayoutStatus::ok) {
        entry.data = block.EntryData(entry.row);
        entry.lwc = block.IsLwcCandidate(entry.row);
      }
      visitor.Entry(entry);
    }
  }
}

LayoutStatus WalkArchive(ByteSpan archive, ArchiveVisitor& visitor) {
  ArchiveWalker walker;
  const LayoutStatus status = walker.Open(archive);
  if (status == LayoutStatus::ok) walker.Walk(visitor);
  return status;
}

}  // namespace rv2k
