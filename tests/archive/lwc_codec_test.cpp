// LWC blocks: the decoder against hand-made streams (the format's own examples, its edge cases,
// one malformed stream per status), the encoder through round trips, and the fast loop against
// a plain bit-by-bit reading of the same streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/lwc_codec.h"
#include "archive/lwc_encoder.h"

namespace rv2k {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes numbers the way the format reads them: n - 1 one-bits, a zero bit, then the n low bits
// of x + 2 (x + 2 has n + 1 bits, its top bit implied).
class Stream {
 public:
  Stream& Bits(std::uint64_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) Bit((value >> i) & 1);
    return *this;
  }
  Stream& Number(std::uint64_t x) {
    unsigned n = 1;
    while ((std::uint64_t{1} << (n + 1)) - 2 <= x) ++n;
    for (unsigned i = 1; i < n; ++i) Bit(1);
    Bit(0);
    return Bits(x + 2 - (std::uint64_t{1} << n), n);
  }
  Stream& Literal(std::uint32_t code) { return Number(code); }
  Stream& Copy(std::uint64_t distance, std::uint64_t length) {
    Number(distance + 256);
    return Number(length - 3);
  }
  Bytes bytes() const { return bytes_; }

 private:
  void Bit(std::uint64_t b) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (used_ % 8));
    ++used_;
  }
  Bytes bytes_;
  std::size_t used_ = 0;
};

// Table entry c holds byte (c + 0x41) & 0xFF unless set otherwise: literal 0 is 'A', 1 is 'B'.
Bytes MakeBlock(std::uint32_t unpacked, const Bytes& stream, std::uint32_t packed_override = 0xFFFFFFFF) {
  Bytes block(LWC_HEADER_SIZE);
  StoreLe32(block.data(), LWC_MAGIC);
  StoreLe32(block.data() + 4, unpacked);
  StoreLe32(block.data() + 8,
            packed_override != 0xFFFFFFFF ? packed_override : static_cast<std::uint32_t>(stream.size()));
  for (std::uint32_t c = 0; c < 256; ++c) {
    block[LWC_LITERAL_TABLE_OFFSET + c] = static_cast<std::uint8_t>(c + 0x41);
  }
  block.insert(block.end(), stream.begin(), stream.end());
  return block;
}

struct TraceLines : LwcTrace {
  std::vector<std::string> lines;
  void Line(const char* text) override { lines.emplace_back(text); }
};

// The format read bit by bit with nothing clever in it: the oracle for the decoder's fast loop.
// Returns false where the block is malformed (the decoder names the reason; this only stops).
bool ReferenceDecode(const Bytes& block, Bytes& out) {
  LwcHeader h;
  if (ParseLwcHeader(block, h) != LwcStatus::ok) return false;
  const std::uint64_t readable = std::uint64_t{h.packed_size} * 8 + 8;
  std::uint64_t pos = 0;
  auto bit = [&](int& b) {
    if (pos >= readable) return false;
    b = pos < std::uint64_t{h.packed_size} * 8 ? (block[LWC_HEADER_SIZE + pos / 8] >> (7 - pos % 8)) & 1 : 0;
    ++pos;
    return true;
  };
  auto number = [&](std::uint64_t& x) {
    unsigned ones = 0;
    int b = 0;
    for (;;) {
      if (!bit(b)) return false;
      if (!b) break;
      if (++ones >= 31) return false;
    }
    std::uint64_t value = 0;
    for (unsigned i = 0; i <= ones; ++i) {
      if (!bit(b)) return false;
      value = value * 2 + static_cast<std::uint64_t>(b);
    }
    x = (std::uint64_t{2} << ones) - 2 + value;
    return true;
  };
  std::uint64_t op = 0;
  while (op < h.unpacked_size) {
    std::uint64_t code = 0, length = 0;
    if (!number(code)) return false;
    if (code < 256) {
      out[op++] = block[LWC_LITERAL_TABLE_OFFSET + code];
      continue;
    }
    if (!number(length)) return false;
    const std::uint64_t d = code - 256;
    length += 3;
    if (d > op || length > out.size() - op) return false;
    for (std::uint64_t i = 0; i < length; ++i, ++op) out[op] = out[op - d];
  }
  return true;
}

// --- The format's examples ---

