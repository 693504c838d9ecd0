// LWC decoder.
//
// Two loops share one state. The fast loop runs while the stream and the output are far from their
// ends: a 64-bit bit buffer refilled without branches, the leading one-bits of a number counted in
// one instruction. One iteration reads four literal slots without a branch (the run's literals
// go on, the first code that is not one stops them) and then the copy that ends the run, copied
// in chunks of up to 64 bytes that may write past its end; only a run longer than four literals
// costs another iteration. Each number's bits are passed in as few dependent steps as the
// processor allows, since every number's place waits for the one before it: that chain, more than
// the count of instructions, sets the loop's speed. Anything out of the ordinary there (a stream
// or output end close by, a distance of 0 or beyond the output, a very long number) hands the same
// position to the careful step, which decodes one code exactly as the format reads, with every
// bound checked, and returns to the fast loop. A trace runs the careful step alone, so the fast loop carries
// no trace at all.
//
// Bytes past a copy's end or past a run of literals are written early in the fast loop only;
// they are overwritten with the right bytes before anything reads them, except where a distance-0
// copy or the end of decoding must leave the caller's bytes in place. For those a small window
// keeps the caller's bytes of the positions just ahead of the output position, and they are put
// back from it.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#if defined(_MSC_VER)
#include <stdlib.h>  // _byteswap_uint64
#endif
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "archive/archive_layout.h"
#include "archive/cpu_features.h"
#include "archive/lwc_codec.h"

namespace rv2k {

const char* StatusName(LwcStatus status) {
  switch (status) {
    case LwcStatus::ok:
      return "ok";
    case LwcStatus::bad_magic:
      return "bad_magic";
    case LwcStatus::truncated_header:
      return "truncated_header";
    case LwcStatus::bad_packed_size:
      return "bad_packed_size";
    case LwcStatus::bad_unpacked_size:
      return "bad_unpacked_size";
    case LwcStatus::buffer_too_small:
      return "buffer_too_small";
    case LwcStatus::truncated_stream:
      return "truncated_stream";
    case LwcStatus::number_overflow:
      return "number_overflow";
    case LwcStatus::bad_distance:
      return "bad_distance";
    case LwcStatus::copy_overrun:
      return "copy_overrun";
  }
  return "unknown";
}

LwcStatus ParseLwcHeader(ByteSpan block, LwcHeader& header) {
  return ParseLwcHeader(block, block.size(), header);
}

LwcStatus ParseLwcHeader(ByteSpan head, std::uint64_t block_size, LwcHeader& header) {
  if (block_size < 4 || head.size() < 4 || LoadLe32(head.data()) != LWC_MAGIC) return LwcStatus::bad_magic;
  if (block_size < LWC_HEADER_SIZE || head.size() < 12) return LwcStatus::truncated_header;
  header.unpacked_size = LoadLe32(head.data() + 4);
  header.packed_size = LoadLe32(head.data() + 8);
  if (!FitsIn(LWC_HEADER_SIZE, header.packed_size, block_size)) return LwcStatus::bad_packed_size;
  const std::uint64_t limit = std::uint64_t{LWC_MAX_EXPANSION} * (LWC_HEADER_SIZE + header.packed_size);
  if (header.unpacked_size > LWC_MAX_UNPACKED_SIZE || header.unpacked_size > limit) {
    return LwcStatus::bad_unpacked_size;
  }
  return LwcStatus::ok;
}

namespace {

std::atomic<LwcDecoderPath> g_path{LwcDecoderPath::automatic};

// A number with a prefix of 31 one-bits or more would not fit in 32 bits.
constexpr unsigned MAX_PREFIX_ONES = 30;
// The fast loop decodes a number from one refill (at least 56 bits): prefixes below this length.
constexpr unsigned FAST_PREFIX_LIMIT = 28;
// Prefixes below this length are literals for certain (numbers up to 253), at most 14 bits each,
// so four of them fit in one refill.
constexpr unsigned SHORT_LITERAL_PREFIX = 7;
// Room the fast loop keeps behind a copy's end, for the chunk that ends past it.
constexpr std::size_t COPY_SLACK = 64;
// Caller's bytes kept for the positions ahead of the output position.
constexpr std::size_t WINDOW_SIZE = 4096;
constexpr std::uint64_t NO_POSITION = ~std::uint64_t{0};

// A number with `ones` leading one-bits (n = ones + 1 value bits) stands in the top 2n bits of the
// fast loop's buffer, which holds the stream inverted, as ones zeros, a one and the value bits
// inverted: 2^(n+1) - 1 - value. The number 2^n - 2 + value is then kNumberBase[ones] less that.
constexpr auto kNumberBase = [] {
  std::array<std::int64_t, 32> base{};
  for (unsigned ones = 0; ones < base.size(); ++ones) base[ones] = 3 * (std::int64_t{2} << ones) - 3;
  return base;
}();
// The same less 256: a copy's distance, and negative for a literal.
constexpr auto kDistanceBase = [] {
  std::array<std::int64_t, 32> base = kNumberBase;
  for (std::int64_t& b : base) b -= 256;
  return base;
}();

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
// 64 bytes, all loaded before any is stored.
inline void Copy64(std::uint8_t* dst, const std::uint8_t* src) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), b);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), c);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), d);
}
#else
inline void Copy16(std::uint8_t* dst, const std::uint8_t* src) {
  std::memcpy(dst, src, 16);
}
inline void Copy64(std::uint8_t* dst, const std::uint8_t* src) {
  std::uint8_t chunk[64];
  std::memcpy(chunk, src, 64);
  std::memcpy(dst, chunk, 64);
}
#endif
inline void Copy8(std::uint8_t* dst, const std::uint8_t* src) {
  std::memcpy(dst, src, 8);
}

