// Where the jobs read and write. The work tree and the staging file live on drive D: on Windows
// that is D: itself; elsewhere a folder stands for it, named by RV2K_DRIVE_D or else
// $XDG_DATA_HOME/rv2k/D (~/.local/share/rv2k/D).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace rv2k {

namespace fs = std::filesystem;

// A path from UTF-8 text, and back: the text shows the path as the system writes paths, so on
// Windows every separator is a backslash (a path typed with '/' and extended by the program is not
// shown with both kinds).
fs::path PathFromUtf8(const std::string& text);
std::string PathToUtf8(const fs::path& path);
// UTF-8 text of a path with '/' between its parts on every system, for the index files.
std::string PathToGenericUtf8(const fs::path& path);

fs::path DriveD();
fs::path WorkTree();     // DriveD / "TAMRIN"
fs::path StagingFile();  // DriveD / "00.dat"

// Empty when the drive of `folder` is there; else the message that names the missing drive (on
// Windows, a drive letter no disk answers to). Checked before a job writes anything.
std::string MissingDriveText(const fs::path& folder);

fs::path GameArchive(const fs::path& game_dir);     // game_dir / "RES_PK" / "res_grp.bin"
fs::path RebuiltArchive(const fs::path& game_dir);  // game_dir / "RES_PK" / "res_grp_velmar.bin"

fs::path BlockDump(std::uint32_t n);                    // WorkTree / "Link%d"
fs::path BlockFolder(std::uint32_t n);                  // WorkTree / "Link_%d"
fs::path EntryDump(std::uint32_t n, std::uint32_t e);   // BlockFolder / "DATA_%d"
fs::path RecordFile(std::uint32_t n, std::uint32_t e);  // BlockFolder / "DATA_extract_%d"

fs::path PictureRoot(const fs::path& picture_dir);                      // / "TAMRIN_图片"
fs::path PictureFolder(const fs::path& picture_root, std::uint32_t n);  // "图片文件_%d"[人物头像]
fs::path PictureFile(const fs::path& picture_folder, std::uint32_t e);  // "_%d.dds"

// The link block and entry of an exported picture, from its place in the picture tree:
// ".../图片文件_N[人物头像]/_M.dds" (or ".png", ".tga", ".bmp", in any case). False for any other path.
// A file name's extension with its ASCII letters in lower case (".dds" for "_5.DDS").
std::string LowerExtension(const fs::path& path);

bool IdsFromPicturePath(const fs::path& picture, std::uint32_t& dir_id, std::uint32_t& file_id);

}  // namespace rv2k