TEST(LwcDecoder, worked_example_decodes_and_traces) {
  Bytes block = MakeBlock(5, {0x3F, 0x80, 0xC4});
  block[LWC_LITERAL_TABLE_OFFSET + 0] = 0x41;
  block[LWC_LITERAL_TABLE_OFFSET + 1] = 0x42;
  Bytes out(LwcOutputBufferSize(5), 0);
  TraceLines trace;
  ASSERT_EQ(DecodeLwcBlock(block, out, &trace), LwcStatus::ok);
  EXPECT_EQ(out, (Bytes{0x41, 0x41, 0x41, 0x41, 0x42, 0x00, 0x00}));
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"00 00\n", "08\n", "FE 03\n", "00 00\n", "00 01\n"}));
  // The same block decodes the same without a trace.
  Bytes untraced(out.size(), 0);
  ASSERT_EQ(DecodeLwcBlock(block, untraced), LwcStatus::ok);
  EXPECT_EQ(untraced, out);
}

TEST(LwcDecoder, length_code_above_255_is_still_a_length) {
  const Bytes stream = Stream().Literal(0).Copy(1, 303).bytes();
  const Bytes block = MakeBlock(304, stream);
  Bytes out(LwcOutputBufferSize(304), 0);
  TraceLines trace;
  ASSERT_EQ(DecodeLwcBlock(block, out, &trace), LwcStatus::ok);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 304), Bytes(304, 'A'));
  EXPECT_EQ(out[304], 0);
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"00 00\n", "08\n", "FE 03\n", "08\n", "FE 2E\n"}));
}

TEST(LwcDecoder, codes_254_and_255_are_sixteen_bit_literals) {
  const Bytes block = MakeBlock(2, Stream().Literal(254).Literal(255).bytes());
  Bytes out(LwcOutputBufferSize(2), 0);
  TraceLines trace;
  ASSERT_EQ(DecodeLwcBlock(block, out, &trace), LwcStatus::ok);
  EXPECT_EQ(out[0], static_cast<std::uint8_t>(254 + 0x41));
  EXPECT_EQ(out[1], static_cast<std::uint8_t>(255 + 0x41));
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"08\n", "FE 00\n", "08\n", "FE 01\n"}));
}

// --- Edge cases of copies and sizes ---

TEST(LwcDecoder, distance_zero_keeps_the_callers_bytes) {
  const Bytes block = MakeBlock(4, Stream().Literal(1).Copy(0, 3).bytes());
  Bytes out = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
  ASSERT_EQ(DecodeLwcBlock(block, out), LwcStatus::ok);
  EXPECT_EQ(out, (Bytes{'B', 0x11, 0x12, 0x13, 0x14, 0x15}));
}

TEST(LwcDecoder, distance_one_repeats_the_last_byte) {
  const Bytes block = MakeBlock(6, Stream().Literal(0).Literal(1).Copy(1, 4).bytes());
  Bytes out(LwcOutputBufferSize(6), 0);
  ASSERT_EQ(DecodeLwcBlock(block, out), LwcStatus::ok);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{'A', 'B', 'B', 'B', 'B', 'B'}));
}

TEST(LwcDecoder, copy_runs_past_unpacked_size) {
  // U = 10, buffer 15: eight literals, then a copy of 6 that ends at 14.
  Stream s;
  for (int i = 0; i < 8; ++i) s.Literal(static_cast<std::uint32_t>(i));
  const Bytes block = MakeBlock(10, s.Copy(8, 6).bytes());
  Bytes out(15, 0xEE);
  ASSERT_EQ(DecodeLwcBlock(block, out), LwcStatus::ok);
  EXPECT_EQ(out, (Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'A', 'B', 'C', 'D', 'E', 'F', 0xEE}));
}

TEST(LwcDecoder, unpacked_size_zero_decodes_to_nothing) {
  const Bytes block = MakeBlock(0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  Bytes out = {1, 2, 3};
  ASSERT_EQ(DecodeLwcBlock(block, out), LwcStatus::ok);
  EXPECT_EQ(out, (Bytes{1, 2, 3}));
}

TEST(LwcDecoder, bits_left_after_the_unpacked_size_are_ignored) {
  // Two literals reach U; a copy code with an impossible distance follows and is never read.
  const Bytes block = MakeBlock(2, Stream().Literal(0).Literal(0).Copy(1000, 3).bytes());
  Bytes out(LwcOutputBufferSize(2), 0);
  EXPECT_EQ(DecodeLwcBlock(block, out), LwcStatus::ok);
}

TEST(LwcDecoder, zero_padding_reads_as_literal_zero) {
  // One stream byte of zero bits holds four literals 0; the 8 padding bits hold four more.
  const Bytes block = MakeBlock(8, {0x00});
  Bytes out(LwcOutputBufferSize(8), 0);
  ASSERT_EQ(DecodeLwcBlock(block, out), LwcStatus::ok);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), Bytes(8, 'A'));
}

