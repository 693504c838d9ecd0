#include "picture/dxt_encoder.h"

#include <squish.h>

#include "picture/dxt_decoder.h"

namespace rv2k {

std::vector<std::uint8_t> EncodeDxt(const RgbaImage& image, DxtKind kind) {
  const int flags =
      (kind == DxtKind::dxt5 ? squish::kDxt5 : squish::kDxt1) | squish::kColourIterativeClusterFit;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(DxtPixelBytes(image.width, image.height, kind)));
  squish::CompressImage(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                        out.data(), flags);
  return out;
}

bool EncodePngToDxt(const PngReader& read, DxtKind kind, std::vector<std::uint8_t>& dxt, std::string& why) {
  RgbaImage image;
  if (!DecodePng(read, image, why)) return false;
  dxt = EncodeDxt(image, kind);
  return true;
}

}  // namespace rv2k
