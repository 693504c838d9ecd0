#include "picture/png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "picture/deflate_writer.h"

namespace rv2k {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pictures of this many rows or more have their Huffman codes built from a sample of the rows.
constexpr std::size_t SAMPLE_FROM_HEIGHT = 64;
// The PNG is made in a buffer that is handed on whenever it holds this much.
constexpr std::size_t OUT_CHUNK = std::size_t{256} << 10;
// Bytes a PNG takes besides its image data: signature, IHDR, IDAT's own, IEND, and the zlib
// stream's own.
constexpr std::size_t PNG_OVERHEAD = 8 + 25 + 12 + 12 + FastDeflater::OVERHEAD;

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

void StoreBe32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}

// Whether every pixel's alpha is 255; looks at the pixels a few thousand at a time.
bool IsOpaque(const RgbaImage& image) {
  const std::uint8_t* px = image.pixels.data();
  const std::size_t words = image.pixels.size() / 8;
  constexpr std::uint64_t ALPHA = 0xFF000000FF000000ull;  // the same bytes in either byte order
  constexpr std::size_t CHUNK = 1024;
  for (std::size_t w = 0; w < words; w += CHUNK) {
    std::uint64_t all = ~std::uint64_t{0};
    const std::size_t end = std::min(words, w + CHUNK);
    for (std::size_t k = w; k < end; ++k) all &= Load64(px + 8 * k);
    if ((all & ALPHA) != ALPHA) return false;
  }
  for (std::size_t i = words * 8 + 3; i < image.pixels.size(); i += 4) {
    if (px[i] != 255) return false;
  }
  return true;
}

// One row Up-filtered: each byte less the byte above it (none above the first row). RGBA pixels
// are taken as RGB when `rgb`, unless the rows are RGB already (`rgb_rows`). `out` has 8 bytes of
// room past the row.
void FilterRow(const std::uint8_t* row, const std::uint8_t* up, std::size_t width, bool rgb, bool rgb_rows,
               std::uint8_t* out) {
  if (rgb && !rgb_rows) {
    if (up == nullptr) {
      for (std::size_t x = 0; x < width; ++x) {
        out[3 * x] = row[4 * x];
        out[3 * x + 1] = row[4 * x + 1];
        out[3 * x + 2] = row[4 * x + 2];
      }
      return;
    }
    std::size_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // Two pixels at a time: their bytes less the bytes above, packed from RGBA to RGB, stored
      // as eight bytes of which the last two are overwritten next (the line has room past it).
      constexpr std::uint64_t HIGH = 0x8080808080808080ull;
      for (; x + 2 <= width; x += 2) {
        const std::uint64_t a = Load64(row + 4 * x), b = Load64(up + 4 * x);
        const std::uint64_t d = ((a | HIGH) - (b & ~HIGH)) ^ ((a ^ ~b) & HIGH);
        const std::uint64_t packed = (d & 0xFFFFFFull) | ((d >> 8) & 0xFFFFFF000000ull);
        std::memcpy(out + 3 * x, &packed, 8);
      }
    }
    for (; x < width; ++x) {
      out[3 * x] = static_cast<std::uint8_t>(row[4 * x] - up[4 * x]);
      out[3 * x + 1] = static_cast<std::uint8_t>(row[4 * x + 1] - up[4 * x + 1]);
      out[3 * x + 2] = static_cast<std::uint8_t>(row[4 * x + 2] - up[4 * x + 2]);
    }
    return;
  }
  const std::size_t bytes = width * (rgb ? 3 : 4);
  if (up == nullptr) {
    std::memcpy(out, row, bytes);
    return;
  }
  for (std::size_t x = 0; x < bytes; ++x) out[x] = static_cast<std::uint8_t>(row[x] - up[x]);
}

}  // namespace

