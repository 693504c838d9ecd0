// The archive as the jobs open it: the file and its head, and a block read whole or in pieces, the
// bytes past the end of the file reading as zero on both roads.
#include <gtest/gtest.h>

#include <algorithm>

#include "archive/archive_writer.h"
#include "jobs/archive_io.h"
#include "jobs/messages.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"

namespace rv2k::test {
namespace {

namespace fs = std::filesystem;

TEST(ArchiveReader, opens_a_regular_file_and_reads_its_head) {
  TempDir dir;
  const Bytes archive = BuildArchive(TestArchive{});
  WriteFileBytes(dir.path() / "whole.bin", archive);
  WriteFileBytes(dir.path() / "short.bin", Bytes(archive.begin(), archive.begin() + 300));
  fs::create_directories(dir.path() / "folder.bin");
  const struct {
    const char* name;
    ArchiveReader::OpenStatus status;
    const char* error;  // what error() holds; nullptr: some reason of the system's
  } cases[] = {
      {"whole.bin", ArchiveReader::OpenStatus::ok, ""},
      {"short.bin", ArchiveReader::OpenStatus::too_short, msg::UNEXPECTED_END},
      {"folder.bin", ArchiveReader::OpenStatus::cannot_open, msg::NOT_REGULAR_FILE},
      {"missing.bin", ArchiveReader::OpenStatus::cannot_open, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveReader reader;
    EXPECT_EQ(reader.Open(dir.path() / c.name), c.status);
    if (c.error) {
      EXPECT_EQ(reader.error(), c.error);
    } else {
      EXPECT_FALSE(reader.error().empty());
    }
  }
  ArchiveReader reader;
  ASSERT_EQ(reader.Open(dir.path() / "whole.bin"), ArchiveReader::OpenStatus::ok);
  EXPECT_EQ(reader.size(), archive.size());
  EXPECT_TRUE(std::equal(reader.head().begin(), reader.head().end(), archive.begin()));
}

// An archive whose last block (block 0) ends at the end of the file with an LWC entry cut short: its
// unpacked size field lies in the block's 4 trailing bytes, past the file. Before it lies block 1, a
// larger one of bytes other than zero.
Bytes CutArchive() {
  LinkBlockWriter block(3);
  Bytes lwc(12, 0);
  StoreLe32(lwc.data(), LWC_MAGIC);
  StoreLe32(lwc.data() + 4, 0x12345678);  // unpacked size, beyond the entry's 4 bytes
  block.Place(0, 256, lwc);
  block.SetRow(0, {256, 4});
  block.Place(1, 272, PatternBytes(4, 5));
  Bytes tail(4, 0);
  StoreLe32(tail.data(), LWC_MAGIC);
  block.Place(2, 280, tail);  // its unpacked size field would be the 4 bytes after the block
  ArchiveWriter archive;
  archive.AppendBlock(1, Bytes(8192, 0xEE));
  archive.AppendBlock(0, block.Take());
  return archive.Take();
}

// Block 0 of CutArchive() read by `reader`, alike whole and in pieces.
void ExpectCutBlock(ArchiveReader& file, BlockReader& reader, const MemoryLimits& limits,
                    const Bytes& archive) {
  ASSERT_EQ(reader.Open(file, 0, limits), BlockReadStatus::ok);
  EXPECT_EQ(reader.whole(), limits.whole_block != 0);
  EXPECT_EQ(reader.loaded_size(), std::uint64_t{file.row(0).size} + LINK_TRAILER_SIZE);
  ASSERT_EQ(reader.RowsPresent(), 3u);

  EntryInfo entry;
  ASSERT_TRUE(reader.ReadEntry(0, entry));
  EXPECT_TRUE(entry.lwc);
  EXPECT_NE(entry.header, LwcStatus::ok) << "4 bytes hold no LWC header";
  EXPECT_EQ(entry.unpacked, 0u);
  EXPECT_EQ(entry.unpacked_field, 0x12345678u) << "read from the block, past the entry";

  ASSERT_TRUE(reader.ReadEntry(2, entry));
  EXPECT_TRUE(entry.lwc);
  EXPECT_EQ(entry.unpacked_field, 0u) << "the 4 bytes after the block are past the file: zero";

  // The last 6 bytes of the block and the 4 after it.
  Bytes got;
  ASSERT_TRUE(reader.Read(reader.loaded_size() - 10, 10, got));
  Bytes want(archive.end() - 6, archive.end());
  want.resize(10, 0);
  EXPECT_EQ(got, want);
}

TEST(BlockReader, reads_a_block_alike_whole_and_in_pieces) {
  TempDir dir;
  const Bytes archive = CutArchive();
  WriteFileBytes(dir.path() / "cut.bin", archive);
  // A reader keeps its memory from block to block: the larger block it held first leaves none of
  // its bytes where the cut block's trailing bytes lie.
  for (const bool after_larger : {false, true}) {
    for (const std::uint64_t whole_block : {std::uint64_t{64} << 20, std::uint64_t{0}}) {
      SCOPED_TRACE(std::string(whole_block ? "whole" : "in pieces") +
                   (after_larger ? ", after block 1" : ""));
      ArchiveReader file;
      ASSERT_EQ(file.Open(dir.path() / "cut.bin"), ArchiveReader::OpenStatus::ok);
      ASSERT_EQ(file.CheckBlock(0), LayoutStatus::ok);
      ASSERT_EQ(std::uint64_t{file.row(0).offset} + file.row(0).size, archive.size());
      MemoryLimits limits;
      limits.whole_block = whole_block;
      BlockReader reader;
      if (after_larger) {
        ASSERT_EQ(reader.Open(file, 1, limits), BlockReadStatus::ok);
        ASSERT_EQ(reader.loaded_size(), 8192u + LINK_TRAILER_SIZE);
      }
      ASSERT_NO_FATAL_FAILURE(ExpectCutBlock(file, reader, limits, archive));
    }
  }
}

}  // namespace
}  // namespace rv2k::test
