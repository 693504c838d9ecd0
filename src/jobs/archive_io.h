// Reading the archive as every job does: the file and its head (ArchiveReader), a link block with
// the 4 bytes after it (BlockReader), and an LWC entry decoded into a buffer of its own.
//
// Memory never follows a size field further than the jobs can hold: a block up to
// MemoryLimits::whole_block bytes is loaded whole (the fast road), a larger one is read in pieces
// (BlockReader), and an entry is decoded only when its bytes, its decode buffer and its preview
// fit in MemoryLimits::decode_budget.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/lwc_codec.h"
#include "jobs/platform.h"

namespace rv2k {

struct MemoryLimits {
  // Blocks whose loaded bytes (size + 4) are no more than this are loaded whole.
  std::uint64_t whole_block = std::uint64_t{64} << 20;
  // Entries decoded at once, each with the bytes it is read from when read alone, its decode buffer
  // and, in the export, room for its preview; an entry needing more on its own is not decoded.
  std::uint64_t decode_budget = std::uint64_t{160} << 20;
  // Room a preview made in memory may take (its PNG and the buffer it is made in, each up to the
  // PNG's bound); larger ones are written to their file as they are made.
  std::uint64_t preview_in_memory = std::uint64_t{32} << 20;
};

// The limits every job uses; tests lower them to take the roads large archives take.
MemoryLimits CurrentMemoryLimits();
void SetMemoryLimits(const MemoryLimits& limits);

// Where an archive's bytes are read from, at any offset: the game's file, or bytes in memory (the
// fuzz targets, which so reach every read the jobs make).
class ReadAtSource {
 public:
  virtual ~ReadAtSource() = default;
  // Its length.
  virtual std::uint64_t Size() const = 0;
  // Reads up to `length` bytes at `offset` into `out` and says in `got` how many: fewer only where
  // the source ends. false: it could not be read (error()).
  [[nodiscard]] virtual bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t length,
                                    std::size_t& got) = 0;
  virtual const std::string& error() const = 0;
};

// Bytes in memory, which must outlive it.
class MemorySource final : public ReadAtSource {
 public:
  explicit MemorySource(ByteSpan bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t length, std::size_t& got) override;
  const std::string& error() const override { return error_; }

 private:
  ByteSpan bytes_;
  std::string error_;
};

// A regular file opened for reading, its length taken when it was opened.
class FileSource final : public ReadAtSource {
 public:
  // false with error() when it cannot be opened or its length told.
  [[nodiscard]] bool Open(const std::filesystem::path& path);
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t length, std::size_t& got) override;
  const std::string& error() const override { return file_.error(); }
  File& file() { return file_; }
  const File& file() const { return file_; }

 private:
  File file_;
  std::uint64_t size_ = 0;
};

// An archive opened for reading: a regular file (a FileSource of its own) or another ReadAtSource, its
// length, and its 408-byte head read and parsed. Every read of a file goes through its one position, so one
// thread reads at a time.
class ArchiveReader {
 public:
  enum class OpenStatus {
    ok,
    cannot_open,  // the file cannot be opened or its length told; error() says why
    too_short,    // the file is shorter than the 408-byte head
    cannot_read,  // the head cannot be read; error() says why
  };
  [[nodiscard]] OpenStatus Open(const std::filesystem::path& path);
  // Reads the archive from `source` instead, which must outlive the reader; file() is then closed.
  [[nodiscard]] OpenStatus Open(ReadAtSource& source);

  // The file, for copies out of it. The reader's reads seek where they need.
  File& file() { return file_.file(); }
  FileId id() const { return file_.file().id(); }
  // The reason of the last failing read (msg::UNEXPECTED_END for a file that ended).
  const std::string& error() const { return error_; }
  [[nodiscard]] bool Close() { return file_.file().Close(); }

  // The file's length when it was opened.
  std::uint64_t size() const { return size_; }
  // The 16 head bytes and the info_table, as read.
  const std::array<std::uint8_t, ARCHIVE_HEADER_SIZE>& head() const { return head_; }
  const InfoTable& table() const { return table_; }
  const InfoRow& row(std::uint32_t n) const { return table_[n]; }
  // Whether row n's block lies inside the file (CheckBlockInArchive): ok or block_outside_file.
  LayoutStatus CheckBlock(std::uint32_t n) const { return CheckBlockInArchive(table_[n], size_); }

