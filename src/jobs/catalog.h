// The catalogue of an archive's textures: one row per decoded texture record, as the export's
// index.html / index.csv and `rv2k list` show it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_layout.h"

namespace rv2k {

struct TextureRow {
  std::uint32_t block = 0;
  std::uint32_t entry = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  DxtKind kind = DxtKind::dxt1;
  std::uint32_t entry_size = 0;     // compressed, in the archive
  std::uint32_t unpacked_size = 0;  // the decoded record
  std::uint32_t record_size = 0;    // the record's own size field
  std::string dds;                  // picture paths relative to the picture folder, UTF-8; may be empty
  std::string png;
};

// Portrait blocks (32 to 36) first, then the other blocks; entries in order within a block.
void SortForIndex(std::vector<TextureRow>& rows);

std::string CatalogCsv(const std::vector<TextureRow>& rows);
std::string CatalogJson(const std::vector<TextureRow>& rows);
std::string CatalogText(const std::vector<TextureRow>& rows);
std::string CatalogHtml(const std::vector<TextureRow>& rows);

// Reads the archive and decodes every LWC entry's record header without writing anything.
// Returns false with `error` when the archive cannot be read at all; entries that cannot be
// decoded are named in `problems`.
bool ListArchive(const std::filesystem::path& archive, std::vector<TextureRow>& rows,
                 std::vector<std::string>& problems, std::string& error);

}  // namespace rv2k
