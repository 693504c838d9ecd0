#include "picture/deflate_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>

namespace rv2k {

namespace {

constexpr unsigned LITLEN_SYMBOLS = FastDeflater::LITLEN_SYMBOLS;
constexpr unsigned END_OF_BLOCK = 256;
// Codes are kept to 14 bits, so four of them and the bits left from a flush fit in 64 bits.
constexpr unsigned MAX_CODE_BITS = 14;
constexpr unsigned MAX_CODE_LENGTH_CODE_BITS = 7;
constexpr std::size_t MAX_COPY = 258;

// --- Huffman codes ---

// Code lengths for `freq` (zero frequency: no code), at most `limit` bits: minimum-redundancy
// lengths computed in place (Moffat and Katajainen), then the longest cut to `limit` and the code
// made complete again by lengthening the shortest codes that allow it. With one symbol in use a
// second code of one bit keeps the code complete, as inflaters expect.
void BuildLengths(const std::uint32_t* freq, unsigned n, unsigned limit, std::uint8_t* lengths) {
  std::fill(lengths, lengths + n, std::uint8_t{0});
  std::array<std::uint16_t, LITLEN_SYMBOLS> symbols{};
  unsigned m = 0;
  for (unsigned s = 0; s < n; ++s) {
    if (freq[s] != 0) symbols[m++] = static_cast<std::uint16_t>(s);
  }
  if (m == 0) return;
  if (m == 1) {
    lengths[symbols[0]] = 1;
    lengths[symbols[0] == 0 ? 1 : 0] = 1;
    return;
  }
  std::sort(symbols.begin(), symbols.begin() + m,
            [&](std::uint16_t a, std::uint16_t b) { return freq[a] != freq[b] ? freq[a] < freq[b] : a < b; });
  std::array<std::uint64_t, LITLEN_SYMBOLS> a{};
  for (unsigned i = 0; i < m; ++i) a[i] = freq[symbols[i]];
  // First pass, left to right: pair the two lightest of leaves and inner nodes; inner nodes keep
  // a link to their parent.
  a[0] += a[1];
  std::size_t root = 0, leaf = 2;
  for (std::size_t next = 1; next + 1 < m; ++next) {
    if (leaf >= m || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root++] = next;
    } else {
      a[next] = a[leaf++];
    }
    if (leaf >= m || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = next;
    } else {
      a[next] += a[leaf++];
    }
  }
  // Second pass, right to left: the depth of each inner node.
  a[m - 2] = 0;
  for (std::size_t next = m - 2; next-- > 0;) a[next] = a[a[next]] + 1;
  // Third pass: the depth of each leaf, the deepest first.
  std::size_t available = 1, used = 0, depth = 0;
  std::ptrdiff_t inner = static_cast<std::ptrdiff_t>(m) - 2;
  std::ptrdiff_t next = static_cast<std::ptrdiff_t>(m) - 1;
  while (available > 0) {
    while (inner >= 0 && a[static_cast<std::size_t>(inner)] == depth) {
      ++used;
      --inner;
    }
    while (available > used) {
      a[static_cast<std::size_t>(next--)] = depth;
      --available;
    }
    available = 2 * used;
    ++depth;
    used = 0;
  }
  // Count the codes of each length, the longest cut to `limit`, and restore a complete code.
  std::array<std::uint32_t, 17> count{};
  for (unsigned i = 0; i < m; ++i) ++count[std::min<std::uint64_t>(a[i], limit)];
  std::uint32_t total = 0;
  for (unsigned len = 1; len <= limit; ++len) total += count[len] << (limit - len);
  while (total != (1u << limit)) {
    --count[limit];
    for (unsigned len = limit - 1; len > 0; --len) {
      if (count[len] != 0) {
        --count[len];
        count[len + 1] += 2;
        break;
      }
    }
    --total;
  }
  // The least frequent symbols take the longest codes.
  unsigned i = 0;
  for (unsigned len = limit; len > 0; --len) {
    for (std::uint32_t k = 0; k < count[len]; ++k) lengths[symbols[i++]] = static_cast<std::uint8_t>(len);
  }
}

// Canonical codes for `lengths`, bit-reversed for deflate's least-significant-bit-first order.
void BuildCodes(const std::uint8_t* lengths, unsigned n, std::uint16_t* codes) {
  std::array<unsigned, 16> count{};
  for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;
  std::array<unsigned, 16> next{};
  unsigned code = 0;
  for (unsigned bits = 1; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  for (unsigned s = 0; s < n; ++s) {
    const unsigned len = lengths[s];
    if (len == 0) {
      codes[s] = 0;
      continue;
    }
    unsigned c = next[len]++;
    unsigned reversed = 0;
    for (unsigned i = 0; i < len; ++i) {
      reversed = (reversed << 1) | (c & 1u);
      c >>= 1;
    }
    codes[s] = static_cast<std::uint16_t>(reversed);
  }
}

// --- Copies of length 3..258 (distance 1) ---

struct LengthCode {
  std::uint16_t symbol;
  std::uint8_t extra_bits;
  std::uint16_t extra;
};

constexpr std::array<LengthCode, MAX_COPY + 1> MakeLengthCodes() {
  constexpr std::uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  constexpr std::uint8_t extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  std::array<LengthCode, MAX_COPY + 1> table{};
  for (unsigned code = 0; code < 29; ++code) {
    const unsigned last = code + 1 < 29 ? base[code + 1] - 1u : 258u;
    for (unsigned len = base[code]; len <= last && len <= MAX_COPY; ++len) {
      table[len] = {static_cast<std::uint16_t>(257 + code), extra[code],
                    static_cast<std::uint16_t>(len - base[code])};
    }
  }
  return table;
}
constexpr std::array<LengthCode, MAX_COPY + 1> LENGTH_CODES = MakeLengthCodes();

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Index of the first byte (in memory order) where two 8-byte loads differ; they must differ.
inline unsigned FirstDifference(std::uint64_t a, std::uint64_t b) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<unsigned>(std::countr_zero(a ^ b)) >> 3;
  } else {
    return static_cast<unsigned>(std::countl_zero(a ^ b)) >> 3;
  }
}