#if defined(__GNUC__)
#define RV2K_ALWAYS_INLINE [[gnu::always_inline]] inline
#define RV2K_NOINLINE [[gnu::noinline]]
#elif defined(_MSC_VER)
#define RV2K_ALWAYS_INLINE __forceinline
#define RV2K_NOINLINE __declspec(noinline)
#else
#define RV2K_ALWAYS_INLINE inline
#define RV2K_NOINLINE
#endif

// On x86-64 processors with BMI1, BMI2, LZCNT and MOVBE, the fast loop is also built for them:
// the leading-ones count, the variable shifts of every number and the byte-swapping loads are one
// instruction each there.
#if RV2K_X86_DISPATCH
#define RV2K_TARGET_V3 [[gnu::target("bmi,bmi2,lzcnt,movbe")]]
inline bool HaveBitInstructions() {
  static const bool have = [] {
    const CpuFeatures& cpu = ThisCpu();
    return cpu.bmi1 && cpu.bmi2 && cpu.lzcnt && cpu.movbe;
  }();
  return have;
}
#endif

// The count of leading zero bits of x, 64 for zero. In the build for processors with LZCNT it is
// that one instruction, written out so that the compiler adds no clearing of its output register
// before it, as it does for its own builtin (the loop is limited by how many instructions it issues).
template <bool kLzcnt>
RV2K_ALWAYS_INLINE unsigned LeadingZeros(std::uint64_t x) {
#if RV2K_X86_DISPATCH
  if constexpr (kLzcnt) {
    std::uint64_t count;
    asm("lzcntq %1, %0" : "=r"(count) : "r"(x));
    return static_cast<unsigned>(count);
  }
#endif
  return static_cast<unsigned>(std::countl_zero(x));
}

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
    if (packed_ >= 32) FillLiteralByTop();
    while (op_ < unpacked_) {
      FastLoop();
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

  // The short literals by the top 14 bits of the fast loop's buffer, so that a slot finds its
  // byte without first knowing the code's length. A literal of n value bits (n = 1 to 7) fills
  // its top 2n bits with 2^(n+1) - 1 - value (see number() in the fast loop), where the one bit
  // above the value bits tells n; the 14 - 2n bits after it may be anything.
  void FillLiteralByTop() {
    // Codes of 16 bits or more begin with 7 zero bits there, so the first 2^7 entries; the slots
    // read a byte for them too.
    std::memset(literal_by_top_, 0, std::size_t{1} << SHORT_LITERAL_PREFIX);
    for (unsigned n = 1; n <= SHORT_LITERAL_PREFIX; ++n) {
      const unsigned free_bits = 2 * SHORT_LITERAL_PREFIX - 2 * n;
      for (unsigned value = 0; value < (1u << n); ++value) {
        const unsigned top = (2u << n) - 1 - value;
        std::memset(literal_by_top_ + (top << free_bits), table_[(1u << n) - 2 + value],
                    std::size_t{1} << free_bits);
      }
    }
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
    const std::uint8_t* src = dst - distance;
    if (distance == 0) {
      // Each byte is stored onto itself: the caller's bytes stay.
      RestoreCallerBytes(op_, op_ + len);
    } else if (distance >= len) {
      std::memcpy(dst, src, len);
    } else {
      for (std::size_t i = 0; i < len; ++i) dst[i] = src[i];
    }
    op_ += len;
    return LwcStatus::ok;
  }

  // --- Fast loop ---

  // One literal slot: when the number at the top of buf is a short literal (its prefix, `ones`
  // one-bits, below 7), buf passes its 2 * ones + 2 bits, cnt loses them and op moves on by one;
  // otherwise none of them moves. Without a branch, so that the loop has none to mispredict where
  // a run of literals ends. `pre` is buf << 2.
  //
  // In the build for processors with BMI2, buf becomes pre << 2 * ones, taken by a
  // conditional move: the shift's amount is one add away from the count, where 2 * ones + 2 would
  // be a three-part address computation that takes two cycles on some processors, and every slot
  // waits for the one before it. cnt becomes cnt - 2 less 2 * ones (or less -2), one subtraction
  // after the same add, so that a refill, which shifts by cnt, waits no longer for cnt than for buf.
  // The carry of the comparison moves op.
  //
  // Elsewhere on x86-64 the same conditional move and carry pick the shift, with its zero from
  // memory, which leaves the loop one more register; on other processors a mask from the sign of
  // ones - 7 does (compilers turn a plain comparison into a branch).
  template <bool kBitInstructions>
  RV2K_ALWAYS_INLINE static void PassShortLiteral(std::uint64_t& buf, unsigned& cnt, std::uint64_t pre,
                                                  unsigned ones, std::uint8_t*& op) {
    unsigned bits = 2 * ones + 2;
#if RV2K_X86_DISPATCH
    static_assert(SHORT_LITERAL_PREFIX == 7, "the comparisons below");
    static constexpr unsigned ZERO = 0;
    if constexpr (kBitInstructions) {
      static constexpr unsigned MINUS_TWO = ~1u;
      const std::uint64_t two = std::uint64_t{ones} + ones;
      auto t = static_cast<unsigned>(two);
      unsigned c = cnt - 2;
      std::uint64_t next;
      asm("shlxq %[two], %[pre], %[next]\n\t"
          "cmpl $7, %[ones]\n\t"
          "cmovaeq %[buf], %[next]\n\t"
          "cmovael %[m2], %[t]\n\t"
          "adcq $0, %[op]\n\t"
          "subl %[t], %[c]"
          : [next] "=&r"(next), [t] "+r"(t), [op] "+r"(op), [c] "+r"(c)
          : [ones] "r"(ones), [buf] "r"(buf), [pre] "r"(pre), [two] "r"(two), [m2] "m"(MINUS_TWO)
          : "cc");
      buf = next;
      cnt = c;
      return;
    }
    asm("cmpl $7, %[ones]\n\tcmovael %[zero], %[bits]\n\tadcq $0, %[op]"
        : [bits] "+r"(bits), [op] "+r"(op)
        : [ones] "r"(ones), [zero] "m"(ZERO)
        : "cc");
    (void)pre;
#else
    (void)pre;
    // All ones for a literal (ones - 7 is negative), else zero.
    const auto keep = static_cast<unsigned>(static_cast<int>(ones - SHORT_LITERAL_PREFIX) >> 31);
    op += keep & 1;
    bits &= keep;
#endif
    buf <<= bits;
    cnt -= bits;
  }

  // x << 2. In the build for processors with BMI2 a shift the compiler cannot merge with another:
  // it would turn (buf << 2) | (more << 2) into (buf | more) << 2, computed as a scaled address,
  // which puts the OR and a slower step into the literal slots' chain.
  template <bool kBitInstructions>
  RV2K_ALWAYS_INLINE static std::uint64_t ShiftBy2(std::uint64_t x) {
#if RV2K_X86_DISPATCH
    if constexpr (kBitInstructions) {
      asm("shlq $2, %0" : "+r"(x) : : "cc");
      return x;
    }
#endif
    return x << 2;
  }

  // Passes the number at the top of buf, whose prefix has `ones` one-bits: buf << 2 << 2 * ones
  // and cnt - 2 - 2 * ones, for the reasons given above.
  template <bool kBitInstructions>
  RV2K_ALWAYS_INLINE static void PassNumber(std::uint64_t& buf, unsigned& cnt, unsigned ones) {
    const std::uint64_t pre = buf << 2;
    const std::uint64_t two = std::uint64_t{ones} + ones;
#if RV2K_X86_DISPATCH
    if constexpr (kBitInstructions) {
      unsigned c = cnt - 2;
      asm("shlxq %[two], %[pre], %[buf]\n\tsubl %k[two], %[c]"
          : [buf] "=&r"(buf), [c] "+r"(c)
          : [pre] "r"(pre), [two] "r"(two)
          : "cc");
      cnt = c;
      return;
    }
#endif
    buf = pre << two;
    cnt -= 2 * ones + 2;
  }

  template <bool kLzcnt>
  RV2K_ALWAYS_INLINE void FastLoopImpl() {
    if (packed_ < 32 || unpacked_ < 5) return;
    // An iteration refills at most four times, each taking at most 7 bytes further, so that the
    // last refill's 8 bytes start at most 21 bytes past ip_limit - 1 and lie inside the stream.
    const std::uint8_t* const ip_limit = stream_ + (packed_ - 30);
    // Members stay in registers: stores through op could otherwise alias them.
    std::uint8_t* const out = out_;
    const std::uint8_t* const stream = stream_;
    // Below op_limit four literals still leave the output below U, so the code after them is
    // one the format reads too.
    std::uint8_t* const op_limit = out_ + (unpacked_ - 4);
    // A fast copy ends at most this far into the buffer, so that its last chunk stays inside.
    const std::ptrdiff_t copy_end_limit =
        static_cast<std::ptrdiff_t>(out_size_) - static_cast<std::ptrdiff_t>(COPY_SLACK);
    const std::uint8_t* ip = stream_ + (bitpos_ >> 3);
    std::uint8_t* op = out_ + op_;
    if (ip >= ip_limit || op >= op_limit) return;

    // The top cnt bits of buf are the next bits of the stream, inverted, so that the leading
    // one-bits of a number are counted by LeadingZeros with no inversion on the way from one number
    // to the next. A refill loads 8 bytes from ip and takes in the whole bytes that fit, so ip
    // stays on the byte after the last one taken; the bits below cnt are zero or, after a refill,
    // the stream's next bits inverted, which the next refill ORs in again at the same place. Zero
    // bits there read as one-bits of the stream, which make a prefix look longer, never shorter:
    // every prefix that runs into them is refilled or handed to the careful step.
    std::uint64_t buf = 0;
    unsigned cnt = 0;
    // Returns the bits it took in, in their place in buf.
    auto refill = [&] {
      const std::uint64_t more = ~LoadBe64(ip) >> cnt;
      buf |= more;
      ip += (63 - cnt) >> 3;
      cnt |= 56;
      return more;
    };
    auto consume = [&](unsigned bits) {
      buf <<= bits;
      cnt -= bits;
    };
    // The number at the top of buf, whose prefix has `ones` one-bits, from kNumberBase, or its
    // distance from kDistanceBase.
    auto number = [&](const std::array<std::int64_t, 32>& base, unsigned ones) {
      return base[ones] - static_cast<std::int64_t>(buf >> (64 - (2 * ones + 2)));
    };
    auto pass_number = [&](unsigned ones) { PassNumber<kLzcnt>(buf, cnt, ones); };
    refill();
    consume(static_cast<unsigned>(bitpos_ & 7));

    const std::uint8_t* const table = table_;
    const std::uint8_t* const by_top = literal_by_top_;
    std::size_t window_end = window_end_;
    // The literal slots store 4 bytes from op: below op_stop they stay inside U and the window.
    auto stop_for = [&] { return std::min(op_limit, out + window_end - 3); };
    std::uint8_t* op_stop = stop_for();
    // A fast copy that ends at or before copy_stop stays inside the buffer and the window with its
    // last chunk.
    auto copy_stop_for = [&] {
      return out + std::min(copy_end_limit, static_cast<std::ptrdiff_t>(window_end) -
                                                static_cast<std::ptrdiff_t>(COPY_SLACK));
    };
    std::uint8_t* copy_stop = copy_stop_for();
    auto open_window = [&](std::uint8_t* at) {
      window_end_ = window_end;
      OpenWindow(static_cast<std::size_t>(at - out));
      window_end = window_end_;
      op_stop = stop_for();
      copy_stop = copy_stop_for();
    };
    std::uint64_t handed_over = NO_POSITION;  // bit position of a copy left to the careful step
    for (;;) {
      if (op >= op_stop) {
        if (op >= op_limit) break;
        open_window(op);
      }
      if (ip >= ip_limit) break;
      // Four literal slots without a branch. Each reads a number as a short literal (at most 14
      // bits, so four fit in one refill); the first that is not one stops the bit position and
      // op, and the slots after it read that same number again. Each slot stores its byte at op;
      // those past the run are overwritten later.
      //
      // The first and the last slot refill, in the same step as they pass their number, so that
      // neither the slots nor the copy after them wait for a refill of their own. Such a slot counts
      // its number's prefix on the bits there were before: below the valid bits lie the stream's
      // next bits and then zeros, so the count is either right or runs into the zeros and reads 64,
      // no short literal. The slot then passes nothing and the next one reads the number again from
      // the refilled bits. (The last slot's count is always right: at least 14 bits are left.)
      for (unsigned slot = 0; slot < 4; ++slot) {
        const unsigned ones = LeadingZeros<kLzcnt>(buf);
        std::uint64_t pre = ShiftBy2<kLzcnt>(buf);
        if (slot == 0 || slot == 3) pre |= ShiftBy2<kLzcnt>(refill());
        *op = by_top[buf >> (64 - 2 * SHORT_LITERAL_PREFIX)];
        PassShortLiteral<kLzcnt>(buf, cnt, pre, ones, op);
      }
      // Four literals and maybe more: the next iteration goes on with them.
      if (LeadingZeros<kLzcnt>(buf) < SHORT_LITERAL_PREFIX) continue;

      // At least 42 bits are left: most copies' codes fit.
      unsigned ones = LeadingZeros<kLzcnt>(buf);
      if (2 * ones + 2 > cnt) {
        refill();
        ones = LeadingZeros<kLzcnt>(buf);
        if (ones >= FAST_PREFIX_LIMIT) break;
      }
      const unsigned code_bits = 2 * ones + 2;
      // The copy's distance, or a negative number for a literal of 16 bits or more.
      const std::int64_t distance_or_literal = number(kDistanceBase, ones);
      pass_number(ones);
      if (distance_or_literal < 0) {
        *op++ = table[distance_or_literal + 256];
        continue;
      }
      const auto distance = static_cast<std::size_t>(distance_or_literal);
      ones = LeadingZeros<kLzcnt>(buf);
      if (2 * ones + 2 > cnt) {
        refill();
        ones = LeadingZeros<kLzcnt>(buf);
      }
      // Distance 0, a source before the output and copies near the buffer's end are the careful
      // step's, which reads this copy again. Its codes start code_bits before the bits read so far.
      auto at_code = [&] { return static_cast<std::uint64_t>(ip - stream) * 8 - cnt - code_bits; };
      if (ones >= FAST_PREFIX_LIMIT || distance - 1 >= static_cast<std::size_t>(op - out)) {
        handed_over = at_code();
        break;
      }
      const auto length = static_cast<std::size_t>(number(kNumberBase, ones)) + 3;
      if (static_cast<std::ptrdiff_t>(length) > copy_stop - op) {
        if (static_cast<std::ptrdiff_t>(length) > copy_end_limit - (op - out)) {
          handed_over = at_code();
          break;
        }
        open_window(op + length);
      }
      pass_number(ones);
      std::uint8_t* const end = op + length;
      const std::uint8_t* const src = op - distance;
      if (length <= distance && length <= 64) {
        // Most copies: they do not overlap themselves, so one chunk of 64 bytes, loaded whole
        // before any of it is stored.
        Copy64(op, src);
      } else {
        CopyLong(op, src, end, distance);
      }
      op = end;
    }
    window_end_ = window_end;
    bitpos_ = handed_over != NO_POSITION ? handed_over : static_cast<std::uint64_t>(ip - stream) * 8 - cnt;
    op_ = static_cast<std::size_t>(op - out);
  }

  // A copy of more than 64 bytes or one that overlaps itself (its distance below its length),
  // in chunks that may write up to 31 bytes past `end`. Kept out of the fast loop, which it would
  // only make larger.
  RV2K_NOINLINE static void CopyLong(std::uint8_t* op, const std::uint8_t* src, const std::uint8_t* end,
                                     std::size_t distance) {
    if (distance == 16 || distance == 8) {
      // Runs of repeated 8- or 16-byte blocks: the pattern stays in a register, so no chunk
      // waits for the store of the one before.
      std::uint8_t pattern[16];
      std::memcpy(pattern, src, 16);
      if (distance == 8) std::memcpy(pattern + 8, pattern, 8);
      do {
        std::memcpy(op, pattern, 16);
        std::memcpy(op + 16, pattern, 16);
        op += 32;
      } while (op < end);
    } else if (distance >= 16) {
      do {
        Copy16(op, src);
        Copy16(op + 16, src + 16);
        op += 32;
        src += 32;
      } while (op < end);
    } else if (distance >= 8) {
      do {
        Copy8(op, src);
        Copy8(op + 8, src + 8);
        op += 16;
        src += 16;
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
  }

  void FastLoopPortable() {
    FastLoopImpl<false>();
  }
#if RV2K_X86_DISPATCH
  RV2K_TARGET_V3 void FastLoopV3() {
    FastLoopImpl<true>();
  }
#endif
  void FastLoop() {
#if RV2K_X86_DISPATCH
    if (HaveBitInstructions() && g_path.load(std::memory_order_relaxed) == LwcDecoderPath::automatic) {
      FastLoopV3();
      return;
    }
#endif
    FastLoopPortable();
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
  std::uint8_t literal_by_top_[std::size_t{1} << (2 * SHORT_LITERAL_PREFIX)];  // filled before use
};

}  // namespace

void SetLwcDecoderPath(LwcDecoderPath path) {
  g_path.store(path, std::memory_order_relaxed);
}

LwcStatus DecodeLwcBlock(ByteSpan block, MutableByteSpan out, LwcTrace* trace) {
  LwcHeader header;
  if (const LwcStatus s = ParseLwcHeader(block, header); s != LwcStatus::ok) return s;
  if (out.size() < LwcOutputBufferSize(header.unpacked_size)) return LwcStatus::buffer_too_small;
  Decoder decoder(block, header, out, trace);
  return decoder.Run();
}

LwcStatus DecodeLwcStart(ByteSpan start, std::uint64_t block_size, MutableByteSpan out,
                         std::size_t& produced) {
  produced = 0;
  LwcHeader header;
  if (const LwcStatus s = ParseLwcHeader(start, block_size, header); s != LwcStatus::ok) return s;
  if (start.size() < LWC_HEADER_SIZE) return LwcStatus::truncated_header;
  const std::uint32_t want =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(out.size(), header.unpacked_size));
  // The same block with the unpacked size cut to what is wanted and the stream to what is at hand:
  // the codes are the same, so are the bytes they give, and decoding ends once `want` are out.
  const std::size_t stream =
      static_cast<std::size_t>(std::min<std::uint64_t>(header.packed_size, start.size() - LWC_HEADER_SIZE));
  std::vector<std::uint8_t> block(start.begin(), start.begin() + LWC_HEADER_SIZE + stream);
  StoreLe32(block.data() + 4, want);
  StoreLe32(block.data() + 8, static_cast<std::uint32_t>(stream));
  // Room for a long copy that begins before `want` and runs past it.
  std::vector<std::uint8_t> buffer(LwcOutputBufferSize(want) + 2 * LWC_MAX_MATCH_LENGTH);
  const LwcStatus status = DecodeLwcBlock(ByteSpan(block), MutableByteSpan(buffer));
  if (status != LwcStatus::ok) return status;
  std::copy_n(buffer.begin(), want, out.begin());
  produced = want;
  return LwcStatus::ok;
}

}  // namespace rv2k
