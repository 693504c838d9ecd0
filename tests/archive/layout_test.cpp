// The archive layout: info_table, link blocks and their entry tables, texture records, and the
// bounds that keep a malformed archive from sending a reader outside its bytes.
#include "archive/archive_layout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "archive/byte_io.h"
#include "support/archive_builder.h"

namespace rv2k {
namespace {

using test::Bytes;

// A loaded link block: the block and the 4 bytes after it, here zero.
Bytes Loaded(Bytes block) {
  // The block is taken by value, so a caller can load the same block twice, as BlockCases does
  // with its two-entry one. The trailer matters because entry bounds are checked against the
  // loaded length, not the block's own.
  block.resize(block.size() + LINK_TRAILER_SIZE, 0);
  return block;
}

// For a nibble n above 0 the side is 2 to the power n, so 7 gives 128 and 15 gives 32768. Nibble 0
// breaks the pattern: it gives 0 where the power would be 1.
TEST(DimensionFromNibble, doubles_from_two_and_gives_zero_for_nibble_zero) {
  const struct {
    unsigned nibble;
    std::uint32_t dimension;
  } cases[] = {{0, 0}, {1, 2}, {2, 4}, {6, 64}, {7, 128}, {10, 1024}, {14, 16384}, {15, 32768}};
  for (const auto& c : cases) EXPECT_EQ(DimensionFromNibble(c.nibble), c.dimension) << "nibble " << c.nibble;
}

struct RecordCase {
  const char* name;
  std::uint8_t exponents;
  std::uint32_t pixel_bytes;
  std::uint32_t height;
  std::uint32_t width;
  DxtKind kind;
};

class TextureRecordKinds : public testing::TestWithParam<RecordCase> {};

// The kind is not stored in the record; it follows from comparing height times width with the
// number of pixel bytes. Exponents 0x76 give 128 by 64, an area of 8192, so 8192 bytes mean DXT5
// and 4096 bytes mean DXT1.
TEST_P(TextureRecordKinds, height_from_the_high_nibble_and_dxt5_when_the_area_fills_the_data) {
  const RecordCase& c = GetParam();
  const Bytes record = test::MakeTextureRecord(c.exponents, test::PatternBytes(c.pixel_bytes, 3));
  TextureRecordInfo info;
  ASSERT_EQ(ParseTextureRecord(record, info), LayoutStatus::ok);
  EXPECT_EQ(info.record_size, RECORD_HEADER_SIZE + c.pixel_bytes);
  EXPECT_EQ(info.exponents, c.exponents);
  EXPECT_EQ(info.height, c.height);
  EXPECT_EQ(info.width, c.width);
  EXPECT_EQ(info.kind, c.kind);
  // Comparing addresses rather than contents shows that the pixels are a view into the record, not
  // a copy. The record must therefore outlive the info and must not be resized while it is in use.
  EXPECT_EQ(info.pixels.data(), record.data() + RECORD_HEADER_SIZE);
  EXPECT_EQ(info.pixels.size(), c.pixel_bytes);
}

// The 0x76 and 0x67 rows form a pair: with the two nibbles swapped, the areas and kinds would stay
// the same and only the height and width checks would fail.
INSTANTIATE_TEST_SUITE_P(
    Layout, TextureRecordKinds,
    testing::Values(RecordCase{"square_16384_bytes_dxt5", 0x77, 16384, 128, 128, DxtKind::dxt5},
                    RecordCase{"square_8192_bytes_dxt1", 0x77, 8192, 128, 128, DxtKind::dxt1},
                    RecordCase{"tall_8192_bytes_dxt5", 0x76, 8192, 128, 64, DxtKind::dxt5},
                    RecordCase{"tall_4096_bytes_dxt1", 0x76, 4096, 128, 64, DxtKind::dxt1},
                    RecordCase{"wide_4096_bytes_dxt1", 0x67, 4096, 64, 128, DxtKind::dxt1},
                    // Height 0: the area 0 never equals a non-zero data size.
                    RecordCase{"height_nibble_0_dxt1", 0x07, 8192, 0, 128, DxtKind::dxt1},
                    // ... but it does equal an empty one.
                    RecordCase{"both_nibbles_0_no_data_dxt5", 0x00, 0, 0, 0, DxtKind::dxt5},
                    RecordCase{"tiny_4x4_dxt1", 0x22, 8, 4, 4, DxtKind::dxt1}),
    [](const testing::TestParamInfo<RecordCase>& p) { return std::string(p.param.name); });

TEST(TextureRecord, pixel_data_ends_at_the_record_size_not_at_the_buffer) {
  // A decoded record sits in a buffer half as large again as its unpacked size.
  Bytes record = test::MakeTextureRecord(0x77, test::PatternBytes(8192, 5));
  // The 8248-byte record grows to 12372 bytes. Pixels measured from the buffer would come to 12316
  // bytes instead of 8192. The resize comes before the parse because it may move the bytes that
  // the info points at.
  record.resize(record.size() + record.size() / 2, 0);
  TextureRecordInfo info;
  ASSERT_EQ(ParseTextureRecord(record, info), LayoutStatus::ok);
  EXPECT_EQ(info.pixels.size(), 8192u);
  EXPECT_EQ(info.kind, DxtKind::dxt1);
}

// Malformed input, each case with the status that names its fault. `ok` rows mark the last
// well-formed value next to a bound.
struct BlockCase {
  std::string name;
  Bytes loaded;  // the block as loaded (with its 4 trailing bytes)
  std::uint32_t entry;
  LayoutStatus expected;
};

// Each row should fail for one reason only, so the blocks come from the builder well formed and
// then have a single thing changed: a length, an offset, a size or the entry number asked for.
std::vector<BlockCase> BlockCases() {
  using test::TestBlock;
  using test::TestEntry;
  const Bytes data16 = test::PatternBytes(16, 1);
  const Bytes two = test::BuildLinkBlock(TestBlock{{TestEntry{data16}, TestEntry{data16}}});
  // The last entry's data ends where the block ends; the loaded block has 4 more bytes.
  auto last_entry_sized = [&](std::uint32_t size) {
    return Loaded(
        test::BuildLinkBlock(TestBlock{{TestEntry{data16}, TestEntry{data16, std::nullopt, size}}}));
  };
  // Offset and size go into the row as given, whatever the 16 data bytes really occupy, so a row
  // can point anywhere, even past the end.
  auto entry_at = [&](std::uint32_t offset, std::uint32_t size) {
    return Loaded(test::BuildLinkBlock(TestBlock{{TestEntry{data16, offset, size}}}));
  };
  // This is the loaded length of the same one-entry block that entry_at builds, and so the first
  // offset past its last byte. An empty entry may sit exactly there, but not one byte further.
  const auto single_loaded =
      static_cast<std::uint32_t>(Loaded(test::BuildLinkBlock(TestBlock{{TestEntry{data16}}})).size());
  Bytes header_cut = test::BuildLinkBlock(TestBlock{{TestEntry{data16}}});
  // The count field at byte 4 survives the cut, so entry 0 is still a valid number and the refusal
  // comes from the missing row. No trailer is added, as its zeros would lengthen the block again.
  header_cut.resize(20);
  Bytes table_cut =
      test::BuildLinkBlock(TestBlock{{TestEntry{data16}, TestEntry{data16}, TestEntry{data16}}});
  // The count still says 3, so entry 2 passes the check on its number and fails only because its
  // row is incomplete. Rows 0 and 1 are whole.
  table_cut.resize(LINK_HEADER_SIZE + 2 * ENTRY_ROW_SIZE + 4);  // row 2 half there
  // A number at or above the count is entry_out_of_range, while a number below it whose row is cut
  // off is block_too_short. The offset and size in the row matter only after both checks, and give
  // entry_outside_block.
  return {
      {"header_cut_before_the_entry_table", header_cut, 0, LayoutStatus::block_too_short},
      {"entry_table_cut_inside_a_row", table_cut, 2, LayoutStatus::block_too_short},
      {"entry_number_equal_to_count", Loaded(two), 2, LayoutStatus::entry_out_of_range},
      {"entry_number_ffffffff", Loaded(two), 0xFFFFFFFFu, LayoutStatus::entry_out_of_range},
      {"block_without_entries", Loaded(test::BuildLinkBlock(TestBlock{})), 0,
       LayoutStatus::entry_out_of_range},
      {"entry_reaching_into_the_trailing_bytes", last_entry_sized(16 + LINK_TRAILER_SIZE), 1,
       LayoutStatus::ok},
      {"entry_one_byte_past_the_loaded_block", last_entry_sized(16 + LINK_TRAILER_SIZE + 1), 1,
       LayoutStatus::entry_outside_block},
      {"empty_entry_at_the_end", entry_at(single_loaded, 0), 0, LayoutStatus::ok},
      {"empty_entry_one_past_the_end", entry_at(single_loaded + 1, 0), 0, LayoutStatus::entry_outside_block},
      {"entry_offset_past_the_loaded_block", entry_at(0x10000, 0), 0, LayoutStatus::entry_outside_block},
      // In 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10.
      {"entry_end_wrapping_32_bits", entry_at(0xFFFFFFF0u, 0x20), 0, LayoutStatus::entry_outside_block},
  };
}

class MalformedLinkBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(MalformedLinkBlocks, yield_their_status) {
  const BlockCase& c = GetParam();
  const LinkBlockView block(c.loaded);
  EntryRow row;
  const LayoutStatus status = block.Entry(c.entry, row);
  EXPECT_EQ(status, c.expected) << StatusName(status);
  // EntryData is called only for a row that Entry accepted, since Entry is what compares the row
  // with the loaded bytes. The two pointer checks then confirm that the span starts and ends
  // inside them.
  if (status == LayoutStatus::ok) {
    const ByteSpan data = block.EntryData(row);
    EXPECT_GE(data.data(), c.loaded.data());
    EXPECT_LE(data.data() + data.size(), c.loaded.data() + c.loaded.size());
  }
}

// ValuesIn copies the cases out of the temporary vector, so the references the tests take stay
// valid. The names become parts of test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layout, MalformedLinkBlocks, testing::ValuesIn(BlockCases()),
                         [](const testing::TestParamInfo<BlockCase>& p) { return p.param.name; });

struct RecordFault {
  std::string name;
  Bytes record;
  LayoutStatus expected;
};

std::vector<RecordFault> RecordFaults() {
  const Bytes good = test::MakeTextureRecord(0x44, test::PatternBytes(128, 2));  // 184 bytes
  // Rewrites the size field in a copy of the good record and leaves its length at 184 bytes, so
  // the field and the bytes present can disagree.
  auto sized = [&](std::uint32_t size_field) {
    Bytes r = good;
    StoreLe32(r.data() + RECORD_SIZE_OFFSET, size_field);
    return r;
  };
  const auto n = static_cast<std::uint32_t>(good.size());
  // The size field counts the header too, so its valid range here is 56 to 184: 56 means no
  // pixels, 184 uses the whole record, and 55 and 185 are the first values outside on either side.
  // A buffer under 56 bytes is refused as too short instead.
  return {
      {"empty", {}, LayoutStatus::record_too_short},
      {"55_bytes", Bytes(good.begin(), good.begin() + 55), LayoutStatus::record_too_short},
      {"size_field_0", sized(0), LayoutStatus::record_size_invalid},
      {"size_field_55", sized(55), LayoutStatus::record_size_invalid},
      {"size_field_56_no_pixels", sized(56), LayoutStatus::ok},
      {"size_field_equal_to_the_record", sized(n), LayoutStatus::ok},
      {"size_field_one_past_the_record", sized(n + 1), LayoutStatus::record_size_invalid},
      {"size_field_ffffffff", sized(0xFFFFFFFFu), LayoutStatus::record_size_invalid},
  };
}

class MalformedRecords : public testing::TestWithParam<RecordFault> {};

TEST_P(MalformedRecords, yield_their_status) {
  const RecordFault& c = GetParam();
  TextureRecordInfo info;
  const LayoutStatus status = ParseTextureRecord(c.record, info);
  EXPECT_EQ(status, c.expected) << StatusName(status);
  if (status == LayoutStatus::ok) {
    // The end of the pixels follows from the size field, so this would catch a field accepted
    // beyond the bytes present. With a field of 56 the span is empty and ends right after the
    // header.
    EXPECT_LE(info.pixels.data() + info.pixels.size(), c.record.data() + c.record.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Layout, MalformedRecords, testing::ValuesIn(RecordFaults()),
                         [](const testing::TestParamInfo<RecordFault>& p) { return p.param.name; });

// The header alone, as the import and verify read it from a record file or the rebuilt archive:
// its fields are told even when the record's bytes do not hold what its size field says.
TEST(RecordHeader, fields_are_read_from_the_first_56_bytes_whatever_the_record_holds) {
  const Bytes dxt5_64 = test::MakeTextureRecord(0x66, test::PatternBytes(4096, 1));  // 64 x 64, DXT5
  // The size field is set to 55, one less than the header itself. Subtracting 56 from it without a
  // check would wrap to a huge pixel count.
  const Bytes short_size = [] {
    Bytes r = test::MakeTextureRecord(0x66, {});
    StoreLe32(r.data() + RECORD_SIZE_OFFSET, 55);
    return r;
  }();
  // The heads are spans over the two records above, which must stay alive and unchanged while the
  // cases run. The record length is a separate input, so it can differ from the number of bytes in
  // the head.
  const struct {
    const char* name;
    ByteSpan head;
    std::uint64_t record_length;
    LayoutStatus expected;
    std::uint32_t record_size;
    DxtKind kind;
  } cases[] = {
      {"whole", dxt5_64, dxt5_64.size(), LayoutStatus::ok, 4152, DxtKind::dxt5},
      // Only the header at hand: the record's length comes from elsewhere (its file's size).
      {"header_only", ByteSpan(dxt5_64).first(RECORD_HEADER_SIZE), 4152, LayoutStatus::ok, 4152,
       DxtKind::dxt5},
      {"size_beyond_the_record", ByteSpan(dxt5_64).first(RECORD_HEADER_SIZE), 4151,
       LayoutStatus::record_size_invalid, 4152, DxtKind::dxt5},
      // Below the header: no pixel data, so the area matches nothing and the kind is DXT1.
      {"size_below_the_header", short_size, 1000, LayoutStatus::record_size_invalid, 55, DxtKind::dxt1},
  };
  // The fields are compared for the refused sizes as well: ParseRecordHeader fills the header even
  // when it returns record_size_invalid. In the last case the length of 1000 is ample for a size
  // of 55, so only the lower bound can refuse it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordHeader header;
    EXPECT_EQ(ParseRecordHeader(c.head, c.record_length, header), c.expected);
    EXPECT_EQ(header.record_size, c.record_size);
    EXPECT_EQ(header.exponents, 0x66);
    EXPECT_EQ(header.width, 64u);
    EXPECT_EQ(header.height, 64u);
    EXPECT_EQ(header.kind, c.kind);
  }
  RecordHeader header;
  // With 55 bytes the header itself is incomplete. The stated length of 4152 does not help,
  // because the fields are read from the head.
  EXPECT_EQ(ParseRecordHeader(ByteSpan(dxt5_64).first(RECORD_HEADER_SIZE - 1), 4152, header),
            LayoutStatus::record_too_short);
}

// Each side is divided by 4 and rounded up, then the block count is multiplied by 8 bytes for DXT1
// or 16 for DXT5. So 5 by 4 in DXT5 is 2 times 1 blocks, 32 bytes, and 1 by 9 in DXT1 is 1 times 3
// blocks, 24 bytes. The last case reaches 2 to the power 61, which needs 64-bit arithmetic
// throughout.
TEST(RecordHeader, pixel_bytes_round_partial_blocks_up) {
  const struct {
    std::uint32_t width, height;
    DxtKind kind;
    std::uint64_t bytes;
  } cases[] = {
      {64, 64, DxtKind::dxt1, 2048},
      {64, 64, DxtKind::dxt5, 4096},
      {2, 2, DxtKind::dxt1, 8},
      {5, 4, DxtKind::dxt5, 32},
      {1, 9, DxtKind::dxt1, 24},
      {0, 64, DxtKind::dxt5, 0},
      // Beyond 32 bits: the largest sides an exponent nibble gives.
      {32768, 32768, DxtKind::dxt5, std::uint64_t{1} << 30},
      {0x80000000u, 0x80000000u, DxtKind::dxt1, std::uint64_t{1} << 61},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DxtPixelBytes(c.width, c.height, c.kind), c.bytes)
        << c.width << "x" << c.height << " " << DxtKindName(c.kind);
  }
}

TEST(InfoTable, rows_run_from_byte_16_and_a_short_archive_is_refused) {
  Bytes head(ARCHIVE_HEADER_SIZE, 0);
  for (std::uint32_t i = 0; i < INFO_TABLE_OFFSET; ++i) head[i] = 0xEE;  // not interpreted
  StoreLe32(head.data() + 16, 0x11223344);
  StoreLe32(head.data() + 20, 5);
  // Rows are 8 bytes each, offset then size, both little-endian: row 48 starts at 16 + 48 * 8 =
  // 400 and ends at 408.
  StoreLe32(head.data() + 400, 0xAABBCCDD);  // row 48, the last
  StoreLe32(head.data() + 404, 0x01020304);
  InfoTable table;
  ASSERT_EQ(ParseInfoTable(head, table), LayoutStatus::ok);
  EXPECT_EQ(table[0].offset, 0x11223344u);
  EXPECT_EQ(table[0].size, 5u);
  EXPECT_EQ(table[1].offset, 0u);
  EXPECT_EQ(table[48].offset, 0xAABBCCDDu);
  EXPECT_EQ(table[48].size, 0x01020304u);

  // The sizes are no bytes at all, the bytes before the table without any row, and one byte less
  // than the full header. A table that is only partly there is refused as a whole.
  for (const std::size_t size : {std::size_t{0}, std::size_t{16}, std::size_t{ARCHIVE_HEADER_SIZE - 1}}) {
    EXPECT_EQ(ParseInfoTable(ByteSpan(head).first(size), table), LayoutStatus::archive_too_short) << size;
  }
}

// A block may end exactly at the end of the archive: 408 + 100 = 508 passes. The check covers the
// block alone and not the 4 bytes loaded after it, so passing it does not promise that those
// exist.
TEST(InfoTable, a_block_must_lie_inside_the_archive) {
  const struct {
    InfoRow row;
    std::uint64_t archive_size;
    LayoutStatus expected;
  } cases[] = {
      {{408, 100}, 508, LayoutStatus::ok},
      {{408, 101}, 508, LayoutStatus::block_outside_file},
      {{509, 1}, 508, LayoutStatus::block_outside_file},
      // In 32 bits the end would wrap to a small number.
      {{0xFFFFFFFFu, 0xFFFFFFFFu}, 1000, LayoutStatus::block_outside_file},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckBlockInArchive(c.row, c.archive_size), c.expected)
        << c.row.offset << " + " << c.row.size << " in " << c.archive_size;
  }
}

