// Previews of garbage DXT pictures: the picture's size and kind come from the first bytes, its
// blocks from the rest. The PNG written straight from the blocks must read back, through an
// ordinary PNG reader, as the picture the DXT decoder gives; the fastest decoder and the portable
// one give the same picture, and the opacity told from the blocks matches its alpha.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "picture/dxt_decoder.h"
#include "picture/dxt_preview.h"
#include "picture/png_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Up to 80 x 80 pixels: enough rows for the codes to come from a sample of them.
  const std::uint32_t width = 1 + data[0] % 80;
  const std::uint32_t height = 1 + data[1] % 80;
  const rv2k::DxtKind kind = data[2] & 1 ? rv2k::DxtKind::dxt5 : rv2k::DxtKind::dxt1;
  // The blocks repeat the rest of the input; a copy of exactly the size the picture needs, so the
  // address sanitizer sees any read past it.
  std::vector<std::uint8_t> blocks(static_cast<std::size_t>(rv2k::DxtPixelBytes(width, height, kind)));
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = size > 3 ? data[3 + i % (size - 3)] : 0;

  std::string why;
  if (!rv2k::CheckDxtPicture(blocks, width, height, kind, why)) std::abort();
  rv2k::RgbaImage decoded;
  if (!rv2k::DecodeDxt(blocks, width, height, kind, decoded, why)) std::abort();
  rv2k::SetDxtDecodePath(rv2k::DxtDecodePath::portable);
  rv2k::RgbaImage portable;
  const bool portable_ok = rv2k::DecodeDxt(blocks, width, height, kind, portable, why);
  rv2k::SetDxtDecodePath(rv2k::DxtDecodePath::automatic);
  if (!portable_ok || portable.pixels != decoded.pixels) std::abort();
  bool opaque = true;
  for (std::size_t i = 3; i < decoded.pixels.size(); i += 4) opaque &= decoded.pixels[i] == 255;
  if (rv2k::DxtIsOpaque(blocks.data(), width, height, kind) != opaque) std::abort();

  std::vector<std::uint8_t> png;
  rv2k::WriteDxtPreviewPng(blocks.data(), width, height, kind, png);
  rv2k::RgbaImage back;
  if (!rv2k::DecodePng(png, back, why)) std::abort();
  if (back.width != width || back.height != height || back.pixels != decoded.pixels) std::abort();
  return 0;
}
