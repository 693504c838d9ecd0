/*
 * Turns an archive's raw bytes into one decoded entry without letting size fields decide how much
 * memory is taken. Bytes come up from a file or memory source through ArchiveReader, which parses
 * the head and adds error texts, to BlockReader, whose private ReadAt hides whether the block is
 * loaded whole or read in pieces. The decode functions at the end check header and budget before
 * they allocate. A block's table row must be checked against the file before BlockReader opens it.
 * Failed reads come back as false with a text, while malformed entry rows come back as a status.
 * The memory limits are the one state shared between threads.
 */
#include "jobs/archive_io.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "archive/byte_io.h"
#include "jobs/messages.h"

namespace rv2k {

namespace {

// Guards g_limits: the struct has several fields, and a reader must not see half of an update.
std::mutex g_limits_mu;
MemoryLimits g_limits;

// Bytes of an entry its stream reads: the header and the packed bytes, no more than the entry.
std::uint32_t StreamBytes(const std::uint8_t* head, std::uint32_t entry_size) {
  // The packed size lies in bytes 8 to 11, so a shorter entry has no such field of its own and
  // counts in full.
  if (entry_size < 12) return entry_size;
  // Added in 64 bits, since a packed size near 2^32 would wrap. With the 268-byte header, a packed
  // size of 500 in an entry of 1000 gives 768; a packed size of 900 gives 1168, cut to 1000.
  const std::uint64_t stream = std::uint64_t{LWC_HEADER_SIZE} + LoadLe32(head + 8);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(stream, entry_size));
}

}  // namespace

// Hands out a copy, so work that has already taken its limits keeps them when SetMemoryLimits runs
// later.
MemoryLimits CurrentMemoryLimits() {
  std::lock_guard lock(g_limits_mu);
  return g_limits;
}

void SetMemoryLimits(const MemoryLimits& limits) {
  std::lock_guard lock(g_limits_mu);
  g_limits = limits;
}

// Cannot fail: an offset at or past the end gives got = 0 and true. With 100 bytes, asking for 20
// at offset 90 gives 10. The comparison comes before the subtraction, which would otherwise wrap.
bool MemorySource::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t length, std::size_t& got) {
  got = offset < bytes_.size()
            ? static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes_.size() - offset))
            : 0;
  if (got != 0) std::memcpy(out, bytes_.data() + offset, got);
  return true;
}

bool FileSource::Open(const std::filesystem::path& path) {
  size_ = 0;
  // Stays -1 when the file does not open, so both failures leave by the same test, with size_
  // still 0.
  std::int64_t length = -1;
  if (file_.OpenRead(path)) length = file_.Length();
  if (length < 0) return false;
  size_ = static_cast<std::uint64_t>(length);
  return true;
}

// Works within the length taken at opening: bytes added to the file later are not seen, and a file
// that has become shorter makes ReadExact fail instead of giving a short count. got is set only
// once the bytes are there.
bool FileSource::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t length, std::size_t& got) {
  got = 0;
  if (offset >= size_ || length == 0) return true;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
  if (!file_.Seek(offset) || !file_.ReadExact(out, n)) return false;
  got = n;
  return true;
}

ArchiveReader::OpenStatus ArchiveReader::Open(const std::filesystem::path& path) {
  // Makes Source() choose file_ again after an earlier Open from another source. The rest is
  // cleared before anything can fail, so a failed Open does not leave the previous archive's table
  // behind.
  source_ = nullptr;
  error_.clear();
  size_ = 0;
  head_ = {};
  table_ = {};
  if (!file_.Open(path)) {
    error_ = file_.error();
    return OpenStatus::cannot_open;
  }
  size_ = file_.Size();
  return ReadHead();
}

ArchiveReader::OpenStatus ArchiveReader::Open(ReadAtSource& source) {
  (void)file_.file().Close();
  // Must be set before ReadHead, whose reads already go through Source().
  source_ = &source;
  error_.clear();
  size_ = source.Size();
  head_ = {};
  table_ = {};
  return ReadHead();
}

