/*
 * Test archives are assembled from the inside out: entry bytes go into a link block, and finished
 * blocks go into an archive. Forced field values are stored over the computed ones, so one field
 * can lie while the data around it keeps its normal layout. Claims of huge row tables bypass these
 * writers and are stored field by field in a sparse file. Other helpers make the payloads and
 * write the dumps an import compares against.
 */
#include "support/archive_builder.h"

#include <algorithm>

#include "archive/archive_walker.h"
#include "archive/archive_writer.h"
#include "archive/byte_io.h"
#include "archive/dds_header.h"
#include "jobs/paths.h"
#include "support/temp_dir.h"

namespace rv2k::test {

void WriteEntryDumps(const Bytes& archive) {
  struct Dumper final : ArchiveVisitor {
    void Entry(const WalkedEntry& entry) override {
      // Entries with any other status get no dump.
      if (entry.status != LayoutStatus::ok) return;
      WriteFileBytes(EntryDump(entry.block, entry.entry), Bytes(entry.data.begin(), entry.data.end()));
    }
  } dumper;
  (void)WalkArchive(ByteSpan(archive), dumper);
}

void WriteRowClaim(const std::filesystem::path& path, std::uint32_t count, std::uint32_t rows,
                   const std::vector<EntryRow>& first) {
  // The size has 32 bits: more rows than the header's limit would wrap it to a small number.
  const std::uint32_t block_size = LINK_HEADER_SIZE + ENTRY_ROW_SIZE * rows;
  Bytes head(ARCHIVE_HEADER_SIZE + LINK_HEADER_SIZE + ENTRY_ROW_SIZE * first.size(), 0);
  StoreLe32(head.data() + INFO_TABLE_OFFSET, ARCHIVE_HEADER_SIZE);
  StoreLe32(head.data() + INFO_TABLE_OFFSET + 4, block_size);
  StoreLe32(head.data() + ARCHIVE_HEADER_SIZE, LINK_MAGIC);
  StoreLe32(head.data() + ARCHIVE_HEADER_SIZE + 4, count);
  for (std::size_t e = 0; e < first.size(); ++e) {
    std::uint8_t* row = head.data() + ARCHIVE_HEADER_SIZE + LINK_HEADER_SIZE + ENTRY_ROW_SIZE * e;
    StoreLe32(row, first[e].offset);
    StoreLe32(row + 4, first[e].size);
  }
  WriteFileBytes(path, head);
  // Bytes past the written head read as zero, which makes the remaining rows. `first` must not be
  // longer than `rows`, or this call cuts its end off.
  std::filesystem::resize_file(path, std::uint64_t{ARCHIVE_HEADER_SIZE} + block_size);  // holes: no disk
}

Bytes BuildLinkBlock(const TestBlock& block) {
  const auto count = static_cast<std::uint32_t>(block.entries.size());
  LinkBlockWriter out(count);
  StoreLe32(out.header().data(), block.magic);
  // A forced count changes this field only; the writer still has one row per real entry.
  StoreLe32(out.header().data() + 4, block.count.value_or(count));
  for (std::uint32_t i = 8; i < LINK_HEADER_SIZE; ++i) out.header()[i] = static_cast<std::uint8_t>(0x10 + i);
  out.PadTo(block.data_start);
  for (std::uint32_t e = 0; e < count; ++e) {
    const TestEntry& entry = block.entries[e];
    // Rounds up to a multiple of 16: 257 becomes 272, and 272 stays.
    const std::uint64_t at = (out.size() + 15u) & ~std::uint64_t{15};
    out.Place(e, at, entry.data);
    // The data stays at `at` whatever is forced, and a half that is not forced keeps its true
    // value.
    if (entry.offset || entry.size) {
      out.SetRow(e, {entry.offset.value_or(static_cast<std::uint32_t>(at)),
                     entry.size.value_or(static_cast<std::uint32_t>(entry.data.size()))});
    }
  }
  return out.Take();
}

Bytes BuildArchive(const TestArchive& archive) {
  ArchiveWriter out;
  out.SetHead(archive.head);
  for (std::uint32_t r = 0; r < INFO_TABLE_ROWS; ++r) {
    if (archive.rows[r]) {
      out.PadTo((out.size() + 15) & ~std::uint64_t{15});
      out.AppendBlock(r, BuildLinkBlock(*archive.rows[r]));
    }
    // Comes after the block is appended so that the forced row is what remains; it also works for
    // a row without a block.
    if (archive.row_override[r]) out.SetRow(r, *archive.row_override[r]);
  }
  out.Append(archive.trailer);
  return out.Take();
}

Bytes MakeTextureRecord(std::uint8_t exponents, const Bytes& pixels) {
  Bytes out(RECORD_HEADER_SIZE, 0);
  for (std::uint32_t i = 0; i < RECORD_HEADER_SIZE; ++i) out[i] = static_cast<std::uint8_t>(0x40 + i);
  // Stored over the pattern, so it must follow the fill. The size counts the header too: 8 pixel
  // bytes give 64.
  StoreLe32(out.data() + RECORD_SIZE_OFFSET, static_cast<std::uint32_t>(RECORD_HEADER_SIZE + pixels.size()));
  out[RECORD_EXPONENT_OFFSET] = exponents;
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

Bytes DdsFile(std::uint32_t height, std::uint32_t width, DxtKind kind, const Bytes& pixels) {
  const DdsHeader header = BuildDdsHeader(height, width, kind);
  Bytes out(header.size() + pixels.size());
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(pixels.begin(), pixels.end(), out.begin() + static_cast<std::ptrdiff_t>(header.size()));
  return out;
}

Bytes PatternBytes(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  // Adding 1 keeps seed 0 from starting at zero, a state the xorshift steps below never leave.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Mostly small values, so the data compresses somewhat like texture data.
    b = static_cast<std::uint8_t>((x >> 8) % 7 == 0 ? x : (x & 0x0F));
  }
  return out;
}

}  // namespace rv2k::test
