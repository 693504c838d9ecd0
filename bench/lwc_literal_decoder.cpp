#include "lwc_literal_decoder.h"

#include <cstdint>
#include <vector>

namespace rv2k::bench {

namespace {

struct State {
  const std::vector<std::uint8_t>& bits;  // one element per bit, packed size * 8 + 8 of them
  std::size_t& dwCurInitIndex;
  MutableByteSpan out;
  std::size_t& out_pos;
  std::uint32_t unpacked;
  const std::uint8_t* table;
};

// One number: count the one-elements and pass the zero after them, then n = count + 1 value
// elements; the number is 2^n - 2 + value. Returns false past the bit array.
bool ReadNumber(State& s, std::uint32_t& number) {
  std::uint32_t count = 0;
  for (;;) {
    if (s.dwCurInitIndex >= s.bits.size()) return false;
    if (s.bits[s.dwCurInitIndex++] != 1) break;
    ++count;
  }
  const std::uint32_t n = count + 1;
  if (n > 31) return false;
  std::uint32_t base = 0;  // the sum of 2^(n-1), ..., 2^1
  for (std::uint32_t k = n - 1; k >= 1; --k) base += std::uint32_t{1} << k;
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (s.dwCurInitIndex >= s.bits.size()) return false;
    value = (value << 1) | (s.bits[s.dwCurInitIndex++] & 1u);
  }
  number = base + value;
  return true;
}

// Reads codes until a literal or the end, performing the copies met on the way; returns the
// literal code, -1 at the end, -2 on a block it cannot decode.
int ReadCode(State& s) {
  for (;;) {
    if (s.out_pos >= s.unpacked) return -1;
    std::uint32_t code = 0;
    if (!ReadNumber(s, code)) return -2;
    if (code < 256) return static_cast<int>(code);
    const std::size_t d = code - 256;
    std::uint32_t length_code = 0;
    if (!ReadNumber(s, length_code)) return -2;
    const std::uint64_t length = std::uint64_t{length_code} + 3;
    if (d > s.out_pos || length > s.out.size() - s.out_pos) return -2;
    for (std::uint64_t i = 0; i < length; ++i) {
      s.out[s.out_pos] = s.out[s.out_pos - d];
      ++s.out_pos;
    }
  }
}

}  // namespace

LwcStatus DecodeLwcBlockLiterally(ByteSpan block, MutableByteSpan out) {
  LwcHeader header;
  if (const LwcStatus st = ParseLwcHeader(block, header); st != LwcStatus::ok) return st;
  if (out.size() < LwcOutputBufferSize(header.unpacked_size)) return LwcStatus::buffer_too_small;
  const std::uint8_t* stream = block.data() + LWC_HEADER_SIZE;
  std::vector<std::uint8_t> bits(std::size_t{header.packed_size} * 8 + 8, 0);
  for (std::size_t k = 0; k < header.packed_size; ++k) {
    for (std::size_t j = 0; j < 8; ++j) bits[8 * k + j] = (stream[k] >> (7 - j)) & 1;
  }
  std::size_t dwCurInitIndex = 0;
  std::size_t out_pos = 0;
  State s{bits, dwCurInitIndex, out, out_pos, header.unpacked_size, block.data() + LWC_LITERAL_TABLE_OFFSET};
  while (out_pos < header.unpacked_size) {
    const int code = ReadCode(s);
    if (code == -1) break;
    if (code < 0) return LwcStatus::truncated_stream;
    out[out_pos++] = s.table[code];
  }
  return LwcStatus::ok;
}

}  // namespace rv2k::bench
