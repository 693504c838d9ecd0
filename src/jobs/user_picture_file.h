// The user's picture read from its file: opened once and told what it is (picture/user_picture.h),
// its top level decoded when the import encodes it or the preview shows it, and what is found
// worded from the messages table. The planner, the browser's drop check and its preview use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "jobs/platform.h"
#include "picture/rgba_image.h"
#include "picture/user_picture.h"

namespace rv2k {

// Largest picture file that is read whole or decoded (far beyond any 64 Mpixel picture).
constexpr std::uint64_t MAX_PICTURE_FILE = std::uint64_t{1} << 29;

// "DDS", "PNG", "TGA" or "BMP" ("图片" when unknown).
const char* PictureKindName(PictureKind kind);

// Opens the picture (a regular file) and tells what it is. False, with the message, when it cannot
// be opened (led by `cannot_open`) or read.
[[nodiscard]] bool OpenUserPicture(const fs::path& path, File& file, PictureInfo& info, std::string& why,
                                   const char* cannot_open = msg::CANNOT_OPEN_PICTURE);

// The top level as RGBA, read from the opened file: a DDS file's first level, or a whole PNG
// (decoded as it is read), TGA or BMP. False with the message.
[[nodiscard]] bool ReadUserPixels(File& file, const PictureInfo& info, const std::string& name,
                                  RgbaImage& image, std::string& why);

// Why the import will not take the picture for a texture of that size (plan.action refuse).
std::string RefusalText(const PictureInfo& info, const SlotPlan& plan, std::uint32_t width,
                        std::uint32_t height, const std::string& name);

// The notes of a plan, worded; `pixel_size` is the texture's pixel data length.
std::vector<std::string> NoteTexts(const PictureInfo& info, const SlotPlan& plan, std::uint32_t width,
                                   std::uint32_t height, DxtKind kind, std::uint32_t pixel_size);

// Empty when the picture may be queued for the texture (the import may still ask about a DDS
// file), else why not: the drop check of the texture browser.
std::string PictureDropRefusal(const std::string& picture_utf8, std::uint32_t width, std::uint32_t height,
                               DxtKind kind);

// The picture as the game will show it in place of the texture: a DDS file's pixel data read with
// the texture's size and kind where it is taken as it is, else the decoded picture.
[[nodiscard]] bool GamePicture(const std::string& picture_utf8, std::uint32_t width, std::uint32_t height,
                               DxtKind kind, RgbaImage& image, std::string& why);

}  // namespace rv2k
