// LWC decoder.
//
// Two loops share one state. The fast loop runs while the stream and the output are far from their
// ends: a 64-bit bit buffer refilled without branches, literals three to a refill, copies in 16- or
// 8-byte chunks that may write a few bytes past their end. Anything out of the ordinary there (a
// stream or output end close by, a distance of 0 or beyond the output, a very long number) hands
// the same position to the careful step, which decodes one code exactly as the format reads, with
// every bound checked, and returns to the fast loop. A trace runs the careful step alone.
//
// Bytes past a copy's end are written early in the fast loop only; they are overwritten with the
// right bytes before anything reads them, except where a distance-0 copy or the end of decoding
// must leave the caller's bytes in place. For those a small window keeps the caller's bytes of
// the positions just ahead of the output position, and they are put back from it.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#ifdef PROFILE_STAGES
#include <x86intrin.h>
#endif
#if defined(_MSC_VER)
#include <stdlib.h>  // _byteswap_uint64
#endif
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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

#ifdef PROFILE_STAGES
std::uint64_t g_stage1 = 0, g_stage2 = 0;
#endif
namespace {

// A number with a prefix of 31 one-bits or more would not fit in 32 bits.
constexpr unsigned MAX_PREFIX_ONES = 30;
// The fast loop decodes a number from one refill (at least 56 bits): prefixes below this length.
constexpr unsigned FAST_PREFIX_LIMIT = 28;
// Prefixes below this length are literals for certain (numbers up to 253), at most 14 bits each,
// so three of them fit in one refill.
constexpr unsigned SHORT_LITERAL_PREFIX = 7;
// Room the fast loop keeps behind a copy's end, for the chunk that ends past it.
constexpr std::size_t COPY_SLACK = 32;
// Caller's bytes kept for the positions ahead of the output position.
constexpr std::size_t WINDOW_SIZE = 4096;

inline std::uint64_t LoadBe64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) {
#if defined(_MSC_VER)
    v = _byteswap_uint64(v);
#else
    v = __builtin_bswap64(v);
#endif
  }
  return v;
}

#if defined(__SSE2__) || defined(_M_X64)
inline void Copy16(std::uint8_t* dst, const std::uint8_t* src) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
}
// Both halves are loaded before either is stored: the source may end where the copy starts.
inline void Copy32(std::uint8_t* dst, const std::uint8_t* src) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), b);
}
#else
inline void Copy16(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, 16); }
// Both halves are loaded before either is stored: the source may end where the copy starts.
inline void Copy32(std::uint8_t* dst, const std::uint8_t* src) {
  std::uint8_t chunk[32];
  std::memcpy(chunk, src, 32);
  std::memcpy(dst, chunk, 32);
}
#endif
// The index of the highest set bit of x, which is not 0.
inline unsigned HighestSetBit(std::uint64_t x) {
#if defined(__GNUC__)
  return static_cast<unsigned>(63 ^ __builtin_clzll(x));
#elif defined(_MSC_VER)
  unsigned long index;
  _BitScanReverse64(&index, x);
  return static_cast<unsigned>(index);
#else
  return static_cast<unsigned>(63 - std::countl_zero(x));
#endif
}

inline void Copy8(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, 8); }

class Decoder {
 public:
  Decoder(ByteSpan block, const LwcHeader& header, MutableByteSpan out, LwcTrace* trace)
      : stream_(block.data() + LWC_HEADER_SIZE),
        packed_(header.packed_size),
        total_bits_(std::uint64_t{header.packed_size} * 8 + LWC_PADDING_BITS),
        table_(block.data() + LWC_LITERAL_TABLE_OFFSET),
        out_(out.data()),
        out_size_(out.size()),
        unpacked_(header.unpacked_size),
        trace_(trace) {}

  LwcStatus Run() {
    LwcStatus status = LwcStatus::ok;
    if (trace_) {
      while (op_ < unpacked_ && status == LwcStatus::ok) status = CarefulStep<true>();
      return status;
    }
    OpenWindow(0);
    while (op_ < unpacked_) {
#ifdef RV2K_OLD_LOOP
      FastLoop();
#else
      BatchLoop();
#endif
      if (op_ >= unpacked_) break;
      status = CarefulStep<false>();
      if (status != LwcStatus::ok) break;
    }
    RestoreCallerBytes(op_, window_end_);
    return status;
  }

