// The jobs' archive reader on garbage held in memory, as the export, the import, the browser and
// verify read a game: the head and its table, every link block loaded whole or read in pieces (the
// first input byte chooses), every entry row and LWC header, each entry's bytes read and decoded on
// its own within a small budget, the listing of the textures, and verify of the input as a rebuilt
// archive. Nothing may read outside the bytes it was given, and what the reader hands out must
// hold: a row it accepts lies inside its block, a decoded entry is as long as its header says, a
// check that cannot be made says why.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "jobs/archive_io.h"
#include "jobs/catalog.h"
#include "jobs/manifest.h"
#include "jobs/verify.h"

namespace {

// An entry row that points past its link block, as an import's replaced row does.
struct Appended {
  rv2k::EntryKey key;
  std::uint64_t row_at = 0;  // file offset of the row
  std::uint64_t at = 0;      // file offset of what it points at
  std::uint32_t size = 0;
};

// Verify with the input as the rebuilt archive. The knob's next bits choose the rest: the game's
// archive (the input up to the first byte a row past its block points at, those rows as a game
// would hold them) and the manifest (naming those records, with their true CRC-32, or one spoilt).
void Verify(const std::vector<std::uint8_t>& bytes, const std::vector<Appended>& appended,
            std::uint8_t knob) {
  std::uint64_t game_length = bytes.size();
  for (const Appended& a : appended) game_length = a.at < game_length ? a.at : game_length;
  std::vector<std::uint8_t> game(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(game_length));
  rv2k::Manifest manifest;
  manifest.game_length = game_length;
  manifest.rebuilt_length = bytes.size();
  for (const Appended& a : appended) {
    if (a.row_at + rv2k::ENTRY_ROW_SIZE <= game.size()) rv2k::StoreLe32(game.data() + a.row_at, 0);
    rv2k::ManifestRecord r;
    r.key = a.key;
    r.row_at = a.row_at;
    r.record_at = a.at;
    r.size = a.size;
    if (a.at + a.size <= bytes.size()) {
      r.crc32 = rv2k::Crc32(0, rv2k::ByteSpan(bytes.data() + a.at, a.size));
    }
    r.picture = "fuzz.dds";
    manifest.records.push_back(r);
  }
  if ((knob & 8) && !manifest.records.empty()) manifest.records.front().crc32 ^= 1;

  rv2k::MemorySource rebuilt_source{rv2k::ByteSpan(bytes)};
  rv2k::MemorySource game_source{rv2k::ByteSpan(game)};
  const rv2k::VerifySources sources{rebuilt_source, (knob & 2) ? &game_source : nullptr,
                                    (knob & 4) ? &manifest : nullptr};
  rv2k::VerifyReport report;
  std::string error;
  if (!rv2k::VerifyRebuiltArchive(sources, report, error) && error.empty()) std::abort();
  if (rv2k::VerifyPassed(report) && (!report.compared || !report.manifest)) std::abort();
  (void)rv2k::FormatVerifyReport(report);
}

}  // namespace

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
  std::vector<Appended> appended;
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
      if (entry.layout == rv2k::LayoutStatus::entry_outside_block && appended.size() < 16) {
        appended.push_back(
            {{n, e},
             std::uint64_t{row.offset} + rv2k::LINK_HEADER_SIZE + std::uint64_t{rv2k::ENTRY_ROW_SIZE} * e,
             std::uint64_t{row.offset} + entry.row.offset,
             entry.row.size});
      }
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

  Verify(bytes, appended, knob);
  return 0;
}
