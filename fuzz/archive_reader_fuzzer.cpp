// The jobs' archive reader on garbage held in memory, as the export, the import and the browser
// read a game: the head and its table, every link block loaded whole or read in pieces (the first
// input byte chooses), every entry row and LWC header, each entry's bytes read and decoded on its
// own within a small budget, and the listing of the textures. Nothing may read outside the bytes
// it was given, and what the reader hands out must hold: a row it accepts lies inside its block,
// a decoded entry is as long as its header says.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "jobs/archive_io.h"
#include "jobs/catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t knob = data[0];
  // A copy of exactly the archive's size, so the address sanitizer sees any read past it.
  const std::vector<std::uint8_t> bytes(data + 1, data + size);
  rv2k::MemoryLimits limits;
  limits.whole_block = (knob & 1) ? 0 : std::uint64_t{1} << 20;  // in pieces, or whole
  limits.decode_budget = std::uint64_t{8} << 20;
  limits.preview_in_memory = std::uint64_t{1} << 20;
  rv2k::SetMemoryLimits(limits);

  rv2k::MemorySource source{rv2k::ByteSpan(bytes)};
  rv2k::ArchiveReader archive;
  if (archive.Open(source) != rv2k::ArchiveReader::OpenStatus::ok) return 0;
  if (archive.size() != bytes.size()) std::abort();
  for (std::uint32_t n = 0; n < rv2k::INFO_TABLE_ROWS; ++n) {
    const rv2k::InfoRow& row = archive.row(n);
    if (row.size == 0 || archive.CheckBlock(n) != rv2k::LayoutStatus::ok) continue;
    rv2k::BlockReader reader;
    if (reader.Open(archive, n, limits) != rv2k::BlockReadStatus::ok) continue;
    if (reader.loaded_size() != std::uint64_t{row.size} + rv2k::LINK_TRAILER_SIZE) std::abort();
    if (!reader.HasLinkMagic()) continue;
    const std::uint32_t rows = reader.RowsPresent() < 1024 ? reader.RowsPresent() : 1024;
    for (std::uint32_t e = 0; e < rows; ++e) {
      rv2k::EntryInfo entry;
      if (!reader.ReadEntry(e, entry)) break;
      if (entry.layout != rv2k::LayoutStatus::ok) continue;
      if (std::uint64_t{entry.row.offset} + entry.row.size > reader.loaded_size()) std::abort();
      if (!entry.lwc) continue;
      if (entry.stream_bytes > entry.row.size) std::abort();
      rv2k::DecodedEntry decoded;
      std::string why;
      const rv2k::DecodeAloneLimits alone{limits.decode_budget, !reader.whole()};
      if (rv2k::DecodeEntryOfBlock(reader, entry, alone, decoded, why) == rv2k::DecodeAloneEnd::ok) {
        if (decoded.unpacked != entry.unpacked || decoded.record().size() != entry.unpacked) std::abort();
        rv2k::TextureRecordInfo info;
        (void)rv2k::ParseTextureRecord(decoded.record(), info);
      } else if (why.empty()) {
        std::abort();  // every refusal says why
      }
    }
  }

  std::vector<rv2k::TextureRow> textures;
  std::vector<std::string> problems;
  std::string error;
  rv2k::ListOptions options;
  options.threads = 1;
  options.visit = [](const rv2k::TextureRow& row, rv2k::ByteSpan record) {
    if (record.size() != row.unpacked_size) std::abort();
  };
  (void)rv2k::ListArchive(archive, textures, problems, error, options);
  return 0;
}
