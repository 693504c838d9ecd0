// Writes the archives that once made the jobs' memory follow a size field, for memory_bench.sh:
//   make_worst_case sparse GAME_DIR  a block claiming ~4 GB in a sparse file (no disk taken): a small
//                                    texture, an LWC header claiming 256 MiB, an entry at the end
//   make_worst_case huge GAME_DIR    two 8192x8192 DXT5 textures of one colour, a few KB compressed
//   make_worst_case rows GAME_DIR    a block of ~4 GB in a sparse file whose entry table claims every
//                                    row it can hold: 536 million rows of nothing, each an entry of
//                                    0 bytes, in a file that takes a few KB of disk
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/byte_io.h"
#include "archive/lwc_codec.h"
#include "archive/lwc_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  rv2k::StoreLe32(b.data() + at, v);
}

// A texture record: 56 header bytes (record size at 8, exponents at 38), then the pixels.
Bytes Record(std::uint8_t exponents, const Bytes& pixels) {
  Bytes r(rv2k::RECORD_HEADER_SIZE, 0);
  Put32(r, rv2k::RECORD_SIZE_OFFSET, static_cast<std::uint32_t>(r.size() + pixels.size()));
  r[rv2k::RECORD_EXPONENT_OFFSET] = exponents;
  r.insert(r.end(), pixels.begin(), pixels.end());
  return r;
}

// An archive whose row 0 is one link block holding `entries` (data from offset 256 on).
Bytes OneBlock(const std::vector<Bytes>& entries, std::uint32_t claimed_size = 0) {
  Bytes block;
  Put32(block, 0, rv2k::LINK_MAGIC);
  Put32(block, 4, static_cast<std::uint32_t>(entries.size()));
  block.resize(256, 0);
  for (std::size_t e = 0; e < entries.size(); ++e) {
    Put32(block, rv2k::LINK_HEADER_SIZE + 8 * e, static_cast<std::uint32_t>(block.size()));
    Put32(block, rv2k::LINK_HEADER_SIZE + 8 * e + 4, static_cast<std::uint32_t>(entries[e].size()));
    block.insert(block.end(), entries[e].begin(), entries[e].end());
    block.resize((block.size() + 15) / 16 * 16, 0);
  }
  Bytes archive(16, 0xA5);
  Put32(archive, rv2k::INFO_TABLE_OFFSET, rv2k::ARCHIVE_HEADER_SIZE);
  Put32(archive, rv2k::INFO_TABLE_OFFSET + 4,
        claimed_size ? claimed_size : static_cast<std::uint32_t>(block.size()));
  archive.resize(rv2k::ARCHIVE_HEADER_SIZE, 0);
  archive.insert(archive.end(), block.begin(), block.end());
  return archive;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_worst_case sparse|huge|rows GAME_DIR\n");
    return 2;
  }
  const std::string kind = argv[1];
  const fs::path path = fs::path(argv[2]) / "RES_PK" / "res_grp.bin";
  fs::create_directories(path.parent_path());
  Bytes archive;
  std::uint64_t apparent = 0;
  if (kind == "sparse") {
    constexpr std::uint32_t CLAIMED = 0xFFFF0000u;
    Bytes claim(65536, 0);
    Put32(claim, 0, rv2k::LWC_MAGIC);
    Put32(claim, 4, rv2k::LWC_MAX_UNPACKED_SIZE);
    Put32(claim, 8, 65536 - rv2k::LWC_HEADER_SIZE);
    const Bytes pixels(8, 0x5A);
    archive = OneBlock({rv2k::EncodeLwcBlock(rv2k::ByteSpan(Record(0x22, pixels))), claim}, CLAIMED);
    apparent = std::uint64_t{rv2k::ARCHIVE_HEADER_SIZE} + CLAIMED;
  } else if (kind == "rows") {
    constexpr std::uint32_t CLAIMED = 0xFFFF0000u;
    archive = OneBlock({}, CLAIMED);
    Put32(archive, rv2k::ARCHIVE_HEADER_SIZE + 4, (CLAIMED - rv2k::LINK_HEADER_SIZE) / rv2k::ENTRY_ROW_SIZE);
    apparent = std::uint64_t{rv2k::ARCHIVE_HEADER_SIZE} + CLAIMED;
  } else if (kind == "huge") {
    Bytes pixels(std::size_t{8192} * 8192);
    const std::uint8_t block[16] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x1F, 0xF8, 0x1F, 0xF8, 0, 0, 0, 0};
    for (std::size_t i = 0; i < pixels.size(); i += 16) std::memcpy(pixels.data() + i, block, 16);
    const Bytes lwc = rv2k::EncodeLwcBlock(rv2k::ByteSpan(Record(0xDD, pixels)));
    archive = OneBlock({lwc, lwc});
  } else {
    std::fprintf(stderr, "make_worst_case: unknown kind %s\n", kind.c_str());
    return 2;
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  if (apparent > archive.size()) fs::resize_file(path, apparent);
  std::printf("%s: %llu bytes\n", path.string().c_str(),
              static_cast<unsigned long long>(fs::file_size(path)));
  return 0;
}