// --- Malformed blocks: each named status, and nothing written outside the spans ---

struct MalformedCase {
  const char* name;
  Bytes block;
  std::size_t out_size;
  LwcStatus expected;
};

std::vector<MalformedCase> MalformedCases() {
  Bytes bad_magic = MakeBlock(4, Stream().Literal(0).bytes());
  bad_magic[3] = 0x1B;
  Bytes huge_unpacked = MakeBlock(8192u * (LWC_HEADER_SIZE + 1) + 1, {0x00});
  const Bytes full = MakeBlock(4, {});
  const Bytes short_header(full.begin(), full.begin() + 100);
  return {
      {"bad_magic", bad_magic, 8, LwcStatus::bad_magic},
      {"short_magic", Bytes{0x4C, 0x57}, 8, LwcStatus::bad_magic},
      {"truncated_header", short_header, 8, LwcStatus::truncated_header},
      {"packed_size_past_block", MakeBlock(4, {0x00, 0x00}, 3), 8, LwcStatus::bad_packed_size},
      {"unpacked_size_out_of_proportion", huge_unpacked, 8, LwcStatus::bad_unpacked_size},
      {"unpacked_size_over_limit", MakeBlock(LWC_MAX_UNPACKED_SIZE + 1, Bytes(40000, 0)), 8,
       LwcStatus::bad_unpacked_size},
      {"buffer_smaller_than_one_and_a_half_u", MakeBlock(10, Bytes(4, 0)), 14, LwcStatus::buffer_too_small},
      {"stream_ends_before_u", MakeBlock(9, {0x00}), 13, LwcStatus::truncated_stream},
      {"value_bits_run_past_padding", MakeBlock(4, {0xFF, 0xFF}), 6, LwcStatus::truncated_stream},
      {"prefix_of_31_ones", MakeBlock(4, {0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00}), 6,
       LwcStatus::number_overflow},
      {"copy_before_start", MakeBlock(4, Stream().Copy(1, 3).bytes()), 6, LwcStatus::bad_distance},
      {"distance_past_output", MakeBlock(8, Stream().Literal(0).Literal(0).Copy(3, 3).bytes()), 12,
       LwcStatus::bad_distance},
      {"copy_past_buffer", MakeBlock(2, Stream().Literal(0).Copy(1, 3).bytes()), 3, LwcStatus::copy_overrun},
      {"length_near_4g", MakeBlock(2, Stream().Literal(0).Copy(1, 0xFFFFFFF0ull).bytes()), 3,
       LwcStatus::copy_overrun},
  };
}

TEST(LwcDecoder, malformed_blocks_name_their_fault) {
  for (const MalformedCase& c : MalformedCases()) {
    SCOPED_TRACE(c.name);
    // The output span is carved out of a larger buffer whose guard bytes must stay as they are.
    Bytes memory(c.out_size + 64, 0xA5);
    const MutableByteSpan out(memory.data() + 32, c.out_size);
    EXPECT_EQ(DecodeLwcBlock(c.block, out), c.expected);
    TraceLines trace;
    EXPECT_EQ(DecodeLwcBlock(c.block, out, &trace), c.expected);
    EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 32), Bytes(32, 0xA5));
    EXPECT_EQ(Bytes(memory.end() - 32, memory.end()), Bytes(32, 0xA5));
  }
}

TEST(LwcDecoder, bad_magic_leaves_out_untouched) {
  Bytes block = MakeBlock(4, Stream().Literal(0).bytes());
  block[0] = 'X';
  Bytes out(6, 0x5A);
  EXPECT_EQ(DecodeLwcBlock(block, out), LwcStatus::bad_magic);
  EXPECT_EQ(out, Bytes(6, 0x5A));
}

