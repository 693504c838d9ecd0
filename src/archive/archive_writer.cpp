/*
 * Builds link blocks and whole archives in growing byte vectors. A finished LinkBlockWriter's
 * bytes go to ArchiveWriter::AppendBlock. Both constructors lay down the header and the full table
 * first, so rows can be patched at fixed positions while data grows behind them. Take moves the
 * bytes out, so it comes last.
 */
#include "archive/archive_writer.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace rv2k {

namespace {

std::uint32_t Fit32(std::uint64_t v, const char* what) {
  if (v > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error(std::string("archive writer: ") + what + " outgrew 32 bits");
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// With a count of 3 the block starts at 32 + 8 * 3 = 56 bytes, the lowest offset Place then
// accepts.
LinkBlockWriter::LinkBlockWriter(std::uint32_t count)
    : count_(count), bytes_(LINK_HEADER_SIZE + std::size_t{ENTRY_ROW_SIZE} * count, 0) {
  StoreLe32(bytes_.data(), LINK_MAGIC);
  StoreLe32(bytes_.data() + 4, count);
}

void LinkBlockWriter::Place(std::uint32_t e, std::uint64_t at, ByteSpan data) {
  if (at < bytes_.size()) throw std::logic_error("archive writer: an entry placed over the block");
  const std::uint32_t offset = Fit32(at, "an entry offset");
  const std::uint32_t size = Fit32(data.size(), "an entry size");
  // Called only for its throw: offset 0xFFFFFFF0 and size 0x20 each fit in 32 bits, but their end
  // does not. All three checks run before the block grows.
  Fit32(at + data.size(), "a link block");
  PadTo(at);
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  SetRow(e, {offset, size});
}

void LinkBlockWriter::SetRow(std::uint32_t e, const EntryRow& row) {
  if (e >= count_) throw std::out_of_range("archive writer: no such entry row");
  // Computed afresh on each call, because growing bytes_ may move its buffer.
  std::uint8_t* p = bytes_.data() + LINK_HEADER_SIZE + std::size_t{ENTRY_ROW_SIZE} * e;
  StoreLe32(p, row.offset);
  StoreLe32(p + 4, row.size);
}

void LinkBlockWriter::PadTo(std::uint64_t size) {
  if (size > bytes_.size()) bytes_.resize(static_cast<std::size_t>(size), 0);
}

ArchiveWriter::ArchiveWriter() : bytes_(ARCHIVE_HEADER_SIZE, 0) {}

void ArchiveWriter::SetHead(ByteSpan head) {
  // The cap keeps a longer head out of the info_table; a shorter one leaves the rest of the 16
  // bytes unchanged.
  std::copy_n(head.begin(), std::min<std::size_t>(head.size(), INFO_TABLE_OFFSET), bytes_.begin());
}

void ArchiveWriter::Append(ByteSpan bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void ArchiveWriter::PadTo(std::uint64_t size, std::uint8_t fill) {
  if (size > bytes_.size()) bytes_.resize(static_cast<std::size_t>(size), fill);
}

void ArchiveWriter::AppendBlock(std::uint32_t n, ByteSpan block) {
  // Taken before the append, while the size is still the block's start: 408 for the first block of
  // a fresh archive. The row's size leaves out the 4 trailing bytes a loader reads, which are
  // whatever is appended next.
  const InfoRow row{Fit32(bytes_.size(), "a block offset"), Fit32(block.size(), "a block size")};
  Append(block);
  SetRow(n, row);
}

void ArchiveWriter::SetRow(std::uint32_t n, const InfoRow& row) {
  if (n >= INFO_TABLE_ROWS) throw std::out_of_range("archive writer: no such info_table row");
  std::uint8_t* p = bytes_.data() + INFO_TABLE_OFFSET + std::size_t{8} * n;
  StoreLe32(p, row.offset);
  StoreLe32(p + 4, row.size);
}

void ArchiveWriter::Reserve(std::uint64_t size) {
  bytes_.reserve(static_cast<std::size_t>(size));
}

}  // namespace rv2k
