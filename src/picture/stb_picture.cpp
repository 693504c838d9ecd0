#include "picture/stb_picture.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// Only the two readers the import takes, reading from memory.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_TGA
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (1 << 16)
#include <stb_image.h>

namespace rv2k {

namespace {

// A TGA or BMP file's start tested by the one reader it names, so that neither takes the other's.
bool IsKind(const stbi_uc* data, int size, bool bmp) {
  stbi__context s;
  stbi__start_mem(&s, data, size);
  return bmp ? stbi__bmp_test(&s) != 0 : stbi__tga_test(&s) != 0;
}

}  // namespace

bool StbPictureSize(ByteSpan head, bool bmp, int& width, int& height) {
  if (head.size() > INT_MAX) return false;
  const auto size = static_cast<int>(head.size());
  int channels = 0;
  return IsKind(head.data(), size, bmp) &&
         stbi_info_from_memory(head.data(), size, &width, &height, &channels) != 0 && width > 0 && height > 0;
}

bool DecodeStbPicture(ByteSpan file, RgbaImage& image, std::string& why) {
  if (file.size() > INT_MAX) {
    why = "too large";
    return false;
  }
  int w = 0, h = 0, channels = 0;
  // The size the header claims, before any memory is taken for it: no TGA or BMP file holds more
  // pixels than 256 for each of its bytes (a run of 128 pixels takes at least 2 bytes), so a larger
  // claim is a damaged or crafted file, refused rather than decoded into a picture that big.
  if (stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels) != 0 &&
      (std::uint64_t(w) * std::uint64_t(h) > MAX_IMAGE_PIXELS ||
       std::uint64_t(w) * std::uint64_t(h) > 256 * std::uint64_t{file.size()} + 65536)) {
    why = "too large";
    return false;
  }
  stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels, 4);
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    why = reason ? reason : "";
    return false;
  }
  if (std::uint64_t(w) * std::uint64_t(h) > MAX_IMAGE_PIXELS) {
    stbi_image_free(pixels);
    why = "too large";
    return false;
  }
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  image.pixels.assign(pixels, pixels + std::size_t(w) * std::size_t(h) * 4);
  stbi_image_free(pixels);
  return true;
}

}  // namespace rv2k
