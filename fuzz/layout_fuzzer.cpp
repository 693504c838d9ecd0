// The archive layout readers on garbage: the info table, a loaded link block with its entry rows
// and LWC test, a texture record, and a walk over the bytes as an archive. None may read outside
// the bytes it was given, and what they report must hold: entries they accept lie inside the
// block, record pixels inside the record.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/archive_walker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so the address sanitizer sees any read past it.
  const std::vector<std::uint8_t> bytes(data, data + size);
  const rv2k::ByteSpan span(bytes);

  rv2k::InfoTable table{};
  if (rv2k::ParseInfoTable(span, table) == rv2k::LayoutStatus::ok) {
    for (const rv2k::InfoRow& row : table) {
      if (rv2k::CheckBlockInArchive(row, size) == rv2k::LayoutStatus::ok &&
          std::uint64_t{row.offset} + row.size > size) {
        std::abort();
      }
    }
  }

  const rv2k::LinkBlockView view(span);
  (void)view.HasLinkMagic();
  if (view.RowsPresent() > view.Count()) std::abort();
  const std::uint32_t rows = view.Count() < 4096 ? view.Count() : 4096;
  for (std::uint32_t e = 0; e < rows + 1; ++e) {
    rv2k::EntryRow row;
    if (view.Entry(e, row) != rv2k::LayoutStatus::ok) continue;
    const rv2k::ByteSpan entry = view.EntryData(row);
    if (entry.size() != row.size || (entry.size() && entry.data() < bytes.data())) std::abort();
    if (entry.size() && entry.data() + entry.size() > bytes.data() + size) std::abort();
    (void)view.IsLwcCandidate(row);
  }

  rv2k::TextureRecordInfo info;
  if (rv2k::ParseTextureRecord(span, info) == rv2k::LayoutStatus::ok) {
    if (info.record_size < rv2k::RECORD_HEADER_SIZE || info.record_size > size) std::abort();
    if (info.pixels.size() != info.record_size - rv2k::RECORD_HEADER_SIZE) std::abort();
    volatile std::uint8_t sink = 0;
    for (std::uint8_t b : info.pixels) sink = static_cast<std::uint8_t>(sink + b);
  }
  // Every entry a walk hands out lies inside its loaded block, whose bytes the walker holds.
  struct Checker final : rv2k::ArchiveVisitor {
    rv2k::ByteSpan block;
    void Block(std::uint32_t, const rv2k::LinkBlockView& view) override { block = view.bytes(); }
    void Entry(const rv2k::WalkedEntry& entry) override {
      if (entry.status != rv2k::LayoutStatus::ok) return;
      if (entry.data.size() != entry.row.size) std::abort();
      if (entry.data.size() && (entry.data.data() < block.data() ||
                                entry.data.data() + entry.data.size() > block.data() + block.size())) {
        std::abort();
      }
      volatile std::uint8_t sink = 0;
      for (std::uint8_t b : entry.data) sink = static_cast<std::uint8_t>(sink + b);
    }
  } checker;
  (void)rv2k::WalkArchive(span, checker);
  return 0;
}
