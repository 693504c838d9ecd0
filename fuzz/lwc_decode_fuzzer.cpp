// Garbage must not crash the LWC decoder, and both builds of its fast loop must agree with the
// careful step, byte for byte and status for status.
//
// Input that starts with the LWC magic is decoded as it is, header and all. Other input is put
// behind a header made for it, so most runs reach the bit stream: its first two bytes give the
// unpacked size, the rest is the stream, and the literal table is byte i = i.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/lwc_codec.h"

namespace {

struct NullTrace : rv2k::LwcTrace {
  void Line(const char*) override {}
};

// Keeps each run fast: blocks may claim up to this many bytes.
constexpr std::uint32_t MAX_FUZZ_UNPACKED = 1u << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> block;
  if (size >= 4 && rv2k::LoadLe32(data) == rv2k::LWC_MAGIC) {
    block.assign(data, data + size);
  } else {
    if (size < 2) return 0;
    const std::uint32_t unpacked = data[0] | (std::uint32_t{data[1]} << 8);
    block.resize(rv2k::LWC_HEADER_SIZE);
    rv2k::StoreLe32(block.data(), rv2k::LWC_MAGIC);
    rv2k::StoreLe32(block.data() + 4, unpacked);
    rv2k::StoreLe32(block.data() + 8, static_cast<std::uint32_t>(size - 2));
    for (std::uint32_t i = 0; i < 256; ++i)
      block[rv2k::LWC_LITERAL_TABLE_OFFSET + i] = static_cast<std::uint8_t>(i);
    block.insert(block.end(), data + 2, data + size);
  }

  rv2k::LwcHeader header;
  const rv2k::LwcStatus parsed = rv2k::ParseLwcHeader(block, header);
  if (parsed != rv2k::LwcStatus::ok || header.unpacked_size > MAX_FUZZ_UNPACKED) {
    // Still through the decoder, with a buffer too small for anything: it must only refuse.
    std::uint8_t small[8] = {};
    const rv2k::LwcStatus s = rv2k::DecodeLwcBlock(block, small);
    if (parsed != rv2k::LwcStatus::ok && s != parsed) std::abort();
    return 0;
  }

  // Buffers of exactly the size the block needs, so the address sanitizer sees any write past
  // them; filled with a pattern, since distance-0 copies and the bytes past the end keep it.
  const std::size_t out_size = rv2k::LwcOutputBufferSize(header.unpacked_size);
  std::vector<std::uint8_t> careful(out_size);
  for (std::size_t i = 0; i < out_size; ++i) careful[i] = static_cast<std::uint8_t>(i * 31 + 7);
  std::vector<std::uint8_t> fast = careful, portable = careful;
  NullTrace trace;
  const rv2k::LwcStatus careful_status = rv2k::DecodeLwcBlock(block, careful, &trace);
  rv2k::SetLwcDecoderPath(rv2k::LwcDecoderPath::automatic);
  const rv2k::LwcStatus fast_status = rv2k::DecodeLwcBlock(block, fast);
  rv2k::SetLwcDecoderPath(rv2k::LwcDecoderPath::portable);
  const rv2k::LwcStatus portable_status = rv2k::DecodeLwcBlock(block, portable);
  rv2k::SetLwcDecoderPath(rv2k::LwcDecoderPath::automatic);
  if (fast_status != careful_status || fast != careful) std::abort();
  if (portable_status != careful_status || portable != careful) std::abort();
  return 0;
}