TEST(LwcDecoder, every_status_has_its_own_name) {
  std::set<std::string> names;
  for (int s = 0; s <= static_cast<int>(LwcStatus::copy_overrun); ++s) {
    names.insert(StatusName(static_cast<LwcStatus>(s)));
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(LwcStatus::copy_overrun) + 1);
  EXPECT_FALSE(names.count("unknown"));
}

// --- The fast loop against the plain reading, on long streams ---

// A long stream of literals and copies of every kind the fast loop treats apart: distances below
// 8, 8 to 15, 16 to 31 and beyond, lengths up to a few hundred, and the odd 16-bit literal.
Stream MixedStream(std::mt19937& rng, std::uint32_t target, std::uint32_t& unpacked) {
  Stream s;
  std::uint64_t op = 0;
  std::uniform_int_distribution<int> pick(0, 99);
  while (op < target) {
    const int p = pick(rng);
    if (op == 0 || p < 45) {
      s.Literal(static_cast<std::uint32_t>(rng() % (p < 2 ? 256 : 30)));
      op += 1;
      continue;
    }
    std::uint64_t distance;
    if (p < 55) {
      distance = 1 + rng() % 7;
    } else if (p < 65) {
      distance = 8 + rng() % 8;
    } else if (p < 75) {
      distance = 16 + rng() % 16;
    } else {
      distance = 32 + rng() % 5000;
    }
    distance = std::min<std::uint64_t>(distance, op);
    const std::uint64_t length = 3 + (p % 7 == 0 ? rng() % 400 : rng() % 30);
    s.Copy(distance, length);
    op += length;
  }
  unpacked = static_cast<std::uint32_t>(op);
  return s;
}

// Decodes `block` over a caller's buffer holding the pattern i * mul + add and expects exactly the
// bytes the plain reading leaves there, the caller's own included.
void ExpectPlainBytesOverCallers(const Bytes& block, std::uint32_t unpacked, unsigned mul, unsigned add) {
  Bytes caller(LwcOutputBufferSize(unpacked));
  for (std::size_t i = 0; i < caller.size(); ++i) caller[i] = static_cast<std::uint8_t>(i * mul + add);
  Bytes expected = caller;
  ASSERT_TRUE(ReferenceDecode(block, expected));
  Bytes out = caller;
  ASSERT_EQ(DecodeLwcBlock(block, out), LwcStatus::ok);
  ASSERT_EQ(out, expected);
}

// Both builds of the fast loop: the one this processor picks and the portable one.
class LwcFastLoop : public ::testing::TestWithParam<LwcDecoderPath> {
 protected:
  void SetUp() override { SetLwcDecoderPath(GetParam()); }
  void TearDown() override { SetLwcDecoderPath(LwcDecoderPath::automatic); }
};

TEST_P(LwcFastLoop, matches_plain_reading) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::uint32_t unpacked = 0;
    Bytes block = MakeBlock(0, MixedStream(rng, 20000 + 3000 * round, unpacked).bytes());
    StoreLe32(block.data() + 4, unpacked);
    SCOPED_TRACE(round);
    Bytes expected(LwcOutputBufferSize(unpacked), 0x33);
    ASSERT_TRUE(ReferenceDecode(block, expected));
    Bytes out(LwcOutputBufferSize(unpacked), 0x33);
    ASSERT_EQ(DecodeLwcBlock(block, out), LwcStatus::ok);
    ASSERT_EQ(out, expected);
  }
}

TEST_P(LwcFastLoop, run_after_copy_codes_that_use_up_the_bits_at_hand) {
  // Runs of four 14-bit literals, each followed by a copy whose codes take 40 to 50 bits: the
  // next run then often starts where fewer bits than its first number's prefix are at hand, and
  // that number is read again once the bits are there.
  std::mt19937 rng(5);
  for (int round = 0; round < 4; ++round) {
    Stream s;
    std::uint64_t op = 0;
    for (; op < 70000; ++op) s.Literal(static_cast<std::uint32_t>(rng() % 256));
    for (int i = 0; i < 4000; ++i) {
      for (int k = 0; k < 4; ++k) s.Literal(126 + static_cast<std::uint32_t>(rng() % 128));
      op += 4;
      // Distances of 2^14 to 2^16 (28 to 32 bits) and lengths of 33 to 700 (10 to 18 bits).
      const std::uint64_t distance = (std::uint64_t{1} << 14) + rng() % 45000;
      const std::uint64_t length = 33 + rng() % 668;
      s.Copy(distance, length);
      op += length;
    }
    for (int k = 0; k < 40; ++k) s.Literal(static_cast<std::uint32_t>(rng() % 60));
    op += 40;
    SCOPED_TRACE(round);
    const auto unpacked = static_cast<std::uint32_t>(op);
    ExpectPlainBytesOverCallers(MakeBlock(unpacked, s.bytes()), unpacked, 7, static_cast<unsigned>(round));
  }
}

