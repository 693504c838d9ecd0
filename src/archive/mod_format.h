// The mod file (".rv2kmod"): the replacements of a mod, each with what it replaced told by content,
// so that it can be found again in another version of the game. Integers are little-endian.
//
//   0      8   magic "RV2KMOD" 0x1A
//   8      2   format version of the writer (1)
//   10     2   the oldest format version that reads the file (1); a reader older than that refuses
//   12     4   H: bytes of the header
//   16     H   header: fields, each a tag (1 byte), a length L (2 bytes) and L bytes:
//                1 name, 2 author, 3 description, 4 the program's version (UTF-8 text each),
//                5 the game archive's size (8 bytes), 6 its XXH3-64 (8 bytes)
//              each at most once; fields of other tags (a later version's) are skipped
//   16+H   4   K: entries
//   20+H   2   F: bytes of an entry's fixed part (45 in version 1)
//   22+H       K entries, each its fixed part then its record:
//     0    1   link block
//     1    4   entry
//     5    4   size of the game's entry that was replaced (its raw bytes in the archive)
//     9    8   XXH3-64 of those bytes
//     17   4   size of the record that entry decodes to
//     21   8   XXH3-64 of that record
//     29   4   R: size of the new record (56 header bytes and the pixel data)
//     33   8   XXH3-64 of the new record
//     41   4   C: bytes of the new record compressed
//     45       up to F: fields of a later version, skipped
//     F    C   the new record, one zstd frame, which decodes to exactly R bytes
//   bytes after the last entry belong to a later version and are skipped.
//
// The reader takes the file as a stranger's: every count, size and offset is checked against the
// file and the limits before memory is taken for it, a record is decoded into exactly its declared
// size (never more) and checked against its hash. Nothing here touches a file: the bytes come
// through a ModSource.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/byte_io.h"

struct XXH3_state_s;

namespace rv2k {

inline constexpr std::array<std::uint8_t, 8> MOD_MAGIC = {'R', 'V', '2', 'K', 'M', 'O', 'D', 0x1A};
inline constexpr std::uint16_t MOD_VERSION = 1;
inline constexpr std::uint32_t MOD_PREAMBLE_SIZE = 16;
inline constexpr std::uint32_t MOD_ENTRY_FIXED_SIZE = 45;
// A header holds a few texts of at most 64 KiB each: one much larger is no mod file's.
inline constexpr std::uint32_t MOD_HEADER_LIMIT = std::uint32_t{1} << 20;

enum class ModField : std::uint8_t {
  name = 1,
  author = 2,
  description = 3,
  program = 4,
  game_size = 5,
  game_hash = 6,
};

// What the header says of the mod. Texts are UTF-8.
struct ModInfo {
  std::uint16_t version = MOD_VERSION;
  std::uint16_t oldest_reader = MOD_VERSION;
  std::string name, author, description, program;
  bool has_game = false;  // the game archive it was made on: size and hash, for information
  std::uint64_t game_size = 0;
  std::uint64_t game_hash = 0;
};

// One replacement of a mod file.
struct ModFileEntry {
  EntryKey key;
  std::uint32_t original_size = 0;  // the game's raw entry that was replaced
  std::uint64_t original_hash = 0;
  std::uint32_t original_record_size = 0;  // the record it decodes to
  std::uint64_t original_record_hash = 0;
  std::uint32_t record_size = 0;  // the new record
  std::uint64_t record_hash = 0;
  std::uint32_t compressed_size = 0;
  std::uint64_t compressed_at = 0;  // where its zstd frame starts in the file (when read)
};

struct ModFile {
  ModInfo info;
  std::vector<ModFileEntry> entries;
};

enum class ModStatus {
  ok,
  not_a_mod_file,            // no magic: another kind of file
  too_new,                   // made for readers of a later version only (`value`: that version)
  truncated,                 // the file ends inside `section`
  read_failed,               // the source could not be read (its own error says why)
  header_too_large,          // H beyond MOD_HEADER_LIMIT (`value`)
  field_wrong_length,        // a known header field of the wrong length (`tag`, `value`: its length)
  field_repeated,            // a known header field twice (`tag`)
  text_invalid,              // a text that is no UTF-8, or holds control characters (`tag`)
  fixed_part_too_small,      // F below 45 (`value`)
  too_many_entries,          // K entries cannot fit in the bytes left (`value`: K)
  block_out_of_range,        // a link block beyond 48 (`index`, `value`)
  entry_repeated,            // two entries for one address (`index`)
  record_too_short,          // R below the 56 header bytes (`index`, `value`)
  record_too_large,          // R beyond the reader's limit (`index`, `value`)
  compressed_too_large,      // C beyond what zstd can make of R bytes (`index`, `value`)
  record_damaged,            // the zstd frame does not decode (`index`, `detail`: zstd's reason)
  record_too_long,           // it decodes to more than R bytes (`index`)
  record_too_short_decoded,  // to fewer (`index`, `value`: how many)
  record_hash_wrong,         // the decoded record is not the one whose hash the entry holds (`index`)
  out_of_memory,             // no buffer for a record of R bytes (`index`, `value`)
};

enum class ModSection { preamble, header, entry_count, entry, record };

struct ModError {
  ModStatus status = ModStatus::ok;
  ModSection section = ModSection::preamble;
  std::uint32_t index = 0;  // the entry, from 0
  EntryKey key;             // its address, once read
  std::uint8_t tag = 0;
  std::uint64_t value = 0;
  std::uint64_t declared = 0;  // a record's declared size, for the record's own statuses
  std::string detail;
};

// Where the reader takes the bytes from: a file, or memory.
class ModSource {
 public:
  virtual ~ModSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads `n` bytes at `offset`, which the reader has checked lie inside size(); false on a
  // failure of the source.
  [[nodiscard]] virtual bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) = 0;
};