  // Reads `length` bytes of the loaded block `row` (its size + 4 bytes) from block offset `offset`
  // into `out`; what lies past the end of the file reads as zero. The row must lie inside the file.
  [[nodiscard]] bool ReadBlockBytes(const InfoRow& row, std::uint64_t offset, std::uint8_t* out,
                                    std::size_t length);
  // Reads exactly `length` bytes at file offset `at`; false with error() where they cannot be read
  // (msg::UNEXPECTED_END past the end of the archive).
  [[nodiscard]] bool ReadExact(std::uint64_t at, std::uint8_t* out, std::size_t length) {
    std::size_t got = 0;
    return ReadAt(at, out, length, got, false);
  }
  // Loads block `row` whole into `out`, which holds its size + 4 bytes: what lies past the end of the
  // file is set to zero, every other byte is read. The row must lie inside the file.
  [[nodiscard]] bool LoadBlock(const InfoRow& row, std::uint8_t* out);

 private:
  // Reads exactly `length` bytes at `at` (UNEXPECTED_END where the archive ends first), or with
  // `partial` as many as there are, in `got`.
  [[nodiscard]] bool ReadAt(std::uint64_t at, std::uint8_t* out, std::size_t length, std::size_t& got,
                            bool partial);
  [[nodiscard]] OpenStatus ReadHead();

  ReadAtSource& Source() { return source_ ? *source_ : file_; }

  FileSource file_;
  ReadAtSource* source_ = nullptr;  // where the archive is read from, when not file_
  std::string error_;
  std::uint64_t size_ = 0;
  std::array<std::uint8_t, ARCHIVE_HEADER_SIZE> head_{};
  InfoTable table_{};
};

// Whether link block n of an archive is one whose entry rows the jobs look up and rewrite, or the
// first reason it is not, in this order.
enum class EntryBlock {
  ok,
  no_such_block,  // n is not below 49
  empty,          // its row's size is 0
  past_end,       // it runs past the end of the file
  inside_head,    // it starts inside the archive's head (its rows would overlap the info_table)
  too_short,      // shorter than a link block's header
};
EntryBlock CheckEntryBlock(const ArchiveReader& archive, std::uint32_t n);

enum class BlockReadStatus { ok, read_failed, write_failed, out_of_memory };

// What BlockReader::ReadEntry tells about an entry row.
struct EntryInfo {
  LayoutStatus layout = LayoutStatus::ok;  // the row's own checks (LinkBlockView::Entry)
  EntryRow row;
  bool lwc = false;  // an LWC candidate (LinkBlockView::IsLwcCandidate)
  // For a candidate: what ParseLwcHeader says of the whole entry, the unpacked size when that is
  // ok, and the bytes its stream needs, min(size, 268 + packed size), which decode exactly as the
  // whole entry does.
  LwcStatus header = LwcStatus::ok;
  std::uint32_t unpacked = 0;
  std::uint32_t stream_bytes = 0;
  // For a candidate: the unpacked size field as the block holds it, whatever the entry's size and
  // its header's checks say (0 when the block ends before it).
  std::uint32_t unpacked_field = 0;
};

// A link block of an open archive, loaded whole when it is small enough, else read in pieces: its
// 32-byte header once, its entry rows a bounded chunk at a time, an entry's bytes when asked for.
// Reads go through the archive's one file position, so one thread uses a reader at a time. Bytes
// past the end of the file read as zero, as ArchiveReader::LoadBlock gives them.
class BlockReader {
 public:
  // Opens block n of `archive`, whose row must lie inside the file (ArchiveReader::CheckBlock). A
  // block the limit allows but memory does not is read in pieces too. read_failed: error() says why.
  [[nodiscard]] BlockReadStatus Open(ArchiveReader& archive, std::uint32_t n,
                                     const MemoryLimits& limits = CurrentMemoryLimits());

  bool whole() const { return whole_; }
  // The loaded block, when whole().
  ByteSpan bytes() const { return ByteSpan(block_.get(), whole_ ? loaded_size_ : 0); }
  // Bytes of the loaded block: its size + 4.
  std::uint64_t loaded_size() const { return loaded_size_; }

  bool HasLinkMagic() const;
  std::uint32_t Count() const;
  std::uint32_t RowsPresent() const;

