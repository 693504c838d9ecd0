#include "picture/png_codec.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "picture/png_writer.h"

namespace rv2k {

namespace {

struct SpngDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngCtx = std::unique_ptr<spng_ctx, SpngDeleter>;

bool SpngFail(int rc, const char* what, std::string& why) {
  why = std::string(what) + ": " + spng_strerror(rc);
  return false;
}

}  // namespace

bool EncodePng(const RgbaImage& image, bool fast, std::vector<std::uint8_t>& png, std::string& why) {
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

namespace {

// The picture behind a context whose input is set, as RGBA.
bool DecodePngContext(spng_ctx* ctx, RgbaImage& image, std::string& why) {
  spng_set_image_limits(ctx, 1u << 16, 1u << 16);
  spng_set_chunk_limits(ctx, 64u << 20, 64u << 20);
  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx, &ihdr)) return SpngFail(rc, "PNG header", why);
  if (std::uint64_t{ihdr.width} * ihdr.height > MAX_IMAGE_PIXELS) {
    why = "PNG of " + std::to_string(ihdr.width) + "x" + std::to_string(ihdr.height) + " is too large";
    return false;
  }
  std::size_t size = 0;
  if (int rc = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size)) return SpngFail(rc, "PNG", why);
  image.width = ihdr.width;
  image.height = ihdr.height;
  image.pixels.assign(size, 0);
  if (int rc = spng_decode_image(ctx, image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
    return SpngFail(rc, "PNG decoding", why);
  }
  return true;
}

int ReadFromReader(spng_ctx*, void* user, void* data, std::size_t length) {
  const auto& read = *static_cast<const PngReader*>(user);
  return read(data, length) ? 0 : SPNG_IO_EOF;
}

}  // namespace

bool DecodePng(ByteSpan png, RgbaImage& image, std::string& why) {
  SpngCtx ctx(spng_ctx_new(0));
  if (!ctx) {
    why = "PNG decoder: out of memory";
    return false;
  }
  if (int rc = spng_set_png_buffer(ctx.get(), png.data(), png.size())) return SpngFail(rc, "PNG", why);
  return DecodePngContext(ctx.get(), image, why);
}

bool DecodePng(const PngReader& read, RgbaImage& image, std::string& why) {
  SpngCtx ctx(spng_ctx_new(0));
  if (!ctx) {
    why = "PNG decoder: out of memory";
    return false;
  }
  if (int rc = spng_set_png_stream(ctx.get(), ReadFromReader, const_cast<PngReader*>(&read))) {
    return SpngFail(rc, "PNG", why);
  }
  return DecodePngContext(ctx.get(), image, why);
}

bool PngSize(ByteSpan head, std::uint32_t& width, std::uint32_t& height) {
  // The signature, then the IHDR chunk: length 13, "IHDR", width and height (big-endian).
  static constexpr std::uint8_t IHDR[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  if (!LooksLikePng(head) || head.size() < 24 || std::memcmp(head.data() + 8, IHDR, 8) != 0) return false;
  const auto be32 = [&](std::size_t at) {
    return (std::uint32_t{head[at]} << 24) | (std::uint32_t{head[at + 1]} << 16) |
           (std::uint32_t{head[at + 2]} << 8) | std::uint32_t{head[at + 3]};
  };
  width = be32(16);
  height = be32(20);
  return true;
}

}  // namespace rv2k
