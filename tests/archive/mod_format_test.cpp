// The mod file's reader on files made by its writer, by a later version, and damaged in every way a
// stranger's file can be: each damage is its own status, and no record is taken unchecked.
#include "archive/mod_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/archive_builder.h"

namespace rv2k::test {
namespace {

// Builds a small mod file in memory with the writer's functions, then reads it back whole,
// rewritten as a later version, cut short or with chosen bytes changed. MakeFile returns the bytes
// together with the offsets of their parts, so a test can alter one part and leave the rest as
// written. Reading has two stages: ReadModFile takes the header and entry list, then ReadModRecord
// decodes one record using that list. ReadAll runs both, so a test need not know which stage
// refuses the damage. The offsets in Made hold only while nothing before them changes length.
constexpr std::uint64_t LIMIT = std::uint64_t{1} << 20;

Bytes Record(std::size_t pixels, std::uint32_t seed) {
  return MakeTextureRecord(0x44, PatternBytes(pixels, seed));
}

// The original_* values are made up from the seed so that each can be recognised when read back:
// seed 2 gives size 1002 and hash 0x2222222222222222. The record's own size and hash must be the
// real ones, because ReadModRecord checks the decoded bytes against both. The compressed size is
// not set here; AppendModEntry gets the frame itself.
ModFileEntry EntryFor(EntryKey key, const Bytes& record, std::uint32_t seed) {
  ModFileEntry e;
  e.key = key;
  e.original_size = 1000 + seed;
  e.original_hash = 0x1111111111111111ull * seed;
  e.original_record_size = static_cast<std::uint32_t>(record.size());
  e.original_record_hash = 0x2222222222222222ull * seed;
  e.record_size = static_cast<std::uint32_t>(record.size());
  e.record_hash = ContentHash(ByteSpan(record));
  return e;
}

// A file of two entries as the writer makes it, and where its parts lie.
struct Made {
  // The file's bytes; damage is done here, in place or by replacing the whole buffer.
  Bytes bytes;
  // The records before compression, kept to compare with what the reader decodes.
  std::vector<Bytes> records;
  std::size_t header_at = MOD_PREAMBLE_SIZE;
  std::size_t count_at = 0;    // K
  std::size_t entries_at = 0;  // the first entry's fixed part
  std::size_t second_at = 0;   // the second entry's fixed part
  std::size_t record_at = 0;   // the first entry's zstd frame
};

Made MakeFile(const ModInfo& info = {.version = MOD_VERSION,
                                     .oldest_reader = MOD_VERSION,
                                     .name = "蓝色的天",
                                     .author = "tester",
                                     .description = "两张贴图\n第二行",
                                     .program = "rv2k 1.0.0.1",
                                     .has_game = true,
                                     .game_size = 123456,
                                     .game_hash = 0xABCDEF}) {
  Made m;
  // Two different lengths, so a mix-up of the two records cannot pass for a match.
  m.records = {Record(128, 1), Record(512, 2)};
  // The count given here must equal the number of entries appended below; the head is not
  // revisited afterwards.
  m.bytes = ModFileHead(info, 2);
  // The head ends in six bytes: a 32-bit entry count, then the size of an entry's fixed part.
  // Counting back from the end finds them whatever the length of the header texts.
  m.count_at = m.bytes.size() - 6;
  m.entries_at = m.bytes.size();
  const EntryKey keys[] = {{3, 1}, {33, 0}};
  for (std::size_t i = 0; i < 2; ++i) {
    // The second entry's place depends on how far the first frame compressed, so it is noted after
    // the first append and before the second.
    if (i == 1) m.second_at = m.bytes.size();
    Bytes z;
    // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void.
    EXPECT_TRUE(CompressModRecord(ByteSpan(m.records[i]), z));
    // Seeds start at 1 because seed 0 would make both original hashes zero.
    AppendModEntry(m.bytes, EntryFor(keys[i], m.records[i], static_cast<std::uint32_t>(i + 1)), ByteSpan(z));
  }
  m.record_at = m.entries_at + MOD_ENTRY_FIXED_SIZE;
  return m;
}

// Runs the first stage only. The source ends with this call, so a test that goes on to decode
// records makes another source over the same bytes.
ModStatus Read(const Bytes& bytes, ModFile& mod, ModError& error) {
  SpanModSource source{ByteSpan(bytes)};
  return ReadModFile(source, LIMIT, mod, error);
}

// Reads the file and decodes every record, as an apply does: the first status that is not ok.
ModError ReadAll(const Bytes& bytes) {
  // Returns the whole error, not just the status, because the truncation test also checks the
  // section named in it.
  ModFile mod;
  ModError error;
  SpanModSource source{ByteSpan(bytes)};
  if (ReadModFile(source, LIMIT, mod, error) != ModStatus::ok) return error;
  std::vector<std::uint8_t> record;
  for (std::uint32_t i = 0; i < mod.entries.size(); ++i) {
    if (ReadModRecord(source, mod, i, record, error) != ModStatus::ok) return error;
  }
  return error;
}

// Overwrites four bytes in place, low byte first. There is no bounds check: at + 4 must lie within
// the buffer.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  StoreLe32(b.data() + at, v);
}

TEST(ModFormat, what_the_writer_writes_reads_back) {
  const Made m = MakeFile();
  ModFile mod;
  ModError error;
  ASSERT_EQ(Read(m.bytes, mod, error), ModStatus::ok);
  EXPECT_EQ(mod.info.name, "蓝色的天");
  EXPECT_EQ(mod.info.author, "tester");
  EXPECT_EQ(mod.info.description, "两张贴图\n第二行");
  EXPECT_EQ(mod.info.program, "rv2k 1.0.0.1");
  EXPECT_TRUE(mod.info.has_game);
  EXPECT_EQ(mod.info.game_size, 123456u);
  EXPECT_EQ(mod.info.game_hash, 0xABCDEFu);
  ASSERT_EQ(mod.entries.size(), 2u);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(mod.entries[1].key, (EntryKey{33, 0}));
  EXPECT_EQ(mod.entries[1].original_size, 1002u);
  EXPECT_EQ(mod.entries[1].original_hash, 0x2222222222222222ull);
  EXPECT_EQ(mod.entries[1].original_record_hash, 0x4444444444444444ull);
  SpanModSource source{ByteSpan(m.bytes)};
  for (std::uint32_t i = 0; i < 2; ++i) {
    std::vector<std::uint8_t> record;
    ASSERT_EQ(ReadModRecord(source, mod, i, record, error), ModStatus::ok);
    EXPECT_TRUE(record == m.records[i]);
  }
  // The file is its compressed records and a few bytes more.
  std::size_t compressed = 0;
  for (const ModFileEntry& e : mod.entries) compressed += e.compressed_size;
  // The fixed costs are 16 bytes of preamble, 6 of count and two fixed parts of 45, together 112,
  // which leaves 88 for the header's fields.
  EXPECT_LE(m.bytes.size(), compressed + 200);
}

// A later version: its own header fields, longer fixed parts and bytes after the entries are
// passed over; what this version knows is read as before.
TEST(ModFormat, a_later_version_is_read_without_its_new_fields) {
  const Made m = MakeFile();
  Bytes later;
  // Each field is an id byte, a two-byte length with the low byte first, then that many bytes. The
  // length 3 after id 99 is what lets a reader step over a field it does not know.
  const Bytes later_header = {99, 3, 0, 'n', 'e', 'w', 1, 1, 0, 'x'};  // an unknown field; then name "x"
  later.insert(later.end(), m.bytes.begin(), m.bytes.begin() + 8);
  // Two 16-bit numbers, low byte first: the file's version, then the oldest reader that may open
  // it. The second one decides: at 1 this file is accepted, while the damage case that sets it to
  // 2 gives too_new.
  later.push_back(2);  // version 2, read by version 1
  later.push_back(0);
  later.push_back(1);
  later.push_back(0);
  Bytes h(4);
  Put32(h, 0, static_cast<std::uint32_t>(later_header.size()));
  later.insert(later.end(), h.begin(), h.end());
  later.insert(later.end(), later_header.begin(), later_header.end());
  Bytes counts(6);
  Put32(counts, 0, 2);
  // The declared size becomes 45 + 7 = 52, which tells the reader where each frame starts. The
  // high byte stays zero, as Bytes(6) starts zeroed.
  counts[4] = MOD_ENTRY_FIXED_SIZE + 7;
  later.insert(later.end(), counts.begin(), counts.end());
  // Each entry: the version 1 fixed part, 7 bytes of a later field, then the record.
  for (std::size_t at : {m.entries_at, m.second_at}) {
    later.insert(later.end(), m.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 m.bytes.begin() + static_cast<std::ptrdiff_t>(at + MOD_ENTRY_FIXED_SIZE));
    // The compressed length is the last field of the fixed part, at offset 41; it gives the number
    // of frame bytes to copy.
    const std::uint32_t c = LoadLe32(m.bytes.data() + at + 41);
    for (int i = 0; i < 7; ++i) later.push_back(0xEE);
    later.insert(later.end(), m.bytes.begin() + static_cast<std::ptrdiff_t>(at + MOD_ENTRY_FIXED_SIZE),
                 m.bytes.begin() + static_cast<std::ptrdiff_t>(at + MOD_ENTRY_FIXED_SIZE + c));
  }
  for (int i = 0; i < 30; ++i) later.push_back(0x5A);  // a later section
  ModFile mod;
  ModError error;
  ASSERT_EQ(Read(later, mod, error), ModStatus::ok) << static_cast<int>(error.status);
  EXPECT_EQ(mod.info.version, 2);
  EXPECT_EQ(mod.info.name, "x");
  ASSERT_EQ(mod.entries.size(), 2u);
  EXPECT_EQ(ReadAll(later).status, ModStatus::ok);
  SpanModSource source{ByteSpan(later)};
  std::vector<std::uint8_t> record;
  ASSERT_EQ(ReadModRecord(source, mod, 1, record, error), ModStatus::ok);
  // The second record is the telling one: it is found only if the 7 extra bytes of the first entry
  // were counted.
  EXPECT_TRUE(record == m.records[1]);
}

TEST(ModFormat, a_file_cut_anywhere_is_refused_naming_the_part_it_ends_in) {
  const Made m = MakeFile();
  // Every length from the empty file to one byte short of the whole.
  for (std::size_t cut = 0; cut < m.bytes.size(); ++cut) {
    const Bytes part(m.bytes.begin(), m.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    const ModError e = ReadAll(part);
    SCOPED_TRACE("cut at " + std::to_string(cut));
    if (cut < MOD_MAGIC.size()) {
      EXPECT_EQ(e.status, ModStatus::not_a_mod_file);
      continue;
    }
    // Cut inside the entries' fixed parts, the count is more than the bytes left can hold.
    if (cut < m.entries_at + 2 * MOD_ENTRY_FIXED_SIZE && cut >= m.entries_at) {
      EXPECT_EQ(e.status, ModStatus::too_many_entries);
      continue;
    }
    ASSERT_EQ(e.status, ModStatus::truncated);
    // A cut exactly on a boundary belongs to the part that should follow: at second_at the first
    // entry is complete, but the count promised two, so the file ends in an entry.
    const ModSection want = cut < MOD_PREAMBLE_SIZE                    ? ModSection::preamble
                            : cut < m.count_at                         ? ModSection::header
                            : cut < m.entries_at                       ? ModSection::entry_count
                            : cut < m.record_at                        ? ModSection::entry
                            : cut < m.second_at                        ? ModSection::record
                            : cut < m.second_at + MOD_ENTRY_FIXED_SIZE ? ModSection::entry
                                                                       : ModSection::record;
    EXPECT_EQ(e.section, want);
  }
}

TEST(ModFormat, damaged_files_are_refused_each_with_its_own_reason) {
  struct Case {
    const char* name;
    std::function<void(Made&)> damage;
    ModStatus status;
  };
  // Turns an offset within the first entry's fixed part into one in the file. Used below: 0 is the
  // link block, 29 the record size, 33 the record hash and 41 the compressed size.
  const auto fixed = [](Made& m, std::size_t field) { return m.entries_at + field; };
  const Case cases[] = {
      {"another kind of file", [](Made& m) { m.bytes[0] = 'P'; }, ModStatus::not_a_mod_file},
      {"for readers of a later version only", [](Made& m) { m.bytes[10] = 2; }, ModStatus::too_new},
      {"a header claiming more than a header holds",
       [](Made& m) { Put32(m.bytes, 12, MOD_HEADER_LIMIT + 1); }, ModStatus::header_too_large},
      {"a header claiming past the end", [](Made& m) { Put32(m.bytes, 12, 1u << 19); }, ModStatus::truncated},
      {"a size field of 4 bytes",
       [](Made& m) {
         Bytes h = {5, 4, 0, 1, 2, 3, 4};
         // Keeps the first 12 bytes, the magic and both versions, then writes a new header length,
         // the new header and everything from the entry count on. The length must match the new
         // header, or the reader would look for the count in the wrong place.
         Bytes b(m.bytes.begin(), m.bytes.begin() + 12);
         Bytes n(4);
         Put32(n, 0, static_cast<std::uint32_t>(h.size()));
         b.insert(b.end(), n.begin(), n.end());
         b.insert(b.end(), h.begin(), h.end());
         b.insert(b.end(), m.bytes.begin() + static_cast<std::ptrdiff_t>(m.count_at), m.bytes.end());
         m.bytes = b;
       },
       ModStatus::field_wrong_length},
      {"a name twice",
       [](Made& m) {
         // Two well-formed fields with the same id 1, so only the repetition is wrong.
         Bytes h = {1, 1, 0, 'a', 1, 1, 0, 'b'};
         Bytes b(m.bytes.begin(), m.bytes.begin() + 12);
         Bytes n(4);
         Put32(n, 0, static_cast<std::uint32_t>(h.size()));
         b.insert(b.end(), n.begin(), n.end());
         b.insert(b.end(), h.begin(), h.end());
         b.insert(b.end(), m.bytes.begin() + static_cast<std::ptrdiff_t>(m.count_at), m.bytes.end());
         m.bytes = b;
       },
       ModStatus::field_repeated},
      {"a name that is no UTF-8", [](Made& m) { m.bytes[m.header_at + 3] = 0xFF; }, ModStatus::text_invalid},
      {"a name with a terminal escape", [](Made& m) { m.bytes[m.header_at + 3] = 0x1B; },
       ModStatus::text_invalid},
      {"a fixed part shorter than version 1's", [](Made& m) { m.bytes[m.count_at + 4] = 44; },
       ModStatus::fixed_part_too_small},
      {"four thousand million entries", [](Made& m) { Put32(m.bytes, m.count_at, 0xFFFFFFFF); },
       ModStatus::too_many_entries},
      {"link block 49", [&](Made& m) { m.bytes[fixed(m, 0)] = 49; }, ModStatus::block_out_of_range},
      {"one address twice",
       [&](Made& m) {
         // Changes the second key from block 33, entry 0 to block 3, entry 1, the key of the
         // first.
         m.bytes[m.second_at] = 3;
         Put32(m.bytes, m.second_at + 1, 1);
       },
       ModStatus::entry_repeated},
      {"a record shorter than its header", [&](Made& m) { Put32(m.bytes, fixed(m, 29), 55); },
       ModStatus::record_too_short},
      {"a record past the reader's memory limit", [&](Made& m) { Put32(m.bytes, fixed(m, 29), LIMIT + 1); },
       ModStatus::record_too_large},
      {"compressed bytes zstd cannot make of the record",
       [&](Made& m) { Put32(m.bytes, fixed(m, 41), 1u << 20); }, ModStatus::compressed_too_large},
      {"a record that decodes past its declared size",
       [&](Made& m) { Put32(m.bytes, fixed(m, 29), static_cast<std::uint32_t>(m.records[0].size() - 1)); },
       ModStatus::record_too_long},
      {"a record that decodes short of its declared size",
       [&](Made& m) { Put32(m.bytes, fixed(m, 29), static_cast<std::uint32_t>(m.records[0].size() + 1)); },
       ModStatus::record_too_short_decoded},
      {"a frame that is no zstd", [&](Made& m) { m.bytes[m.record_at] ^= 0xFF; }, ModStatus::record_damaged},
      {"a hash that does not match its record", [&](Made& m) { m.bytes[fixed(m, 33)] ^= 1; },
       ModStatus::record_hash_wrong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh file for each case, so damage does not carry over to the next.
    Made m = MakeFile();
    c.damage(m);
    EXPECT_EQ(ReadAll(m.bytes).status, c.status);
  }
}

TEST(ModFormat, header_texts_must_be_utf8_without_control_characters) {
  struct Case {
    std::string text;
    // Whether line breaks are allowed: "\n" and tab pass in a multiline text, while "\r" is
    // refused even there.
    bool multiline;
    bool valid;
  };
  const Case cases[] = {
      {"", false, true},
      {"蓝色的天 v2", false, true},
      {"第一行\n第二行\t末尾", true, true},
      {"a\nb", false, false},
      {"a\rb", true, false},
      {"\x7F", false, false},
      {"\xC2\x85", false, false},      // a C1 control
      {"\xC0\xAF", false, false},      // over-long
      {"\xED\xA0\x80", false, false},  // a surrogate
      {"\xF4\x90\x80\x80", false, false},
      {"\xE4\xBD", false, false},  // cut short
      {"😀", false, true},
  };
  for (const Case& c : cases) EXPECT_EQ(ModTextValid(c.text, c.multiline), c.valid) << c.text;
}

}  // namespace
}  // namespace rv2k::test