TEST(LinkBlock, entry_offsets_count_from_the_start_of_the_block) {
  // A block at file offset 0x10000 whose entry sits at block offset 0x200, so at file offset 0x10200.
  test::TestBlock layout{{test::TestEntry{test::PatternBytes(32, 9)}}};
  layout.data_start = 0x200;
  const Bytes block = test::BuildLinkBlock(layout);
  // Only row 0 is written below, so the other rows hold 0x5A5A5A5A for offset and size, far
  // outside this archive. ParseInfoTable still returns ok: it reads rows without judging them,
  // which is left to CheckBlockInArchive.
  Bytes archive(0x10000, 0x5A);
  StoreLe32(archive.data() + INFO_TABLE_OFFSET, 0x10000);
  StoreLe32(archive.data() + INFO_TABLE_OFFSET + 4, static_cast<std::uint32_t>(block.size()));
  archive.insert(archive.end(), block.begin(), block.end());
  archive.resize(archive.size() + LINK_TRAILER_SIZE, 0);

  InfoTable table;
  ASSERT_EQ(ParseInfoTable(archive, table), LayoutStatus::ok);
  // The view has to begin at the block's first byte, as entry offsets are added to it, and it
  // takes in the trailer, as entries may reach into that. It points into the archive, which must
  // not be resized from here on.
  const LinkBlockView view(ByteSpan(archive).subspan(table[0].offset, table[0].size + LINK_TRAILER_SIZE));
  EntryRow row;
  ASSERT_EQ(view.Entry(0, row), LayoutStatus::ok);
  EXPECT_EQ(row.offset, 0x200u);
  EXPECT_EQ(view.EntryData(row).data(), archive.data() + 0x10200);
  // The comparison runs from block offset 0x200 to the end of the block, so it relies on this
  // entry being the last data there.
  EXPECT_TRUE(std::equal(row.offset + block.begin(), block.end(), view.EntryData(row).begin()));
}

