// A fast PNG writer for the export's previews.
//
// A preview is written once per texture and mostly looked at, so speed matters more than size:
// the rows are Up-filtered and coded by the fast deflate coder (deflate_writer.h), one dynamic
// Huffman block built for the picture. The result is an ordinary 8-bit PNG that any reader opens.
// The rows may come from anywhere, a few at a time: from an RGBA picture here, or decoded from
// DXT blocks as they are written (dxt_preview.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/rgba_image.h"

namespace rv2k {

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

// The PNG into a vector, written straight into it: the vector is given room for PreviewPngBound
// bytes at once (std::bad_alloc when there is none), so it never moves while the PNG is made. A
// vector that already has that room is used as it is, so one kept from an earlier picture costs no
// new memory; what it held is replaced.
class VectorPngOutput final : public PngOutput {
 public:
  VectorPngOutput(std::vector<std::uint8_t>& png, std::uint32_t width, std::uint32_t height);
  VectorPngOutput(const VectorPngOutput&) = delete;
  VectorPngOutput& operator=(const VectorPngOutput&) = delete;

  bool Append(const std::uint8_t* data, std::size_t size) override;
  bool Overwrite(std::size_t offset, const std::uint8_t* data, std::size_t size) override;

 private:
  std::vector<std::uint8_t>& png_;
};

// A row of a picture and the row above it (none for the first row).
struct PngRowPair {
  const std::uint8_t* row;
  const std::uint8_t* up;
};

// Gives the rows of a picture: Rows(y) gives row y and the row above it, valid until the next
// call. Rows are asked for in increasing order in each of two passes.
class PngRowSource {
 public:
  virtual ~PngRowSource() = default;
  virtual PngRowPair Rows(std::size_t y) = 0;
};

// What the rows are: RGBA, or RGB when `rgb_rows` (opaque pictures only). The PNG is RGB when
// `opaque`, RGBA otherwise.
struct PngRowFormat {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool opaque = false;
  bool rgb_rows = false;
};

// Writes the PNG of a picture of at least one pixel whose rows come from `rows`. The bytes go to
// `out` in order; the image data's length is then written over bytes given before, when they left
// before it was known. False when `out` failed.
[[nodiscard]] bool WritePng(const PngRowFormat& format, PngRowSource& rows, PngOutput& out);

// Writes `image` as PNG into `png` (replacing what it held): RGB when every pixel is opaque,
// RGBA otherwise. The image must not be empty.
void WritePreviewPng(const RgbaImage& image, std::vector<std::uint8_t>& png);

}  // namespace rv2k
