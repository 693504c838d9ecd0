#include "jobs/texture_image.h"

#include <spng.h>
#include <squish.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace rv2k {

namespace {

int SquishFlags(DxtKind kind) {
  return kind == DxtKind::dxt5 ? squish::kDxt5 : squish::kDxt1;
}

struct SpngDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngCtx = std::unique_ptr<spng_ctx, SpngDeleter>;

bool SpngFail(int rc, const char* what, std::string& why) {
  why = std::string(what) + ": " + spng_strerror(rc);
  return false;
}

}  // namespace

std::uint64_t DxtDataSize(std::uint32_t width, std::uint32_t height, DxtKind kind) {
  const std::uint64_t blocks = ((std::uint64_t{width} + 3) / 4) * ((std::uint64_t{height} + 3) / 4);
  return blocks * (kind == DxtKind::dxt5 ? 16u : 8u);
}

bool DecodeDxt(ByteSpan data, std::uint32_t width, std::uint32_t height, DxtKind kind, RgbaImage& image,
               std::string& why) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels == 0 || pixels > MAX_IMAGE_PIXELS) {
    why = "picture of " + std::to_string(width) + "x" + std::to_string(height) + " cannot be previewed";
    return false;
  }
  const std::uint64_t need = DxtDataSize(width, height, kind);
  if (data.size() < need) {
    why = std::to_string(data.size()) + " bytes of pixel data, a " + std::to_string(width) + "x" +
          std::to_string(height) + (kind == DxtKind::dxt5 ? " DXT5" : " DXT1") + " picture needs " +
          std::to_string(need);
    return false;
  }
  image.width = width;
  image.height = height;
  // Every pixel is written below; a buffer reused from an earlier picture is not cleared first.
  image.pixels.resize(pixels * 4);
  squish::DecompressImage(image.pixels.data(), static_cast<int>(width), static_cast<int>(height), data.data(),
                          SquishFlags(kind));
  return true;
}

std::vector<std::uint8_t> EncodeDxt(const RgbaImage& image, DxtKind kind) {
  const int flags = SquishFlags(kind) | squish::kColourIterativeClusterFit;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(DxtDataSize(image.width, image.height, kind)));
  squish::CompressImage(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                        out.data(), flags);
  return out;
}

bool EncodePng(const RgbaImage& image, bool fast, std::vector<std::uint8_t>& png, std::string& why) {
  SpngCtx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) {
    why = "PNG encoder: out of memory";
    return false;
  }
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (fast) {
    // Huffman coding of Sub-filtered rows: several times faster than the default and, on texture
    // pictures, within a few percent of its size.
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, 2 /* Z_HUFFMAN_ONLY */);
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
  }
  // Opaque pictures (most DXT1 ones) are written without an alpha channel.
  bool opaque = true;
  for (std::size_t i = 3; i < image.pixels.size() && opaque; i += 4) opaque = image.pixels[i] == 255;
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
  if (int rc = spng_encode_image(ctx.get(), data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE)) {
    return SpngFail(rc, "PNG encoding", why);
  }
  std::size_t len = 0;
  int rc = 0;
  void* buf = spng_get_png_buffer(ctx.get(), &len, &rc);
  if (!buf) return SpngFail(rc, "PNG encoding", why);
  png.assign(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
  std::free(buf);
  return true;
}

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
  spng_set_image_limits(ctx.get(), 1u << 16, 1u << 16);
  spng_set_chunk_limits(ctx.get(), 64u << 20, 64u << 20);
  if (int rc = spng_set_png_buffer(ctx.get(), png.data(), png.size())) return SpngFail(rc, "PNG", why);
  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr)) return SpngFail(rc, "PNG header", why);
  if (std::uint64_t{ihdr.width} * ihdr.height > MAX_IMAGE_PIXELS) {
    why = "PNG of " + std::to_string(ihdr.width) + "x" + std::to_string(ihdr.height) + " is too large";
    return false;
  }
  std::size_t size = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return SpngFail(rc, "PNG", why);
  image.width = ihdr.width;
  image.height = ihdr.height;
  image.pixels.assign(size, 0);
  if (int rc = spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
    return SpngFail(rc, "PNG decoding", why);
  }
  return true;
}

}  // namespace rv2k
