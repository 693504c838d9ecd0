#include "jobs/export_decode.h"

#include <algorithm>

#include "archive/archive_layout.h"
#include "jobs/messages.h"
#include "picture/dxt_decoder.h"
#include "picture/dxt_preview.h"

namespace rv2k {

// The most a record of `unpacked` bytes can need for its preview in memory: twice the PNG's bound
// (the vector it is written into may be a kept one of up to twice the room it needs). Its pixel data holds at
// least one byte for two pixels (DXT1), and the PNG takes at most 2 bytes for each of the 4 bytes of a pixel
// and each row's filter byte (rows are 2 pixels wide at the least).
std::uint64_t PreviewAllowance(std::uint32_t unpacked) {
  if (unpacked < RECORD_HEADER_SIZE) return 0;
  return 2 * (PreviewPngBound(0, 0) + 18 * std::uint64_t{unpacked - RECORD_HEADER_SIZE});
}

// The preview of a decoded record, made on the decoding thread so the writer only writes it, when
// it fits in `allowance` bytes; a larger one is left to the writer, which writes it as it is made.
void MakePreview(Decoded& d, std::uint64_t allowance, BufferPool& buffers) {
  TextureRecordInfo info;
  if (ParseTextureRecord(ByteSpan(d.data(), d.unpacked), info) != LayoutStatus::ok) return;
  if (std::string why; !CheckDxtPicture(info.pixels, info.width, info.height, info.kind, why)) {
    d.no_png = msg::CannotPreview(info.width, info.height, info.kind, info.pixels.size());
    return;
  }
  if (2 * PreviewPngBound(info.width, info.height) > allowance) {
    d.stream_png = true;
    return;
  }
  try {
    d.png = buffers.AcquirePng(static_cast<std::size_t>(PreviewPngBound(info.width, info.height)));
    WriteDxtPreviewPng(info.pixels.data(), info.width, info.height, info.kind, d.png);
  } catch (const std::bad_alloc&) {
    d.png = {};
    d.stream_png = true;  // the writer tries with its few hundred KiB
  }
}

// Decodes an LWC entry: `entry` is its bytes in the loaded block, or `alone`'s when it was read
// by itself.
Decoded DecodeEntry(ByteSpan entry, const std::vector<std::uint8_t>& alone, bool preview,
                    std::uint64_t allowance, BufferPool& buffers) {
  if (!alone.empty()) entry = ByteSpan(alone);
  Decoded d;
  LwcHeader header;
  d.status = ParseLwcHeader(entry, header);
  if (d.status != LwcStatus::ok) return d;
  d.unpacked = header.unpacked_size;
  if (d.unpacked == 0) return d;
  // Copies with distance 0 keep the buffer's own bytes, so the record's bytes start as zero.
  // Bytes past the unpacked size are never read before a copy writes them, and never written out.
  const std::size_t size = LwcOutputBufferSize(d.unpacked);
  d.buffer = buffers.Acquire(size, d.unpacked);
  if (!d.buffer.data) {
    d.out_of_memory = msg::DecodingBytes(d.unpacked);
    return d;
  }
  d.status = DecodeLwcBlock(entry, MutableByteSpan(d.buffer.data.get(), size));
  if (d.status == LwcStatus::ok && preview) MakePreview(d, allowance, buffers);
  return d;
}

Decoded OutOfMemory(std::string what) {
  Decoded d;
  d.out_of_memory = std::move(what);
  return d;
}

std::future<Decoded> Ready(Decoded d) {
  std::promise<Decoded> promise;
  promise.set_value(std::move(d));
  return promise.get_future();
}

DecodeCost CostOfDecoding(const EntryInfo& entry, bool read_alone, bool preview, const MemoryLimits& limits) {
  DecodeCost c;
  const std::uint64_t budget = limits.decode_budget;
  c.needed = (read_alone ? std::uint64_t{entry.stream_bytes} : 0) + LwcOutputBufferSize(entry.unpacked);
  if (c.needed > budget) {
    c.refused = msg::DecodeOverBudget(entry.unpacked, c.needed, budget);
    return c;
  }
  if (preview)
    c.allowance = std::min({PreviewAllowance(entry.unpacked), limits.preview_in_memory, budget - c.needed});
  return c;
}

}  // namespace rv2k
