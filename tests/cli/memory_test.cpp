// Memory that does not follow the archive's size fields: huge blocks and textures under a limit on
// the address space, and the same bytes whether a block is loaded whole or read in pieces.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "archive/byte_io.h"
#include "archive/lwc_codec.h"
#include "archive/lwc_encoder.h"
#include "jobs/archive_io.h"
#include "jobs/catalog.h"
#include "jobs/disk_space.h"
#include "jobs/export_job.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "rv2k_process.h"
#include "support/archive_builder.h"
#include "support/recording_dialog.h"
#include "support/temp_dir.h"

namespace rv2k::test {
namespace {

namespace fs = std::filesystem;

// The limit on the child's address space (KiB). It counts thread stacks and the allocator's
// reserved arenas too, so the child runs with MALLOC_ARENA_MAX=2.
constexpr const char* ADDRESS_SPACE_KIB = "524288";

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  StoreLe32(b.data() + at, v);
}

// The address sanitizer reserves terabytes of shadow memory at start: no address-space limit can
// hold a program built with it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif
// Why no limit can be set on the child's address space here, or "". The shell's `ulimit -v` sets it.
#ifdef _WIN32
constexpr const char* NO_MEMORY_LIMIT =
    "the address-space limit is set with ulimit -v through /bin/sh: Linux only";
#else
constexpr const char* NO_MEMORY_LIMIT =
    SANITIZED ? "an address-space limit cannot hold the address sanitizer's shadow memory" : "";
#endif
#define SKIP_WITHOUT_A_MEMORY_LIMIT() \
  if (*NO_MEMORY_LIMIT != '\0') GTEST_SKIP() << NO_MEMORY_LIMIT

// Runs `rv2k ARGS` under the address-space limit.
ProcessRun RunLimited(const fs::path& scratch, const std::vector<std::string>& args) {
  return RunRv2k(scratch, args,
                 std::string("ulimit -v ") + ADDRESS_SPACE_KIB + " && MALLOC_ARENA_MAX=2 exec ");
}

class MemoryTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedDriveD drive{tmp.path() / "D"};
  fs::path game = tmp.path() / "game";
  fs::path pics = tmp.path() / "pics";

  fs::path Archive() const { return game / "RES_PK" / "res_grp.bin"; }
};

// A sparse archive whose block 0 claims `block_size` bytes: entry 0 a small texture, entry 1 an LWC
// header claiming 256 MiB, entry 2 running into the 4 bytes past the end of the file.
void WriteSparseArchive(const fs::path& path, std::uint32_t block_size) {
  constexpr std::uint32_t BLOCK = ARCHIVE_HEADER_SIZE;
  Bytes head(16, 0xA5);
  Put32(head, INFO_TABLE_OFFSET, BLOCK);
  Put32(head, INFO_TABLE_OFFSET + 4, block_size);
  Put32(head, ARCHIVE_HEADER_SIZE - 4, 0);
  Bytes block;
  Put32(block, 0, LINK_MAGIC);
  Put32(block, 4, 3);
  const Bytes small = EncodeLwcBlock(ByteSpan(MakeTextureRecord(0x22, PatternBytes(8, 1))));
  constexpr std::uint32_t CLAIM_AT = 4096, CLAIM_SIZE = 65536;
  const std::uint32_t rows[3][2] = {
      {256, static_cast<std::uint32_t>(small.size())}, {CLAIM_AT, CLAIM_SIZE}, {block_size - 4, 8}};
  for (std::uint32_t e = 0; e < 3; ++e) {
    Put32(block, LINK_HEADER_SIZE + 8 * e, rows[e][0]);
    Put32(block, LINK_HEADER_SIZE + 8 * e + 4, rows[e][1]);
  }
  block.resize(CLAIM_AT + CLAIM_SIZE, 0);
  std::copy(small.begin(), small.end(), block.begin() + 256);
  Put32(block, CLAIM_AT, LWC_MAGIC);
  Put32(block, CLAIM_AT + 4, LWC_MAX_UNPACKED_SIZE);
  Put32(block, CLAIM_AT + 8, CLAIM_SIZE - LWC_HEADER_SIZE);
  head.insert(head.end(), block.begin(), block.end());
  WriteFileBytes(path, head);
  fs::resize_file(path, std::uint64_t{BLOCK} + block_size);  // holes: no disk
}

