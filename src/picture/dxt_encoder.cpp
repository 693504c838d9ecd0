// DXT encoding block by block, by two encoders:
//
// - stb_dxt at its high quality, fast whatever the block holds (under a microsecond a block), and
//   close to the best fit on blocks of many colours, as a painted or photographed picture has;
// - libsquish's cluster fit, which finds the best endpoints of a block of few colours (as an
//   exported picture has, whose every block is at most four colours) but whose cost grows with
//   more than the cube of the block's colours (some 35 us a block of 16).
//
// A block of at most FEW_COLOURS colours is encoded by both and keeps the colours that come out
// closer; any other block takes stb_dxt's. So no block costs more than about 5 us, and a 1024x1024
// picture at most about a third of a second on one core. DXT5's alpha is always libsquish's (it
// tries both of the format's alpha ramps). A DXT1 block with a transparent pixel needs DXT1's
// three-colour ramp with transparent black, which only libsquish's fit writes: such blocks (the
// edges of a cut-out figure) take its cluster fit whatever they hold.
//
// The blocks are independent: a large picture is shared out in bands of block rows between a few
// threads, which gives the same bytes as one thread does.
#include "picture/dxt_encoder.h"

#include <squish.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

#include "picture/dxt_decoder.h"

// Only the block encoder, private to this file.
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