// Length of the run of bytes equal to data[i - 1] starting at i, up to `limit`.
inline std::size_t RunLength(const std::uint8_t* data, std::size_t i, std::size_t limit) {
  const std::uint64_t pattern = 0x0101010101010101ull * data[i - 1];
  std::size_t n = 0;
  while (n + 8 <= limit) {
    const std::uint64_t w = Load64(data + i + n);
    if (w != pattern) return n + FirstDifference(w, pattern);
    n += 8;
  }
  while (n < limit && data[i + n] == data[i - 1]) ++n;
  return n;
}

// Walks filtered bytes as deflate codes: bytes are literals, eight at a time (`literal8`) where
// they can be, else one by one; where the eight bytes at hand all equal the byte before them, the
// run they begin becomes copies at distance 1. A run that begins inside a group of eight loses
// those first bytes to literals; the speed is worth more than the few bytes.
template <typename Literal, typename Literal8, typename Copy>
void Tokenize(const std::uint8_t* data, std::size_t size, Literal&& literal, Literal8&& literal8,
              Copy&& copy) {
  std::size_t i = 0;
  if (size > 0) literal(data[i++]);
  while (i + 8 <= size) {
    const std::uint64_t w = Load64(data + i);
    if (w != 0x0101010101010101ull * data[i - 1]) {
      literal8(data + i);
      i += 8;
      continue;
    }
    std::size_t run = 8 + RunLength(data, i + 8, size - i - 8);
    while (run >= 3) {
      std::size_t take = std::min(run, MAX_COPY);
      // Leave at least 3 for a last copy, or none.
      if (run - take != 0 && run - take < 3) take -= 3;
      copy(take);
      i += take;
      run -= take;
    }
    for (; run > 0; --run) literal(data[i++]);
  }
  for (; i < size; ++i) literal(data[i]);
}

}  // namespace

void FastDeflater::Count(const std::uint8_t* data, std::size_t size) {
  Tokenize(
      data, size, [&](std::uint8_t b) { ++lit_freq_[0][b]; },
      [&](const std::uint8_t* b8) {
        for (unsigned k = 0; k < 8; ++k) ++lit_freq_[k & 3][b8[k]];
      },
      [&](std::size_t len) { ++freq_[LENGTH_CODES[len].symbol]; });
}

