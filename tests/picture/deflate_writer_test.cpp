// The fast deflate coder on its own: whatever the pieces and whichever of them were counted, an
// ordinary zlib reader gets the pieces back, and its checksum agrees.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "picture/deflate_writer.h"

namespace rv2k {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Codes `pieces`, counting those whose index is a multiple of `count_every` (none when 0); the
// output is taken away and writing moved back to the buffer's start whenever `drain_at` bytes or
// more are in it (never when 0), as the PNG writer does with its buffer.
Bytes Deflate(const std::vector<Bytes>& pieces, std::size_t count_every, std::size_t drain_at) {
  FastDeflater deflater;
  std::size_t bound = 2 + FastDeflater::OVERHEAD + 16;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (count_every != 0 && i % count_every == 0) deflater.Count(pieces[i].data(), pieces[i].size());
    bound += FastDeflater::PieceBound(pieces[i].size());
  }
  Bytes buffer(bound), out;
  std::uint8_t* const base = buffer.data();
  deflater.Start(base);
  for (const Bytes& piece : pieces) {
    deflater.Code(piece.data(), piece.size());
    if (drain_at != 0 && static_cast<std::size_t>(deflater.position() - base) >= drain_at) {
      std::uint8_t* until = deflater.Flush();
      out.insert(out.end(), base, until);
      deflater.MoveTo(base);
    }
  }
  std::uint8_t* end = deflater.Finish();
  out.insert(out.end(), base, end);
  return out;
}

struct DeflateCase {
  const char* name;
  std::vector<Bytes> pieces;
  std::size_t count_every;
};

std::vector<DeflateCase> Cases() {
  std::mt19937 rng(9);
  std::vector<DeflateCase> cases;
  cases.push_back({"no piece", {}, 1});
  cases.push_back({"empty pieces", {Bytes(), Bytes()}, 1});
  cases.push_back({"one byte, nothing counted", {Bytes{0x42}}, 0});
  Bytes noise(5000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  cases.push_back({"noise", {noise, noise, noise}, 1});
  // Runs of every length around the longest copy (258) and the smallest (3), each in a piece of
  // its own and ending at the piece's end, so copies never reach back into the piece before.
  DeflateCase runs{"runs of 1 to 600", {}, 1};
  for (std::size_t len = 1; len <= 600; ++len) {
    Bytes piece(9, static_cast<std::uint8_t>(len));
    piece.insert(piece.end(), len, static_cast<std::uint8_t>(len * 7));
    runs.pieces.push_back(piece);
  }
  cases.push_back(runs);
  // Only some pieces counted: bytes and copy lengths that only the others hold still need codes.
  DeflateCase sampled{"counted from a sample", {}, 5};
  for (unsigned i = 0; i < 40; ++i) {
    Bytes piece(300);
    for (auto& b : piece) b = static_cast<std::uint8_t>(i % 5 == 0 ? rng() % 4 : rng());
    if (i % 5 == 3) std::fill(piece.begin() + 20, piece.begin() + 280, std::uint8_t{0xEE});
    sampled.pieces.push_back(piece);
  }
  cases.push_back(sampled);
  // Byte values of halving frequency: a Huffman code longer than deflate allows, unless cut.
  Bytes skewed;
  for (std::uint32_t x = 1; x < 200000; ++x) skewed.push_back(static_cast<std::uint8_t>(std::countr_zero(x)));
  cases.push_back({"skewed bytes", {skewed}, 1});
  return cases;
}

TEST(FastDeflater, ReadsBackThroughAnOrdinaryZlibReader) {
  for (const DeflateCase& c : Cases()) {
    Bytes want;
    for (const Bytes& piece : c.pieces) want.insert(want.end(), piece.begin(), piece.end());
    for (const std::size_t drain_at : {std::size_t{0}, std::size_t{100}}) {
      SCOPED_TRACE(std::string(c.name) + (drain_at != 0 ? ", taken away as it goes" : ""));
      const Bytes z = Deflate(c.pieces, c.count_every, drain_at);
      Bytes back(want.size() + 1);
      std::size_t got = 0;
      libdeflate_decompressor* d = libdeflate_alloc_decompressor();
      ASSERT_NE(d, nullptr);
      const libdeflate_result result =
          libdeflate_zlib_decompress(d, z.data(), z.size(), back.data(), back.size(), &got);
      libdeflate_free_decompressor(d);
      ASSERT_EQ(result, LIBDEFLATE_SUCCESS);
      back.resize(got);
      EXPECT_TRUE(back == want);
    }
  }
}

// The same pieces give the same stream however the output was taken away.
TEST(FastDeflater, TakingTheOutputAwayChangesNoByte) {
  for (const DeflateCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Bytes whole = Deflate(c.pieces, c.count_every, 0);
    EXPECT_TRUE(Deflate(c.pieces, c.count_every, 1) == whole);
    EXPECT_TRUE(Deflate(c.pieces, c.count_every, 777) == whole);
  }
}

}  // namespace
}  // namespace rv2k
