/*
 * Converts pictures between DXT blocks, plain RGBA pixels and PNG. DXT decoding works one row of
 * blocks at a time: DecodeDxtBlockRow picks a DecodeBlockRow instance by format and channel count,
 * and that builds each block's palettes and looks its texels up in them. DecodeDxt runs this over
 * a whole picture after CheckDxtPicture has proved the data long enough; the block functions
 * themselves check no bounds. PNG goes through libspng, except for fast encoding, which is handed
 * to WritePreviewPng.
 */
#include "jobs/texture_image.h"

#include <spng.h>
#include <squish.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "archive/byte_io.h"
#include "jobs/png_writer.h"

namespace rv2k {

namespace {

int SquishFlags(DxtKind kind) {
  return kind == DxtKind::dxt5 ? squish::kDxt5 : squish::kDxt1;
}

// Lets the many early returns below release the libspng context without a call of their own.
struct SpngDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngCtx = std::unique_ptr<spng_ctx, SpngDeleter>;

// Returns false in every case, so a caller can set `why` and fail in one statement.
bool SpngFail(int rc, const char* what, std::string& why) {
  why = std::string(what) + ": " + spng_strerror(rc);
  return false;
}

// A pixel's RGBA bytes as the 32-bit word that loads from them.
constexpr std::uint32_t PackRgba(unsigned r, unsigned g, unsigned b, unsigned a) {
  if constexpr (std::endian::native == std::endian::little) {
    // The bytes 1, 2, 3, 4 become 0x04030201 here, which a plain copy to memory lays out as 1, 2,
    // 3, 4 again.
    return r | (g << 8) | (b << 16) | (a << 24);
  } else {
    return (r << 24) | (g << 16) | (b << 8) | a;
  }
}

// The four colours of a colour block as pixel words; DXT1 blocks whose first colour is not above
// the second have three colours and transparent black. Built in registers: no byte stores that a
// wider load would have to wait for.
inline void ColourPalette(const std::uint8_t* block, bool dxt1, std::uint32_t palette[4]) {
  const unsigned a = block[0] | (unsigned{block[1]} << 8);
  const unsigned b = block[2] | (unsigned{block[3]} << 8);
  const unsigned r0 = (a >> 11) & 31, g0 = (a >> 5) & 63, b0 = a & 31;
  const unsigned r1 = (b >> 11) & 31, g1 = (b >> 5) & 63, b1 = b & 31;
  // The top bits are repeated in the low ones so that the full range is reached: a 5-bit 31
  // becomes 248 | 7 = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
  const unsigned c[3] = {(r0 << 3) | (r0 >> 2), (g0 << 2) | (g0 >> 4), (b0 << 3) | (b0 >> 2)};
  const unsigned d[3] = {(r1 << 3) | (r1 >> 2), (g1 << 2) | (g1 >> 4), (b1 << 3) | (b1 >> 2)};
  palette[0] = PackRgba(c[0], c[1], c[2], 255);
  palette[1] = PackRgba(d[0], d[1], d[2], 255);
  // The packed 16-bit words are compared, not the expanded colours. A DXT5 colour block takes the
  // four-colour branch whatever their order.
  if (dxt1 && a <= b) {
    palette[2] = PackRgba((c[0] + d[0]) / 2, (c[1] + d[1]) / 2, (c[2] + d[2]) / 2, 255);
    palette[3] = 0;
  } else {
    // The divisions round down: endpoints 255 and 0 give 170 here and 85 in the next entry.
    palette[2] = PackRgba((2 * c[0] + d[0]) / 3, (2 * c[1] + d[1]) / 3, (2 * c[2] + d[2]) / 3, 255);
    palette[3] = PackRgba((c[0] + 2 * d[0]) / 3, (c[1] + 2 * d[1]) / 3, (c[2] + 2 * d[2]) / 3, 255);
  }
}

// The eight alpha values of a DXT5 alpha block.
void AlphaPalette(const std::uint8_t* block, std::uint8_t alpha[8]) {
  const unsigned a0 = block[0], a1 = block[1];
  alpha[0] = static_cast<std::uint8_t>(a0);
  alpha[1] = static_cast<std::uint8_t>(a1);
  // The order of the endpoints selects the mode. 0 and 255 give four steps between them, 51, 102,
  // 153 and 204, followed by fixed 0 and 255; 255 and 0 take the other branch, with six steps from
  // 218 down to 36. Equal endpoints count as the first mode.
  if (a0 <= a1) {
    for (unsigned i = 1; i < 5; ++i) alpha[1 + i] = static_cast<std::uint8_t>(((5 - i) * a0 + i * a1) / 5);
    alpha[6] = 0;
    alpha[7] = 255;
  } else {
    for (unsigned i = 1; i < 7; ++i) alpha[1 + i] = static_cast<std::uint8_t>(((7 - i) * a0 + i * a1) / 7);
  }
}

// Where a pixel's alpha byte sits in a 32-bit word loaded from its RGBA bytes.
constexpr unsigned ALPHA_SHIFT = std::endian::native == std::endian::little ? 24 : 0;
// Clears the alpha byte of a palette word, so that a texel's own alpha can be ORed in.
constexpr std::uint32_t RGB_MASK = ~(std::uint32_t{0xFF} << ALPHA_SHIFT);

// One row of blocks; `count` pixel rows of them (four, or fewer at the bottom edge). RGB output
// (`kChannels` 3) leaves alpha out.
template <bool kDxt5, unsigned kChannels>
void DecodeBlockRow(const std::uint8_t* data, std::size_t width, std::size_t count, std::uint8_t* rows,
                    std::size_t row_bytes) {
  constexpr std::size_t BLOCK_SIZE = kDxt5 ? 16 : 8;
  // DXT1 needs no separate alpha step, as its palette words already carry 255 or 0, and RGB output
  // has no use for one.
  constexpr bool ALPHA = kDxt5 && kChannels == 4;
  for (std::size_t bx = 0; bx < width; bx += 4, data += BLOCK_SIZE) {
    // In a DXT5 block the eight alpha bytes come before the colour part.
    const std::uint8_t* colour = kDxt5 ? data + 8 : data;
    std::uint32_t palette[4];
    ColourPalette(colour, !kDxt5, palette);
    std::uint64_t alpha_bits = 0;
    std::uint32_t alpha[8];
    if constexpr (ALPHA) {
      std::uint8_t alpha_bytes[8];
      AlphaPalette(data, alpha_bytes);
      for (unsigned k = 0; k < 8; ++k) alpha[k] = std::uint32_t{alpha_bytes[k]} << ALPHA_SHIFT;
      // Bytes 2 to 7 form one 48-bit little-endian number holding sixteen 3-bit codes, the first
      // texel in the lowest bits.
      for (unsigned k = 0; k < 6; ++k) alpha_bits |= std::uint64_t{data[2 + k]} << (8 * k);
      for (auto& p : palette) p &= RGB_MASK;
    }
    // Each pixel stored as one word (a 16-byte store of words just built would wait for them);
    // RGB pixels overlap, each word's fourth byte overwritten by the next pixel or left in the
    // byte of room past the row.
    auto texel = [&](std::size_t r, std::size_t c) {
      // Each row has one byte of 2-bit indices, leftmost texel lowest: 0xE4 picks entries 0, 1, 2,
      // 3.
      std::uint32_t t = palette[(colour[4 + r] >> (2 * c)) & 3];
      // Row 1, column 2 is texel 6, so its code starts at bit 18.
      if constexpr (ALPHA) t |= alpha[(alpha_bits >> (3 * (4 * r + c))) & 7];
      // Writes four bytes even for RGB, so pixels must go left to right, and row_bytes must then
      // be at least width * 3 + 1. With tightly packed rows, the last pixel of one row would spoil
      // the first byte of the next, which an earlier block has already written.
      std::memcpy(rows + r * row_bytes + (bx + c) * kChannels, &t, 4);
    };
    if (count == 4 && width - bx >= 4) {
      for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) texel(r, c);
      }
    } else {
      // Texels beyond the right or bottom edge are dropped: at width 10 the third block starts at
      // 8 and gives two columns.
      const std::size_t cols = std::min<std::size_t>(4, width - bx);
      for (std::size_t r = 0; r < count; ++r) {
        for (std::size_t c = 0; c < cols; ++c) texel(r, c);
      }
    }
  }
}

}  // namespace

