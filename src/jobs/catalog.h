// The catalogue of an archive's textures: one row per decoded texture record, as the export's
// index.html / index.csv and `rv2k list` show it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_layout.h"

namespace rv2k {

class ArchiveReader;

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

// The index's order: portrait blocks (32 to 36) first, then the other blocks; entries in order
// within a block. Whether `a` comes before `b`.
bool IndexOrder(const TextureRow& a, const TextureRow& b);
// Sorts rows into the index's order.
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

// What a listing does besides gathering the rows: the texture browser lists and thumbnails every
// texture in one pass, each entry decoded once.
struct ListOptions {
  // Called for each texture listed, on the thread that decoded it (the calling thread or one of the
  // listing's own), with its row and its decoded record (56-byte header + pixel data), which stays
  // valid only during the call. Calls for several entries run at once. Optional.
  std::function<void(const TextureRow& row, ByteSpan record)> visit;
  // Called on the calling thread when a block's textures are all listed, with its rows in entry
  // order (none for a block without the link magic); not for a block the listing stopped in, nor
  // for rows of size 0 or blocks outside the file, which are not listed. Optional.
  std::function<void(std::uint32_t block, const std::vector<TextureRow>& rows)> block_done;
  // Polled between entries, from any of the listing's threads; true stops the listing (ListArchive
  // then returns true with the rows listed so far). Optional.
  std::function<bool()> stop;
  // Portrait blocks (32 to 36) first, then the others in order, so that the first screen fills
  // first; otherwise the blocks in order.
  bool portraits_first = false;
  // Threads that decode, the calling thread among them; 0: one per processor, at most 8.
  unsigned threads = 0;
};

// The same listing, with `options`. `rows` ends sorted as SortForIndex sorts them either way.
bool ListArchive(const std::filesystem::path& archive, std::vector<TextureRow>& rows,
                 std::vector<std::string>& problems, std::string& error, const ListOptions& options);
// The same of an archive open already (e.g. in memory).
bool ListArchive(ArchiveReader& archive, std::vector<TextureRow>& rows, std::vector<std::string>& problems,
                 std::string& error, const ListOptions& options);

}  // namespace rv2k
