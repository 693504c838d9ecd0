#include "picture/dxt_preview.h"

#include <cstddef>

#include "picture/dxt_decoder.h"

namespace rv2k {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The rows of a DXT picture from two bands of four rows, each decoded from one row of blocks:
// band b in buffer b % 2, so the row above a band's first row is the last row of the other buffer.
// Opaque pictures are decoded as RGB, with a byte of room past each row.
class DxtRows final : public PngRowSource {
 public:
  DxtRows(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, DxtKind kind, bool opaque)
      : data_(data),
        width_(width),
        height_(height),
        kind_(kind),
        channels_(opaque ? 3 : 4),
        row_bytes_(std::size_t{width} * channels_ + 1) {
    thread_local Bytes bands;
    if (bands.size() < 8 * row_bytes_) bands.resize(8 * row_bytes_);
    buffers_[0] = bands.data();
    buffers_[1] = bands.data() + 4 * row_bytes_;
  }

  PngRowPair Rows(std::size_t y) override {
    const std::size_t b = y / 4, r = y % 4;
    const std::uint8_t* up = nullptr;
    if (r > 0) {
      up = Band(b) + (r - 1) * row_bytes_;
    } else if (b > 0) {
      up = Band(b - 1) + 3 * row_bytes_;
    }
    return {Band(b) + r * row_bytes_, up};
  }

 private:
  const std::uint8_t* Band(std::size_t b) {
    if (held_[b % 2] != b) {
      DecodeDxtBlockRow(data_, width_, height_, kind_, static_cast<std::uint32_t>(b), buffers_[b % 2],
                        row_bytes_, channels_);
      held_[b % 2] = b;
    }
    return buffers_[b % 2];
  }

  const std::uint8_t* data_;
  std::uint32_t width_;
  std::uint32_t height_;
  DxtKind kind_;
  unsigned channels_;
  std::size_t row_bytes_;
  std::uint8_t* buffers_[2] = {nullptr, nullptr};
  std::size_t held_[2] = {~std::size_t{0}, ~std::size_t{0}};  // the band in each buffer
};

}  // namespace

bool WriteDxtPreviewPng(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, DxtKind kind,
                        PngOutput& out) {
  const bool opaque = DxtIsOpaque(data, width, height, kind);
  DxtRows rows(data, width, height, kind, opaque);
  return WritePng({width, height, opaque, /*rgb_rows=*/opaque}, rows, out);
}

void WriteDxtPreviewPng(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, DxtKind kind,
                        Bytes& png) {
  VectorPngOutput out(png, width, height);
  (void)WriteDxtPreviewPng(data, width, height, kind, out);
}

}  // namespace rv2k
