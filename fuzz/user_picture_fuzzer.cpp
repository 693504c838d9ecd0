// Garbage pictures told apart and decoded as the import reads them: the first bytes are the name's
// extension and a texture's size and kind, the rest the file. Whatever the header says, telling it,
// planning the texture's replacement and decoding the top level stay inside the bytes given (a
// copy of exactly their size, so the address sanitizer sees any read past it); BC7 blocks are
// decoded one by one too.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "picture/bc7_decoder.h"
#include "picture/stb_picture.h"
#include "picture/user_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const char* extensions[] = {".dds", ".tga", ".bmp", ".png"};
  const std::string extension = extensions[data[0] % 4];
  const std::uint32_t width = 1 + data[1] % 64;
  const rv2k::DxtKind kind = data[2] & 1 ? rv2k::DxtKind::dxt5 : rv2k::DxtKind::dxt1;
  const std::vector<std::uint8_t> file(data + 3, data + size);

  const rv2k::ByteSpan head(file.data(), std::min(file.size(), rv2k::PICTURE_HEAD_BYTES));
  const rv2k::PictureInfo info = rv2k::IdentifyPicture(head, file.size(), extension);
  const rv2k::SlotPlan plan = rv2k::PlanForSlot(info, width, width, kind);
  if (plan.action == rv2k::SlotAction::copy && plan.copy_at + plan.copy_bytes > file.size()) std::abort();
  rv2k::RgbaImage image;
  if (info.kind == rv2k::PictureKind::dds && info.dds.top_bytes > 0 && info.dds.data_offset <= file.size() &&
      std::uint64_t{info.width} * info.height <= (std::uint64_t{1} << 20)) {
    const std::vector<std::uint8_t> pixels(file.begin() + static_cast<std::ptrdiff_t>(info.dds.data_offset),
                                           file.end());
    if (rv2k::DecodeDdsTopLevel(info, pixels, image) &&
        image.pixels.size() != std::size_t{info.width} * info.height * 4) {
      std::abort();
    }
  } else if (info.kind == rv2k::PictureKind::tga || info.kind == rv2k::PictureKind::bmp) {
    std::string why;
    if (rv2k::DecodeStbPicture(file, image, why) &&
        image.pixels.size() != std::size_t{image.width} * image.height * 4) {
      std::abort();
    }
  }
  for (std::size_t at = 0; at + rv2k::BC7_BLOCK_BYTES <= file.size(); at += rv2k::BC7_BLOCK_BYTES) {
    std::uint8_t rgba[64];
    rv2k::DecodeBc7Block(file.data() + at, rgba);
  }
  return 0;
}