ArchiveReader::OpenStatus ArchiveReader::ReadHead() {
  std::size_t got = 0;
  if (!ReadAt(0, head_.data(), head_.size(), got, false)) {
    // A short read and a failed one both arrive here as false; the length tells them apart. A file
    // of 400 bytes is too_short, one of 5000 bytes whose head fails to read is cannot_read.
    return size_ < ARCHIVE_HEADER_SIZE ? OpenStatus::too_short : OpenStatus::cannot_read;
  }
  if (ParseInfoTable(ByteSpan(head_), table_) != LayoutStatus::ok) return OpenStatus::too_short;
  return OpenStatus::ok;
}

// The one road to the source for head, blocks and trailers. A source reports a short read as
// success, and here it becomes an error unless `partial` allows it. error_ is not cleared by a
// read that succeeds, so it means something only after a false.
bool ArchiveReader::ReadAt(std::uint64_t at, std::uint8_t* out, std::size_t length, std::size_t& got,
                           bool partial) {
  got = 0;
  ReadAtSource& source = Source();
  if (!source.ReadAt(at, out, length, got)) {
    error_ = source.error();
    return false;
  }
  if (got < length && !partial) {
    error_ = msg::UNEXPECTED_END;
    return false;
  }
  return true;
}

EntryBlock CheckEntryBlock(const ArchiveReader& archive, std::uint32_t n) {
  // Has to come first: row(n) indexes the table without a check of its own.
  if (n >= INFO_TABLE_ROWS) return EntryBlock::no_such_block;
  const InfoRow& row = archive.row(n);
  if (row.size == 0) return EntryBlock::empty;
  if (archive.CheckBlock(n) != LayoutStatus::ok) return EntryBlock::past_end;
  if (row.offset < ARCHIVE_HEADER_SIZE) return EntryBlock::inside_head;
  if (row.size < LINK_HEADER_SIZE) return EntryBlock::too_short;
  return EntryBlock::ok;
}

bool ArchiveReader::ReadBlockBytes(const InfoRow& row, std::uint64_t offset, std::uint8_t* out,
                                   std::size_t length) {
  if (length == 0) return true;
  // The 4 bytes after the block may lie past the end of the file: those read as zero.
  const std::uint64_t at = std::uint64_t{row.offset} + offset;
  // For a block at 1000 with size 96 in a file of 1098 bytes, a read of 10 bytes at block offset
  // 90 starts at 1090: 8 bytes are in the file and the last 2 become zero. The test against size_
  // keeps the subtraction from wrapping.
  const std::uint64_t in_file = at < size_ ? std::min<std::uint64_t>(length, size_ - at) : 0;
  std::memset(out + in_file, 0, length - in_file);
  if (in_file == 0) return true;
  std::size_t got = 0;
  return ReadAt(at, out, static_cast<std::size_t>(in_file), got, false);
}

bool ArchiveReader::LoadBlock(const InfoRow& row, std::uint8_t* out) {
  std::size_t got = 0;
  // The block's own bytes must all be there; only the trailer read below may come up short.
  if (!ReadAt(row.offset, out, row.size, got, false)) return false;
  std::size_t trailer = 0;
  if (!ReadAt(std::uint64_t{row.offset} + row.size, out + row.size, LINK_TRAILER_SIZE, trailer, true))
    trailer = 0;
  // Fills whatever the trailer read did not deliver. With one byte left in the file after the
  // block, trailer is 1 and the last three bytes are zeroed.
  std::memset(out + row.size + trailer, 0, LINK_TRAILER_SIZE - trailer);
  return true;
}