void DecodeDxtBlockRow(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, DxtKind kind,
                       std::uint32_t block_row, std::uint8_t* rows, std::size_t row_bytes,
                       unsigned channels) {
  const bool dxt5 = kind == DxtKind::dxt5;
  const std::size_t blocks_across = (std::size_t{width} + 3) / 4;
  data += std::size_t{block_row} * blocks_across * (dxt5 ? 16 : 8);
  // block_row * 4 must be below height, or the subtraction wraps and four rows are written. At
  // height 10, block row 2 has two pixel rows left.
  const std::size_t count = std::min<std::size_t>(4, height - std::size_t{block_row} * 4);
  if (channels == 3) {
    if (dxt5) {
      DecodeBlockRow<true, 3>(data, width, count, rows, row_bytes);
    } else {
      DecodeBlockRow<false, 3>(data, width, count, rows, row_bytes);
    }
  } else if (dxt5) {
    DecodeBlockRow<true, 4>(data, width, count, rows, row_bytes);
  } else {
    DecodeBlockRow<false, 4>(data, width, count, rows, row_bytes);
  }
}

// Answers from the block codes without decoding pixels. Whole blocks are examined, so a clear
// texel in the padding outside the picture also makes the answer false.
bool DxtIsOpaque(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, DxtKind kind) {
  const std::size_t blocks = ((std::size_t{width} + 3) / 4) * ((std::size_t{height} + 3) / 4);
  if (kind == DxtKind::dxt1) {
    // Only three-colour blocks (first colour not above the second) have a clear texel: index 3.
    for (std::size_t i = 0; i < blocks; ++i, data += 8) {
      if ((data[0] | (unsigned{data[1]} << 8)) > (data[2] | (unsigned{data[3]} << 8))) continue;
      const std::uint32_t indices = LoadLe32(data + 4);
      // Keeps the low bit of each index pair only where both bits are set: 11 leaves 01, while 10
      // and 01 leave nothing. A nonzero result means some texel uses index 3.
      if ((indices & (indices >> 1) & 0x55555555u) != 0) return false;
    }
    return true;
  }
  // Every texel's alpha code must be one whose value is 255.
  for (std::size_t i = 0; i < blocks; ++i, data += 16) {
    std::uint8_t alpha[8];
    AlphaPalette(data, alpha);
    unsigned full = 0;  // bit k: code k is 255
    // Endpoints 255 and 255 give 0xBF, every code but 6, which is the fixed 0. Endpoints 255 and 0
    // give 1, so only code 0 is opaque.
    for (unsigned k = 0; k < 8; ++k) full |= (alpha[k] == 255 ? 1u : 0u) << k;
    if (full == 0) return false;
    std::uint64_t indices = 0;
    for (unsigned k = 0; k < 6; ++k) indices |= std::uint64_t{data[2 + k]} << (8 * k);
    for (unsigned t = 0; t < 16; ++t, indices >>= 3) {
      if ((full >> (indices & 7) & 1u) == 0) return false;
    }
  }
  return true;
}

