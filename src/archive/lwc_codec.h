// LWC: the LZ scheme of the archive's compressed entries.
//
//   0    "LWC\x1A" (0x1A43574C)
//   4    unpacked size U
//   8    packed size P (bytes of the bit stream)
//   12   literal table: 256 bytes, the output byte of each literal code
//   268  bit stream, most significant bit of each byte first
//
// Every code is an order-1 exp-Golomb number: m one-bits, a zero bit, then n = m + 1 value bits;
// the number is 2^n - 2 + value. Below 256 it is a literal (table[code]); from 256 on it is a copy
// with distance code - 256, followed by a length code L for a copy of L + 3 bytes. Copies go byte by
// byte, so overlapping ones repeat their source, and they may run past U: the output buffer is
// floor(1.5 * U) bytes. Reading past the stream meets 8 zero bits, then the stream is exhausted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/byte_io.h"

namespace rv2k {

constexpr std::uint32_t LWC_HEADER_SIZE = 268;
constexpr std::uint32_t LWC_LITERAL_TABLE_OFFSET = 12;
constexpr std::uint32_t LWC_PADDING_BITS = 8;  // zero bits readable past the end of the stream
// Sanity bounds on the unpacked size, so a corrupt header cannot make a caller allocate wildly.
constexpr std::uint32_t LWC_MAX_UNPACKED_SIZE = 256u << 20;
constexpr std::uint32_t LWC_MAX_EXPANSION = 8192;  // unpacked size per byte of block
// The encoder's longest copy. A copy of this length costs at least 42 bits, so no stream it writes
// comes near LWC_MAX_EXPANSION, however repetitive the data.
constexpr std::uint32_t LWC_MAX_MATCH_LENGTH = 8192;

enum class LwcStatus {
  ok,
  bad_magic,          // the block does not start with "LWC\x1A"
  truncated_header,   // fewer than 268 bytes
  bad_packed_size,    // the bit stream runs past the end of the block
  bad_unpacked_size,  // the unpacked size is out of proportion to the block
  buffer_too_small,   // the caller's buffer is smaller than floor(1.5 * U)
  truncated_stream,   // the codes run past the stream and its 8 zero bits
  number_overflow,    // a number does not fit in 32 bits
  bad_distance,       // a copy reaches before the start of the output
  copy_overrun,       // a copy runs past the end of the output buffer
};

// The status's name as the code spells it ("truncated_stream"), for tests and traces.
const char* StatusName(LwcStatus status);

struct LwcHeader {
  std::uint32_t unpacked_size = 0;
  std::uint32_t packed_size = 0;
};

// Checks the magic, the header's length, that the stream lies inside `block` and that the
// unpacked size is in proportion to it.
[[nodiscard]] LwcStatus ParseLwcHeader(ByteSpan block, LwcHeader& header);
// The same for a block of `block_size` bytes of which only the start is at hand: `head` holds its
// first 12 bytes, or all of them when it is shorter. Nothing else of the block is looked at.
[[nodiscard]] LwcStatus ParseLwcHeader(ByteSpan head, std::uint64_t block_size, LwcHeader& header);

// floor(1.5 * U): the output buffer a block needs, since copies may run past U.
constexpr std::size_t LwcOutputBufferSize(std::uint32_t unpacked_size) {
  return std::size_t{unpacked_size} + unpacked_size / 2;
}

// Receives the decoder's per-number trace: for every number "%02X %02X\n" (base, value), preceded
// by "%02x\n" (the prefix length n) when n >= 8.
class LwcTrace {
 public:
  virtual ~LwcTrace() = default;
  virtual void Line(const char* text) = 0;
};

// Decodes `block` (starting at its magic) into `out`, which must hold at least
// LwcOutputBufferSize(U) bytes. Bytes the codes do not write keep what `out` held (distance-0
// copies store bytes onto themselves). On any failure nothing is read or written outside the two
// spans; what was decoded until then stays in `out`. With a trace, every number is reported as it
// is read; without one the decoder takes a faster road to the same bytes.
[[nodiscard]] LwcStatus DecodeLwcBlock(ByteSpan block, MutableByteSpan out, LwcTrace* trace = nullptr);

// Decodes only the first bytes of a block's output, up to out.size() (fewer when U is smaller), from
// `start`, the first bytes of a block of `block_size` bytes: a few KiB of the stream are enough for
// a record's header. `produced` tells how many were written. Any failure, also one that the cut
// stream causes (a stream too short for the bytes wanted), is returned as the full decoder names
// it; the caller then decodes the whole block to know more.
[[nodiscard]] LwcStatus DecodeLwcStart(ByteSpan start, std::uint64_t block_size, MutableByteSpan out,
                                       std::size_t& produced);

// Which build of the decoder's fast loop runs. `automatic` takes the one made for the processor
// (on x86-64 with BMI2, one with its bit instructions); `portable` is the one every other processor
// runs, which tests and fuzzers pin to cover it too. Applies to every decoder in the process.
enum class LwcDecoderPath { automatic, portable };
void SetLwcDecoderPath(LwcDecoderPath path);

}  // namespace rv2k