TEST_F(MemoryTest, block_claiming_gigabytes_is_read_in_pieces_under_a_memory_limit) {
  SKIP_WITHOUT_A_MEMORY_LIMIT();
  // The export copies the block into its dump, holes and all, so its block is smaller (still twice
  // the limit); the list reads only the rows and entries. The export asks for the dump's whole
  // length free on the disk before it starts, though the holes take none of it.
  struct Case {
    const char* command;
    std::uint32_t block_size;
  };
  const Case cases[] = {{"list", 0xFFFF0000u}, {"export", 1u << 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const bool exporting = std::string(c.command) == "export";
    DiskSpace disk;
    std::string error;
    if (exporting && QueryDiskSpace(tmp.path(), disk, error) && disk.free_bytes < (std::uint64_t{2} << 30)) {
      std::cout << "not here: the export of a block of 1 GiB asks for its length free on the disk\n";
      continue;
    }
    WriteSparseArchive(Archive(), c.block_size);
    std::vector<std::string> args = {c.command, "--game-dir", PathToUtf8(game)};
    if (exporting) args.insert(args.end(), {"--picture-dir", PathToUtf8(pics)});
    const ProcessRun r = RunLimited(tmp.path(), args);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(msg::AtEntry(0, 1) + msg::NotEnoughMemory(msg::DecodingBytes(268435456))),
              std::string::npos)
        << r.err;
    if (!exporting) {
      EXPECT_NE(r.out.find("    0      0       4       4  DXT1"), std::string::npos) << r.out;
      continue;
    }
    EXPECT_NE(r.err.find(msg::SKIPPED), std::string::npos);
    EXPECT_EQ(fs::file_size(BlockDump(0)), std::uint64_t{c.block_size} + LINK_TRAILER_SIZE);
    EXPECT_EQ(ReadFileBytes(RecordFile(0, 0)), MakeTextureRecord(0x22, PatternBytes(8, 1)));
    EXPECT_EQ(ReadFileBytes(EntryDump(0, 2)), Bytes(8, 0));
    EXPECT_FALSE(fs::exists(RecordFile(0, 1)));
  }
}

TEST_F(MemoryTest, two_8192_textures_export_with_previews_under_a_memory_limit) {
  SKIP_WITHOUT_A_MEMORY_LIMIT();
  // Solid DXT5: 64 MiB of pixels each, a few KB once compressed. Their previews could take twice
  // 256 MiB each if they were held whole.
  Bytes pixels(std::size_t{8192} * 8192);
  const std::uint8_t block[16] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x1F, 0xF8, 0x1F, 0xF8, 0, 0, 0, 0};
  for (std::size_t i = 0; i < pixels.size(); i += 16) std::copy(block, block + 16, pixels.begin() + i);
  const Bytes lwc = EncodeLwcBlock(ByteSpan(MakeTextureRecord(0xDD, pixels)));
  pixels = {};
  TestArchive a;
  a.rows[3] = TestBlock{{{lwc}, {lwc}}};
  WriteFileBytes(Archive(), BuildArchive(a));

  const ProcessRun r =
      RunLimited(tmp.path(), {"export", "--game-dir", PathToUtf8(game), "--picture-dir", PathToUtf8(pics)});
  EXPECT_EQ(r.status, 0) << r.err;
  for (std::uint32_t e = 0; e < 2; ++e) {
    const fs::path png = pics / PathFromUtf8("TAMRIN_图片/图片文件_3/_" + std::to_string(e) + ".png");
    ASSERT_TRUE(fs::exists(png)) << r.err;
    const Bytes head = ReadFileBytes(png);
    ASSERT_GE(head.size(), 24u);
    EXPECT_EQ(Bytes(head.begin() + 16, head.begin() + 24), Bytes({0, 0, 0x20, 0, 0, 0, 0x20, 0}));  // IHDR
    EXPECT_EQ(fs::file_size(RecordFile(3, e)), RECORD_HEADER_SIZE + std::uint64_t{8192} * 8192);
  }
}

