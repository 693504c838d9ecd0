// Archives written into memory and walked back: the writer lays blocks and entries where it is
// told and fills the rows that point at them; the walker meets every row, block and entry as the
// jobs read them from a file, damaged ones included.
#include "archive/archive_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/byte_io.h"
#include "support/archive_builder.h"

namespace rv2k {
namespace {

using test::Bytes;

// What a walk meets, one line each.
struct Recorder final : ArchiveVisitor {
  std::vector<std::string> lines;
  std::vector<WalkedEntry> entries;
  void Row(std::uint32_t n, const InfoRow& row, LayoutStatus status) override {
    if (row.size != 0 || status != LayoutStatus::ok) {
      lines.push_back("row " + std::to_string(n) + ": " + StatusName(status));
    }
  }
  void Block(std::uint32_t n, const LinkBlockView& block) override {
    lines.push_back("block " + std::to_string(n) + ": " + std::to_string(block.bytes().size()) + " bytes" +
                    (block.HasLinkMagic() ? ", count " + std::to_string(block.Count()) : ", no LINK"));
  }
  void Entry(const WalkedEntry& entry) override {
    lines.push_back("entry " + std::to_string(entry.block) + "/" + std::to_string(entry.entry) + ": " +
                    StatusName(entry.status) + (entry.lwc ? ", LWC" : ""));
    entries.push_back(entry);
  }
};

TEST(ArchiveWriter, lays_blocks_and_entries_where_told_and_the_walk_finds_them) {
  Bytes lwc = test::PatternBytes(40, 1);
  StoreLe32(lwc.data(), LWC_MAGIC);
  const Bytes plain = test::PatternBytes(24, 2);

  LinkBlockWriter block(3);
  block.header()[8] = 0x77;  // the game's own bytes are the caller's
  block.Place(0, 256, plain);
  block.Place(2, 288, lwc);  // row 1 stays (0, 0): an empty entry
  const Bytes block_bytes = block.Take();
  ASSERT_EQ(block_bytes.size(), 288u + lwc.size());
  EXPECT_TRUE(
      std::all_of(block_bytes.begin() + 56, block_bytes.begin() + 256, [](auto b) { return b == 0; }));

  ArchiveWriter archive;
  archive.SetHead(Bytes(16, 0xAB));
  archive.PadTo(1024, 0xCC);
  archive.AppendBlock(7, block_bytes);
  archive.Append(Bytes(8, 0xEE));
  const Bytes bytes = archive.Take();
  ASSERT_EQ(bytes.size(), 1024 + block_bytes.size() + 8);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 16, [](auto b) { return b == 0xAB; }));
  EXPECT_TRUE(std::all_of(bytes.begin() + ARCHIVE_HEADER_SIZE, bytes.begin() + 1024,
                          [](auto b) { return b == 0xCC; }));

  ArchiveWalker walker;
  ASSERT_EQ(walker.Open(bytes), LayoutStatus::ok);
  EXPECT_EQ(walker.table()[7].offset, 1024u);
  EXPECT_EQ(walker.table()[7].size, block_bytes.size());
  Recorder r;
  walker.Walk(r);
  const std::vector<std::string> expected = {
      "row 7: ok", "block 7: " + std::to_string(block_bytes.size() + LINK_TRAILER_SIZE) + " bytes, count 3",
      "entry 7/0: ok", "entry 7/1: ok", "entry 7/2: ok, LWC"};
  EXPECT_EQ(r.lines, expected);
  ASSERT_EQ(r.entries.size(), 3u);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), r.entries[0].data.begin(), r.entries[0].data.end()));
  EXPECT_EQ(r.entries[0].data.data(), bytes.data() + 1024 + 256);  // a view of the archive
  EXPECT_EQ(r.entries[1].row.offset, 0u);
  EXPECT_TRUE(r.entries[1].data.empty());
  EXPECT_TRUE(std::equal(lwc.begin(), lwc.end(), r.entries[2].data.begin(), r.entries[2].data.end()));
}

TEST(ArchiveWriter, refuses_what_its_rows_cannot_say) {
  LinkBlockWriter block(1);
  block.Place(0, 64, Bytes(8, 1));
  EXPECT_THROW(block.Place(0, 64, Bytes(8, 2)), std::logic_error) << "over bytes already laid";
  EXPECT_THROW(block.SetRow(1, {0, 0}), std::out_of_range);
  EXPECT_THROW(LinkBlockWriter(1).Place(0, std::uint64_t{1} << 32, {}), std::length_error);
  ArchiveWriter archive;
  EXPECT_THROW(archive.SetRow(INFO_TABLE_ROWS, {0, 0}), std::out_of_range);
}

TEST(ArchiveWalker, meets_a_damaged_archive_as_the_jobs_read_it) {
  ArchiveWriter archive;
  {
    // More entries counted than rows fit: only the rows that fit are visited, one of them pointing
    // past its block.
    LinkBlockWriter block(2);
    StoreLe32(block.header().data() + 4, 5);
    block.SetRow(1, {40, 100});
    archive.PadTo(512);
    archive.AppendBlock(0, block.Take());
  }
  {
    LinkBlockWriter block(1);
    StoreLe32(block.header().data(), 0x434E494C);  // "LINC"
    archive.PadTo(1024);
    archive.AppendBlock(1, block.Take());
  }
  archive.SetRow(3, {0, 0});
  // The last block of the file: its entry runs into the 4 bytes after it, which lie past the end of
  // the archive and read as zero.
  LinkBlockWriter last(1);
  last.Place(0, 40, Bytes{1, 2, 3, 4});
  last.SetRow(0, {40, 8});
  archive.PadTo(2048);
  const std::uint64_t last_at = archive.size();
  archive.AppendBlock(4, last.Take());
  archive.SetRow(2, {static_cast<std::uint32_t>(archive.size()), 1});  // one byte past the end
  const Bytes bytes = archive.Take();

  ArchiveWalker walker;
  ASSERT_EQ(walker.Open(bytes), LayoutStatus::ok);
  Recorder r;
  walker.Walk(r);
  const std::vector<std::string> expected = {
      "row 0: ok",
      "block 0: 52 bytes, count 5",
      "entry 0/0: ok",
      "entry 0/1: entry_outside_block",
      "row 1: ok",
      "block 1: 44 bytes, no LINK",
      "row 2: block_outside_file",
      "row 4: ok",
      "block 4: 48 bytes, count 1",
      "entry 4/0: ok",
  };
  EXPECT_EQ(r.lines, expected);
  const WalkedEntry& tail = r.entries.back();
  EXPECT_EQ(Bytes(tail.data.begin(), tail.data.end()), (Bytes{1, 2, 3, 4, 0, 0, 0, 0}));
  EXPECT_EQ(bytes.size(), last_at + 44);
}

TEST(ArchiveWalker, visits_nothing_of_an_archive_shorter_than_its_header) {
  const Bytes bytes(ARCHIVE_HEADER_SIZE - 1, 0);
  Recorder r;
  EXPECT_EQ(WalkArchive(bytes, r), LayoutStatus::archive_too_short);
  EXPECT_TRUE(r.lines.empty());
}

}  // namespace
}  // namespace rv2k