// Partial blocks at the edges are stored whole: a 10x6 DXT1 picture takes 3 * 2 blocks, 48 bytes.
// The sides are widened before 3 is added, so the rounding cannot wrap.
std::uint64_t DxtDataSize(std::uint32_t width, std::uint32_t height, DxtKind kind) {
  const std::uint64_t blocks = ((std::uint64_t{width} + 3) / 4) * ((std::uint64_t{height} + 3) / 4);
  return blocks * (kind == DxtKind::dxt5 ? 16u : 8u);
}

bool CheckDxtPicture(ByteSpan data, std::uint32_t width, std::uint32_t height, DxtKind kind,
                     std::string& why) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels == 0 || pixels > MAX_IMAGE_PIXELS) {
    why = "picture of " + std::to_string(width) + "x" + std::to_string(height) + " cannot be previewed";
    return false;
  }
  const std::uint64_t need = DxtDataSize(width, height, kind);
  // Longer data is accepted and the surplus ignored.
  if (data.size() < need) {
    why = std::to_string(data.size()) + " bytes of pixel data, a " + std::to_string(width) + "x" +
          std::to_string(height) + (kind == DxtKind::dxt5 ? " DXT5" : " DXT1") + " picture needs " +
          std::to_string(need);
    return false;
  }
  return true;
}

// The image is left untouched when the check fails.
bool DecodeDxt(ByteSpan data, std::uint32_t width, std::uint32_t height, DxtKind kind, RgbaImage& image,
               std::string& why) {
  if (!CheckDxtPicture(data, width, height, kind, why)) return false;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  image.width = width;
  image.height = height;
  // Every pixel is written below; a buffer reused from an earlier picture is not cleared first.
  image.pixels.resize(pixels * 4);
  for (std::uint32_t block_row = 0; block_row * 4 < height; ++block_row) {
    // Rows can be packed without a gap because an RGBA pixel fills exactly the four bytes stored
    // for it.
    DecodeDxtBlockRow(data.data(), width, height, kind, block_row,
                      image.pixels.data() + std::size_t{block_row} * 4 * width * 4, std::size_t{width} * 4);
  }
  return true;
}