bool WritePng(const PngRowFormat& format, PngRowSource& rows, PngOutput& out) {
  const std::size_t width = format.width, height = format.height;
  const bool opaque = format.opaque;
  const std::size_t channels = opaque ? 3 : 4;
  const std::size_t stride = width * channels;

  // Rows are filtered one at a time into `line`, which begins with the row's filter byte, 2
  // (Up). Each row is coded on its own: runs do not cross rows.
  thread_local Bytes line;
  if (line.size() < stride + 1 + 8) line.resize(stride + 1 + 8);
  std::uint8_t* const data = line.data();
  data[0] = 2;
  auto filter = [&](std::size_t y) {
    const PngRowPair pair = rows.Rows(y);
    FilterRow(pair.row, pair.up, width, opaque, format.rgb_rows, data + 1);
  };

  // Symbol counts from a sample of the rows: rows 1 to 3 of every eighth band of four rows, so
  // that a band decoded for it holds each sampled row and the row above it.
  FastDeflater deflater;
  const bool sample = height >= SAMPLE_FROM_HEIGHT;
  for (std::size_t y = sample ? 1 : 0; y < height; y += sample && y % 4 == 3 ? 30 : 1) {
    filter(y);
    deflater.Count(data, stride + 1);
  }

  // Output: signature, IHDR, IDAT (zlib stream), IEND, made in a buffer of a few hundred KiB that
  // goes to `out` whenever a row leaves it past OUT_CHUNK. The IDAT length is known only at the
  // end: it is written over the 4 bytes kept for it.
  const std::size_t row_bound = FastDeflater::PieceBound(stride + 1);
  thread_local Bytes buffer;
  if (buffer.size() < OUT_CHUNK + row_bound + 2048) buffer.resize(OUT_CHUNK + row_bound + 2048);
  std::uint8_t* const base = buffer.data();
  std::uint8_t* p = base;
  static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::memcpy(p, SIGNATURE, 8);
  p += 8;
  StoreBe32(p, 13);
  std::memcpy(p + 4, "IHDR", 4);
  StoreBe32(p + 8, static_cast<std::uint32_t>(width));
  StoreBe32(p + 12, static_cast<std::uint32_t>(height));
  p[16] = 8;                  // bit depth
  p[17] = opaque ? 2 : 6;     // truecolour, with alpha or not
  p[18] = p[19] = p[20] = 0;  // deflate, adaptive filtering, no interlace
  StoreBe32(p + 21, static_cast<std::uint32_t>(libdeflate_crc32(0, p + 4, 17)));
  p += 25;

  std::uint8_t* const idat = p;
  const std::size_t idat_at = static_cast<std::size_t>(idat - base);
  std::memcpy(idat + 4, "IDAT", 4);
  deflater.Start(idat + 8);
  // The IDAT chunk's CRC covers its type and data; `crc_from` is where the buffer's part of them
  // begins, `idat_bytes` counts its data.
  std::uint32_t crc = 0;
  const std::uint8_t* crc_from = idat + 4;
  std::uint64_t idat_bytes = 0;
  bool ok = true;
  auto drain = [&](std::uint8_t* until) {
    crc = static_cast<std::uint32_t>(
        libdeflate_crc32(crc, crc_from, static_cast<std::size_t>(until - crc_from)));
    idat_bytes += static_cast<std::size_t>(until - crc_from);
    ok = ok && out.Append(base, static_cast<std::size_t>(until - base));
    crc_from = base;
  };
  for (std::size_t y = 0; y < height && ok; ++y) {
    filter(y);
    deflater.Code(data, stride + 1);
    if (static_cast<std::size_t>(deflater.position() - base) >= OUT_CHUNK) {
      drain(deflater.Flush());
      deflater.MoveTo(base);
    }
  }
  std::uint8_t* end = deflater.Finish();
  crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, crc_from, static_cast<std::size_t>(end - crc_from)));
  idat_bytes += static_cast<std::size_t>(end - crc_from);
  StoreBe32(end, crc);
  end += 4;
  StoreBe32(end, 0);
  std::memcpy(end + 4, "IEND", 4);
  StoreBe32(end + 8, 0xAE426082u);
  end += 12;
  // The type's 4 bytes are not part of the length.
  const auto idat_len = static_cast<std::uint32_t>(idat_bytes - 4);
  if (crc_from == idat + 4) {
    StoreBe32(idat, idat_len);  // still in the buffer
    return ok && out.Append(base, static_cast<std::size_t>(end - base));
  }
  std::uint8_t length[4];
  StoreBe32(length, idat_len);
  return ok && out.Append(base, static_cast<std::size_t>(end - base)) && out.Overwrite(idat_at, length, 4);
}

std::uint64_t PreviewPngBound(std::uint32_t width, std::uint32_t height) {
  return PNG_OVERHEAD + 2 * (std::uint64_t{width} * 4 + 1) * height;
}

VectorPngOutput::VectorPngOutput(Bytes& png, std::uint32_t width, std::uint32_t height) : png_(png) {
  const auto bound = static_cast<std::size_t>(PreviewPngBound(width, height));
  if (png_.capacity() < bound) {
    Bytes room;
    room.reserve(bound);
    png_.swap(room);
  }
  png_.clear();
}

bool VectorPngOutput::Append(const std::uint8_t* data, std::size_t size) {
  png_.insert(png_.end(), data, data + size);
  return true;
}

bool VectorPngOutput::Overwrite(std::size_t offset, const std::uint8_t* data, std::size_t size) {
  std::memcpy(png_.data() + offset, data, size);
  return true;
}

namespace {

// The rows of an RGBA picture, in place.
class ImageRows final : public PngRowSource {
 public:
  explicit ImageRows(const RgbaImage& image)
      : px_(image.pixels.data()), row_bytes_(std::size_t{image.width} * 4) {}
  PngRowPair Rows(std::size_t y) override {
    const std::uint8_t* row = px_ + y * row_bytes_;
    return {row, y > 0 ? row - row_bytes_ : nullptr};
  }

 private:
  const std::uint8_t* px_;
  std::size_t row_bytes_;
};

}  // namespace

void WritePreviewPng(const RgbaImage& image, Bytes& png) {
  VectorPngOutput out(png, image.width, image.height);
  ImageRows rows(image);
  (void)WritePng({image.width, image.height, IsOpaque(image), /*rgb_rows=*/false}, rows, out);
}

}  // namespace rv2k