 private:
  // --- The caller's bytes ahead of the output position ---
  // window_ holds what `out` held at [window_base_, window_end_). Positions at or past
  // window_end_ have not been written; positions in [op_, window_end_) may hold bytes a chunk wrote
  // early.

  void OpenWindow(std::size_t base) {
    std::size_t fill_from = base;
    if (base < window_end_) {
      std::memmove(window_, window_ + (base - window_base_), window_end_ - base);
      fill_from = window_end_;
    }
    const std::size_t end = std::min(base + WINDOW_SIZE, out_size_);
    if (end > fill_from) std::memcpy(window_ + (fill_from - base), out_ + fill_from, end - fill_from);
    window_base_ = base;
    window_end_ = std::max(end, fill_from);
  }

  void RestoreCallerBytes(std::size_t from, std::size_t to) {
    to = std::min(to, window_end_);
    if (from < to) std::memcpy(out_ + from, window_ + (from - window_base_), to - from);
  }

  // --- Careful step: one code, read exactly as the format reads it ---

  // 64 stream bits from bit `pos` on, the highest first; bits past the stream read as zero.
  std::uint64_t PeekSafe(std::uint64_t pos) const {
    const std::uint64_t byte = pos >> 3;
    std::uint64_t w = 0;
    if (byte + 8 <= packed_) {
      w = LoadBe64(stream_ + byte);
    } else {
      for (std::uint64_t i = 0; i < 8; ++i) {
        w = (w << 8) | (byte + i < packed_ ? stream_[byte + i] : 0u);
      }
    }
    return w << (pos & 7);
  }

  template <bool kTrace>
  LwcStatus ReadNumber(std::uint32_t& number) {
    if (bitpos_ >= total_bits_) return LwcStatus::truncated_stream;
    // The zero padding ends every run of one-bits inside the readable bits, so only the value
    // bits can run past them.
    const auto ones = static_cast<unsigned>(std::countl_one(PeekSafe(bitpos_)));
    if (ones > MAX_PREFIX_ONES) return LwcStatus::number_overflow;
    const unsigned n = ones + 1;
    if (bitpos_ + 2 * n > total_bits_) return LwcStatus::truncated_stream;
    const auto value = static_cast<std::uint32_t>(PeekSafe(bitpos_ + n) >> (64 - n));
    bitpos_ += 2 * n;
    const std::uint32_t base = (std::uint32_t{2} << ones) - 2;
    if constexpr (kTrace) {
      char line[32];
      if (n >= 8) {
        std::snprintf(line, sizeof line, "%02x\n", n);
        trace_->Line(line);
      }
      std::snprintf(line, sizeof line, "%02X %02X\n", base, value);
      trace_->Line(line);
    }
    number = base + value;
    return LwcStatus::ok;
  }

  template <bool kTrace>
  LwcStatus CarefulStep() {
    std::uint32_t code = 0;
    if (const LwcStatus s = ReadNumber<kTrace>(code); s != LwcStatus::ok) return s;
    if (code < 256) {
      out_[op_++] = table_[code];
      return LwcStatus::ok;
    }
    const std::size_t distance = code - 256;
    std::uint32_t length_code = 0;
    if (const LwcStatus s = ReadNumber<kTrace>(length_code); s != LwcStatus::ok) return s;
    const std::uint64_t length = std::uint64_t{length_code} + 3;
    if (distance > op_) return LwcStatus::bad_distance;
    if (length > out_size_ - op_) return LwcStatus::copy_overrun;
    const auto len = static_cast<std::size_t>(length);
    std::uint8_t* dst = out_ + op_;
    if (distance == 0) {
      // Each byte is stored onto itself: the caller's bytes stay.
      RestoreCallerBytes(op_, op_ + len);
    } else if (distance >= len) {
      std::memcpy(dst, dst - distance, len);
    } else {
      for (std::size_t i = 0; i < len; ++i) dst[i] = dst[i - distance];
    }
    op_ += len;
    return LwcStatus::ok;
  }

  // --- Fast loop ---

