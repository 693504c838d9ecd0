// Writing an archive into memory: a link block of entries, and the archive of 16 head bytes,
// info_table and blocks. The writers lay bytes where they are told and fill the rows that point at
// them; where things go (order, alignment, the gaps between them) is the caller's choice, so that
// generated games and test archives keep their own layouts.
//
// Every offset and size a row holds must fit in 32 bits: a part that would outgrow them throws
// std::length_error.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/archive_layout.h"

namespace rv2k {

class LinkBlockWriter {
 public:
  // "LINK", the count, 24 zero bytes and `count` zero entry rows.
  explicit LinkBlockWriter(std::uint32_t count);

  // The 32 header bytes: the magic, the count and the 24 bytes that are the game's own.
  MutableByteSpan header() { return MutableByteSpan(bytes_.data(), LINK_HEADER_SIZE); }
  std::uint32_t count() const { return count_; }

  // Puts `data` at block offset `at`, which must not lie before the block's end (the bytes between
  // are zero), and points entry row e (below count()) at it.
  void Place(std::uint32_t e, std::uint64_t at, ByteSpan data);
  // Writes entry row e as it is given, whatever lies there.
  void SetRow(std::uint32_t e, const EntryRow& row);
  // Grows the block with zero bytes to `size` bytes (no smaller).
  void PadTo(std::uint64_t size);

  std::uint64_t size() const { return bytes_.size(); }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::uint32_t count_;
  std::vector<std::uint8_t> bytes_;
};

class ArchiveWriter {
 public:
  // The 16 head bytes zero and all 49 rows (0, 0).
  ArchiveWriter();

  // The 16 bytes before the info_table (the first 16 of `head`).
  void SetHead(ByteSpan head);
  // Appends bytes that belong to no block (gaps, a trailer).
  void Append(ByteSpan bytes);
  // Grows the archive with `fill` bytes to `size` bytes (no smaller).
  void PadTo(std::uint64_t size, std::uint8_t fill = 0);
  // Appends link block `block` at the end and points row n at it.
  void AppendBlock(std::uint32_t n, ByteSpan block);
  // Writes row n as it is given, whatever lies there.
  void SetRow(std::uint32_t n, const InfoRow& row);

  std::uint64_t size() const { return bytes_.size(); }
  void Reserve(std::uint64_t size);
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace rv2k
