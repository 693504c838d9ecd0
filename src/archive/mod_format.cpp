/*
 * Reads and writes the mod file, and provides the text check and content hashes it relies on.
 * Reading takes two stages: ReadModFile checks the layout and notes where each compressed record
 * starts, then ReadModRecord uses those notes to decode one record on demand, so it needs the same
 * source. Both report through a Reader that shares the caller's ModError. For writing, ModFileHead
 * comes first with the final entry count, followed by that many AppendModEntry calls, each given
 * the output of CompressModRecord.
 */
#include "archive/mod_format.h"

#include <xxhash.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

namespace rv2k {

namespace {

// zstd's level for the records: its default. DXT blocks gain little beyond it (level 6 makes a mod
// of 20 large textures 6% smaller and takes twice as long to save).
constexpr int COMPRESSION_LEVEL = 3;

std::uint16_t LoadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint64_t LoadLe64(const std::uint8_t* p) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return LoadLe32(p) | (std::uint64_t{LoadLe32(p + 4)} << 32);
}

void PutLe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Low byte first: 45 is written as 2D 00 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutLe64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  PutLe32(out, static_cast<std::uint32_t>(v));
  PutLe32(out, static_cast<std::uint32_t>(v >> 32));
}

// Reads through the source, turning a range past its end into `truncated` in the section read.
class Reader {
 public:
  Reader(ModSource& source, ModError& error) : source_(source), error_(error) {}

  ModStatus Read(std::uint64_t offset, std::uint8_t* out, std::size_t n, ModSection section) {
    if (!FitsIn(offset, n, source_.size())) return Fail(ModStatus::truncated, section);
    // An empty range, such as a header of 0 bytes, succeeds without calling the source, so ReadAt
    // is not handed the possibly null pointer of an empty vector.
    if (n && !source_.ReadAt(offset, out, n)) return Fail(ModStatus::read_failed, section);
    return ModStatus::ok;
  }

  // Sets only status, section and value. The callers fill in index, key, tag, declared and detail
  // beforehand, and those survive the call. Returning the status lets a check fail in one
  // statement.
  ModStatus Fail(ModStatus status, ModSection section, std::uint64_t value = 0) {
    error_.status = status;
    error_.section = section;
    error_.value = value;
    return status;
  }

  std::uint64_t size() const { return source_.size(); }

 private:
  ModSource& source_;
  ModError& error_;
};

// Relies on the text tags being contiguous, 1 to 4, in ModField.
bool IsTextField(std::uint8_t tag) {
  return tag >= static_cast<std::uint8_t>(ModField::name) &&
         tag <= static_cast<std::uint8_t>(ModField::program);
}

// Walks the fields in whatever order they come. `error` is the object that `in` reports to, so a
// tag set here shows up in a later Fail. For the bytes 01 02 00 41 42, the tag is 1, the length 2
// and the name "AB"; `at` goes from 0 to 3 to 5 and the loop ends.
ModStatus ReadHeader(Reader& in, ByteSpan header, ModInfo& info, ModError& error) {
  std::set<std::uint8_t> seen;
  for (std::size_t at = 0; at < header.size();) {
    // A field needs its tag byte and two length bytes before either can be loaded.
    if (!FitsIn(at, 3, header.size())) return in.Fail(ModStatus::truncated, ModSection::header);
    const std::uint8_t tag = header[at];
    const std::uint16_t length = LoadLe16(header.data() + at + 1);
    at += 3;
    if (!FitsIn(at, length, header.size())) return in.Fail(ModStatus::truncated, ModSection::header);
    const ByteSpan value = header.subspan(at, length);
    at += length;
    const bool known = tag >= static_cast<std::uint8_t>(ModField::name) &&
                       tag <= static_cast<std::uint8_t>(ModField::game_hash);
    // Skipped before the repeat check, so unknown tags may occur more than once.
    if (!known) continue;  // a later version's
    error.tag = tag;
    if (!seen.insert(tag).second) return in.Fail(ModStatus::field_repeated, ModSection::header);
    if (IsTextField(tag)) {
      std::string text(value.begin(), value.end());
      if (!ModTextValid(text, tag == static_cast<std::uint8_t>(ModField::description))) {
        return in.Fail(ModStatus::text_invalid, ModSection::header);
      }
      switch (static_cast<ModField>(tag)) {
        case ModField::name:
          info.name = std::move(text);
          break;
        case ModField::author:
          info.author = std::move(text);
          break;
        case ModField::description:
          info.description = std::move(text);
          break;
        // IsTextField admitted only four tags, so program is the one left.
        default:
          info.program = std::move(text);
          break;
      }
      continue;
    }
    // The exact length also keeps the 8-byte loads below inside the field.
    if (length != 8) return in.Fail(ModStatus::field_wrong_length, ModSection::header, length);
    // Either field alone sets this; the one that is absent stays 0.
    info.has_game = true;
    if (tag == static_cast<std::uint8_t>(ModField::game_size)) {
      info.game_size = LoadLe64(value.data());
    } else {
      info.game_hash = LoadLe64(value.data());
    }
  }
  error.tag = 0;
  return ModStatus::ok;
}

