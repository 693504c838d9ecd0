/*
 * Turns a PNG into RGBA pixels through libspng, from memory or from a reader callback. Both
 * DecodePng overloads make a context and set its input, then share DecodePngContext, which checks
 * the picture's size before any pixels are allocated. PngSize and LooksLikePng need no context:
 * they compare and read the leading bytes directly.
 */
#include "picture/png_codec.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "picture/spng_context.h"

namespace rv2k {

bool LooksLikePng(ByteSpan head) {
  static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return head.size() >= 8 && std::memcmp(head.data(), SIGNATURE, 8) == 0;
}

namespace {

// The picture behind a context whose input is set, as RGBA.
bool DecodePngContext(spng_ctx* ctx, RgbaImage& image, std::string& why) {
  // Set before the header is read, so that libspng itself refuses a side over 65536 or a chunk
  // over 64 MiB.
  spng_set_image_limits(ctx, 1u << 16, 1u << 16);
  spng_set_chunk_limits(ctx, 64u << 20, 64u << 20);
  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx, &ihdr)) return SpngFail(rc, "PNG header", why);
  // Multiplied in 64 bits: 65536 x 65536 passes the limits above but would wrap to 0 in 32.
  if (std::uint64_t{ihdr.width} * ihdr.height > MAX_IMAGE_PIXELS) {
    why = "PNG of " + std::to_string(ihdr.width) + "x" + std::to_string(ihdr.height) + " is too large";
    return false;
  }
  std::size_t size = 0;
  if (int rc = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size)) return SpngFail(rc, "PNG", why);
  image.width = ihdr.width;
  image.height = ihdr.height;
  // A failure after this leaves `image` sized but not fully decoded, so its contents count only
  // when true is returned.
  image.pixels.assign(size, 0);
  if (int rc = spng_decode_image(ctx, image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
    return SpngFail(rc, "PNG decoding", why);
  }
  return true;
}

// A false from the reader, be it the end or an error, reaches libspng as end of file.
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
  // The context keeps a pointer to `read`, not a copy; both last until this call returns.
  if (int rc = spng_set_png_stream(ctx.get(), ReadFromReader, const_cast<PngReader*>(&read))) {
    return SpngFail(rc, "PNG", why);
  }
  return DecodePngContext(ctx.get(), image, why);
}

bool PngSize(ByteSpan head, std::uint32_t& width, std::uint32_t& height) {
  // The signature, then the IHDR chunk: length 13, "IHDR", width and height (big-endian).
  static constexpr std::uint8_t IHDR[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // The size test comes before the memcmp and be32, which reach up to byte 23.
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
