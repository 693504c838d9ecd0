/*
 * Turns a picture path into a refusal text or decoded RGBA pixels, and words the notes of a plan.
 * OpenUserPicture reads the head of the file into a PictureInfo and leaves the File open.
 * PlanForSlot then weighs that info against the texture's size and kind, and the plan's action
 * picks between a refusal, a decode through ReadUserPixels and a direct read of DXT blocks. The
 * File and its PictureInfo belong together: lengths and offsets in the info are used to read from
 * that same file.
 */
#include "jobs/user_picture_file.h"

#include <algorithm>
#include <array>

#include "archive/dds_header.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "picture/dxt_decoder.h"
#include "picture/png_codec.h"
#include "picture/stb_picture.h"

namespace rv2k {

namespace {

// Takes the lowest byte first, the order in which the code is stored: 0x31545844 gives "DXT1".
// Bytes outside printable ASCII become "?", so the result has four characters whatever the file
// holds.
std::string FourCCText(std::uint32_t fourcc) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    s += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return s;
}

}  // namespace

const char* PictureKindName(PictureKind kind) {
  switch (kind) {
    case PictureKind::dds:
      return "DDS";
    case PictureKind::png:
      return "PNG";
    case PictureKind::tga:
      return "TGA";
    case PictureKind::bmp:
      return "BMP";
    case PictureKind::unknown:
      break;
  }
  return "图片";
}

// `info` is written only on success. The file stays open with its position past the head, so later
// readers must seek first.
bool OpenUserPicture(const fs::path& path, File& file, PictureInfo& info, std::string& why,
                     const char* cannot_open) {
  const std::string name = PathToUtf8(path);
  if (!file.OpenRead(path)) {
    why = msg::WithDetail(cannot_open, name, file.error());
    return false;
  }
  const std::int64_t length = file.Length();
  // Checked before the casts below, where a negative length would turn into a huge unsigned one.
  if (length < 0) {
    why = msg::WithDetail(msg::READ_ERROR, name, file.error());
    return false;
  }
  std::array<std::uint8_t, PICTURE_HEAD_BYTES> head{};
  const std::size_t got = file.Read(head.data(), static_cast<std::size_t>(std::min<std::uint64_t>(
                                                     static_cast<std::uint64_t>(length), head.size())));
  // Read gives only a count, so the error text is what tells a failed read from a short one. A
  // file smaller than the head is no error: just the `got` bytes are identified.
  if (!file.error().empty()) {
    why = msg::WithDetail(msg::READ_ERROR, name, file.error());
    return false;
  }
  info =
      IdentifyPicture(ByteSpan(head.data(), got), static_cast<std::uint64_t>(length), LowerExtension(path));
  return true;
}

// Each branch checks its size limits before it allocates or decodes, so a huge file costs no
// memory. The position left by OpenUserPicture is not relied on.
bool ReadUserPixels(File& file, const PictureInfo& info, const std::string& name, RgbaImage& image,
                    std::string& why) {
  const char* kind = PictureKindName(info.kind);
  const auto read_failed = [&] {
    why = msg::WithDetail(msg::READ_ERROR, name, file.error());
    return false;
  };
  if (info.kind == PictureKind::png) {
    if (info.length > MAX_PICTURE_FILE) {
      why = msg::PngTooLarge(info.length, name);
      return false;
    }
    if (!file.Seek(0)) return read_failed();
    std::string reason;
    // Holds the file by reference and is used only during the DecodePng call below, while the
    // caller's File is alive.
    const PngReader read = [&file](void* data, std::size_t size) { return file.ReadExact(data, size); };
    if (!DecodePng(read, image, reason)) {
      why = msg::CannotDecodePng(name, reason);
      return false;
    }
    return true;
  }
  if (info.kind == PictureKind::tga || info.kind == PictureKind::bmp) {
    if (info.length > MAX_PICTURE_FILE) {
      why = msg::PictureTooLarge(kind, info.length, name);
      return false;
    }
    // The length dates from the opening and is at most 512 MiB here. If the file has shrunk since,
    // ReadExact fails and the read error is reported.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.length));
    if (!file.Seek(0) || !file.ReadExact(bytes.data(), bytes.size())) return read_failed();
    std::string reason;
    if (!DecodeStbPicture(ByteSpan(bytes), image, reason)) {
      why = msg::CannotDecodePicture(kind, name, reason);
      return false;
    }
    return true;
  }
  const DdsDescription& d = info.dds;
  // An unknown kind also ends here, as does a DDS file with no top level size to read.
  if (info.kind != PictureKind::dds || d.top_bytes == 0) {
    why = msg::CannotDecodePicture(kind, name, {});
    return false;
  }
  // Tested before reading, so a truncated file is reported with both sizes instead of as a plain
  // read error.
  if (d.data_bytes < d.top_bytes) {
    why = msg::CannotDecodePicture(kind, name, msg::DdsTopLevelShort(d.data_bytes, d.top_bytes, d.format));
    return false;
  }
  // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass. The pixel
  // limit is needed besides the byte limit because blocks expand: 16384 x 8192 in DXT1 is 64 MiB
  // of data but 512 MiB as RGBA.
  if (d.top_bytes > MAX_PICTURE_FILE || std::uint64_t{info.width} * info.height > MAX_IMAGE_PIXELS) {
    why = msg::PictureTooLarge(kind, info.length, name);
    return false;
  }
  std::vector<std::uint8_t> top(static_cast<std::size_t>(d.top_bytes));
  if (!file.Seek(d.data_offset) || !file.ReadExact(top.data(), top.size())) return read_failed();
  if (!DecodeDdsTopLevel(info, ByteSpan(top), image)) {
    why = msg::CannotDecodePicture(kind, name, d.format);
    return false;
  }
  return true;
}

