// Builds small archives in memory for tests: rows, link blocks and entries laid out as the game
// lays them, with knobs to break each field.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "archive/archive_layout.h"

namespace rv2k::test {

using Bytes = std::vector<std::uint8_t>;

struct TestEntry {
  TestEntry(Bytes d = {}, std::optional<std::uint32_t> forced_offset = std::nullopt,
            std::optional<std::uint32_t> forced_size = std::nullopt)
      : data(std::move(d)), offset(forced_offset), size(forced_size) {}
  Bytes data;
  std::optional<std::uint32_t> offset;  // force the row's offset (relative to the block)
  std::optional<std::uint32_t> size;    // force the row's size
};

struct TestBlock {
  TestBlock(std::vector<TestEntry> e = {}, std::uint32_t m = LINK_MAGIC,
            std::optional<std::uint32_t> forced_count = std::nullopt)
      : entries(std::move(e)), magic(m), count(forced_count) {}
  std::vector<TestEntry> entries;
  std::uint32_t magic = LINK_MAGIC;
  std::optional<std::uint32_t> count;  // force the count field
  // Where the first entry's data starts (entries follow each other, 16-byte aligned). Real blocks
  // put their data at 256 or later, where entries are examined for LWC.
  std::uint32_t data_start = 256;
};

struct TestArchive {
  std::array<std::optional<TestBlock>, INFO_TABLE_ROWS> rows;
  // Force a row's (offset, size) after layout, e.g. to point past the file.
  std::array<std::optional<InfoRow>, INFO_TABLE_ROWS> row_override;
  Bytes head = Bytes(16, 0xA5);  // the 16 uninterpreted bytes
  Bytes trailer;                 // bytes after the last block
};

Bytes BuildLinkBlock(const TestBlock& block);
Bytes BuildArchive(const TestArchive& archive);

// A texture record: 56 header bytes (record size at 8, exponents at 38, the rest a fixed
// pattern) then `pixels`.
Bytes MakeTextureRecord(std::uint8_t exponents, const Bytes& pixels);
// A DDS file as the export writes it: the 128-byte header, then `pixels`.
Bytes DdsFile(std::uint32_t height, std::uint32_t width, DxtKind kind, const Bytes& pixels);
// Writes the raw entry dumps that an export of `archive` leaves in the work tree on drive D
// (Link_N/DATA_E for every entry of every "LINK" block that lies inside its loaded block), which the
// import compares with the archive before it uses an exported record.
void WriteEntryDumps(const Bytes& archive);
// An archive whose one link block (row 0, right after the info_table) holds `rows` entry rows and
// says it has `count`: the first rows are `first`, every other one is zero (an entry of 0 bytes at
// offset 0). Written as a sparse file: a table of hundreds of millions of rows takes a few KB of
// disk. `rows` is at most 536870907, the most a block's 32-bit size can hold.
void WriteRowClaim(const std::filesystem::path& path, std::uint32_t count, std::uint32_t rows,
                   const std::vector<EntryRow>& first = {});
// `n` bytes of a seeded pattern.
Bytes PatternBytes(std::size_t n, std::uint32_t seed);

}  // namespace rv2k::test
