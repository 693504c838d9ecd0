// A fast PNG writer for the export's previews.
//
// A preview is written once per texture and mostly looked at, so speed matters more than size:
// the rows are Up-filtered and coded by one dynamic Huffman block built for the picture, with
// runs of a repeated byte coded as copies at distance 1. No other match search is made. The
// result is an ordinary 8-bit PNG that any reader opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/archive_layout.h"

namespace rv2k {

struct RgbaImage;

// The most bytes the PNG of a picture of that size can take (RGBA, every byte coded in 14 bits).
std::uint64_t PreviewPngBound(std::uint32_t width, std::uint32_t height);

// Where a PNG goes as it is made: a few hundred KiB at a time, in order.
class PngOutput {
 public:
  virtual ~PngOutput() = default;
  [[nodiscard]] virtual bool Append(const std::uint8_t* data, std::size_t size) = 0;
  // Writes over bytes appended before: the image data's length, known only at its end.
  [[nodiscard]] virtual bool Overwrite(std::size_t offset, const std::uint8_t* data, std::size_t size) = 0;
};

// Writes `image` as PNG into `png` (replacing what it held): RGB when every pixel is opaque,
// RGBA otherwise. The image must not be empty. Room for PreviewPngBound bytes is taken at once
// (std::bad_alloc when there is none).
void WritePreviewPng(const RgbaImage& image, std::vector<std::uint8_t>& png);
// The same for a DXT picture checked with CheckDxtPicture, decoded four rows at a time as it is
// written, so the whole picture is never held as RGBA.
void WriteDxtPreviewPng(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, DxtKind kind,
                        std::vector<std::uint8_t>& png);
// The same bytes into `out`, so that a large preview need not be held whole; false when `out`
// failed.
[[nodiscard]] bool WriteDxtPreviewPng(const std::uint8_t* data, std::uint32_t width, std::uint32_t height,
                                      DxtKind kind, PngOutput& out);

}  // namespace rv2k