class SpanModSource final : public ModSource {
 public:
  explicit SpanModSource(ByteSpan bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) override;

 private:
  ByteSpan bytes_;
};

// Reads the header and every entry's fixed part, checking each; records are not decoded (see
// ReadModRecord). `record_limit`: the largest new record the reader will decode.
[[nodiscard]] ModStatus ReadModFile(ModSource& source, std::uint64_t record_limit, ModFile& mod,
                                    ModError& error);

// Decodes entry `index` of a mod read by ReadModFile into `record` (exactly its R bytes) and checks
// it against its hash.
[[nodiscard]] ModStatus ReadModRecord(ModSource& source, const ModFile& mod, std::uint32_t index,
                                      std::vector<std::uint8_t>& record, ModError& error);

// The file's bytes before its entries, for `count` entries.
std::vector<std::uint8_t> ModFileHead(const ModInfo& info, std::uint32_t count);
// Appends one entry: its fixed part and its compressed record (whose size it takes from
// `compressed`, not from entry.compressed_size).
void AppendModEntry(std::vector<std::uint8_t>& out, const ModFileEntry& entry, ByteSpan compressed);

// The new record as a mod file holds it: one zstd frame. False only when zstd fails (memory).
[[nodiscard]] bool CompressModRecord(ByteSpan record, std::vector<std::uint8_t>& out);

// Whether `text` is UTF-8 without control characters (a line feed and a tab allowed where
// `multiline`), as a header text must be.
bool ModTextValid(const std::string& text, bool multiline);

// XXH3-64 of `bytes`: the hash of every entry and record a mod file names.
std::uint64_t ContentHash(ByteSpan bytes);

// The same, over bytes given in pieces.
class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;
  void Update(ByteSpan bytes);
  std::uint64_t Digest() const;

 private:
  struct StateDeleter {
    void operator()(XXH3_state_s* s) const;
  };
  std::unique_ptr<XXH3_state_s, StateDeleter> state_;
};

}  // namespace rv2k