namespace rv2k {

namespace {

// Blocks of at most this many colours are tried with cluster fit too (up to about 4 us a block).
constexpr unsigned FEW_COLOURS = 6;
// A picture gets one more thread for every this many blocks (a 256x256 picture), up to MAX_THREADS.
constexpr std::size_t BLOCKS_PER_THREAD = 4096;
constexpr unsigned MAX_THREADS = 8;
// The block rows a thread takes at a time.
constexpr std::uint32_t BAND_ROWS = 4;

// A block's 16 pixels, row by row; those outside the picture repeat the nearest one inside and
// are left out of `mask` (bit 4 * y + x for each pixel inside).
struct Block {
  std::uint8_t rgba[64];
  int mask = 0;
};

void ReadBlock(const RgbaImage& image, std::uint32_t bx, std::uint32_t by, Block& block) {
  block.mask = 0;
  for (std::uint32_t y = 0; y < 4; ++y) {
    const std::uint32_t sy = std::min(by * 4 + y, image.height - 1);
    for (std::uint32_t x = 0; x < 4; ++x) {
      const std::uint32_t sx = std::min(bx * 4 + x, image.width - 1);
      std::memcpy(block.rgba + 16 * y + 4 * x, image.pixels.data() + (std::size_t{sy} * image.width + sx) * 4,
                  4);
      if (bx * 4 + x < image.width && by * 4 + y < image.height) block.mask |= 1 << (4 * y + x);
    }
  }
}

bool Inside(const Block& block, unsigned i) {
  return (block.mask >> i) & 1;
}

// Whether a DXT1 block must hold transparent pixels (alpha below 128, as libsquish reads it).
bool HasTransparent(const Block& block) {
  for (unsigned i = 0; i < 16; ++i) {
    if (Inside(block, i) && block.rgba[4 * i + 3] < 128) return true;
  }
  return false;
}

// The different colours of the pixels inside the block, counted up to one more than `limit`.
unsigned CountColours(const Block& block, unsigned limit) {
  std::uint32_t seen[16];
  unsigned count = 0;
  for (unsigned i = 0; i < 16; ++i) {
    if (!Inside(block, i)) continue;
    const std::uint32_t c = block.rgba[4 * i] | (block.rgba[4 * i + 1] << 8) | (block.rgba[4 * i + 2] << 16);
    if (std::find(seen, seen + count, c) != seen + count) continue;
    seen[count++] = c;
    if (count > limit) break;
  }
  return count;
}

// The squared RGB error of a colour block against the pixels inside the block, as a decoder reads
// it (DXT1's transparent black counts as the farthest colour).
std::uint32_t ColourError(const std::uint8_t* colour, bool dxt1, const Block& block) {
  const unsigned a = colour[0] | (colour[1] << 8), b = colour[2] | (colour[3] << 8);
  int palette[4][3];
  const unsigned ends[2] = {a, b};
  for (unsigned e = 0; e < 2; ++e) {
    const unsigned r = (ends[e] >> 11) & 31, g = (ends[e] >> 5) & 63, bl = ends[e] & 31;
    palette[e][0] = static_cast<int>((r << 3) | (r >> 2));
    palette[e][1] = static_cast<int>((g << 2) | (g >> 4));
    palette[e][2] = static_cast<int>((bl << 3) | (bl >> 2));
  }
  const bool three = dxt1 && a <= b;
  for (unsigned c = 0; c < 3; ++c) {
    if (three) {
      palette[2][c] = (palette[0][c] + palette[1][c]) / 2;
    } else {
      palette[2][c] = (2 * palette[0][c] + palette[1][c]) / 3;
      palette[3][c] = (palette[0][c] + 2 * palette[1][c]) / 3;
    }
  }
  std::uint32_t error = 0;
  for (unsigned i = 0; i < 16; ++i) {
    if (!Inside(block, i)) continue;
    const unsigned index = (colour[4 + i / 4] >> (2 * (i % 4))) & 3;
    if (three && index == 3) {
      error += 3 * 255 * 255;
      continue;
    }
    for (unsigned c = 0; c < 3; ++c) {
      const int d = palette[index][c] - block.rgba[4 * i + c];
      error += static_cast<std::uint32_t>(d * d);
    }
  }
  return error;
}

void EncodeBlock(Block& block, DxtKind kind, std::uint8_t* out) {
  const bool dxt1 = kind == DxtKind::dxt1;
  const int squish_kind = dxt1 ? squish::kDxt1 : squish::kDxt5;
  if (dxt1 && HasTransparent(block)) {
    squish::CompressMasked(block.rgba, block.mask, out, squish_kind | squish::kColourClusterFit);
    return;
  }
  // The colour block: DXT1's whole block, the second half of DXT5's.
  std::uint8_t* const colour = dxt1 ? out : out + 8;
  std::uint8_t stb[8];
  stb_compress_dxt_block(stb, block.rgba, 0, STB_DXT_HIGHQUAL);
  if (CountColours(block, FEW_COLOURS) <= FEW_COLOURS) {
    // libsquish's block, alpha and all; stb_dxt's colours where they come out closer.
    squish::CompressMasked(block.rgba, block.mask, out, squish_kind | squish::kColourClusterFit);
    if (ColourError(stb, dxt1, block) < ColourError(colour, dxt1, block)) std::memcpy(colour, stb, 8);
    return;
  }
  std::memcpy(colour, stb, 8);
  if (!dxt1) {
    // libsquish's alpha block, which does not depend on the colours: with every colour black its
    // colour fit is the quick one of a single colour.
    for (unsigned i = 0; i < 16; ++i) std::memset(block.rgba + 4 * i, 0, 3);
    std::uint8_t both[16];
    squish::CompressMasked(block.rgba, block.mask, both, squish_kind | squish::kColourRangeFit);
    std::memcpy(out, both, 8);
  }
}

void EncodeRows(const RgbaImage& image, DxtKind kind, std::uint32_t first_row, std::uint32_t end_row,
                std::uint8_t* out) {
  const std::size_t block_bytes = kind == DxtKind::dxt5 ? 16 : 8;
  const std::uint32_t across = (image.width + 3) / 4;
  std::uint8_t* target = out + std::size_t{first_row} * across * block_bytes;
  Block block;
  for (std::uint32_t by = first_row; by < end_row; ++by) {
    for (std::uint32_t bx = 0; bx < across; ++bx, target += block_bytes) {
      ReadBlock(image, bx, by, block);
      EncodeBlock(block, kind, target);
    }
  }
}

}  // namespace

std::vector<std::uint8_t> EncodeDxt(const RgbaImage& image, DxtKind kind) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(DxtPixelBytes(image.width, image.height, kind)));
  if (image.width == 0 || image.height == 0) return out;
  const std::uint32_t rows = (image.height + 3) / 4;
  const std::size_t blocks = std::size_t{rows} * ((image.width + 3) / 4);
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const auto threads = static_cast<unsigned>(std::min<std::size_t>(
      {hardware, MAX_THREADS, blocks / BLOCKS_PER_THREAD, (rows + BAND_ROWS - 1) / BAND_ROWS}));
  if (threads <= 1) {
    EncodeRows(image, kind, 0, rows, out.data());
    return out;
  }
  // Bands of BAND_ROWS block rows go to whichever thread asks next; this one works too, so the
  // picture is finished even where no thread could be started.
  std::atomic<std::uint32_t> next{0};
  auto work = [&] {
    for (std::uint32_t row; (row = next.fetch_add(BAND_ROWS)) < rows;) {
      EncodeRows(image, kind, row, std::min(rows, row + BAND_ROWS), out.data());
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  return out;
}

bool EncodePngToDxt(const PngReader& read, DxtKind kind, std::vector<std::uint8_t>& dxt, std::string& why) {
  RgbaImage image;
  if (!DecodePng(read, image, why)) return false;
  dxt = EncodeDxt(image, kind);
  return true;
}

}  // namespace rv2k
