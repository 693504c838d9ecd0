/*
 * Turns an RGBA picture into PNG bytes, through the quick preview writer or through libspng. Both
 * ways share the size check at the start; only the libspng way looks for transparency here. It
 * replaces `png` once encoding has succeeded, and otherwise returns false with a reason in `why`.
 */
#include "support/png_encode.h"

#include <cstdlib>
#include <memory>

#include "picture/png_writer.h"
#include "picture/spng_context.h"

namespace rv2k {

bool EncodePng(const RgbaImage& image, bool fast, std::vector<std::uint8_t>& png, std::string& why) {
  // The product is taken in size_t, so where that has 64 bits a large width and height do not wrap
  // at 32.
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
  // Kept per thread so later calls reuse its storage; resize sets the length each time, 16 RGBA
  // bytes becoming 12.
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
  // The buffer belongs to the caller once fetched, so it is copied and then released with free.
  png.assign(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
  std::free(buf);
  return true;
}

}  // namespace rv2k
