/*
 * Turns raw little-endian bytes into table rows, entries and texture headers, and reports a
 * LayoutStatus where a range does not fit. The info table comes first: its rows are checked
 * against the archive's size, a loaded block is wrapped in a LinkBlockView that gives out its
 * entries, and a decoded entry goes through ParseTextureRecord. Output parameters may already be
 * filled when the status is not ok, so the status decides whether they can be used.
 */
#include "archive/archive_layout.h"

namespace rv2k {

const char* StatusName(LayoutStatus status) {
  switch (status) {
    case LayoutStatus::ok:
      return "ok";
    case LayoutStatus::archive_too_short:
      return "archive_too_short";
    case LayoutStatus::block_outside_file:
      return "block_outside_file";
    case LayoutStatus::block_too_short:
      return "block_too_short";
    case LayoutStatus::entry_out_of_range:
      return "entry_out_of_range";
    case LayoutStatus::entry_outside_block:
      return "entry_outside_block";
    case LayoutStatus::record_too_short:
      return "record_too_short";
    case LayoutStatus::record_size_invalid:
      return "record_size_invalid";
  }
  return "unknown";
}

LayoutStatus ParseInfoTable(ByteSpan archive_head, InfoTable& table) {
  if (archive_head.size() < ARCHIVE_HEADER_SIZE) return LayoutStatus::archive_too_short;
  // One size test covers the whole loop: the table ends at 16 + 49 * 8 = 408.
  const std::uint8_t* p = archive_head.data() + INFO_TABLE_OFFSET;
  for (auto& row : table) {
    row.offset = LoadLe32(p);
    row.size = LoadLe32(p + 4);
    p += 8;
  }
  return LayoutStatus::ok;
}

LayoutStatus CheckBlockInArchive(const InfoRow& row, std::uint64_t archive_size) {
  // A size of 0 does not excuse the offset: in a 408-byte archive the row (408, 0) passes and
  // (409, 0) fails.
  if (!FitsIn(row.offset, row.size, archive_size)) return LayoutStatus::block_outside_file;
  return LayoutStatus::ok;
}

bool LinkBlockView::HasLinkMagic() const {
  return bytes_.size() >= 4 && LoadLe32(bytes_.data()) == LINK_MAGIC;
}

std::uint32_t LinkBlockView::Count() const {
  return bytes_.size() >= 8 ? LoadLe32(bytes_.data() + 4) : 0;
}

std::uint32_t LinkBlockView::RowsPresent() const {
  if (bytes_.size() < LINK_HEADER_SIZE) return 0;
  // The test above keeps this subtraction from wrapping. With 52 bytes loaded and a count of 5,
  // (52 - 32) / 8 gives 2 rows.
  const std::uint64_t fit = (bytes_.size() - LINK_HEADER_SIZE) / ENTRY_ROW_SIZE;
  const std::uint32_t count = Count();
  return fit < count ? static_cast<std::uint32_t>(fit) : count;
}

LayoutStatus LinkBlockView::Entry(std::uint32_t e, EntryRow& row) const {
  if (e >= Count()) return LayoutStatus::entry_out_of_range;
  // Widened before multiplying: in 32 bits, e = 0x20000000 times 8 would wrap to 0 and read row 0
  // instead.
  const std::uint64_t at = LINK_HEADER_SIZE + std::uint64_t{ENTRY_ROW_SIZE} * e;
  if (!FitsIn(at, ENTRY_ROW_SIZE, bytes_.size())) return LayoutStatus::block_too_short;
  row.offset = LoadLe32(bytes_.data() + at);
  row.size = LoadLe32(bytes_.data() + at + 4);
  // The row is already filled here, so a caller can still report the offending offset and size.
  if (!FitsIn(row.offset, row.size, bytes_.size())) return LayoutStatus::entry_outside_block;
  return LayoutStatus::ok;
}

bool LinkBlockView::IsLwcCandidate(const EntryRow& row) const {
  if (row.offset < LWC_MIN_OFFSET || row.offset > LWC_MAX_OFFSET) return false;
  // The magic is tested on the loaded block, as the 4 bytes at the entry's offset, whatever the
  // entry's own size says.
  if (!FitsIn(row.offset, 4, bytes_.size())) return false;
  return LoadLe32(bytes_.data() + row.offset) == LWC_MAGIC;
}

const char* DxtKindName(DxtKind kind) {
  return kind == DxtKind::dxt5 ? "DXT5" : "DXT1";
}

LayoutStatus ParseRecordHeader(ByteSpan head, std::uint64_t record_length, RecordHeader& header) {
  if (head.size() < RECORD_HEADER_SIZE) return LayoutStatus::record_too_short;
  header.record_size = LoadLe32(head.data() + RECORD_SIZE_OFFSET);
  header.exponents = head[RECORD_EXPONENT_OFFSET];
  // An exponent byte of 0xA9 gives height 2 << 9 = 1024 and width 2 << 8 = 512.
  header.height = DimensionFromNibble(header.exponents >> 4);
  header.width = DimensionFromNibble(header.exponents & 0x0F);
  // Below 56, pixel_size() would wrap around, so the kind is not derived from it.
  const bool sized = header.record_size >= RECORD_HEADER_SIZE;
  // The product is taken within 32 bits, as the format's own rule does.
  header.kind = sized && header.height * header.width == header.pixel_size() ? DxtKind::dxt5 : DxtKind::dxt1;
  if (!sized || header.record_size > record_length) return LayoutStatus::record_size_invalid;
  return LayoutStatus::ok;
}

LayoutStatus ParseTextureRecord(ByteSpan record, TextureRecordInfo& info) {
  // Passing the span's own size as the record length bounds record_size by it, which keeps the
  // subspan below in range. On failure info.pixels is left as it was.
  if (LayoutStatus s = ParseRecordHeader(record, record.size(), info); s != LayoutStatus::ok) return s;
  info.pixels = record.subspan(RECORD_HEADER_SIZE, info.pixel_size());
  return LayoutStatus::ok;
}

}  // namespace rv2k