TEST(LinkBlock, magic_and_rows_present) {
  const Bytes data = test::PatternBytes(8, 4);
  const Bytes good =
      Loaded(test::BuildLinkBlock(test::TestBlock{{test::TestEntry{data}, test::TestEntry{data}}}));
  EXPECT_TRUE(LinkBlockView(good).HasLinkMagic());
  EXPECT_EQ(LinkBlockView(good).Count(), 2u);
  EXPECT_EQ(LinkBlockView(good).RowsPresent(), 2u);

  const Bytes other =
      Loaded(test::BuildLinkBlock(test::TestBlock{{test::TestEntry{data}}, 0x434E494C}));  // "LINC"
  EXPECT_FALSE(LinkBlockView(other).HasLinkMagic());
  // Three bytes cannot hold the 4-byte magic, so the answer is no rather than a read past the
  // span.
  EXPECT_FALSE(LinkBlockView(ByteSpan(good).first(3)).HasLinkMagic());

  // A count larger than the rows that fit: only those are present.
  Bytes cut = test::BuildLinkBlock(test::TestBlock{{test::TestEntry{data}}, LINK_MAGIC, 1000});
  // Room for three whole rows and 5 bytes of a fourth, which does not count.
  cut.resize(LINK_HEADER_SIZE + 3 * ENTRY_ROW_SIZE + 5);
  // Count returns the stored number as it is, even when the block cannot hold that many rows.
  // RowsPresent is limited by the bytes, so it is the one to bound a loop over rows. It judges
  // room and not content: only one entry was built here.
  EXPECT_EQ(LinkBlockView(cut).Count(), 1000u);
  EXPECT_EQ(LinkBlockView(cut).RowsPresent(), 3u);
  // Six bytes hold the magic and half of the count field at bytes 4 to 7, and an incomplete count
  // reads as 0.
  EXPECT_EQ(LinkBlockView(ByteSpan(cut).first(6)).Count(), 0u);
}