TEST_P(LwcFastLoop, distance_zero_inside_a_long_stream_keeps_the_callers_bytes) {
  // The fast loop writes whole chunks past a copy's end; a distance-0 copy after it, and the end
  // of decoding, must still show the bytes the caller's buffer held there.
  std::mt19937 rng(11);
  for (int round = 0; round < 10; ++round) {
    Stream s;
    std::uint64_t op = 0;
    for (int i = 0; i < 3000; ++i) {
      if (op > 40 && i % 97 == 0) {
        const std::uint64_t length = 3 + rng() % 50;
        s.Copy(0, length);
        op += length;
      } else if (op > 40 && i % 3 == 0) {
        const std::uint64_t length = 3 + rng() % 20;
        s.Copy(32 + rng() % 8, length);
        op += length;
      } else {
        s.Literal(static_cast<std::uint32_t>(rng() % 20));
        ++op;
      }
    }
    // End on a copy that starts just below U and reaches past it.
    const auto unpacked = static_cast<std::uint32_t>(op + 5);
    s.Copy(33, 40);
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(ExpectPlainBytesOverCallers(MakeBlock(unpacked, s.bytes()), unpacked, 13,
                                                        static_cast<unsigned>(round)));
  }
}

TEST_P(LwcFastLoop, every_literal_code_in_every_slot_and_runs_past_the_window) {
  // The fast loop reads literals four at a time, each through its own table by the top bits of
  // the buffer. Every code in runs of 1 to 9, so each lands in every slot, between copies of
  // every kind; then a stretch of literals alone longer than the window of caller's bytes, and
  // short runs each ended by a distance-0 copy, which like the end must show the caller's bytes.
  Stream s;
  std::uint64_t op = 0;
  std::uint32_t code = 0;
  for (std::uint32_t run = 1; run <= 9; ++run) {
    for (int k = 0; k < 256; ++k) {
      for (std::uint32_t i = 0; i < run; ++i, code = (code + 1) % 256) s.Literal(code);
      op += run;
      const std::uint64_t distance = std::min<std::uint64_t>(op, 1 + static_cast<std::uint64_t>(k) * 7 % 40);
      const std::uint64_t length = 3 + static_cast<std::uint64_t>(k) % 45;
      s.Copy(distance, length);
      op += length;
    }
  }
  for (int i = 0; i < 10000; ++i, ++op) s.Literal(static_cast<std::uint32_t>(i * 37 % 254));
  for (std::uint32_t i = 0; i < 3000; ++i) {
    for (std::uint32_t k = 0; k <= i % 3; ++k, ++op) s.Literal(i % 200);
    s.Copy(0, 3 + i % 4);
    op += 3 + i % 4;
  }
  for (int i = 0; i < 50; ++i, ++op) s.Literal(static_cast<std::uint32_t>(i));
  const auto unpacked = static_cast<std::uint32_t>(op);
  ExpectPlainBytesOverCallers(MakeBlock(unpacked, s.bytes()), unpacked, 29, 5);
}

TEST_P(LwcFastLoop, codes_after_the_unpacked_size_are_not_read) {
  // Decoding stops once U bytes are out, whatever follows in the stream. Runs of literals end
  // exactly at U, at every offset within a pass of four, before codes that must not be taken:
  // a literal of 16 bits, a copy, and a number too long for 32 bits.
  struct Tail {
    const char* name;
    void (*add)(Stream&);
  };
  const Tail tails[] = {
      {"long literal", [](Stream& s) { s.Literal(254).Literal(255); }},
      {"copy", [](Stream& s) { s.Copy(8, 40); }},
      {"overflowing number", [](Stream& s) { s.Bits(0xFFFFFFFF, 32).Bits(0xFFFFFFFF, 32); }},
  };
  for (const Tail& tail : tails) {
    for (std::uint32_t unpacked = 300; unpacked < 308; ++unpacked) {
      SCOPED_TRACE(std::string(tail.name) + ", U = " + std::to_string(unpacked));
      Stream s;
      for (std::uint32_t i = 0; i < unpacked; ++i) s.Literal(i % 7 == 0 ? 60 : i % 5);
      tail.add(s);
      for (int i = 0; i < 400; ++i) s.Literal(1);  // so the fast loop still runs at U
      ASSERT_NO_FATAL_FAILURE(ExpectPlainBytesOverCallers(MakeBlock(unpacked, s.bytes()), unpacked, 31, 7));
    }
  }
}