BlockReadStatus BlockReader::Open(ArchiveReader& archive, std::uint32_t n, const MemoryLimits& limits) {
  archive_ = &archive;
  row_ = archive.row(n);
  // Kept in 64 bits because a row size close to 2^32 plus the trailer would wrap.
  loaded_size_ = std::uint64_t{row_.size} + LINK_TRAILER_SIZE;
  whole_ = false;
  // A reader opened block after block keeps the memory of the last whole block for the next one
  // (memory new from the system is mapped page by page as it is first written); a block read in
  // pieces lets it go. The memory is not cleared: the load reads every byte of the block.
  chunks_ = {};
  error_.clear();
  // A row size of 6 loads 10 bytes, so only 10 of the 32 head bytes are this block's. The rest of
  // head_ may still hold an earlier block's, which is why HasLinkMagic and Count look at
  // head_bytes_ first.
  head_bytes_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(loaded_size_, LINK_HEADER_SIZE));
  if (loaded_size_ > limits.whole_block) {
    block_.reset();
    block_capacity_ = 0;
  } else {
    if (loaded_size_ > block_capacity_) {
      // The old buffer goes before the new one is asked for, so the two are not held together.
      // Capacity drops to 0 with it, and after a failed allocation it still matches the null
      // pointer.
      block_.reset();
      block_capacity_ = 0;
      // Not value-initialized: no pass over the memory before the read fills it.
      block_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(loaded_size_)]);
      if (block_) block_capacity_ = static_cast<std::size_t>(loaded_size_);
    }
    if (block_) {  // else read in pieces
      if (!archive.LoadBlock(row_, block_.get())) {
        error_ = archive.error();
        return BlockReadStatus::read_failed;
      }
      // Set only after the load succeeded; until then bytes() is empty and does not show a
      // half-filled buffer.
      whole_ = true;
    }
  }
  if (whole_) {
    std::memcpy(head_.data(), block_.get(), head_bytes_);
    return BlockReadStatus::ok;
  }
  return ReadAt(0, head_.data(), head_bytes_) ? BlockReadStatus::ok : BlockReadStatus::read_failed;
}

bool BlockReader::HasLinkMagic() const {
  return head_bytes_ >= 4 && LoadLe32(head_.data()) == LINK_MAGIC;
}

std::uint32_t BlockReader::Count() const {
  return head_bytes_ >= 8 ? LoadLe32(head_.data() + 4) : 0;
}

// Rows that can be read, whatever the count field claims. A row size of 100 loads 104 bytes, which
// leaves room for (104 - 32) / 8 = 9 rows: a count of 12 gives 9, a count of 5 gives 5.
std::uint32_t BlockReader::RowsPresent() const {
  if (loaded_size_ < LINK_HEADER_SIZE) return 0;
  const std::uint64_t fit = (loaded_size_ - LINK_HEADER_SIZE) / ENTRY_ROW_SIZE;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(fit, Count()));
}

// Does not check the range when the block is in memory: callers keep offset + length within
// loaded_size_.
bool BlockReader::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t length) {
  if (length == 0) return true;
  if (whole_) {
    std::memcpy(out, block_.get() + offset, length);
    return true;
  }
  if (!archive_->ReadBlockBytes(row_, offset, out, length)) {
    error_ = archive_->error();
    return false;
  }
  return true;
}

// Gives a pointer to row `e`, which must be below RowsPresent(). In a block read in pieces it
// points into a cached chunk and holds only until a later call refills that chunk or the reader is
// opened again.
const std::uint8_t* BlockReader::RowBytes(std::uint32_t e) {
  const std::uint64_t at = LINK_HEADER_SIZE + std::uint64_t{ENTRY_ROW_SIZE} * e;
  if (whole_) return block_.get() + at;
  // Chunks start at multiples of 65536: row 70000 lies in the chunk from 65536, as its row 4464.
  const std::uint32_t first = e - e % ROWS_PER_CHUNK;
  ++clock_;
  for (RowChunk& c : chunks_) {
    if (!c.bytes.empty() && c.first == first) {
      c.used = clock_;
      return c.bytes.data() + std::size_t{ENTRY_ROW_SIZE} * (e - first);
    }
  }
  // Replaces the chunk unused for longer, so two readers at distant rows do not push each other
  // out.
  RowChunk& c = chunks_[0].used <= chunks_[1].used ? chunks_[0] : chunks_[1];
  // The last chunk is shorter: with 70000 rows present, the one from 65536 holds 4464.
  const std::uint32_t rows = std::min(ROWS_PER_CHUNK, RowsPresent() - first);
  c.bytes.clear();
  c.bytes.resize(std::size_t{rows} * ENTRY_ROW_SIZE);
  if (!ReadAt(LINK_HEADER_SIZE + std::uint64_t{ENTRY_ROW_SIZE} * first, c.bytes.data(), c.bytes.size())) {
    // An empty chunk is skipped by the lookup above, so a failed read cannot later pass for cached
    // rows.
    c.bytes.clear();
    return nullptr;
  }
  c.first = first;
  c.used = clock_;
  return c.bytes.data() + std::size_t{ENTRY_ROW_SIZE} * (e - first);
}