struct CandidateCase {
  const char* name;
  std::uint32_t offset;
  std::uint32_t magic;  // written at the offset
  bool candidate;
};

class LwcCandidates : public testing::TestWithParam<CandidateCase> {};

// Both ends of the range are inclusive. The full magic is written at 255 and 16777217 too, so
// those cases fail on the offset alone, and the two with a wrong magic at 256 fail on the magic
// alone.
TEST_P(LwcCandidates, offset_from_256_to_16777216_and_the_magic) {
  const CandidateCase& c = GetParam();
  // A loaded block large enough to hold an entry at 16777217 and its magic.
  Bytes loaded(LWC_MAX_OFFSET + 16, 0);
  StoreLe32(loaded.data(), LINK_MAGIC);
  StoreLe32(loaded.data() + 4, 1);
  StoreLe32(loaded.data() + c.offset, c.magic);
  const LinkBlockView block(loaded);
  // The row is handed in directly and never stored in the block's table, so this tests the offset
  // and the magic without the checks that Entry makes.
  EXPECT_EQ(block.IsLwcCandidate(EntryRow{c.offset, 64}), c.candidate);
  // The entry's own size plays no part.
  EXPECT_EQ(block.IsLwcCandidate(EntryRow{c.offset, 0}), c.candidate);
}