  void FastLoop() {
    if (packed_ < 16 || unpacked_ < 3) return;
    const std::uint8_t* const ip_limit = stream_ + (packed_ - 15);
    std::uint8_t* const op_limit = out_ + (unpacked_ - 2);  // three literals still fit below U
    std::uint8_t* const out_end = out_ + out_size_;
    const std::uint8_t* ip = stream_ + (bitpos_ >> 3);
    std::uint8_t* op = out_ + op_;
    if (ip >= ip_limit || op >= op_limit) return;

    // The top cnt bits of buf are the next bits of the stream. A refill loads 8 bytes from ip and
    // takes in the whole bytes that fit, so ip stays on the byte after the last one taken; the
    // bits below cnt are zero or, after a refill, the stream's next bits, which the next refill
    // ORs in again at the same place.
    std::uint64_t buf = 0;
    unsigned cnt = 0;
    auto refill = [&] {
      buf |= LoadBe64(ip) >> cnt;
      ip += (63 - cnt) >> 3;
      cnt |= 56;
    };
    auto consume = [&](unsigned bits) {
      buf <<= bits;
      cnt -= bits;
    };
    auto bit_position = [&](const std::uint8_t* at, unsigned held) {
      return static_cast<std::uint64_t>(at - stream_) * 8 - held;
    };
    refill();
    consume(static_cast<unsigned>(bitpos_ & 7));

    const std::uint8_t* const table = table_;
    while (ip < ip_limit && op < op_limit) {
      refill();
      auto ones = static_cast<unsigned>(std::countl_one(buf));
      if (ones < SHORT_LITERAL_PREFIX) {
        // Up to three literals of at most 14 bits from this refill.
        for (int k = 0;;) {
          const unsigned n = ones + 1;
          const auto value = static_cast<unsigned>((buf << n) >> (64 - n));
          *op++ = table[value + (2u << ones) - 2];
          consume(2 * n);
          if (++k == 3) break;
          ones = static_cast<unsigned>(std::countl_one(buf));
          if (ones >= SHORT_LITERAL_PREFIX) break;
        }
        continue;
      }
      if (ones >= FAST_PREFIX_LIMIT) break;
      const std::uint8_t* const ip_at_code = ip;
      const unsigned cnt_at_code = cnt;
      unsigned n = ones + 1;
      const std::uint32_t code = static_cast<std::uint32_t>((buf << n) >> (64 - n)) + (2u << ones) - 2;
      consume(2 * n);
      if (code < 256) {
        *op++ = table[code];
        continue;
      }
      const std::size_t distance = code - 256;
      refill();
      ones = static_cast<unsigned>(std::countl_one(buf));
      if (ones >= FAST_PREFIX_LIMIT) {
        ip = ip_at_code;
        cnt = cnt_at_code;
        break;
      }
      n = ones + 1;
      const std::size_t length =
          static_cast<std::size_t>((buf << n) >> (64 - n)) + (std::size_t{2} << ones) - 2 + 3;
      // Distance 0, a source before the output and copies near the buffer's end are the careful
      // step's, which reads this copy again.
      if (distance - 1 >= static_cast<std::size_t>(op - out_) ||
          length + COPY_SLACK > static_cast<std::size_t>(out_end - op)) {
        ip = ip_at_code;
        cnt = cnt_at_code;
        break;
      }
      consume(2 * n);
      std::uint8_t* const end = op + length;
      if (static_cast<std::size_t>(end - out_) + COPY_SLACK > window_end_) {
        OpenWindow(static_cast<std::size_t>(end - out_));
      }
      const std::uint8_t* src = op - distance;
      if (distance >= 32) {
        // Most copies are 32 bytes or less: one chunk of two loads and two stores.
        Copy32(op, src);
        while (op + 32 < end) {
          op += 32;
          src += 32;
          Copy32(op, src);
        }
      } else if (distance >= 16) {
        do {
          Copy16(op, src);
          op += 16;
          src += 16;
        } while (op < end);
      } else if (distance >= 8) {
        do {
          Copy8(op, src);
          op += 8;
          src += 8;
        } while (op < end);
      } else {
        // A period shorter than a chunk: build 8 bytes of the pattern and store them at steps of
        // a whole number of periods.
        std::uint8_t pattern[8];
        for (std::size_t i = 0; i < 8; ++i) pattern[i] = src[i % distance];
        const std::size_t step = 8 - 8 % distance;
        do {
          std::memcpy(op, pattern, 8);
          op += step;
        } while (op < end);
      }
      op = end;
    }
    bitpos_ = bit_position(ip, cnt);
    op_ = static_cast<std::size_t>(op - out_);
  }

  // --- Batched fast loop ---
  // Stage one reads a batch of numbers without asking what each one is: every number goes to
  // the literal buffer and to the list of copy codes alike, and only the count that applies moves
  // on. A number is a literal when it is below 256 and does not follow a distance code; after an
  // odd count of copy codes comes a length. Stage two then runs the copies, each behind the
  // literals before it. Neither stage guesses between a literal and a copy, which is what costs
  // most in a loop that reads one number at a time.

