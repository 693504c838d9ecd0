// A fast PNG writer for the export's previews.
//
// A preview is written once per texture and mostly looked at, so speed matters more than size:
// the rows are Up-filtered and coded by one dynamic Huffman block built for the picture, with
// runs of a repeated byte coded as copies at distance 1. No other match search is made. The
// result is an ordinary 8-bit PNG that any reader opens.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/archive_layout.h"

namespace rv2k {

struct RgbaImage;

// Writes `image` as PNG into `png` (replacing what it held): RGB when every pixel is opaque,
// RGBA otherwise. The image must not be empty.
void WritePreviewPng(const RgbaImage& image, std::vector<std::uint8_t>& png);
// The same for a DXT picture checked with CheckDxtPicture, decoded four rows at a time as it is
// written, so the whole picture is never held as RGBA.
void WriteDxtPreviewPng(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, DxtKind kind,
                        std::vector<std::uint8_t>& png);

}  // namespace rv2k