// Stored little-endian, 0x1B43574C is the bytes 4C 57 43 1B: the letters LWC with 1B after them.
// Matching the three letters is not enough; the fourth byte counts.
INSTANTIATE_TEST_SUITE_P(Layout, LwcCandidates,
                         testing::Values(CandidateCase{"offset_255", 255, LWC_MAGIC, false},
                                         CandidateCase{"offset_256", 256, LWC_MAGIC, true},
                                         CandidateCase{"offset_16777216", 16777216, LWC_MAGIC, true},
                                         CandidateCase{"offset_16777217", 16777217, LWC_MAGIC, false},
                                         CandidateCase{"offset_256_without_magic", 256, 0x1B43574C, false},
                                         CandidateCase{"offset_256_link_magic", 256, LINK_MAGIC, false}),
                         [](const testing::TestParamInfo<CandidateCase>& p) {
                           return std::string(p.param.name);
                         });

TEST(LinkBlock, magic_cut_by_the_end_of_the_loaded_block_is_no_candidate) {
  Bytes loaded(300, 0);
  StoreLe32(loaded.data(), LINK_MAGIC);
  loaded[297] = 'L';
  loaded[298] = 'W';
  loaded[299] = 'C';
  const LinkBlockView block(loaded);
  // Offset 297 is within the allowed range, but a 4-byte read there would need byte 300, one past
  // the end. Offset 300 leaves no bytes at all. Both must be answered without reading outside the
  // block.
  EXPECT_FALSE(block.IsLwcCandidate(EntryRow{297, 3}));
  EXPECT_FALSE(block.IsLwcCandidate(EntryRow{300, 0}));
}

TEST(LayoutStatus, every_status_has_its_own_name) {
  std::set<std::string> texts;
  const LayoutStatus all[] = {LayoutStatus::ok,
                              LayoutStatus::archive_too_short,
                              LayoutStatus::block_outside_file,
                              LayoutStatus::block_too_short,
                              LayoutStatus::entry_out_of_range,
                              LayoutStatus::entry_outside_block,
                              LayoutStatus::record_too_short,
                              LayoutStatus::record_size_invalid};
  // The set drops duplicates, so its size equals the array's only if no two statuses share a text.
  // The array is kept by hand: a status added to the enum is not covered until it is listed here.
  for (const LayoutStatus s : all) texts.insert(StatusName(s));
  EXPECT_EQ(texts.size(), std::size(all));
  EXPECT_FALSE(texts.count("unknown"));
}

}  // namespace
}  // namespace rv2k
