/*
 * Works out what a picture file is, what should happen when it is imported for a texture of a
 * given size and DXT kind, and turns a DDS file's top level into RGBA pixels. IdentifyPicture
 * looks only at the file's first bytes, its full length and its extension, and fills a
 * PictureInfo; for DDS files DescribeDds adds encoding, masks, sizes and a possible refusal.
 * PlanForSlot then chooses between copy, encode, ask and refuse from that description alone,
 * without touching pixel data. DecodeDdsTopLevel relies on the same description, so it must come
 * from IdentifyPicture on the same file. The two alpha checks at the end work on any decoded
 * picture.
 */
#include "picture/user_picture.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "archive/dds_header.h"
#include "picture/bc7_decoder.h"
#include "picture/dxt_decoder.h"
#include "picture/png_codec.h"
#include "picture/stb_picture.h"

namespace rv2k {

namespace {

// Header fields beyond those dds_header.h names.
constexpr std::size_t DDS_DEPTH_OFFSET = 24;
constexpr std::size_t DDS_GIMP_MAGIC_OFFSET = 32;  // "GIMP", "-DDS", version, variant FourCC
constexpr std::size_t DDS_BIT_COUNT_OFFSET = 88;
// Four 32-bit masks in a row from here, in the order red, green, blue, alpha, which is also the
// order of the bytes in an RGBA pixel.
constexpr std::size_t DDS_MASKS_OFFSET = 92;
constexpr std::size_t DDS_CAPS2_OFFSET = 112;
constexpr std::size_t DX10_HEADER_SIZE = 20;  // format, dimension, misc flags, array size, misc flags 2
constexpr std::uint32_t DDS_FLAG_DEPTH = 0x800000;
constexpr std::uint32_t DDS_PIXEL_FORMAT_RGB = 0x40;
constexpr std::uint32_t DDS_CAPS2_CUBE_MAP = 0x200;
constexpr std::uint32_t DDS_CAPS2_VOLUME = 0x200000;
constexpr std::uint32_t DX10_DIMENSION_3D = 4;
constexpr std::uint32_t DX10_MISC_CUBE = 0x4;

// A field past the end of `head` reads as 0 instead of failing. A DX10 file cut off right after
// its 128-byte header therefore gets format number 0, which is not in the table, and stays of
// unknown encoding.
std::uint32_t Le32At(ByteSpan head, std::size_t at) {
  return at + 4 <= head.size() ? LoadLe32(head.data() + at) : 0;
}

std::string FourCCName(std::uint32_t fourcc) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    s += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return s;
}

// One known DXGI format. The masks apply to the pixel read as a little-endian number, so B8G8R8A8,
// with blue in its first byte, has 0xFF0000 for red. An alpha mask of 0 marks a format whose
// fourth byte is ignored, and it decodes as opaque.
struct DxgiFormat {
  std::uint32_t number;
  const char* name;
  DdsEncoding encoding;
  bool srgb;
  std::uint32_t masks[4];  // for uncompressed formats
};

// BC4, BC5 and BC6H are listed although they cannot be decoded here: knowing them gives the file a
// format name and a definite refusal, where an unlisted number leads to a question.
constexpr DxgiFormat DXGI_FORMATS[] = {
    {27, "R8G8B8A8_TYPELESS", DdsEncoding::rgb, false, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
    {28, "R8G8B8A8_UNORM", DdsEncoding::rgb, false, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
    {29, "R8G8B8A8_UNORM_SRGB", DdsEncoding::rgb, true, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
    {70, "BC1_TYPELESS", DdsEncoding::bc1, false, {}},
    {71, "BC1_UNORM", DdsEncoding::bc1, false, {}},
    {72, "BC1_UNORM_SRGB", DdsEncoding::bc1, true, {}},
    {73, "BC2_TYPELESS", DdsEncoding::bc2, false, {}},
    {74, "BC2_UNORM", DdsEncoding::bc2, false, {}},
    {75, "BC2_UNORM_SRGB", DdsEncoding::bc2, true, {}},
    {76, "BC3_TYPELESS", DdsEncoding::bc3, false, {}},
    {77, "BC3_UNORM", DdsEncoding::bc3, false, {}},
    {78, "BC3_UNORM_SRGB", DdsEncoding::bc3, true, {}},
    {79, "BC4_TYPELESS", DdsEncoding::bc4, false, {}},
    {80, "BC4_UNORM", DdsEncoding::bc4, false, {}},
    {81, "BC4_SNORM", DdsEncoding::bc4, false, {}},
    {82, "BC5_TYPELESS", DdsEncoding::bc5, false, {}},
    {83, "BC5_UNORM", DdsEncoding::bc5, false, {}},
    {84, "BC5_SNORM", DdsEncoding::bc5, false, {}},
    {87, "B8G8R8A8_UNORM", DdsEncoding::rgb, false, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    {88, "B8G8R8X8_UNORM", DdsEncoding::rgb, false, {0xFF0000, 0xFF00, 0xFF, 0}},
    {90, "B8G8R8A8_TYPELESS", DdsEncoding::rgb, false, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    {91, "B8G8R8A8_UNORM_SRGB", DdsEncoding::rgb, true, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    {92, "B8G8R8X8_TYPELESS", DdsEncoding::rgb, false, {0xFF0000, 0xFF00, 0xFF, 0}},
    {93, "B8G8R8X8_UNORM_SRGB", DdsEncoding::rgb, true, {0xFF0000, 0xFF00, 0xFF, 0}},
    {94, "BC6H_TYPELESS", DdsEncoding::bc6h, false, {}},
    {95, "BC6H_UF16", DdsEncoding::bc6h, false, {}},
    {96, "BC6H_SF16", DdsEncoding::bc6h, false, {}},
    {97, "BC7_TYPELESS", DdsEncoding::bc7, false, {}},
    {98, "BC7_UNORM", DdsEncoding::bc7, false, {}},
    {99, "BC7_UNORM_SRGB", DdsEncoding::bc7, true, {}},
};

struct LegacyFourCC {
  std::uint32_t fourcc;
  DdsEncoding encoding;
};
// DXT2 is laid out as DXT3 and DXT4 as DXT5, so each pair shares an encoding. DescribeDds also
// uses this list to accept a FourCC whose flag is not set.
constexpr LegacyFourCC LEGACY_FOURCCS[] = {
    {FourCC('D', 'X', 'T', '1'), DdsEncoding::bc1}, {FourCC('D', 'X', 'T', '2'), DdsEncoding::bc2},
    {FourCC('D', 'X', 'T', '3'), DdsEncoding::bc2}, {FourCC('D', 'X', 'T', '4'), DdsEncoding::bc3},
    {FourCC('D', 'X', 'T', '5'), DdsEncoding::bc3}, {FourCC('A', 'T', 'I', '1'), DdsEncoding::bc4},
    {FourCC('B', 'C', '4', 'U'), DdsEncoding::bc4}, {FourCC('B', 'C', '4', 'S'), DdsEncoding::bc4},
    {FourCC('A', 'T', 'I', '2'), DdsEncoding::bc5}, {FourCC('B', 'C', '5', 'U'), DdsEncoding::bc5},
    {FourCC('B', 'C', '5', 'S'), DdsEncoding::bc5},
};

// Bytes of one 4x4 block. The 0 for other encodings marks that they have no blocks; LevelBytes
// handles rgb before it asks.
std::uint64_t BlockBytes(DdsEncoding e) {
  switch (e) {
    case DdsEncoding::bc1:
    case DdsEncoding::bc4:
      return 8;
    case DdsEncoding::bc2:
    case DdsEncoding::bc3:
    case DdsEncoding::bc5:
    case DdsEncoding::bc6h:
    case DdsEncoding::bc7:
      return 16;
    default:
      return 0;
  }
}

// Size of one mipmap level. Uncompressed rows are rounded up to whole bytes with no further
// padding: 5 pixels of 24 bits take 15 bytes. Block formats round each side up to whole blocks, so
// a 5 x 5 BC1 level takes 2 x 2 blocks, 32 bytes, and a 1 x 1 level still takes a full block.
std::uint64_t LevelBytes(const DdsDescription& d, std::uint64_t w, std::uint64_t h) {
  if (d.encoding == DdsEncoding::rgb) return (w * d.bit_count + 7) / 8 * h;
  return std::max<std::uint64_t>(1, (w + 3) / 4) * std::max<std::uint64_t>(1, (h + 3) / 4) *
         BlockBytes(d.encoding);
}

// Masks that an uncompressed 24- or 32-bit picture can be read by: red, green and blue present,
// none wider than 8 bits or past the pixel, each one run of bits.
bool UsableMasks(const std::uint32_t (&masks)[4], std::uint32_t bit_count) {
  if (bit_count != 24 && bit_count != 32) return false;
  for (int c = 0; c < 4; ++c) {
    const std::uint32_t m = masks[c];
    if (m == 0) {
      // Only alpha may be absent. Skipping a zero mask here also keeps it from the shift below,
      // since countr_zero(0) is 32 and shifting a 32-bit value by that much is undefined.
      if (c < 3) return false;
      continue;
    }
    if (bit_count == 24 && (m >> 24) != 0) return false;
    const int shift = std::countr_zero(m);
    const std::uint32_t run = m >> shift;
    // A run of ones shifted down to bit 0 shares no bit with itself plus one: 0x1F & 0x20 is 0,
    // while 0x5 & 0x6 is 4 and is turned down. The limit of 8 bits keeps the scaling in
    // DecodeDdsTopLevel within 32 bits.
    if ((run & (run + 1)) != 0 || std::popcount(run) > 8) return false;
  }
  return true;
}

// Fills `info` from a DDS header. `info.length` must already be set, because `head` may be just
// the start of the file and the data size is computed from the length. The checks for a refusal
// run in order and the first reason found is kept, so a DX10 cube map in BC5 is reported as a cube
// map.
void DescribeDds(ByteSpan head, PictureInfo& info) {
  DdsDescription& d = info.dds;
  info.height = Le32At(head, DDS_HEIGHT_OFFSET);
  info.width = Le32At(head, DDS_WIDTH_OFFSET);
  info.size_known = true;
  const std::uint32_t flags = Le32At(head, DDS_FLAGS_OFFSET);
  const std::uint32_t pf_flags = Le32At(head, DDS_PIXEL_FORMAT_FLAGS_OFFSET);
  const std::uint32_t fourcc = Le32At(head, DDS_FOURCC_OFFSET);
  const std::uint32_t caps2 = Le32At(head, DDS_CAPS2_OFFSET);
  d.header_levels = Le32At(head, DDS_MIPMAP_COUNT_OFFSET);
  d.data_offset = DDS_HEADER_SIZE;

  // The FourCC names the format when its flag says so, and also where a writer left the flag
  // out but wrote a FourCC this program knows.
  const bool named = fourcc != 0 && ((pf_flags & DDS_PIXEL_FORMAT_FOURCC) != 0 || fourcc == DDS_FOURCC_DX10 ||
                                     std::any_of(std::begin(LEGACY_FOURCCS), std::end(LEGACY_FOURCCS),
                                                 [&](const LegacyFourCC& f) { return f.fourcc == fourcc; }));
  if (named && fourcc == DDS_FOURCC_DX10) {
    d.dx10 = true;
    // The DX10 header sits between the ordinary header and the pixels, so the data starts at 148
    // instead of 128.
    d.data_offset = DDS_HEADER_SIZE + DX10_HEADER_SIZE;
    d.dxgi_format = Le32At(head, DDS_HEADER_SIZE);
    const std::uint32_t dimension = Le32At(head, DDS_HEADER_SIZE + 4);
    const std::uint32_t misc = Le32At(head, DDS_HEADER_SIZE + 8);
    const std::uint32_t array_size = Le32At(head, DDS_HEADER_SIZE + 12);
    // A provisional name, replaced when the number is in the table, so that an unknown format can
    // still be shown by its number.
    d.format = "DXGI " + std::to_string(d.dxgi_format);
    for (const DxgiFormat& f : DXGI_FORMATS) {
      if (f.number != d.dxgi_format) continue;
      d.encoding = f.encoding;
      d.srgb = f.srgb;
      d.format = f.name;
      if (f.encoding == DdsEncoding::rgb) {
        d.bit_count = 32;
        std::copy(std::begin(f.masks), std::end(f.masks), d.masks);
      }
    }
    // The dimension field is often 0 or wrong in files editors write: only a 3D one counts.
    if (misc & DX10_MISC_CUBE) {
      d.refusal = DdsRefusal::cube_map;
    } else if (dimension == DX10_DIMENSION_3D) {
      d.refusal = DdsRefusal::volume;
    } else if (array_size > 1) {
      d.refusal = DdsRefusal::array;
    }
  } else if (named) {
    d.fourcc = fourcc;
    d.format = FourCCName(fourcc);
    for (const LegacyFourCC& f : LEGACY_FOURCCS) {
      if (f.fourcc == fourcc) d.encoding = f.encoding;
    }
  } else {
    d.bit_count = Le32At(head, DDS_BIT_COUNT_OFFSET);
    for (int c = 0; c < 4; ++c) d.masks[c] = Le32At(head, DDS_MASKS_OFFSET + 4 * static_cast<std::size_t>(c));
    if (UsableMasks(d.masks, d.bit_count)) {
      d.encoding = DdsEncoding::rgb;
      d.format = std::to_string(d.bit_count) + (d.masks[3] ? "-bit RGBA" : "-bit RGB");
    } else {
      d.format = (pf_flags & DDS_PIXEL_FORMAT_RGB) ? std::to_string(d.bit_count) + "-bit" : "?";
    }
  }
  // These formats are recognised but have no decoder here, so PlanForSlot could not have them
  // encoded anew.
  if (d.encoding == DdsEncoding::bc4 || d.encoding == DdsEncoding::bc5 || d.encoding == DdsEncoding::bc6h) {
    if (d.refusal == DdsRefusal::none) d.refusal = DdsRefusal::format;
  }
  // The older caps flags are looked at for DX10 files too, as long as nothing above has given a
  // reason.
  if (d.refusal == DdsRefusal::none) {
    if (caps2 & DDS_CAPS2_CUBE_MAP) {
      d.refusal = DdsRefusal::cube_map;
    } else if ((caps2 & DDS_CAPS2_VOLUME) ||
               ((flags & DDS_FLAG_DEPTH) && Le32At(head, DDS_DEPTH_OFFSET) > 1)) {
      d.refusal = DdsRefusal::volume;
    }
  }
  // GIMP's DDS plug-in leaves its name in the header's reserved words. The FourCC there looks like
  // that of an ordinary picture, so this marker is what tells these three variants apart; the one
  // found is kept for the message.
  if (d.refusal == DdsRefusal::none && Le32At(head, DDS_GIMP_MAGIC_OFFSET) == FourCC('G', 'I', 'M', 'P') &&
      Le32At(head, DDS_GIMP_MAGIC_OFFSET + 4) == FourCC('-', 'D', 'D', 'S')) {
    const std::uint32_t variant = Le32At(head, DDS_GIMP_MAGIC_OFFSET + 12);
    if (variant == FourCC('Y', 'C', 'G', '1') || variant == FourCC('Y', 'C', 'G', '2') ||
        variant == FourCC('A', 'E', 'X', 'P')) {
      d.refusal = DdsRefusal::ycocg;
      d.gimp_variant = variant;
    }
  }

  // A format this program does not know is asked about as ever, whatever else the header says.
  if (d.encoding == DdsEncoding::unknown) d.refusal = DdsRefusal::none;
  // Clamped before subtracting, since the numbers are unsigned: a DX10 file of 130 bytes, shorter
  // than its offset of 148, gives 0 bytes of data and not a huge count.
  d.data_bytes = info.length - std::min<std::uint64_t>(info.length, d.data_offset);
  // Leaving here keeps `top_bytes` and `levels_held` unfilled, and PlanForSlot then asks about the
  // file.
  if (d.encoding == DdsEncoding::unknown || info.width == 0 || info.height == 0) return;
  d.top_bytes = LevelBytes(d, info.width, info.height);
  // The levels the file holds whole, each half the one before (at most 32 of them).
  std::uint64_t w = info.width, h = info.height, used = 0;
  // Counts by the bytes present and not by the header's claim. An 8 x 8 BC1 picture has levels of
  // 32, 8, 8 and 8 bytes; with 45 bytes of data the first two fit (40), the third would need 48,
  // so 2 levels are held. A count of 0 means that even the top level is cut short.
  for (int level = 0; level < 32; ++level) {
    const std::uint64_t n = LevelBytes(d, w, h);
    if (used + n > d.data_bytes) break;
    used += n;
    ++d.levels_held;
    if (w == 1 && h == 1) break;
    w = std::max<std::uint64_t>(1, w / 2);
    h = std::max<std::uint64_t>(1, h / 2);
  }
}

// BC2 (DXT2, DXT3): each block 64 bits of 4-bit alpha, then a colour block that always has four
// colours, as a DXT5 block's colour half has. Decoded as DXT5 blocks, then given their alpha.
bool DecodeBc2(ByteSpan data, std::uint32_t w, std::uint32_t h, RgbaImage& image) {
  // `data` must hold this many blocks of 16 bytes; DecodeDdsTopLevel has checked that against
  // `top_bytes`.
  const std::size_t blocks = std::size_t{(w + 3) / 4} * ((h + 3) / 4);
  std::vector<std::uint8_t> dxt5(blocks * 16, 0);
  for (std::size_t b = 0; b < blocks; ++b) {
    // Both alpha endpoints at 255 with all index bits 0 make each block a valid, fully opaque DXT5
    // block. The real alpha replaces this below.
    dxt5[b * 16] = 255;
    dxt5[b * 16 + 1] = 255;
    std::memcpy(dxt5.data() + b * 16 + 8, data.data() + b * 16 + 8, 8);
  }
  std::string why;
  if (!DecodeDxt(ByteSpan(dxt5), w, h, DxtKind::dxt5, image, why)) return false;
  const std::uint32_t bw = (w + 3) / 4;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* block = data.data() + (std::size_t{y / 4} * bw + x / 4) * 16;
      // Two pixels share a byte, the first in the low half: pixel 5 of a block is in the high half
      // of byte 2. Multiplying by 17 spreads 0 to 15 evenly over 0 to 255, so 8 becomes 136 and 15
      // becomes 255.
      const unsigned i = (y % 4) * 4 + x % 4;
      const unsigned a = (block[i / 2] >> (4 * (i % 2))) & 0xF;
      image.pixels[(std::size_t{y} * w + x) * 4 + 3] = static_cast<std::uint8_t>(a * 17);
    }
  }
  return true;
}

}  // namespace

// Signatures decide before the extension does, so a PNG named .tga is read as PNG. `extension` is
// compared exactly and must come in lower case with its dot. What matches nothing keeps the
// unknown kind, and so does a DDS file shorter than its header.
PictureInfo IdentifyPicture(ByteSpan head, std::uint64_t length, std::string_view extension) {
  PictureInfo info;
  info.length = length;
  if (head.size() >= 8 && LoadLe32(head.data()) == DDS_MAGIC && Le32At(head, DDS_SIZE_OFFSET) == DDS_SIZE &&
      length >= DDS_HEADER_SIZE && head.size() >= DDS_HEADER_SIZE) {
    info.kind = PictureKind::dds;
    DescribeDds(head, info);
    return info;
  }
  if (LooksLikePng(head)) {
    info.kind = PictureKind::png;
    // The kind stays PNG even when no size can be read; PlanForSlot then lets it through to
    // decoding.
    info.size_known = PngSize(head, info.width, info.height);
    return info;
  }
  // Two letters are weak evidence, as raw texture data may begin with them too. A file is
  // therefore taken as BMP only if its header gives a size or its extension agrees. TGA has no
  // signature at its start, which is why it needs the extension.
  const bool bmp = head.size() >= 2 && head[0] == 'B' && head[1] == 'M';
  if (bmp || extension == ".tga") {
    int w = 0, h = 0;
    if (StbPictureSize(head, bmp, w, h)) {
      info.kind = bmp ? PictureKind::bmp : PictureKind::tga;
      info.width = static_cast<std::uint32_t>(w);
      info.height = static_cast<std::uint32_t>(h);
      info.size_known = true;
    } else if (bmp && extension == ".bmp") {
      info.kind = PictureKind::bmp;  // damaged: its decoding says why
    } else if (!bmp) {
      info.kind = PictureKind::tga;
    }
  }
  return info;
}

// Decides what to do with a picture meant for a texture of this size and kind. For DDS files the
// order matters: a refusal comes first, then the cases to ask about, and only a file past both has
// a known encoding, the right size and a whole top level, which the copy and encode branches
// depend on.
SlotPlan PlanForSlot(const PictureInfo& info, std::uint32_t width, std::uint32_t height, DxtKind kind) {
  SlotPlan plan;
  if (info.kind != PictureKind::dds) {
    if (info.kind == PictureKind::unknown) {
      plan.action = SlotAction::ask;  // a DDS file without its header, as far as anyone can tell
      return plan;
    }
    // An unreadable size does not count as a different one: such a file goes on to be encoded,
    // where its decoding can report the damage.
    plan.size_differs = info.size_known && (info.width != width || info.height != height);
    plan.action = plan.size_differs ? SlotAction::refuse : SlotAction::encode;
    return plan;
  }
  const DdsDescription& d = info.dds;
  if (d.refusal != DdsRefusal::none) {
    plan.action = SlotAction::refuse;
    return plan;
  }
  // The game would show garbage: asked as ever, and all after the 128-byte header taken.
  if (d.encoding == DdsEncoding::unknown || info.width != width || info.height != height ||
      d.levels_held == 0) {
    plan.action = SlotAction::ask;
    return plan;
  }
  if (d.srgb) plan.notes.push_back(PictureNote::srgb);
  const bool levels = d.header_levels > 1 || d.levels_held > 1;
  if (d.header_levels > 1) plan.notes.push_back(PictureNote::levels);
  // For example, a header that claims 10 levels over data that holds only 8.
  if (d.header_levels > 1 && d.header_levels != d.levels_held)
    plan.notes.push_back(PictureNote::levels_wrong);
  // Only blocks already in the texture's own format can be copied. BC2 for a DXT5 texture has
  // blocks of the same 16 bytes, but its alpha half is laid out differently, so it is encoded
  // again.
  const bool same_kind = (d.encoding == DdsEncoding::bc1 && kind == DxtKind::dxt1) ||
                         (d.encoding == DdsEncoding::bc3 && kind == DxtKind::dxt5);
  if (!same_kind) {
    plan.action = SlotAction::encode;
    plan.notes.push_back(PictureNote::encoded);
    return plan;
  }
  plan.action = SlotAction::copy;
  plan.copy_at = d.data_offset;
  // An 8 x 8 BC1 file with 40 bytes after its header is copied with all 40 and noted as having 8
  // extra.
  if (!d.dx10 && d.header_levels <= 1) {
    // A plain file of one level: everything after its header, as the import always took it.
    plan.copy_bytes = d.data_bytes;
    if (d.data_bytes > d.top_bytes) plan.notes.push_back(PictureNote::extra_bytes);
  } else {
    // Only the top level is taken here. The bytes after it may be smaller levels, so they are
    // called extra only when neither the header nor the data suggests more than one level.
    plan.copy_bytes = d.top_bytes;
    if (!levels && d.data_bytes > d.top_bytes) plan.notes.push_back(PictureNote::extra_bytes);
  }
  return plan;
}

// `data` starts at the pixels, at `data_offset` in the file, and not at the file's header. The
// size checks come before any allocation and are what the unchecked reads below rely on. False
// also for encodings without a decoder.
bool DecodeDdsTopLevel(const PictureInfo& info, ByteSpan data, RgbaImage& image) {
  const DdsDescription& d = info.dds;
  const std::uint32_t w = info.width, h = info.height;
  if (w == 0 || h == 0 || std::uint64_t{w} * h > MAX_IMAGE_PIXELS || data.size() < d.top_bytes ||
      d.top_bytes == 0) {
    return false;
  }
  std::string why;
  switch (d.encoding) {
    case DdsEncoding::bc1:
      return DecodeDxt(data, w, h, DxtKind::dxt1, image, why);
    case DdsEncoding::bc3:
      return DecodeDxt(data, w, h, DxtKind::dxt5, image, why);
    case DdsEncoding::bc2:
      return DecodeBc2(data, w, h, image);
    // Leaves the switch for the block loop after it.
    case DdsEncoding::bc7:
      break;
    case DdsEncoding::rgb: {
      image.width = w;
      image.height = h;
      image.pixels.assign(std::size_t{w} * h * 4, 0);
      // 3 or 4, since UsableMasks or the DXGI table has settled the bit count at 24 or 32.
      const std::size_t bytes = d.bit_count / 8;
      const std::size_t row = (std::size_t{w} * d.bit_count + 7) / 8;
      for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
          const std::uint8_t* p = data.data() + y * row + x * bytes;
          std::uint32_t v = 0;
          for (std::size_t b = 0; b < bytes; ++b) v |= std::uint32_t{p[b]} << (8 * b);
          std::uint8_t* out = image.pixels.data() + (std::size_t{y} * w + x) * 4;
          for (int c = 0; c < 4; ++c) {
            const std::uint32_t m = d.masks[c];
            if (m == 0) {
              // Only alpha can lack a mask here, so the picture becomes opaque.
              out[c] = 255;
              continue;
            }
            const int shift = std::countr_zero(m);
            const std::uint32_t max = m >> shift;
            // Stretches a channel of any width to 8 bits, rounding down: in a 5-bit channel 31
            // gives 255 and 16 gives 16 * 255 / 31 = 131. `max` is never 0, as the mask has at
            // least one bit.
            out[c] = static_cast<std::uint8_t>(((v & m) >> shift) * 255u / max);
          }
        }
      }
      return true;
    }
    default:
      return false;
  }
  // BC7: block by block.
  image.width = w;
  image.height = h;
  image.pixels.assign(std::size_t{w} * h * 4, 0);
  const std::uint32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
  std::uint8_t block[64];
  for (std::uint32_t by = 0; by < bh; ++by) {
    for (std::uint32_t bx = 0; bx < bw; ++bx) {
      DecodeBc7Block(data.data() + (std::size_t{by} * bw + bx) * BC7_BLOCK_BYTES, block);
      // A decoded block is 4 rows of 16 bytes, and blocks at the right and bottom edges reach past
      // the picture. At a width of 10 the third block starts at column 8, so only 2 of its 4
      // columns are copied; without this cut they would spill into the next row or past the
      // buffer.
      for (std::uint32_t y = 0; y < 4 && by * 4 + y < h; ++y) {
        const std::uint32_t across = std::min<std::uint32_t>(4, w - bx * 4);
        std::memcpy(image.pixels.data() + ((std::size_t{by} * 4 + y) * w + bx * 4) * 4, block + y * 16,
                    std::size_t{across} * 4);
      }
    }
  }
  return true;
}

// True at the first pixel that is neither fully clear nor fully opaque. A picture with only 0 and
// 255 gives false, as does an empty one.
bool HasPartialAlpha(const RgbaImage& image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
    if (image.pixels[i] != 0 && image.pixels[i] != 255) return true;
  }
  return false;
}

// Differs from HasPartialAlpha in that a fully clear pixel counts as well, so a cut-out with hard
// edges has alpha but no partial alpha.
bool HasAlpha(const RgbaImage& image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
    if (image.pixels[i] != 255) return true;
  }
  return false;
}

}  // namespace rv2k
