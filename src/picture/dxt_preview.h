// Previews of DXT pictures: the PNG writer fed with rows that the DXT decoder decodes four at a
// time as they are written, so the whole picture is never held as RGBA.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/archive_layout.h"
#include "picture/png_writer.h"

namespace rv2k {

// Writes a DXT picture checked with CheckDxtPicture as PNG into `png` (replacing what it held): RGB
// when every pixel is opaque, RGBA otherwise, the same bytes as WritePreviewPng of the decoded
// picture. Room for PreviewPngBound bytes is taken at once (std::bad_alloc when there is none).
void WriteDxtPreviewPng(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, DxtKind kind,
                        std::vector<std::uint8_t>& png);
// The same bytes into `out`, so that a large preview need not be held whole; false when `out`
// failed.
[[nodiscard]] bool WriteDxtPreviewPng(const std::uint8_t* data, std::uint32_t width, std::uint32_t height,
                                      DxtKind kind, PngOutput& out);

}  // namespace rv2k