std::string RefusalText(const PictureInfo& info, const SlotPlan& plan, std::uint32_t width,
                        std::uint32_t height, const std::string& name) {
  // A size mismatch comes first, so a DDS file that also has a refusal of its own is reported by
  // size alone.
  if (plan.size_differs) {
    if (info.kind == PictureKind::png)
      return msg::PngSizeMismatch(info.width, info.height, width, height, name);
    return msg::PictureSizeMismatch(PictureKindName(info.kind), info.width, info.height, width, height, name);
  }
  const DdsDescription& d = info.dds;
  switch (d.refusal) {
    case DdsRefusal::format:
      return msg::DdsFormatRefused(d.format, name);
    case DdsRefusal::cube_map:
      return msg::DdsCubeMapRefused(name);
    case DdsRefusal::array:
      return msg::DdsArrayRefused(name);
    case DdsRefusal::volume:
      return msg::DdsVolumeRefused(name);
    case DdsRefusal::ycocg:
      return msg::DdsGimpVariantRefused(FourCCText(d.gimp_variant), name);
    case DdsRefusal::none:
      break;
  }
  return msg::CannotDecodePicture(PictureKindName(info.kind), name, {});
}

std::vector<std::string> NoteTexts(const PictureInfo& info, const SlotPlan& plan, std::uint32_t width,
                                   std::uint32_t height, DxtKind kind, std::uint32_t pixel_size) {
  std::vector<std::string> texts;
  const DdsDescription& d = info.dds;
  for (const PictureNote note : plan.notes) {
    switch (note) {
      case PictureNote::srgb:
        texts.push_back(msg::DdsSrgbNote(d.format));
        break;
      case PictureNote::levels:
        // Takes the larger count: a header claiming 1 level over data holding 10 is worded as 10.
        texts.push_back(msg::DdsLevelsNote(std::max(d.header_levels, d.levels_held), d.top_bytes));
        break;
      case PictureNote::levels_wrong:
        texts.push_back(msg::DdsLevelsWrongNote(d.header_levels, d.levels_held));
        break;
      case PictureNote::extra_bytes:
        texts.push_back(msg::DdsPixelsExtra(plan.copy_bytes, pixel_size, {width, height, DxtKindName(kind)}));
        break;
      case PictureNote::encoded:
        texts.push_back(msg::DdsEncodedNote(d.format, DxtKindName(kind)));
        break;
      case PictureNote::alpha_one_bit:
        texts.push_back(msg::ALPHA_ONE_BIT_NOTE);
        break;
    }
  }
  return texts;
}

// Judges by the head and the length without decoding, so a PNG with a good header but damaged
// pixel data passes here and fails only when it is decoded.
std::string PictureDropRefusal(const std::string& picture_utf8, std::uint32_t width, std::uint32_t height,
                               DxtKind kind) {
  File file;
  PictureInfo info;
  std::string why;
  if (!OpenUserPicture(PathFromUtf8(picture_utf8), file, info, why)) return why;
  if (info.kind == PictureKind::unknown) return msg::NOT_A_PICTURE + picture_utf8;
  // A DDS file of unknown size still goes on to the plan, whose refusal can name a more exact
  // reason.
  if (info.kind != PictureKind::dds && !info.size_known) {
    return msg::CannotDecodePicture(PictureKindName(info.kind), picture_utf8, {});
  }
  const SlotPlan plan = PlanForSlot(info, width, height, kind);
  if (plan.action == SlotAction::refuse) return RefusalText(info, plan, width, height, picture_utf8);
  return {};
}

bool GamePicture(const std::string& picture_utf8, std::uint32_t width, std::uint32_t height, DxtKind kind,
                 RgbaImage& image, std::string& why) {
  File file;
  PictureInfo info;
  const std::string& name = picture_utf8;
  if (!OpenUserPicture(PathFromUtf8(picture_utf8), file, info, why)) return false;
  const SlotPlan plan = PlanForSlot(info, width, height, kind);
  switch (plan.action) {
    case SlotAction::refuse:
      why = RefusalText(info, plan, width, height, name);
      return false;
    case SlotAction::encode:
      return ReadUserPixels(file, info, name, image, why);
    // Nothing is asked here: a file the import would ask about is shown from the bytes right after
    // the DDS header.
    case SlotAction::copy:
    case SlotAction::ask:
      break;
  }
  // The bytes the game will read as the texture's pixels.
  const std::uint64_t at = plan.action == SlotAction::copy ? plan.copy_at : DDS_HEADER_SIZE;
  const std::uint64_t need = DxtPixelBytes(width, height, kind);
  // The inner min keeps the subtraction from wrapping: a length of 100 with `at` 128 gives 0
  // bytes, not a huge count.
  const std::uint64_t got = info.length - std::min(info.length, at);
  if (info.length < DDS_HEADER_SIZE) {
    why = msg::DdsTooShort(name, info.length);
    return false;
  }
  // Only too few bytes fail. Anything beyond `need`, such as smaller levels, is left unread.
  if (got < need) {
    why = msg::PreviewPixelsShort(got, need);
    return false;
  }
  if (need > MAX_PICTURE_FILE) {
    why = msg::PictureTooLarge(PictureKindName(info.kind), info.length, name);
    return false;
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(need));
  if (!file.Seek(at) || !file.ReadExact(pixels.data(), pixels.size())) {
    why = msg::WithDetail(msg::READ_ERROR, name, file.error());
    return false;
  }
  std::string reason;
  if (!DecodeDxt(ByteSpan(pixels), width, height, kind, image, reason)) {
    why = msg::CannotDecodePicture(PictureKindName(info.kind), name, {});
    return false;
  }
  return true;
}

}  // namespace rv2k
