// Thumbnails of DXT pictures for the texture browser: scaled down straight from the blocks, a block
// row at a time, and laid over a checkerboard where they are not opaque.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "picture/rgba_image.h"

namespace rv2k {

struct Thumbnail {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes per pixel, rows top to bottom
};

// The two greys of the checkerboard under pictures that are not opaque, in squares of
// CHECKER_SQUARE thumbnail pixels; the top left square is the light one.
constexpr std::uint8_t CHECKER_LIGHT = 0xFF;
constexpr std::uint8_t CHECKER_DARK = 0xCC;
constexpr std::uint32_t CHECKER_SQUARE = 8;

// The grey of the checkerboard at pixel (x, y).
constexpr std::uint8_t CheckerGrey(std::uint32_t x, std::uint32_t y) {
  return ((x / CHECKER_SQUARE + y / CHECKER_SQUARE) & 1u) ? CHECKER_DARK : CHECKER_LIGHT;
}

// The size of the thumbnail of a width x height picture: scaled down (never up) so that its longer
// side is at most max_side (taken as 1 when 0), the aspect kept and the shorter side rounded, each
// side at least 1.
void ThumbnailSize(std::uint32_t width, std::uint32_t height, std::uint32_t max_side,
                   std::uint32_t& out_width, std::uint32_t& out_height);

// A DXT picture scaled to ThumbnailSize and laid over the checkerboard where it is not opaque. Each
// thumbnail pixel is the average of the picture's pixels that fall in it (source column x goes to
// thumbnail column x * out_width / width, rows likewise), their colours weighted by their alpha so
// that transparent pixels give no colour, composited over the checkerboard's grey by the average
// alpha. Memory stays small whatever the picture's size: its blocks are decoded a few at a time
// into 16 KiB, and the sums take some 140 bytes per thumbnail column besides the thumbnail.
//
// Where a thumbnail pixel covers at least 16 picture pixels across (or down), not every block
// column (row) is decoded: one in every box / 8, spread evenly, so that at least 8 pixels across
// (down) still go into each thumbnail pixel. Below that every pixel counts.
//
// false with `why` when `dxt` does not hold such a DXT picture (CheckDxtPicture); `out` is then
// left empty.
[[nodiscard]] bool MakeThumbnail(ByteSpan dxt, std::uint32_t width, std::uint32_t height, DxtKind kind,
                                 std::uint32_t max_side, Thumbnail& out, std::string& why);

// An RGBA picture laid over the same checkerboard, as RGB, at its own size: for the large preview.
// Empty when `image` holds fewer pixels than its size says.
Thumbnail OverCheckerboard(const RgbaImage& image);

}  // namespace rv2k