  // Reads entry row `e` (below RowsPresent()), checks it as LinkBlockView does and, for an LWC
  // candidate, reads its header. false: the archive could not be read (error()).
  [[nodiscard]] bool ReadEntry(std::uint32_t e, EntryInfo& info);
  // The bytes of an entry whose row checked ok, when whole().
  ByteSpan EntryBytes(const EntryRow& row) const { return LinkBlockView(bytes()).EntryData(row); }
  // Reads `length` bytes of the loaded block from `offset` into `out`. May throw bad_alloc.
  [[nodiscard]] bool Read(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& out);
  // Copies `length` bytes of the loaded block from `offset` to `to`, at its position, a piece at a
  // time; pieces of zero bytes before the last are left as a hole of the file. read_failed or
  // write_failed: error() says why.
  [[nodiscard]] BlockReadStatus CopyTo(std::uint64_t offset, std::uint64_t length, File& to);

  const std::string& error() const { return error_; }

 private:
  static constexpr std::uint32_t ROWS_PER_CHUNK = 1u << 16;  // 512 KiB of rows
  static constexpr std::size_t COPY_PIECE = std::size_t{4} << 20;

  struct RowChunk {
    std::uint32_t first = 0;
    std::vector<std::uint8_t> bytes;
    std::uint64_t used = 0;  // when it was last used, for replacing the older of two
  };

  [[nodiscard]] bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t length);
  [[nodiscard]] const std::uint8_t* RowBytes(std::uint32_t e);

  ArchiveReader* archive_ = nullptr;
  InfoRow row_;
  std::uint64_t loaded_size_ = 0;
  bool whole_ = false;
  // The loaded block when whole, in memory kept from block to block: its first loaded_size_ bytes
  // are the block's (each read, never cleared first).
  std::unique_ptr<std::uint8_t[]> block_;
  std::size_t block_capacity_ = 0;
  std::array<std::uint8_t, LINK_HEADER_SIZE> head_{};
  std::uint32_t head_bytes_ = 0;  // of head_ the block holds
  // Two chunks of rows: the writer's and the one the decoding reads ahead in.
  std::array<RowChunk, 2> chunks_;
  std::uint64_t clock_ = 0;
  std::vector<std::uint8_t> piece_;
  std::string error_;
};

struct FreeDeleter {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using MallocBuffer = std::unique_ptr<std::uint8_t[], FreeDeleter>;

struct DecodedEntry {
  LwcStatus status = LwcStatus::ok;
  bool out_of_memory = false;  // no decode buffer could be had (status says buffer_too_small)
  std::uint32_t unpacked = 0;
  MallocBuffer data;  // floor(1.5 * unpacked) bytes, zero where the codes wrote nothing; empty for 0

  ByteSpan record() const { return ByteSpan(data.get(), data ? unpacked : 0); }
};

// Decodes an LWC entry into a fresh zero-filled buffer; buffer_too_small and out_of_memory when
// none can be had.
DecodedEntry DecodeEntryAlone(ByteSpan entry);

// How one entry is decoded on its own: the memory it may take, the output buffer and, where
// `count_stream`, the bytes of its LWC stream (not where they lie in a block loaded whole, or
// would where the export reads the block).
struct DecodeAloneLimits {
  std::uint64_t budget = MemoryLimits().decode_budget;
  bool count_stream = true;
};

enum class DecodeAloneEnd { ok, refused, read_failed };

// Decodes entry `entry` of the block `reader` has open, on its own, into a fresh buffer: its bytes
// taken from the loaded block where it is whole, else read alone. The one way a single entry is
// decoded. refused with `why` (a text for the user) when it is no LWC entry, would take more than
// the budget, finds no memory, or does not decode; read_failed with `why` = reader.error().
DecodeAloneEnd DecodeEntryOfBlock(BlockReader& reader, const EntryInfo& entry,
                                  const DecodeAloneLimits& limits, DecodedEntry& out, std::string& why);

// Opens the archive and decodes entry `e` of block `n` on its own (DecodeEntryOfBlock within the
// present decode budget), as a preview needs it; false with `why` (a text for the user) when there
// is no such LWC entry or it does not decode.
[[nodiscard]] bool DecodeArchiveEntry(const std::filesystem::path& archive_path, std::uint32_t n,
                                      std::uint32_t e, DecodedEntry& out, std::string& why);

}  // namespace rv2k