void PutField(std::vector<std::uint8_t>& out, ModField tag, ByteSpan value) {
  out.push_back(static_cast<std::uint8_t>(tag));
  PutLe16(out, static_cast<std::uint16_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

void PutText(std::vector<std::uint8_t>& out, ModField tag, const std::string& text) {
  if (text.empty()) return;
  // The length field has 16 bits, so a longer text is cut to its first 65535 bytes, which also
  // keeps the cast in PutField from wrapping.
  const auto n = std::min<std::size_t>(text.size(), 0xFFFF);
  PutField(out, tag, ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), n));
}

}  // namespace

bool SpanModSource::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
  if (!FitsIn(offset, n, bytes_.size())) return false;
  std::memcpy(out, bytes_.data() + offset, n);
  return true;
}

// Each size is checked before it is used to allocate or to move `at`, so the order of the steps
// matters. On failure `mod` keeps whatever was read up to that point; only ok means it is
// complete.
ModStatus ReadModFile(ModSource& source, std::uint64_t record_limit, ModFile& mod, ModError& error) {
  mod = ModFile{};
  error = ModError{};
  Reader in(source, error);
  std::array<std::uint8_t, MOD_PREAMBLE_SIZE> pre{};
  // Tested before any read so that a file of 5 bytes counts as another kind of file, not as a
  // truncated mod. A file of 10 bytes that starts with the magic does fail as truncated, at the
  // full preamble read.
  if (source.size() < MOD_MAGIC.size()) return in.Fail(ModStatus::not_a_mod_file, ModSection::preamble);
  if (const ModStatus s = in.Read(0, pre.data(), MOD_MAGIC.size(), ModSection::preamble); s != ModStatus::ok)
    return s;
  if (std::memcmp(pre.data(), MOD_MAGIC.data(), MOD_MAGIC.size()) != 0) {
    return in.Fail(ModStatus::not_a_mod_file, ModSection::preamble);
  }
  if (const ModStatus s = in.Read(0, pre.data(), pre.size(), ModSection::preamble); s != ModStatus::ok)
    return s;
  mod.info.version = LoadLe16(pre.data() + 8);
  mod.info.oldest_reader = LoadLe16(pre.data() + 10);
  // The oldest reader decides, not the writer's version: a file of version 3 whose oldest reader
  // is 1 is still read.
  if (mod.info.oldest_reader > MOD_VERSION) {
    return in.Fail(ModStatus::too_new, ModSection::preamble, mod.info.oldest_reader);
  }
  const std::uint32_t header_size = LoadLe32(pre.data() + 12);
  if (header_size > MOD_HEADER_LIMIT)
    return in.Fail(ModStatus::header_too_large, ModSection::header, header_size);
  if (!FitsIn(MOD_PREAMBLE_SIZE, header_size, source.size())) {
    return in.Fail(ModStatus::truncated, ModSection::header);
  }
  {
    std::vector<std::uint8_t> header(header_size);
    if (const ModStatus s = in.Read(MOD_PREAMBLE_SIZE, header.data(), header.size(), ModSection::header);
        s != ModStatus::ok)
      return s;
    if (const ModStatus s = ReadHeader(in, ByteSpan(header), mod.info, error); s != ModStatus::ok) return s;
  }
  std::uint64_t at = std::uint64_t{MOD_PREAMBLE_SIZE} + header_size;
  std::array<std::uint8_t, 6> counts{};
  if (const ModStatus s = in.Read(at, counts.data(), counts.size(), ModSection::entry_count);
      s != ModStatus::ok)
    return s;
  at += counts.size();
  const std::uint32_t count = LoadLe32(counts.data());
  const std::uint16_t fixed = LoadLe16(counts.data() + 4);
  // The loads below reach byte 41 + 4 = 45 of the fixed part, so a smaller one would be read past
  // its end.
  if (fixed < MOD_ENTRY_FIXED_SIZE)
    return in.Fail(ModStatus::fixed_part_too_small, ModSection::entry_count, fixed);
  // Every entry takes at least its fixed part: a count the file cannot hold is refused before any
  // memory is taken for it.
  if (std::uint64_t{count} * fixed > source.size() - at) {
    // The 64-bit product cannot overflow, and `at` is within the file because the counts were just
    // read. With 100 bytes left and F = 45, K = 2 passes (90) and K = 3 is refused (135).
    return in.Fail(ModStatus::too_many_entries, ModSection::entry_count, count);
  }
  mod.entries.reserve(count);
  std::set<EntryKey> addresses;
  // One buffer serves every entry. It has F bytes, so fields beyond byte 45 are read and ignored.
  std::vector<std::uint8_t> part(fixed);
  for (std::uint32_t i = 0; i < count; ++i) {
    error.index = i;
    if (const ModStatus s = in.Read(at, part.data(), part.size(), ModSection::entry); s != ModStatus::ok)
      return s;
    at += fixed;
    const std::uint8_t* p = part.data();
    ModFileEntry e;
    e.key = {p[0], LoadLe32(p + 1)};
    error.key = e.key;
    e.original_size = LoadLe32(p + 5);
    e.original_hash = LoadLe64(p + 9);
    e.original_record_size = LoadLe32(p + 17);
    e.original_record_hash = LoadLe64(p + 21);
    e.record_size = LoadLe32(p + 29);
    e.record_hash = LoadLe64(p + 33);
    e.compressed_size = LoadLe32(p + 41);
    // `at` has already moved past the fixed part, so this is the first byte of the frame.
    e.compressed_at = at;
    if (e.key.block >= INFO_TABLE_ROWS)
      return in.Fail(ModStatus::block_out_of_range, ModSection::entry, e.key.block);
    if (e.record_size < RECORD_HEADER_SIZE) {
      return in.Fail(ModStatus::record_too_short, ModSection::entry, e.record_size);
    }
    if (e.record_size > record_limit)
      return in.Fail(ModStatus::record_too_large, ModSection::entry, e.record_size);
    // With the record limit above, this bounds both buffers that ReadModRecord allocates from the
    // entry.
    if (e.compressed_size > ZSTD_compressBound(e.record_size)) {
      return in.Fail(ModStatus::compressed_too_large, ModSection::entry, e.compressed_size);
    }
    if (!FitsIn(at, e.compressed_size, source.size()))
      return in.Fail(ModStatus::truncated, ModSection::record);
    if (!addresses.insert(e.key).second) return in.Fail(ModStatus::entry_repeated, ModSection::entry);
    // Steps over the frame undecoded, to the next entry's fixed part.
    at += e.compressed_size;
    mod.entries.push_back(e);
  }
  error = ModError{};
  return ModStatus::ok;
}