  static constexpr std::size_t BATCH_NUMBERS = 128;
  static constexpr std::size_t MIN_BATCH = 16;

  // The bit position after `count` numbers from `pos`; only for numbers already read once.
  std::uint64_t SkipNumbers(std::uint64_t pos, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
      const auto ones = static_cast<unsigned>(std::countl_one(PeekSafe(pos)));
      pos += 2 * (ones + 1);
    }
    return pos;
  }

  void BatchLoop() {
    if (packed_ < 16 || unpacked_ < 64) return;
    std::uint8_t* const out_end = out_ + out_size_;
    std::uint8_t* const out_u = out_ + unpacked_;
    const std::uint8_t* const table = table_;
    // Literal buffer: one slot per number and a chunk of slack for the 16-byte copies out of it.
    std::uint8_t literals[BATCH_NUMBERS + 2 + 16];
    // Copy codes, each with the count of literals read before it.
    std::uint32_t codes[BATCH_NUMBERS + 2];
    std::uint32_t literals_before[BATCH_NUMBERS + 2];
    std::uint8_t* op = out_ + op_;
    std::size_t window_end = window_end_;

    for (;;) {
      // Every number takes at most 56 bits, so a batch of k numbers (and one more, for a length
      // after a distance) reads at most 7 (k + 1) + 8 bytes from where it starts.
      const std::uint64_t batch_bitpos = bitpos_;
      const std::uint64_t start_byte = batch_bitpos >> 3;
      if (start_byte + 8 + 7 * (MIN_BATCH + 1) > packed_) break;
      const std::size_t batch =
          std::min<std::uint64_t>(BATCH_NUMBERS, (packed_ - start_byte - 8) / 7 - 1);
      const std::uint8_t* ip = stream_ + start_byte;
      std::uint64_t buf = 0;
      unsigned cnt = 0;
      auto refill = [&] {
        buf |= LoadBe64(ip) >> cnt;
        ip += (63 - cnt) >> 3;
        cnt |= 56;
      };
      refill();
      buf <<= (batch_bitpos & 7);
      cnt -= static_cast<unsigned>(batch_bitpos & 7);

      // Stage one.
#ifdef PROFILE_STAGES
      const auto t_a = __rdtsc();
#endif
      std::size_t nl = 0, nc = 0;
      bool long_number = false;
      // One number; false when its prefix is too long for this loop, which then leaves it unread.
      auto step = [&]() -> bool {
        // The lowest bit of buf is kept zero (cnt never reaches 64), so ~buf has a set bit.
        buf |= (LoadBe64(ip) >> cnt) & ~std::uint64_t{1};
        ip += (63 - cnt) >> 3;
        cnt |= 56;
        // With h the index of the highest zero bit, the prefix has 63 - h one-bits and
        // n = 64 - h; shift counts are taken modulo 64, so n is -h and 2n is -2h.
        const unsigned h = HighestSetBit(~buf);
        if (h <= 63 - FAST_PREFIX_LIMIT) return false;
        const unsigned n = (0u - h) & 63;
        const std::uint32_t x = static_cast<std::uint32_t>((buf << n) >> h) + (1u << n) - 2;
        buf <<= (0u - 2 * h) & 63;
        cnt -= 2 * n;
        const std::size_t is_literal = (x < 256) & ~nc & 1;
        literals[nl] = table[x & 255];
        codes[nc] = x;
        literals_before[nc] = static_cast<std::uint32_t>(nl);
        nl += is_literal;
        nc += is_literal ^ 1;
        return true;
      };
      for (std::size_t i = 0; i < batch; ++i) {
        if (!step()) {
          long_number = true;
          break;
        }
      }
      // A distance code takes its length code along.
      if (!long_number && (nc & 1) && !step()) long_number = true;
      if (long_number && (nc & 1)) {
        // The distance code before the long number is read again by the careful step.
        --nc;
        bitpos_ = SkipNumbers(batch_bitpos, nl + nc);
      } else {
        bitpos_ = static_cast<std::uint64_t>(ip - stream_) * 8 - cnt;
      }

      // Stage two.
#ifdef PROFILE_STAGES
      const auto t_b = __rdtsc();
      g_stage1 += t_b - t_a;
      struct Tally { std::uint64_t t; ~Tally() { g_stage2 += __rdtsc() - t; } } tally{t_b};
#endif
#ifdef STAGE1_ONLY
      op += 2000; if (op >= out_u - 4000) { op_ = unpacked_; return; } if (long_number) break; continue;
#endif
      std::size_t done_literals = 0;
      for (std::size_t j = 0; j < nc; j += 2) {
        const std::size_t before = literals_before[j];
        const std::size_t distance = codes[j] - 256;
        const std::size_t length = codes[j + 1] + std::size_t{3};
        const std::size_t run = before - done_literals;
        const std::uint8_t* lp = literals + done_literals;
        std::uint8_t* const at = op + run;
        if (at >= out_u) {
          // The unpacked size is reached inside these literals: decoding ends there.
          const auto rest = static_cast<std::size_t>(out_u - op);
          std::memcpy(op, lp, rest);
          op_ = unpacked_;
          window_end_ = window_end;
          return;
        }
        // Distance 0, a source before the output and copies near the buffer's end are the
        // careful step's, which reads this copy again.
        if (distance - 1 >= static_cast<std::size_t>(at - out_) ||
            length + COPY_SLACK > static_cast<std::size_t>(out_end - at)) {
          std::memcpy(op, lp, run);
          op_ = static_cast<std::size_t>(at - out_);
          bitpos_ = SkipNumbers(batch_bitpos, before + j);
          window_end_ = window_end;
          return;
        }
        std::uint8_t* const end = at + length;
        if (static_cast<std::size_t>(end - out_) + COPY_SLACK > window_end) {
          op_ = static_cast<std::size_t>(op - out_);
          window_end_ = window_end;
          OpenWindow(static_cast<std::size_t>(end - out_));
          window_end = window_end_;
        }
        Copy16(op, lp);
        for (std::size_t k = 16; k < run; k += 16) Copy16(op + k, lp + k);
        done_literals = before;
        op = at;
        const std::uint8_t* src = op - distance;
        if (distance >= 32) {
          Copy32(op, src);
          while (op + 32 < end) {
            op += 32;
            src += 32;
            Copy32(op, src);
          }
        } else if (distance >= 16) {
          do {
            Copy16(op, src);
            op += 16;
            src += 16;
          } while (op < end);
        } else if (distance >= 8) {
          do {
            Copy8(op, src);
            op += 8;
            src += 8;
          } while (op < end);
        } else {
          // A period shorter than a chunk: 8 bytes of the pattern, stored at steps of a whole
          // number of periods.
          std::uint8_t pattern[8];
          for (std::size_t k = 0, m = 0; k < 8; ++k) {
            pattern[k] = src[m];
            if (++m == distance) m = 0;
          }
          const std::size_t step = 8 - 8 % distance;
          do {
            std::memcpy(op, pattern, 8);
            op += step;
          } while (op < end);
        }
        op = end;
        if (op >= out_u) {
          op_ = static_cast<std::size_t>(op - out_);
          window_end_ = window_end;
          return;
        }
      }
      // Literals after the last copy of the batch.
      const std::size_t run = nl - done_literals;
      const std::uint8_t* lp = literals + done_literals;
      if (op + run >= out_u) {
        std::memcpy(op, lp, static_cast<std::size_t>(out_u - op));
        op_ = unpacked_;
        window_end_ = window_end;
        return;
      }
      std::memcpy(op, lp, run);
      op += run;
      if (long_number) break;
    }
    op_ = static_cast<std::size_t>(op - out_);
    window_end_ = window_end;
  }

  const std::uint8_t* stream_;
  std::uint64_t packed_;
  std::uint64_t total_bits_;  // the stream and its zero padding
  const std::uint8_t* table_;
  std::uint8_t* out_;
  std::size_t out_size_;
  std::size_t unpacked_;
  LwcTrace* trace_;
  std::uint64_t bitpos_ = 0;
  std::size_t op_ = 0;
  std::size_t window_base_ = 0;
  std::size_t window_end_ = 0;
  std::uint8_t window_[WINDOW_SIZE];
};

}  // namespace

LwcStatus DecodeLwcBlock(ByteSpan block, MutableByteSpan out, LwcTrace* trace) {
  LwcHeader header;
  if (const LwcStatus s = ParseLwcHeader(block, header); s != LwcStatus::ok) return s;
  if (out.size() < LwcOutputBufferSize(header.unpacked_size)) return LwcStatus::buffer_too_small;
  Decoder decoder(block, header, out, trace);
  return decoder.Run();
}

}  // namespace rv2k