void FastDeflater::Start(std::uint8_t* out) {
  for (unsigned b = 0; b < 256; ++b)
    freq_[b] = lit_freq_[0][b] + lit_freq_[1][b] + lit_freq_[2][b] + lit_freq_[3][b];
  for (auto& f : freq_) ++f;

  BuildLengths(freq_.data(), LITLEN_SYMBOLS, MAX_CODE_BITS, lengths_.data());
  BuildCodes(lengths_.data(), LITLEN_SYMBOLS, codes_.data());
  unsigned hlit = LITLEN_SYMBOLS;
  while (hlit > 257 && lengths_[hlit - 1] == 0) --hlit;

  // The code lengths of both alphabets, in the code-length alphabet (0-15, no repeat codes).
  // The distance alphabet is one code of one bit: distance 1.
  std::array<std::uint8_t, LITLEN_SYMBOLS + 1> all_lengths{};
  std::copy(lengths_.begin(), lengths_.begin() + hlit, all_lengths.begin());
  all_lengths[hlit] = 1;
  const unsigned all_count = hlit + 1;
  std::array<std::uint32_t, 19> cl_freq{};
  for (unsigned i = 0; i < all_count; ++i) ++cl_freq[all_lengths[i]];
  std::array<std::uint8_t, 19> cl_lengths{};
  BuildLengths(cl_freq.data(), 19, MAX_CODE_LENGTH_CODE_BITS, cl_lengths.data());
  std::array<std::uint16_t, 19> cl_codes{};
  BuildCodes(cl_lengths.data(), 19, cl_codes.data());
  static constexpr std::uint8_t CL_ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                11, 4,  12, 3, 13, 2, 14, 1, 15};
  unsigned hclen = 19;
  while (hclen > 4 && cl_lengths[CL_ORDER[hclen - 1]] == 0) --hclen;

  out[0] = 0x78;  // deflate, 32 KiB window
  out[1] = 0x01;  // fastest, no dictionary
  bits_.MoveTo(out + 2);
  bits_.Put(1 | (2 << 1), 3);  // last block, dynamic Huffman codes
  bits_.Put(hlit - 257, 5);
  bits_.Put(0, 5);  // one distance code
  bits_.Put(hclen - 4, 4);
  bits_.Flush();
  for (unsigned i = 0; i < hclen; ++i) {
    bits_.Put(cl_lengths[CL_ORDER[i]], 3);
    bits_.Flush();
  }
  for (unsigned i = 0; i < all_count; ++i) {
    bits_.Put(cl_codes[all_lengths[i]], cl_lengths[all_lengths[i]]);
    bits_.Flush();
  }
  for (unsigned b = 0; b < 256; ++b) lit_[b] = codes_[b] | (std::uint32_t{lengths_[b]} << 16);
  pending_ = 0;
  adler_ = 1;
}

void FastDeflater::Code(const std::uint8_t* data, std::size_t size) {
  // The bit writer and the count of literals since a flush are worked on as locals, which the
  // stores of the coded bytes cannot be taken to change.
  BitWriter bits = bits_;
  unsigned pending = pending_;
  adler_ = libdeflate_adler32(adler_, data, size);
  Tokenize(
      data, size,
      [&](std::uint8_t b) {
        bits.Put(lit_[b] & 0xFFFF, lit_[b] >> 16);
        if (++pending == 4) {
          bits.Flush();
          pending = 0;
        }
      },
      [&](const std::uint8_t* b8) {
        if (pending != 0) bits.Flush();
        for (unsigned k = 0; k < 4; ++k) bits.Put(lit_[b8[k]] & 0xFFFF, lit_[b8[k]] >> 16);
        bits.Flush();
        for (unsigned k = 4; k < 8; ++k) bits.Put(lit_[b8[k]] & 0xFFFF, lit_[b8[k]] >> 16);
        bits.Flush();
        pending = 0;
      },
      [&](std::size_t len) {
        const LengthCode& lc = LENGTH_CODES[len];
        bits.Flush();
        bits.Put(codes_[lc.symbol], lengths_[lc.symbol]);
        bits.Put(lc.extra, lc.extra_bits);
        bits.Put(0, 1);  // distance 1
        bits.Flush();
        pending = 0;
      });
  bits_ = bits;
  pending_ = pending;
}

std::uint8_t* FastDeflater::Flush() {
  bits_.Flush();
  pending_ = 0;
  return bits_.position();
}

std::uint8_t* FastDeflater::Finish() {
  bits_.Flush();
  bits_.Put(codes_[END_OF_BLOCK], lengths_[END_OF_BLOCK]);
  std::uint8_t* end = bits_.Finish();
  end[0] = static_cast<std::uint8_t>(adler_ >> 24);
  end[1] = static_cast<std::uint8_t>(adler_ >> 16);
  end[2] = static_cast<std::uint8_t>(adler_ >> 8);
  end[3] = static_cast<std::uint8_t>(adler_);
  return end + 4;
}

}  // namespace rv2k