// An LWC header of `size` bytes: magic, unpacked and packed sizes, zeros.
Bytes LwcHeaderBytes(std::uint32_t unpacked, std::uint32_t packed, std::size_t size) {
  Bytes b(size, 0);
  Put32(b, 0, LWC_MAGIC);
  Put32(b, 4, unpacked);
  Put32(b, 8, packed);
  b.resize(size);
  return b;
}

// The export's files, its skipped lines and the list's rows and problems, with the given limits.
struct Outcome {
  std::map<std::string, Bytes> files;
  std::vector<std::string> skipped;
  std::vector<std::string> rows;
  std::vector<std::string> problems;
};

Outcome ExportAndList(const fs::path& game, const fs::path& out, const MemoryLimits& limits) {
  SetMemoryLimits(limits);
  Outcome o;
  {
    ScopedDriveD d(out / "D");
    RecordingDialog dlg;
    dlg.inputs[IDC_GAME_DIR] = PathToUtf8(game);
    dlg.inputs[IDC_PICTURE_DIR] = PathToUtf8(out / "pics");
    o.skipped = ExportWorker(dlg).skipped;
  }
  o.files = FileTree(out);
  // The record of the pictures holds the times they were written: the same in every other way.
  for (auto it = o.files.begin(); it != o.files.end();) {
    it = fs::path(it->first).filename() == "index.sums" ? o.files.erase(it) : std::next(it);
  }
  std::vector<TextureRow> rows;
  std::string error;
  EXPECT_TRUE(ListArchive(GameArchive(game), rows, o.problems, error)) << error;
  o.rows = {CatalogCsv(rows)};
  SetMemoryLimits(MemoryLimits{});
  return o;
}

TEST_F(MemoryTest, exports_and_lists_the_same_whole_or_in_pieces) {
  // A game with the LWC headers every decoder status starts from, and an entry that reaches into
  // the 4 bytes past the end of the file.
  const Bytes record = MakeTextureRecord(0x33, PatternBytes(32, 7));
  TestArchive odd;
  odd.rows[2] = TestBlock{{{EncodeLwcBlock(ByteSpan(record))},
                           {EncodeLwcBlock(ByteSpan(record)), std::nullopt, 3},
                           {LwcHeaderBytes(64, 0, 100)},
                           {LwcHeaderBytes(64, 100000, 400)},
                           {LwcHeaderBytes(LWC_MAX_UNPACKED_SIZE + 1, 100, 400)},
                           {LwcHeaderBytes(0, 0, 300)},
                           {LwcHeaderBytes(4096, 20, 300)}}};
  odd.rows[40] = TestBlock{{{PatternBytes(16, 8), std::nullopt, 20}}};
  WriteFileBytes(tmp.path() / "odd" / "RES_PK" / "res_grp.bin", BuildArchive(odd));
  std::vector<fs::path> games = {tmp.path() / "odd"};
#ifdef SAMPLE_EXE
  const ProcessRun made =
      RunProgram(tmp.path(), SAMPLE_EXE, {"--out", PathToUtf8(game), "--size", "small", "--seed", "5"});
  ASSERT_EQ(made.status, 0) << made.err;
  games.push_back(game);
#endif
  // Every block read in pieces, every entry read alone, every preview written as it is made.
  MemoryLimits pieces;
  pieces.whole_block = 0;
  pieces.preview_in_memory = 0;
  for (const fs::path& g : games) {
    SCOPED_TRACE(g.filename().string());
    const Outcome whole = ExportAndList(g, tmp.path() / "whole" / g.filename(), MemoryLimits{});
    const Outcome pieced = ExportAndList(g, tmp.path() / "pieces" / g.filename(), pieces);
    EXPECT_GT(whole.files.size(), 10u);
    EXPECT_EQ(whole.skipped, pieced.skipped);
    EXPECT_EQ(whole.rows, pieced.rows);
    EXPECT_EQ(whole.problems, pieced.problems);
    EXPECT_EQ(whole.files.size(), pieced.files.size());
    for (const auto& [path, bytes] : whole.files) {
      const auto it = pieced.files.find(path);
      ASSERT_NE(it, pieced.files.end()) << path;
      EXPECT_TRUE(it->second == bytes) << path;
    }
  }
}

}  // namespace
}  // namespace rv2k::test
