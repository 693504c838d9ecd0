#include "jobs/picture_records.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <limits>
#include <sstream>
#include <system_error>

#include "jobs/manifest.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "jobs/platform.h"
#include "jobs/rebuilt_pair.h"

namespace rv2k {

namespace fs = std::filesystem;

namespace {

constexpr const char* RECORDS_HEAD = "# rv2k index.sums 1: path, size, time, crc32";
// A tree walked for pictures stops after this many files: a folder dropped by mistake (a whole
// drive) is not read to its end.
constexpr std::size_t MAX_FILES = 200000;

// The order in which one entry's pictures are offered: DDS, PNG, TGA, BMP.
int KindRank(const fs::path& path) {
  const std::string ext = LowerExtension(path);
  if (ext == ".dds") return 0;
  if (ext == ".png") return 1;
  if (ext == ".tga") return 2;
  return 3;
}

}  // namespace

bool LoadPictureRecords(const fs::path& picture_dir, PictureRecords& records, bool& missing) {
  records.clear();
  missing = false;
  File f;
  if (!f.OpenRead(picture_dir / PICTURE_RECORDS_NAME)) {
    missing = true;
    return false;
  }
  const std::int64_t length = f.Length();
  // Two lines per picture of a few hundred bytes at most: a file far larger is not the export's.
  if (length < 0 || length > (std::int64_t{64} << 20)) {
    missing = true;
    return false;
  }
  std::string text(static_cast<std::size_t>(length), '\0');
  if (!f.ReadExact(text.data(), text.size())) {
    missing = true;
    return false;
  }
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // path \t size \t time \t crc32 (hex); the path is the first field and holds no tab.
    const std::size_t t1 = line.find('\t');
    if (t1 == std::string::npos || t1 == 0) continue;
    std::istringstream rest(line.substr(t1 + 1));
    PictureRecord r;
    std::string crc;
    if (!(rest >> r.size >> r.time >> crc) || crc.size() != 8) continue;
    try {
      std::size_t used = 0;
      const unsigned long value = std::stoul(crc, &used, 16);
      if (used != 8) continue;
      r.crc32 = static_cast<std::uint32_t>(value);
    } catch (const std::exception&) {
      continue;
    }
    records[line.substr(0, t1)] = r;
  }
  return true;
}

std::string PictureRecordsText(const PictureRecords& records) {
  std::string out = std::string(RECORDS_HEAD) + "\n";
  for (const auto& [path, r] : records) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(r.crc32));
    out += path + "\t" + std::to_string(r.size) + "\t" + std::to_string(r.time) + "\t" + crc + "\n";
  }
  return out;
}

bool StatPicture(const fs::path& file, std::uint64_t& size, std::int64_t& time) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
  size = fs::file_size(file, ec);
  if (ec) return false;
  const auto when = fs::last_write_time(file, ec);
  if (ec) return false;
  time = static_cast<std::int64_t>(when.time_since_epoch().count());
  return true;
}

bool RecordPicture(const fs::path& file, PictureRecord& record, std::string& why) {
  if (!StatPicture(file, record.size, record.time)) {
    why = msg::CANNOT_OPEN_PICTURE + PathToUtf8(file);
    return false;
  }
  File f;
  if (!f.OpenRead(file)) {
    why = msg::WithDetail(msg::CANNOT_OPEN_PICTURE, PathToUtf8(file), f.error());
    return false;
  }
  std::vector<std::uint8_t> buffer;
  if (!CrcOfRange(f, 0, record.size, buffer, record.crc32)) {
    why = msg::WithDetail(msg::READ_ERROR, PathToUtf8(file), f.error());
    return false;
  }
  return true;
}

bool FindEditedPictures(const fs::path& picture_dir, const fs::path& folder, EditedPictures& found,
                        std::string& error) {
  found = EditedPictures();
  PictureRecords records;
  bool missing = false;
  (void)LoadPictureRecords(picture_dir, records, missing);
  const fs::path root = folder.empty() ? PictureRoot(picture_dir) : folder;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    error = msg::NoPictureTree(PathToUtf8(root));
    return false;
  }
  if (folder.empty() && missing) {
    error = msg::NoPictureRecords(PathToUtf8(picture_dir / PICTURE_RECORDS_NAME));
    return false;
  }
  // A picture whose time is that of its record counts as the export left it, unless that time is
  // within two seconds of when the records were written: a file system that counts time coarsely
  // gives a picture edited right after the export the same time. Those are read.
  std::int64_t racy_from = std::numeric_limits<std::int64_t>::max();
  {
    std::uint64_t size = 0;
    std::int64_t time = 0;
    if (StatPicture(picture_dir / PICTURE_RECORDS_NAME, size, time)) {
      racy_from =
          time -
          static_cast<std::int64_t>(
              std::chrono::duration_cast<fs::file_time_type::duration>(std::chrono::seconds(2)).count());
    }
  }
  // Edited pictures by entry.
  std::map<EntryKey, std::vector<fs::path>> edited;
  std::size_t files = 0;
  const auto look = [&](const fs::path& path) {
    std::uint32_t n = 0;
    std::uint32_t e = 0;
    if (!IdsFromPicturePath(path, n, e)) return;
    std::uint64_t size = 0;
    std::int64_t time = 0;
    if (!StatPicture(path, size, time)) return;
    ++found.looked_at;
    const std::string ext = LowerExtension(path);
    bool changed = true;
    if (ext == ".dds" || ext == ".png") {
      const auto it = records.find(PathToGenericUtf8(path.lexically_relative(picture_dir)));
      if (it != records.end() && it->second.size == size) {
        changed = false;
        if (it->second.time != time || time >= racy_from) {
          // Touched, or edited to the same size: the bytes tell.
          PictureRecord now;
          std::string why;
          ++found.hashed;
          changed = !RecordPicture(path, now, why) || now.crc32 != it->second.crc32;
        }
      }
    }
    if (changed) edited[{n, e}].push_back(path);
  };
  for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
       !ec && it != end && files < MAX_FILES; it.increment(ec)) {
    if (it.depth() > 3) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code ignored;
    if (it->is_regular_file(ignored)) {
      ++files;
      look(it->path());
    }
  }
  if (ec) {
    error = msg::WithDetail(msg::READ_ERROR, PathToUtf8(root), ec.message());
    return false;
  }
  for (auto& [key, paths] : edited) {
    std::sort(paths.begin(), paths.end(),
              [](const fs::path& a, const fs::path& b) { return KindRank(a) < KindRank(b); });
    if (paths.size() == 1) {
      found.replacements.push_back({key, PathToUtf8(paths.front())});
    } else {
      EditedPictures::Choice choice{key, {}};
      for (const fs::path& p : paths) choice.pictures.push_back(PathToUtf8(p));
      found.choices.push_back(std::move(choice));
    }
  }
  return true;
}

}  // namespace rv2k