TEST_P(LwcFastLoop, fault_deep_in_a_long_stream_is_found_and_the_prefix_kept) {
  struct Fault {
    const char* name;
    LwcStatus expected;
  };
  for (const Fault& f :
       {Fault{"bad_distance", LwcStatus::bad_distance}, Fault{"copy_overrun", LwcStatus::copy_overrun},
        Fault{"number_overflow", LwcStatus::number_overflow},
        Fault{"truncated_stream", LwcStatus::truncated_stream}}) {
    SCOPED_TRACE(f.name);
    std::mt19937 rng(3);
    std::uint32_t prefix_size = 0;
    Stream s = MixedStream(rng, 30000, prefix_size);
    std::uint32_t unpacked = prefix_size + 100;
    if (f.expected == LwcStatus::bad_distance) s.Copy(prefix_size + 1, 10);
    if (f.expected == LwcStatus::copy_overrun) s.Copy(5, 1000000);
    if (f.expected == LwcStatus::number_overflow) s.Bits(0xFFFFFFFF, 32).Bits(0, 32);
    if (f.expected == LwcStatus::truncated_stream) unpacked = prefix_size + 1000;
    const Bytes block = MakeBlock(unpacked, s.bytes());
    Bytes expected(LwcOutputBufferSize(unpacked), 0x77);
    Bytes out = expected;
    EXPECT_FALSE(ReferenceDecode(block, expected));
    EXPECT_EQ(DecodeLwcBlock(block, out), f.expected);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + prefix_size),
              Bytes(expected.begin(), expected.begin() + prefix_size));
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, LwcFastLoop,
                         ::testing::Values(LwcDecoderPath::automatic, LwcDecoderPath::portable),
                         [](const ::testing::TestParamInfo<LwcDecoderPath>& param) {
                           return param.param == LwcDecoderPath::automatic ? "automatic" : "portable";
                         });

// --- Encoder round trips ---

Bytes DxtLike(std::size_t blocks, std::uint32_t seed) {
  // 8-byte colour blocks: endpoints drawn from a small palette of gradients, index words mostly
  // repeating, as block-compressed pictures with flat areas and edges have them.
  std::mt19937 rng(seed);
  Bytes data;
  std::vector<std::uint32_t> palette(24);
  for (auto& c : palette) c = static_cast<std::uint32_t>(rng());
  for (std::size_t i = 0; i < blocks; ++i) {
    const std::uint32_t ends = palette[(i / 7 + rng() % 3) % palette.size()];
    const auto index = static_cast<std::uint32_t>(rng() % 4 == 0 ? rng() : 0x55555555u * (rng() % 3));
    for (int k = 0; k < 4; ++k) data.push_back(static_cast<std::uint8_t>(ends >> (8 * k)));
    for (int k = 0; k < 4; ++k) data.push_back(static_cast<std::uint8_t>(index >> (8 * k)));
  }
  return data;
}

struct Shape {
  const char* name;
  Bytes data;
};

std::vector<Shape> Shapes() {
  std::mt19937 rng(5);
  Bytes random(100000);
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  Bytes period3;
  for (int i = 0; i < 50000; ++i) period3.push_back(static_cast<std::uint8_t>("xyz"[i % 3]));
  Bytes repeated_random;  // a 1 KB random block seven times: copies from far back
  for (int r = 0; r < 7; ++r)
    repeated_random.insert(repeated_random.end(), random.begin(), random.begin() + 1024);
  Bytes text;
  const std::string line = "the quick brown fox jumps over the lazy dog 0123456789\n";
  for (int i = 0; i < 2000; ++i) text.insert(text.end(), line.begin(), line.begin() + 1 + i % line.size());
  return {
      {"empty", {}},
      {"one_byte", {0x42}},
      {"three_bytes", {1, 2, 3}},
      {"long_run_of_zeros", Bytes(1 << 20, 0)},
      {"long_run_of_ff", Bytes(70000, 0xFF)},
      {"period_3", period3},
      {"random", random},
      {"repeated_random", repeated_random},
      {"every_byte_value",
       [] {
         Bytes b;
         for (int r = 0; r < 4; ++r)
           for (int v = 0; v < 256; ++v) b.push_back(static_cast<std::uint8_t>(v));
         return b;
       }()},
      {"text", text},
      {"dxt_like", DxtLike(40000, 9)},
  };
}

