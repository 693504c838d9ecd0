// The mod file's reader on garbage: the header and entries read and every record decoded, as an
// apply reads a stranger's file. Nothing may read outside the bytes given, memory follows no field
// past the reader's limit, and what the reader accepts must hold: entries inside the file, records
// of their declared size and hash.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/mod_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so the address sanitizer sees any read past it.
  const std::vector<std::uint8_t> bytes(data, data + size);
  rv2k::SpanModSource source{rv2k::ByteSpan(bytes)};
  constexpr std::uint64_t LIMIT = std::uint64_t{4} << 20;
  rv2k::ModFile mod;
  rv2k::ModError error;
  if (rv2k::ReadModFile(source, LIMIT, mod, error) != rv2k::ModStatus::ok) return 0;
  std::vector<std::uint8_t> record;
  for (std::uint32_t i = 0; i < mod.entries.size(); ++i) {
    const rv2k::ModFileEntry& e = mod.entries[i];
    if (e.key.block >= rv2k::INFO_TABLE_ROWS || e.record_size > LIMIT || e.record_size < 56) std::abort();
    if (e.compressed_at > size || e.compressed_size > size - e.compressed_at) std::abort();
    if (rv2k::ReadModRecord(source, mod, i, record, error) != rv2k::ModStatus::ok) continue;
    if (record.size() != e.record_size || rv2k::ContentHash(rv2k::ByteSpan(record)) != e.record_hash)
      std::abort();
  }
  return 0;
}
