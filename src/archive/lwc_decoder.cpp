// Straightforward LWC decoder (to be replaced by the fast one).
#include <cstdio>

#include "archive/archive_layout.h"
#include "archive/lwc_codec.h"

namespace rv2k {

const char* Describe(LwcStatus status) {
  switch (status) {
    case LwcStatus::ok:
      return "ok";
    case LwcStatus::bad_magic:
      return "not an LWC block (bad magic)";
    case LwcStatus::truncated_header:
      return "LWC block is shorter than its 268-byte header";
    case LwcStatus::bad_packed_size:
      return "LWC packed size runs past the end of the entry";
    case LwcStatus::bad_unpacked_size:
      return "LWC unpacked size is out of proportion to the entry";
    case LwcStatus::buffer_too_small:
      return "output buffer is smaller than 1.5 times the unpacked size";
    case LwcStatus::truncated_stream:
      return "LWC stream ends before the unpacked size is reached";
    case LwcStatus::number_overflow:
      return "LWC code does not fit in 32 bits";
    case LwcStatus::bad_distance:
      return "LWC copy reaches before the start of the output";
    case LwcStatus::copy_overrun:
      return "LWC copy runs past the end of the output buffer";
  }
  return "unknown LWC status";
}

LwcStatus ParseLwcHeader(ByteSpan block, LwcHeader& header) {
  if (block.size() < 4 || LoadLe32(block.data()) != LWC_MAGIC) return LwcStatus::bad_magic;
  if (block.size() < LWC_HEADER_SIZE) return LwcStatus::truncated_header;
  header.unpacked_size = LoadLe32(block.data() + 4);
  header.packed_size = LoadLe32(block.data() + 8);
  if (!FitsIn(LWC_HEADER_SIZE, header.packed_size, block.size())) return LwcStatus::bad_packed_size;
  const std::uint64_t limit = std::uint64_t{LWC_MAX_EXPANSION} * (LWC_HEADER_SIZE + header.packed_size);
  if (header.unpacked_size > LWC_MAX_UNPACKED_SIZE || header.unpacked_size > limit) {
    return LwcStatus::bad_unpacked_size;
  }
  return LwcStatus::ok;
}

namespace {

struct BitReader {
  const std::uint8_t* data;
  std::uint64_t bit_count;  // stream bits plus the zero padding
  std::uint64_t stream_bits;
  std::uint64_t pos = 0;

  // Returns -1 past the readable bits.
  int Bit() {
    if (pos >= bit_count) return -1;
    int b = 0;
    if (pos < stream_bits) b = (data[pos >> 3] >> (7 - (pos & 7))) & 1;
    ++pos;
    return b;
  }
};

LwcStatus ReadNumber(BitReader& br, std::uint32_t& number, LwcTrace* trace) {
  unsigned ones = 0;
  for (;;) {
    const int b = br.Bit();
    if (b < 0) return LwcStatus::truncated_stream;
    if (b == 0) break;
    if (++ones >= 31) return LwcStatus::number_overflow;
  }
  const unsigned n = ones + 1;
  std::uint32_t value = 0;
  for (unsigned i = 0; i < n; ++i) {
    const int b = br.Bit();
    if (b < 0) return LwcStatus::truncated_stream;
    value = (value << 1) | static_cast<std::uint32_t>(b);
  }
  const std::uint32_t base = (std::uint32_t{1} << n) - 2;
  if (trace) {
    char line[32];
    if (n >= 8) {
      std::snprintf(line, sizeof line, "%02x\n", n);
      trace->Line(line);
    }
    std::snprintf(line, sizeof line, "%02X %02X\n", base, value);
    trace->Line(line);
  }
  number = base + value;
  return LwcStatus::ok;
}

}  // namespace

LwcStatus DecodeLwcBlock(ByteSpan block, MutableByteSpan out, LwcTrace* trace) {
  LwcHeader header;
  if (const LwcStatus s = ParseLwcHeader(block, header); s != LwcStatus::ok) return s;
  const std::uint32_t unpacked = header.unpacked_size;
  if (out.size() < LwcOutputBufferSize(unpacked)) return LwcStatus::buffer_too_small;
  const std::uint8_t* table = block.data() + LWC_LITERAL_TABLE_OFFSET;
  BitReader br{block.data() + LWC_HEADER_SIZE, std::uint64_t{header.packed_size} * 8 + LWC_PADDING_BITS,
               std::uint64_t{header.packed_size} * 8};
  std::uint64_t pos = 0;
  while (pos < unpacked) {
    std::uint32_t code = 0;
    if (const LwcStatus s = ReadNumber(br, code, trace); s != LwcStatus::ok) return s;
    if (code < 256) {
      out[pos++] = table[code];
      continue;
    }
    const std::uint32_t distance = code - 256;
    std::uint32_t length_code = 0;
    if (const LwcStatus s = ReadNumber(br, length_code, trace); s != LwcStatus::ok) return s;
    const std::uint64_t length = std::uint64_t{length_code} + 3;
    if (distance > pos) return LwcStatus::bad_distance;
    if (length > out.size() - pos) return LwcStatus::copy_overrun;
    for (std::uint64_t i = 0; i < length; ++i, ++pos) out[pos] = out[pos - distance];
  }
  return LwcStatus::ok;
}

}  // namespace rv2k