// The return value speaks only of reading: a bad row gives true with the reason in info.layout, so
// a caller must look at both.
bool BlockReader::ReadEntry(std::uint32_t e, EntryInfo& info) {
  info = EntryInfo{};
  if (e >= Count()) {
    info.layout = LayoutStatus::entry_out_of_range;
    return true;
  }
  if (e >= RowsPresent()) {
    info.layout = LayoutStatus::block_too_short;
    return true;
  }
  const std::uint8_t* row = RowBytes(e);
  if (row == nullptr) return false;
  info.row.offset = LoadLe32(row);
  info.row.size = LoadLe32(row + 4);
  if (!FitsIn(info.row.offset, info.row.size, loaded_size_)) {
    info.layout = LayoutStatus::entry_outside_block;
    return true;
  }
  // As LinkBlockView::IsLwcCandidate: the magic is read from the block, whatever the entry's size.
  if (info.row.offset < LWC_MIN_OFFSET || info.row.offset > LWC_MAX_OFFSET ||
      !FitsIn(info.row.offset, 4, loaded_size_)) {
    return true;
  }
  // The bytes of the block from the entry's offset, up to 12: the entry's own are its header.
  std::array<std::uint8_t, 12> head{};
  // At least 4, by the check above. An entry of 12 bytes or more lies inside the block, so its
  // head is then complete and StreamBytes reads a real packed size.
  const auto in_block =
      static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), loaded_size_ - info.row.offset));
  if (!ReadAt(info.row.offset, head.data(), in_block)) return false;
  info.lwc = LoadLe32(head.data()) == LWC_MAGIC;
  if (!info.lwc) return true;
  if (in_block >= 8) info.unpacked_field = LoadLe32(head.data() + 4);
  // The parser gets only bytes that belong to the entry, with the entry's full size beside them.
  // An entry of 6 bytes passes 6, although unpacked_field was taken from the block beyond its end.
  const std::size_t head_bytes = std::min<std::size_t>(info.row.size, head.size());
  info.stream_bytes = StreamBytes(head.data(), info.row.size);
  LwcHeader header;
  info.header = ParseLwcHeader(ByteSpan(head.data(), head_bytes), info.row.size, header);
  if (info.header == LwcStatus::ok) info.unpacked = header.unpacked_size;
  return true;
}

// Allocates `length` bytes before it reads, so the caller bounds the length first, as
// DecodeEntryOfBlock does with its budget.
bool BlockReader::Read(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& out) {
  out.clear();
  out.resize(static_cast<std::size_t>(length));
  return ReadAt(offset, out.data(), out.size());
}

BlockReadStatus BlockReader::CopyTo(std::uint64_t offset, std::uint64_t length, File& to) {
  try {
    // Allocated at the first copy and kept for later ones.
    if (piece_.empty()) piece_.resize(COPY_PIECE);
  } catch (const std::bad_alloc&) {
    return BlockReadStatus::out_of_memory;
  }
  for (std::uint64_t done = 0; done < length;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, piece_.size()));
    if (!ReadAt(offset + done, piece_.data(), n)) return BlockReadStatus::read_failed;
    const bool last = done + n == length;
    // A sparse archive gives sparse dumps; the last piece is written, so the file has its length.
    const bool zero = piece_[0] == 0 && std::memcmp(piece_.data(), piece_.data() + 1, n - 1) == 0;
    if (zero && !last ? !to.Seek(done + n) : !to.Write(piece_.data(), n)) {
      error_ = to.error();
      return BlockReadStatus::write_failed;
    }
    done += n;
  }
  return BlockReadStatus::ok;
}

DecodedEntry DecodeEntryAlone(ByteSpan entry) {
  DecodedEntry d;
  LwcHeader header;
  d.status = ParseLwcHeader(entry, header);
  // An entry that unpacks to nothing ends here with status ok and no buffer, so a null `data`
  // alone is not a failure.
  if (d.status != LwcStatus::ok || header.unpacked_size == 0) return d;
  d.unpacked = header.unpacked_size;
  // Half as much again as the unpacked size: 1000 bytes get a buffer of 1500, of which record()
  // shows the first 1000.
  const std::size_t size = LwcOutputBufferSize(d.unpacked);
  // calloc: copies with distance 0 keep the buffer's own (zero) bytes, and large zeroed blocks come
  // from the system without a pass over them.
  d.data.reset(static_cast<std::uint8_t*>(std::calloc(size, 1)));
  d.out_of_memory = !d.data;
  d.status =
      d.data ? DecodeLwcBlock(entry, MutableByteSpan(d.data.get(), size)) : LwcStatus::buffer_too_small;
  return d;
}

