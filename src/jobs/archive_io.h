// Reading the archive as every job does: a link block with the 4 bytes after it, and an LWC entry
// decoded into a buffer of its own.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/lwc_codec.h"
#include "jobs/platform.h"

namespace rv2k {

// Loads link block `row`: its size + 4 bytes from its offset, what lies past the end of the file
// reading as zero. The row must lie inside the file (CheckBlockInArchive). May throw bad_alloc.
[[nodiscard]] bool LoadLinkBlock(File& archive, const InfoRow& row, std::vector<std::uint8_t>& block);

struct FreeDeleter {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using MallocBuffer = std::unique_ptr<std::uint8_t[], FreeDeleter>;

struct DecodedEntry {
  LwcStatus status = LwcStatus::ok;
  std::uint32_t unpacked = 0;
  MallocBuffer data;  // floor(1.5 * unpacked) bytes, zero where the codes wrote nothing; empty for 0

  ByteSpan record() const { return ByteSpan(data.get(), data ? unpacked : 0); }
};

// Decodes an LWC entry into a fresh zero-filled buffer; buffer_too_small when none can be had.
DecodedEntry DecodeEntryAlone(ByteSpan entry);

}  // namespace rv2k