// Takes sizes and offset from the entry as ReadModFile checked them. `record` is valid only when
// the result is ok; after a failure it may hold zeros or partly decoded bytes.
ModStatus ReadModRecord(ModSource& source, const ModFile& mod, std::uint32_t index,
                        std::vector<std::uint8_t>& record, ModError& error) {
  error = ModError{};
  record.clear();
  error.index = index;
  Reader in(source, error);
  if (index >= mod.entries.size()) return in.Fail(ModStatus::truncated, ModSection::entry);
  const ModFileEntry& e = mod.entries[index];
  error.key = e.key;
  error.declared = e.record_size;
  std::vector<std::uint8_t> compressed;
  try {
    compressed.resize(e.compressed_size);
    record.resize(e.record_size);
  } catch (const std::bad_alloc&) {
    // Assigning an empty vector gives up the buffer, which clear() would keep, in case the first
    // resize succeeded and the second did not.
    record = {};
    return in.Fail(ModStatus::out_of_memory, ModSection::record, e.record_size);
  }
  if (const ModStatus s = in.Read(e.compressed_at, compressed.data(), compressed.size(), ModSection::record);
      s != ModStatus::ok)
    return s;
  // Decoded straight into a buffer of the declared size: a frame that would go on past it fails.
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  if (dctx == nullptr) return in.Fail(ModStatus::out_of_memory, ModSection::record, e.record_size);
  // The result is either the number of bytes written or an error code, so ZSTD_isError must come
  // before any use of it as a size.
  const std::size_t got =
      ZSTD_decompressDCtx(dctx, record.data(), record.size(), compressed.data(), compressed.size());
  ZSTD_freeDCtx(dctx);
  if (ZSTD_isError(got)) {
    // The output buffer has exactly the declared size, so running out of room means the frame
    // holds more than that.
    if (ZSTD_getErrorCode(got) == ZSTD_error_dstSize_tooSmall) {
      return in.Fail(ModStatus::record_too_long, ModSection::record);
    }
    error.detail = ZSTD_getErrorName(got);
    return in.Fail(ModStatus::record_damaged, ModSection::record);
  }
  // A frame can be sound and still too short: with 100 bytes declared and 90 decoded, `value` is
  // 90.
  if (got != record.size()) return in.Fail(ModStatus::record_too_short_decoded, ModSection::record, got);
  if (ContentHash(ByteSpan(record)) != e.record_hash)
    return in.Fail(ModStatus::record_hash_wrong, ModSection::record);
  error = ModError{};
  return ModStatus::ok;
}