TEST(LwcEncoder, round_trips) {
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    const Bytes block = EncodeLwcBlock(shape.data);
    LwcHeader header;
    ASSERT_EQ(ParseLwcHeader(block, header), LwcStatus::ok);
    ASSERT_EQ(header.unpacked_size, shape.data.size());
    Bytes out(LwcOutputBufferSize(header.unpacked_size), 0);
    ASSERT_EQ(DecodeLwcBlock(block, out), LwcStatus::ok);
    out.resize(shape.data.size());
    EXPECT_EQ(out, shape.data);
  }
}

// The start of a record decoded from the start of its block alone (a record's header from the
// first few KiB of an entry) is the start of the whole decode; a stream cut too short says so.
TEST(LwcEncoder, the_start_alone_decodes_to_the_start_of_the_whole) {
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    const Bytes block = EncodeLwcBlock(shape.data);
    for (const std::size_t have : {std::size_t{LWC_HEADER_SIZE} + 2048, block.size()}) {
      Bytes head(56, 0xEE);
      std::size_t produced = 0;
      const Bytes start(block.begin(),
                        block.begin() + static_cast<std::ptrdiff_t>(std::min(have, block.size())));
      ASSERT_EQ(DecodeLwcStart(start, block.size(), head, produced), LwcStatus::ok);
      ASSERT_EQ(produced, std::min<std::size_t>(56, shape.data.size()));
      EXPECT_TRUE(
          std::equal(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(produced), shape.data.begin()));
    }
  }
  const Bytes block = EncodeLwcBlock(Shapes().back().data);
  Bytes head(56);
  std::size_t produced = 0;
  EXPECT_EQ(
      DecodeLwcStart(Bytes(block.begin(), block.begin() + LWC_HEADER_SIZE + 2), block.size(), head, produced),
      LwcStatus::truncated_stream);
  EXPECT_EQ(DecodeLwcStart(Bytes(300, 0), 300, head, produced), LwcStatus::bad_magic);
  EXPECT_EQ(produced, 0u);
}

TEST(LwcEncoder, round_trips_with_short_search) {
  const Bytes data = DxtLike(5000, 4);
  for (int chain : {0, 1, 4}) {
    SCOPED_TRACE(chain);
    const Bytes block = EncodeLwcBlock(data, LwcEncodeOptions{chain});
    Bytes out(LwcOutputBufferSize(static_cast<std::uint32_t>(data.size())), 0);
    ASSERT_EQ(DecodeLwcBlock(block, out), LwcStatus::ok);
    out.resize(data.size());
    EXPECT_EQ(out, data);
  }
}

TEST(LwcEncoder, finds_repeats_and_compresses_block_data) {
  const auto size_of = [](const Bytes& data) {
    return static_cast<double>(EncodeLwcBlock(data).size()) / static_cast<double>(data.size());
  };
  EXPECT_LT(size_of(Bytes(1 << 20, 0)), 0.001);
  EXPECT_LT(size_of(DxtLike(40000, 9)), 0.5);
  // Random bytes cannot shrink; the flat literal table costs 2 bytes a byte at worst.
  EXPECT_LT(size_of(Shapes()[6].data), 2.0);
}

TEST(LwcEncoder, most_frequent_byte_gets_the_shortest_code) {
  Bytes data;
  std::mt19937 rng(2);
  for (int i = 0; i < 5000; ++i)
    data.push_back(rng() % 4 == 0 ? 0x99 : static_cast<std::uint8_t>(rng() % 16));
  const Bytes block = EncodeLwcBlock(data, LwcEncodeOptions{0});
  EXPECT_EQ(block[LWC_LITERAL_TABLE_OFFSET], 0x99);
}

}  // namespace
}  // namespace rv2k