bool DecodeArchiveEntry(const std::filesystem::path& archive_path, std::uint32_t n, std::uint32_t e,
                        DecodedEntry& out, std::string& why) {
  ArchiveReader archive;
  if (archive.Open(archive_path) != ArchiveReader::OpenStatus::ok) {
    // A head that was read but not accepted by the parser leaves no error text, so the layout's
    // description is used.
    why = archive.error().empty() ? msg::Describe(LayoutStatus::archive_too_short) : archive.error();
    return false;
  }
  if (n >= INFO_TABLE_ROWS) {
    why = msg::NO_SUCH_BLOCK;
    return false;
  }
  if (archive.row(n).size == 0) {
    why = msg::NO_LINK_BLOCK_HERE;
    return false;
  }
  // BlockReader::Open relies on this check having passed.
  if (const LayoutStatus s = archive.CheckBlock(n); s != LayoutStatus::ok) {
    why = msg::Describe(s);
    return false;
  }
  BlockReader reader;
  if (reader.Open(archive, n) != BlockReadStatus::ok) {
    why = reader.error();
    return false;
  }
  if (!reader.HasLinkMagic()) {
    why = msg::NOT_A_LINK_BLOCK_HERE;
    return false;
  }
  if (e >= reader.RowsPresent()) {
    why = msg::NoSuchEntry(reader.RowsPresent());
    return false;
  }
  EntryInfo entry;
  if (!reader.ReadEntry(e, entry)) {
    why = reader.error();
    return false;
  }
  if (entry.layout != LayoutStatus::ok) {
    why = msg::Describe(entry.layout);
    return false;
  }
  // A block loaded whole already holds the stream, so only the output buffer counts against the
  // budget.
  const DecodeAloneLimits limits{CurrentMemoryLimits().decode_budget, !reader.whole()};
  return DecodeEntryOfBlock(reader, entry, limits, out, why) == DecodeAloneEnd::ok;
}

DecodeAloneEnd DecodeEntryOfBlock(BlockReader& reader, const EntryInfo& entry,
                                  const DecodeAloneLimits& limits, DecodedEntry& out, std::string& why) {
  if (!entry.lwc) {
    why = msg::NOT_LWC_ENTRY;
    return DecodeAloneEnd::refused;
  }
  if (entry.header != LwcStatus::ok) {
    why = msg::Describe(entry.header);
    return DecodeAloneEnd::refused;
  }
  const bool in_memory = reader.whole();
  // Summed before anything is allocated. A stream of 2,000,000 bytes that unpacks to 3,000,000
  // needs 6,500,000 when the stream counts, else 4,500,000. Needing exactly the budget is allowed.
  const std::uint64_t needed =
      (limits.count_stream ? std::uint64_t{entry.stream_bytes} : 0) + LwcOutputBufferSize(entry.unpacked);
  if (needed > limits.budget) {
    why = msg::NotEnoughMemory(msg::DecodeOverBudget(entry.unpacked, needed, limits.budget));
    return DecodeAloneEnd::refused;
  }
  // Owns what `data` points to when the entry is read alone, so it must live until decoding is
  // done.
  std::vector<std::uint8_t> bytes;
  ByteSpan data;
  if (in_memory) {
    data = reader.EntryBytes(entry.row);
  } else {
    // Reads the stream's bytes only, leaving out anything the entry holds after them.
    if (!reader.Read(entry.row.offset, entry.stream_bytes, bytes)) {
      why = reader.error();
      return DecodeAloneEnd::read_failed;
    }
    data = ByteSpan(bytes);
  }
  // From here on `out` is replaced even when the decode is refused; the earlier returns leave it
  // as it was.
  out = DecodeEntryAlone(data);
  if (out.out_of_memory) {
    why = msg::NotEnoughMemory(msg::DecodingBytes(out.unpacked));
    return DecodeAloneEnd::refused;
  }
  if (out.status != LwcStatus::ok) {
    why = msg::Describe(out.status);
    return DecodeAloneEnd::refused;
  }
  return DecodeAloneEnd::ok;
}

}  // namespace rv2k