// The header is built in its own buffer because its length is written ahead of it. With only the
// name "AB" the header takes 3 + 2 = 5 bytes and the whole head 16 + 5 + 6 = 27.
std::vector<std::uint8_t> ModFileHead(const ModInfo& info, std::uint32_t count) {
  std::vector<std::uint8_t> header;
  PutText(header, ModField::name, info.name);
  PutText(header, ModField::author, info.author);
  PutText(header, ModField::description, info.description);
  PutText(header, ModField::program, info.program);
  if (info.has_game) {
    std::vector<std::uint8_t> v;
    PutLe64(v, info.game_size);
    PutField(header, ModField::game_size, ByteSpan(v));
    v.clear();
    PutLe64(v, info.game_hash);
    PutField(header, ModField::game_hash, ByteSpan(v));
  }
  std::vector<std::uint8_t> out(MOD_MAGIC.begin(), MOD_MAGIC.end());
  // First the writer's version, then the oldest reader. Both come from MOD_VERSION; the version
  // fields of `info` are not used.
  PutLe16(out, MOD_VERSION);
  PutLe16(out, MOD_VERSION);
  PutLe32(out, static_cast<std::uint32_t>(header.size()));
  out.insert(out.end(), header.begin(), header.end());
  PutLe32(out, count);
  PutLe16(out, MOD_ENTRY_FIXED_SIZE);
  return out;
}

// Order and widths must match the offsets ReadModFile loads from, and their sum the size
// ModFileHead announces: 1 + 4 + 4 + 8 + 4 + 8 + 4 + 8 + 4 = 45.
void AppendModEntry(std::vector<std::uint8_t>& out, const ModFileEntry& entry, ByteSpan compressed) {
  out.push_back(static_cast<std::uint8_t>(entry.key.block));
  PutLe32(out, entry.key.entry);
  PutLe32(out, entry.original_size);
  PutLe64(out, entry.original_hash);
  PutLe32(out, entry.original_record_size);
  PutLe64(out, entry.original_record_hash);
  PutLe32(out, entry.record_size);
  PutLe64(out, entry.record_hash);
  PutLe32(out, static_cast<std::uint32_t>(compressed.size()));
  out.insert(out.end(), compressed.begin(), compressed.end());
}

bool CompressModRecord(ByteSpan record, std::vector<std::uint8_t>& out) {
  // Room for zstd's worst case, so incompressible data fits too; the buffer is cut to the real
  // size at the end.
  out.resize(ZSTD_compressBound(record.size()));
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  if (cctx == nullptr) return false;
  // The entry holds the record's size and hash: the frame needs neither its own checksum nor more.
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, COMPRESSION_LEVEL);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 0);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_dictIDFlag, 0);
  const std::size_t n = ZSTD_compress2(cctx, out.data(), out.size(), record.data(), record.size());
  ZSTD_freeCCtx(cctx);
  if (ZSTD_isError(n)) return false;
  out.resize(n);
  return true;
}

bool ModTextValid(const std::string& text, bool multiline) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned c = p[i];
    if (c < 0x80) {
      // Even in multiline text a carriage return is refused; only line feed and tab pass.
      if ((c < 0x20 && !(multiline && (c == '\n' || c == '\t'))) || c == 0x7F) return false;
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    // Lead bytes C0 and C1 could only start over-long forms of ASCII, so the range begins at C2.
    // The mask keeps the lead byte's payload bits.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds 6 bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Over-long forms, surrogates and code points past U+10FFFF are no UTF-8; C1 controls neither
    // belong in a name.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0x80 && cp < 0xA0)) {
      // For example, E0 80 AF decodes to 0x2F, too small for three bytes, and C2 85 to the control
      // 0x85.
      return false;
    }
    i += len;
  }
  return true;
}

// Uses the default seed, as ContentHasher does, so both give the same hash for the same bytes.
std::uint64_t ContentHash(ByteSpan bytes) {
  return XXH3_64bits(bytes.data(), bytes.size());
}

ContentHasher::ContentHasher() : state_(XXH3_createState()) {
  if (!state_) throw std::bad_alloc();
  // A newly created state is not initialised; it must be reset before the first Update.
  XXH3_64bits_reset(state_.get());
}

ContentHasher::~ContentHasher() = default;

void ContentHasher::Update(ByteSpan bytes) {
  XXH3_64bits_update(state_.get(), bytes.data(), bytes.size());
}

std::uint64_t ContentHasher::Digest() const {
  // Taking the digest leaves the state unchanged, so more bytes may be added afterwards.
  return XXH3_64bits_digest(state_.get());
}

void ContentHasher::StateDeleter::operator()(XXH3_state_s* s) const {
  // The state comes from XXH3_createState, which allocates it aligned, so it must be released by
  // its counterpart and not by delete.
  XXH3_freeState(s);
}

}  // namespace rv2k
