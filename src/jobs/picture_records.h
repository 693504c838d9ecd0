// What the export wrote into the picture tree, kept beside its index ("index.sums"): each picture's
// size, time and CRC-32, so that the pictures a user edited afterwards can be found without
// reading the others (size and time first; only a picture whose size or time changed is read).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "jobs/import_job.h"

namespace rv2k {

inline constexpr const char* PICTURE_RECORDS_NAME = "index.sums";

struct PictureRecord {
  std::uint64_t size = 0;
  std::int64_t time = 0;  // the file's last-write time as this system counts it
  std::uint32_t crc32 = 0;
};

// Records by the picture's path relative to the picture folder ("/"-separated, UTF-8).
using PictureRecords = std::map<std::string, PictureRecord>;

// Reads `picture_dir`/index.sums. No file: false with `missing` set; a line it cannot read is
// passed over (the picture is then taken as edited, which asks no more of the user than a check).
bool LoadPictureRecords(const std::filesystem::path& picture_dir, PictureRecords& records, bool& missing);
std::string PictureRecordsText(const PictureRecords& records);

// The size and time of a file as it is now; false when it is not a regular file.
bool StatPicture(const std::filesystem::path& file, std::uint64_t& size, std::int64_t& time);
// The record of a file as it is now: its size, time and CRC-32 (read whole).
bool RecordPicture(const std::filesystem::path& file, PictureRecord& record, std::string& why);

// The pictures of an exported tree that differ from what the export wrote.
struct EditedPictures {
  // One picture per entry: what to import.
  std::vector<Replacement> replacements;
  // Entries with more than one edited picture (its DDS and its PNG, or a TGA or BMP beside them):
  // the user chooses one.
  struct Choice {
    EntryKey key;
    std::vector<std::string> pictures;  // UTF-8 paths, DDS first, then PNG, TGA, BMP
  };
  std::vector<Choice> choices;
  std::size_t looked_at = 0;  // pictures in the tree
  std::size_t hashed = 0;     // of them, read to compare (their size or time had changed)
};

// Walks `picture_dir`/TAMRIN_图片 (or, when `folder` is given, that folder and those under it, with
// the records of `picture_dir`) for pictures named as the export names them ("图片文件_N[人物头像]/
// _E.dds", ".png", ".tga", ".bmp"). A DDS or PNG picture counts as edited where its size and CRC-32
// differ from its record, or it has none; a TGA or BMP picture always (the export writes none).
// False with `error` (for the user) when the tree cannot be read.
bool FindEditedPictures(const std::filesystem::path& picture_dir, const std::filesystem::path& folder,
                        EditedPictures& found, std::string& error);

}  // namespace rv2k
