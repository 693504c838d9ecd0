/*
 * Builds in memory the bytes an import is expected to leave, and sets up or checks the files
 * around an archive for the tests that compare against them.
 */
#include "support/import_support.h"

#include <algorithm>

#include "archive/byte_io.h"
#include "archive/dds_header.h"
#include "jobs/manifest.h"
#include "jobs/paths.h"
#include "support/temp_dir.h"

namespace rv2k::test {

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}

Bytes ImportedOnTop(const Bytes& base, std::uint32_t dir, std::uint32_t file, const Bytes& record,
                    const Bytes& pixels) {
  Bytes out = base;
  // Row offsets in a block count from the block's start, not the archive's. With the block at
  // 1000, a base of 5000 bytes and file 2, the row at 1048 gets offset 4000.
  const std::uint32_t off = LoadLe32(base.data() + INFO_TABLE_OFFSET + 8 * dir);
  StoreLe32(out.data() + off + 32 + 8 * file, static_cast<std::uint32_t>(base.size() - off));
  StoreLe32(out.data() + off + 36 + 8 * file, static_cast<std::uint32_t>(RECORD_HEADER_SIZE + pixels.size()));
  Bytes head(RECORD_HEADER_SIZE, 0);
  std::copy_n(record.begin(), std::min<std::size_t>(record.size(), RECORD_HEADER_SIZE), head.begin());
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

Bytes DdsPixels(const Bytes& dds) {
  // A file shorter than the header gives no bytes instead of a range past its end.
  return Bytes(dds.begin() + static_cast<std::ptrdiff_t>(std::min(DDS_HEADER_SIZE, dds.size())), dds.end());
}

Bytes WriteEarlierMod(const std::filesystem::path& rebuilt) {
  // The game's archive must already lie in the same folder.
  const Bytes game = ReadFileBytes(rebuilt.parent_path() / "res_grp.bin");
  WriteFileBytes(rebuilt, game);
  Manifest m;
  m.game_length = game.size();
  m.rebuilt_length = game.size();
  const std::string text = FormatManifest(m);
  WriteFileBytes(ManifestPath(rebuilt), Bytes(text.begin(), text.end()));
  return game;
}

bool ImportLeftJobFiles(const std::filesystem::path& game) {
  return !JobFilesLeftIn(game / "RES_PK").empty() || !JobFilesLeftIn(DriveD()).empty();
}

}  // namespace rv2k::test