// Expects image.pixels to hold width * height * 4 bytes; unlike EncodePng, it does not check. The
// fit chosen is squish's slowest and most accurate.
std::vector<std::uint8_t> EncodeDxt(const RgbaImage& image, DxtKind kind) {
  const int flags = SquishFlags(kind) | squish::kColourIterativeClusterFit;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(DxtDataSize(image.width, image.height, kind)));
  squish::CompressImage(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                        out.data(), flags);
  return out;
}

bool EncodePng(const RgbaImage& image, bool fast, std::vector<std::uint8_t>& png, std::string& why) {
  // Guards both encoders: WritePreviewPng must not be given an empty image, and the loops below
  // step through the pixels in fours.
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * 4) {
    why = "PNG encoding: the picture is empty or its pixels do not match its size";
    return false;
  }
  if (fast) {
    WritePreviewPng(image, png);
    return true;
  }
  SpngCtx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) {
    why = "PNG encoder: out of memory";
    return false;
  }
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // Opaque pictures (most DXT1 ones) are written without an alpha channel.
  bool opaque = true;
  for (std::size_t i = 3; i < image.pixels.size() && opaque; i += 4) opaque = image.pixels[i] == 255;
  // Kept per thread so that its memory is reused from one picture to the next; it holds valid
  // pixels only when `opaque` is set.
  thread_local std::vector<std::uint8_t> rgb;
  if (opaque) {
    rgb.resize(image.pixels.size() / 4 * 3);
    for (std::size_t i = 0, j = 0; i < image.pixels.size(); i += 4, j += 3) {
      rgb[j] = image.pixels[i];
      rgb[j + 1] = image.pixels[i + 1];
      rgb[j + 2] = image.pixels[i + 2];
    }
  }
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = opaque ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (int rc = spng_set_ihdr(ctx.get(), &ihdr)) return SpngFail(rc, "PNG header", why);
  const std::vector<std::uint8_t>& data = opaque ? rgb : image.pixels;
  // SPNG_FMT_PNG means the data is already laid out as the header says, so the colour type and the
  // buffer chosen above must agree.
  if (int rc = spng_encode_image(ctx.get(), data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE)) {
    return SpngFail(rc, "PNG encoding", why);
  }
  std::size_t len = 0;
  int rc = 0;
  void* buf = spng_get_png_buffer(ctx.get(), &len, &rc);
  if (!buf) return SpngFail(rc, "PNG encoding", why);
  png.assign(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
  // libspng gives the finished buffer to the caller, so freeing the context would not release it.
  std::free(buf);
  return true;
}

// Tests only the eight-byte signature; DecodePng may still refuse the rest.
bool LooksLikePng(ByteSpan head) {
  static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return head.size() >= 8 && std::memcmp(head.data(), SIGNATURE, 8) == 0;
}

bool DecodePng(ByteSpan png, RgbaImage& image, std::string& why) {
  SpngCtx ctx(spng_ctx_new(0));
  if (!ctx) {
    why = "PNG decoder: out of memory";
    return false;
  }
  // Sides are limited to 65536 and chunks to 64 MiB, set before any input is parsed so that the
  // header is already held to them.
  spng_set_image_limits(ctx.get(), 1u << 16, 1u << 16);
  spng_set_chunk_limits(ctx.get(), 64u << 20, 64u << 20);
  if (int rc = spng_set_png_buffer(ctx.get(), png.data(), png.size())) return SpngFail(rc, "PNG", why);
  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr)) return SpngFail(rc, "PNG header", why);
  // Multiplied in 64 bits, since 65536 * 65536 no longer fits in 32. Checking here, before the
  // pixel buffer is sized, keeps a small file from claiming a huge allocation.
  if (std::uint64_t{ihdr.width} * ihdr.height > MAX_IMAGE_PIXELS) {
    why = "PNG of " + std::to_string(ihdr.width) + "x" + std::to_string(ihdr.height) + " is too large";
    return false;
  }
  std::size_t size = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return SpngFail(rc, "PNG", why);
  image.width = ihdr.width;
  image.height = ihdr.height;
  image.pixels.assign(size, 0);
  // SPNG_DECODE_TRNS turns a tRNS chunk's transparency into alpha values. A failure here leaves
  // the image with its new size and incomplete pixels, so callers must not use it after false.
  if (int rc = spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
    return SpngFail(rc, "PNG decoding", why);
  }
  return true;
}

}  // namespace rv2k
