#include "jobs/archive_io.h"

namespace rv2k {

bool LoadLinkBlock(File& archive, const InfoRow& row, std::vector<std::uint8_t>& block) {
  block.assign(std::size_t{row.size} + LINK_TRAILER_SIZE, 0);
  if (!archive.Seek(row.offset) || !archive.ReadExact(block.data(), row.size)) return false;
  archive.Read(block.data() + row.size, LINK_TRAILER_SIZE);
  return true;
}

DecodedEntry DecodeEntryAlone(ByteSpan entry) {
  DecodedEntry d;
  LwcHeader header;
  d.status = ParseLwcHeader(entry, header);
  if (d.status != LwcStatus::ok || header.unpacked_size == 0) return d;
  d.unpacked = header.unpacked_size;
  const std::size_t size = LwcOutputBufferSize(d.unpacked);
  // calloc: copies with distance 0 keep the buffer's own (zero) bytes, and large zeroed blocks come
  // from the system without a pass over them.
  d.data.reset(static_cast<std::uint8_t*>(std::calloc(size, 1)));
  d.status =
      d.data ? DecodeLwcBlock(entry, MutableByteSpan(d.data.get(), size)) : LwcStatus::buffer_too_small;
  return d;
}

}  // namespace rv2k
