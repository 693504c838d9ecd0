/*
 * Builds the places the jobs read and write, and reads the ids back out of a picture's path. Work
 * files hang below DriveD, archives below the game folder and pictures below a folder passed in.
 * IdsFromPicturePath undoes PictureFolder and PictureFile, so a change to their naming must be
 * made in all three.
 */
#include "jobs/paths.h"

#include <cctype>
#include <cstdlib>

#include "archive/archive_layout.h"
#include "jobs/messages.h"

namespace rv2k {

// Going through u8string makes the bytes count as UTF-8; on Windows a plain std::string would be
// read in the system's narrow encoding.
fs::path PathFromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string PathToUtf8(const fs::path& path) {
#ifdef _WIN32
  const std::u8string s = fs::path(path).make_preferred().u8string();
#else
  const std::u8string s = path.u8string();
#endif
  return std::string(s.begin(), s.end());
}

std::string PathToGenericUtf8(const fs::path& path) {
  const std::u8string s = path.generic_u8string();
  return std::string(s.begin(), s.end());
}

namespace {
std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read once per job
  return v ? std::string(v) : std::string();
}
std::string Num(std::uint32_t v) {
  return std::to_string(v);
}
}  // namespace

// A variable that is set but empty counts as unset, and RV2K_DRIVE_D wins on every platform.
fs::path DriveD() {
  if (std::string d = EnvOrEmpty("RV2K_DRIVE_D"); !d.empty()) return PathFromUtf8(d);
#ifdef _WIN32
  return fs::path(L"D:/");
#else
  if (std::string x = EnvOrEmpty("XDG_DATA_HOME"); !x.empty()) return PathFromUtf8(x) / "rv2k" / "D";
  return PathFromUtf8(EnvOrEmpty("HOME")) / ".local" / "share" / "rv2k" / "D";
#endif
}

fs::path WorkTree() {
  return DriveD() / "TAMRIN";
}
fs::path StagingFile() {
  return DriveD() / "00.dat";
}

std::string MissingDriveText(const fs::path& folder) {
  if (!folder.has_root_name()) return {};
  std::error_code ec;
  // The added "/" asks for the drive's root, as "D:" alone means the current folder on it. A
  // failed query counts as a missing drive.
  if (fs::exists(folder.root_name() / "/", ec)) return {};
  return std::string(msg::NO_DRIVE) + PathToUtf8(folder.root_name()) + msg::NO_DRIVE_END + PathToUtf8(folder);
}

fs::path GameArchive(const fs::path& game_dir) {
  return game_dir / "RES_PK" / "res_grp.bin";
}
fs::path RebuiltArchive(const fs::path& game_dir) {
  return game_dir / "RES_PK" / "res_grp_velmar.bin";
}

// Block 12 has the dump "Link12" beside the folder "Link_12"; the underscore alone tells them
// apart.
fs::path BlockDump(std::uint32_t n) {
  return WorkTree() / ("Link" + Num(n));
}
fs::path BlockFolder(std::uint32_t n) {
  return WorkTree() / ("Link_" + Num(n));
}
fs::path EntryDump(std::uint32_t n, std::uint32_t e) {
  return BlockFolder(n) / ("DATA_" + Num(e));
}
fs::path RecordFile(std::uint32_t n, std::uint32_t e) {
  return BlockFolder(n) / ("DATA_extract_" + Num(e));
}

fs::path PictureRoot(const fs::path& picture_dir) {
  return picture_dir / PathFromUtf8("TAMRIN_图片");
}

fs::path PictureFolder(const fs::path& picture_root, std::uint32_t n) {
  std::string name = "图片文件_" + Num(n);
  if (IsPortraitBlock(n)) name += "人物头像";
  return picture_root / PathFromUtf8(name);
}

fs::path PictureFile(const fs::path& picture_folder, std::uint32_t e) {
  std::string name = "_";
  name += Num(e);
  name += ".dds";
  return picture_folder / name;
}

namespace {
// Plain decimal digits, no sign, no leading zeros but "0" itself, as the export writes them.
bool ParseDecimal(const std::string& text, std::uint32_t& value) {
  // Nine digits stay below 2^32, so v cannot overflow. Refusing leading zeros gives each id one
  // spelling: "007" is not 7.
  if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0')) return false;
  std::uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  value = v;
  return true;
}
}  // namespace

std::string LowerExtension(const fs::path& path) {
  std::string ext = PathToUtf8(path.extension());
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// "图片文件_12/_5.png" gives 12 and 5, provided 12 is no portrait block. The ids are written only on
// success.
bool IdsFromPicturePath(const fs::path& picture, std::uint32_t& dir_id, std::uint32_t& file_id) {
  const std::string file = PathToUtf8(picture.filename());
  std::string folder = PathToUtf8(picture.parent_path().filename());
  const std::string prefix = "图片文件_";
  const std::string portrait = "人物头像";
  if (file.size() < 6 || file[0] != '_' || folder.rfind(prefix, 0) != 0) return false;
  std::string stem = file.substr(1);
  const std::string lower = LowerExtension(picture);
  if (lower != ".dds" && lower != ".png" && lower != ".tga" && lower != ".bmp") return false;
  // The accepted extensions are all four bytes long, so "5.dds" becomes "5"; a longer one would
  // need another cut here.
  stem.resize(stem.size() - 4);
  folder = folder.substr(prefix.size());
  bool is_portrait_folder = false;
  if (folder.size() > portrait.size() &&
      folder.compare(folder.size() - portrait.size(), portrait.size(), portrait) == 0) {
    folder.resize(folder.size() - portrait.size());
    is_portrait_folder = true;
  }
  std::uint32_t n = 0, e = 0;
  if (!ParseDecimal(folder, n) || !ParseDecimal(stem, e)) return false;
  // The suffix must agree with the block's kind both ways, so a folder that PictureFolder would
  // not name is refused.
  if (n >= INFO_TABLE_ROWS || IsPortraitBlock(n) != is_portrait_folder) return false;
  dir_id = n;
  file_id = e;
  return true;
}

}  // namespace rv2k
