// The texture archive "res_grp.bin".
//
//   0     16 bytes   not interpreted
//   16    392 bytes  info_table: 49 rows of (offset, size), row r describing link block r
//   408   ...        link blocks, at the offsets the rows name (size 0: the row holds no block)
//
// A link block is loaded as size + 4 bytes from its offset (the block and the 4 bytes after it):
//   0     "LINK" (0x4B4E494C)
//   4     count of entries
//   8     24 bytes not interpreted
//   32    count rows of (offset, size); the offset is relative to the start of the block
//
// An entry is an LWC candidate when its offset is in [256, 16777216] and it starts with the LWC
// magic. A decoded entry is a texture record: 56 header bytes (record size at 8, dimension exponents
// at 38), then pixel data.
//
// Nothing here touches a file: every function works on bytes the caller loaded, and every offset and
// size read from those bytes is checked against the span it points into.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>

#include "archive/byte_io.h"

namespace rv2k {

// The address of an entry: link block `block` (the row of info_table), entry `entry` of its table.
struct EntryKey {
  std::uint32_t block = 0;
  std::uint32_t entry = 0;
  friend auto operator<=>(const EntryKey&, const EntryKey&) = default;
};

constexpr std::uint32_t INFO_TABLE_OFFSET = 16;
constexpr std::uint32_t INFO_TABLE_ROWS = 49;
constexpr std::uint32_t ARCHIVE_HEADER_SIZE = INFO_TABLE_OFFSET + INFO_TABLE_ROWS * 8;  // 408
constexpr std::uint32_t LINK_MAGIC = 0x4B4E494C;                                        // "LINK"
constexpr std::uint32_t LINK_HEADER_SIZE = 32;
constexpr std::uint32_t LINK_TRAILER_SIZE = 4;  // a loaded block carries the 4 bytes after it
constexpr std::uint32_t ENTRY_ROW_SIZE = 8;
constexpr std::uint32_t LWC_MAGIC = 0x1A43574C;  // "LWC\x1A"
constexpr std::uint32_t LWC_MIN_OFFSET = 0x100;
constexpr std::uint32_t LWC_MAX_OFFSET = 0x1000000;
constexpr std::uint32_t RECORD_HEADER_SIZE = 56;
constexpr std::uint32_t RECORD_SIZE_OFFSET = 8;
constexpr std::uint32_t RECORD_EXPONENT_OFFSET = 38;
constexpr std::uint32_t FIRST_PORTRAIT_BLOCK = 32;
constexpr std::uint32_t LAST_PORTRAIT_BLOCK = 36;

enum class LayoutStatus {
  ok,
  archive_too_short,    // the file ends inside the archive header or info_table
  block_outside_file,   // a row's offset + size runs past the end of the archive
  block_too_short,      // a "LINK" block too short for its header or its entry table
  entry_out_of_range,   // the entry number is not below the block's count
  entry_outside_block,  // an entry's offset + size runs past the loaded block
  record_too_short,     // a texture record shorter than its 56-byte header
  record_size_invalid,  // the record size field is below 56 or beyond the record's bytes
};

// The status's name as the code spells it ("entry_outside_block"), for tests and traces. (What a
// user reads of a status is the jobs' text of it.)
const char* StatusName(LayoutStatus status);

struct InfoRow {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};
using InfoTable = std::array<InfoRow, INFO_TABLE_ROWS>;

// Reads the 49 rows from the first bytes of an archive (at least ARCHIVE_HEADER_SIZE bytes).
[[nodiscard]] LayoutStatus ParseInfoTable(ByteSpan archive_head, InfoTable& table);

// Checks that row's block (size + 4 bytes would be loaded) starts inside an archive of
// `archive_size` bytes and that its `size` bytes lie inside it. The 4 trailing bytes may meet
// the end of the file: the loader fills what the file does not hold with zero.
[[nodiscard]] LayoutStatus CheckBlockInArchive(const InfoRow& row, std::uint64_t archive_size);

struct EntryRow {
  std::uint32_t offset = 0;  // from the first byte of the link block
  std::uint32_t size = 0;
};

// A loaded link block: the block's bytes and the 4 bytes after it.
class LinkBlockView {
 public:
  explicit LinkBlockView(ByteSpan loaded) : bytes_(loaded) {}

  ByteSpan bytes() const { return bytes_; }
  bool HasLinkMagic() const;
  // The count field; 0 when the block is too short to hold one.
  std::uint32_t Count() const;
  // How many entry rows actually fit in the loaded bytes (at most Count()).
  std::uint32_t RowsPresent() const;
  // Reads entry row e and checks that its data lies inside the loaded block.
  [[nodiscard]] LayoutStatus Entry(std::uint32_t e, EntryRow& row) const;
  // The entry's bytes; only valid after Entry() returned ok for it.
  ByteSpan EntryData(const EntryRow& row) const { return bytes_.subspan(row.offset, row.size); }
  // True when the entry's offset is in [256, 16777216] and its first 4 bytes are the LWC magic.
  bool IsLwcCandidate(const EntryRow& row) const;

 private:
  ByteSpan bytes_;
};

// A dimension from its exponent nibble: 2 shifted left by (nibble - 1) modulo 32, so 0 gives 0.
constexpr std::uint32_t DimensionFromNibble(unsigned nibble) {
  return static_cast<std::uint32_t>(2u << ((nibble + 31u) % 32u));
}

enum class DxtKind { dxt1, dxt5 };

// "DXT1" or "DXT5".
const char* DxtKindName(DxtKind kind);

// Bytes of DXT data for a picture of width x height: 8 (DXT1) or 16 (DXT5) for each 4 x 4 block,
// partial blocks rounded up.
constexpr std::uint64_t DxtPixelBytes(std::uint32_t width, std::uint32_t height, DxtKind kind) {
  return ((std::uint64_t{width} + 3) / 4) * ((std::uint64_t{height} + 3) / 4) *
         (kind == DxtKind::dxt5 ? 16u : 8u);
}

// What the 56 header bytes of a texture record say of it.
struct RecordHeader {
  std::uint32_t record_size = 0;  // header + pixel data
  std::uint8_t exponents = 0;     // high nibble: height exponent, low nibble: width exponent
  std::uint32_t height = 0;       // 2 << (h - 1) within 32 bits; 0 for h = 0
  std::uint32_t width = 0;
  // DXT5 when height x width, taken within 32 bits, equals the pixel data's size, else DXT1 (also
  // when the record size is below the header).
  DxtKind kind = DxtKind::dxt1;

  // The pixel data's size; only meaningful for a record size of at least 56.
  std::uint32_t pixel_size() const { return record_size - RECORD_HEADER_SIZE; }
};

// Reads a record's header from its first bytes, `record_length` being the bytes the record has.
// record_too_short: `head` holds fewer than 56 bytes (nothing is read). record_size_invalid: the
// record size field is below 56 or beyond `record_length`; the fields are read all the same.
[[nodiscard]] LayoutStatus ParseRecordHeader(ByteSpan head, std::uint64_t record_length,
                                             RecordHeader& header);

// A whole texture record: its header and where its pixel data lies.
struct TextureRecordInfo : RecordHeader {
  ByteSpan pixels;  // record_size - 56 bytes from offset 56
};

// Reads a texture record's header. Pixel data must lie inside `record`.
[[nodiscard]] LayoutStatus ParseTextureRecord(ByteSpan record, TextureRecordInfo& info);

constexpr bool IsPortraitBlock(std::uint32_t n) {
  return n >= FIRST_PORTRAIT_BLOCK && n <= LAST_PORTRAIT_BLOCK;
}

}  // namespace rv2k
