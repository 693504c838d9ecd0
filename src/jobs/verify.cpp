#include "jobs/verify.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "archive/archive_layout.h"
#include "archive/lwc_codec.h"
#include "jobs/archive_io.h"
#include "jobs/manifest.h"
#include "jobs/paths.h"
#include "jobs/platform.h"
#include "picture/dxt_decoder.h"

namespace rv2k {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t CHUNK = 4u << 20;  // the comparison and the CRC-32 read in pieces of this size
constexpr std::size_t MAX_PROBLEMS = 50;
// A link block may claim up to 4 GB (a sparse file costs nothing to make): larger ones than this
// are read in pieces, their entry rows ROWS_PIECE at a time and each LWC entry on its own.
constexpr std::uint64_t BLOCK_LOAD_LIMIT = std::uint64_t{64} << 20;
constexpr std::uint32_t ROWS_PIECE = 8192;
// The packed entry and its output buffer together. With a loaded block, the comparison's buffers
// and the rest of the program this keeps verify well under 512 MB.
constexpr std::uint64_t DECODE_BUDGET = std::uint64_t{320} << 20;
constexpr std::uint64_t MANIFEST_LIMIT = std::uint64_t{64} << 20;
// Rows remembered for the record checks (rows pointing past their block, rows that differ from the
// game's); a file claiming more is named and only its first ones are checked.
constexpr std::size_t MAX_ROWS_TRACKED = std::size_t{1} << 20;

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

std::string Hex8(std::uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(v));
  return text;
}

std::string HexByte(std::uint8_t v) {
  char text[5];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(v));
  return text;
}

std::string Where(std::uint32_t n, std::uint32_t e) {
  return "block " + std::to_string(n) + " entry " + std::to_string(e) + ": ";
}

// The user's picture path, shown but never opened: control bytes become "?".
std::string Shown(const std::string& picture) {
  std::string out = picture;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

// An entry row and what it points at.
struct RowRef {
  std::uint32_t block = 0;
  std::uint32_t entry = 0;
  std::uint64_t row_at = 0;    // file offset of the row
  std::uint64_t block_at = 0;  // file offset of its link block
  std::uint32_t offset = 0;    // the row's offset, from the block
  std::uint32_t size = 0;      // the row's size

  std::uint64_t at() const { return block_at + offset; }
  std::string Name() const {
    return "block " + std::to_string(block) + " entry " + std::to_string(entry) + " (row at byte " +
           std::to_string(row_at) + "): ";
  }
};

// The entry-row area of a link block: its rows lie in [start, end).
struct RowArea {
  std::uint64_t end = 0;
  std::uint32_t block = 0;
  std::uint64_t block_at = 0;
};

// A link block as the game loads it (its bytes and the 4 after them, zero past the end of the file),
// held whole when it is small enough, else read from the file piece by piece.
class LoadedBlock {
 public:
  LoadedBlock(File& file, std::uint64_t file_size) : file_(file), file_size_(file_size) {}

  // Returns false with the file's error when the block cannot be read; may throw bad_alloc.
  bool Open(const InfoRow& row) {
    row_ = row;
    loaded_ = std::uint64_t{row.size} <= BLOCK_LOAD_LIMIT;
    if (loaded_) return LoadLinkBlock(file_, row, block_);
    std::vector<std::uint8_t>().swap(block_);
    return true;
  }
  std::uint64_t size() const { return std::uint64_t{row_.size} + LINK_TRAILER_SIZE; }

  // Bytes [at, at + length) of the loaded block, which must lie inside it: a view of the block held
  // whole, or read into `scratch`.
  bool Get(std::uint64_t at, std::size_t length, std::vector<std::uint8_t>& scratch, ByteSpan& out) {
    if (loaded_) {
      out = ByteSpan(block_).subspan(static_cast<std::size_t>(at), length);
      return true;
    }
    scratch.assign(length, 0);
    const std::uint64_t pos = std::uint64_t{row_.offset} + at;
    const std::uint64_t in_file = pos < file_size_ ? std::min<std::uint64_t>(length, file_size_ - pos) : 0;
    if (in_file > 0 &&
        (!file_.Seek(pos) || !file_.ReadExact(scratch.data(), static_cast<std::size_t>(in_file)))) {
      return false;
    }
    out = ByteSpan(scratch);
    return true;
  }

 private:
  File& file_;
  std::uint64_t file_size_;
  InfoRow row_;
  bool loaded_ = false;
  std::vector<std::uint8_t> block_;
};

class Verifier {
 public:
  Verifier(VerifyReport& report, std::string& error) : report_(report), error_(error) {}

  bool Run(const fs::path& rebuilt_path, const fs::path& game_path) {
    std::int64_t m = -1;
    if (rebuilt_.OpenRead(rebuilt_path)) m = rebuilt_.Length();
    if (m < 0) {
      error_ = rebuilt_.error();
      return false;
    }
    size_ = static_cast<std::uint64_t>(m);
    std::vector<std::uint8_t> head(ARCHIVE_HEADER_SIZE);
    if (!rebuilt_.ReadExact(head.data(), head.size()) ||
        ParseInfoTable(ByteSpan(head), table_) != LayoutStatus::ok) {
      Problem("the file is shorter than the archive's 408-byte header");
      return true;
    }
    OpenGame(game_path);
    ReadManifest(ManifestPath(rebuilt_path));
    if (report_.compared) {
      n_ = game_length_;
    } else if (report_.manifest) {
      n_ = manifest_.game_length;
    }
    if (n_ && size_ > *n_) report_.appended_bytes = size_ - *n_;
    try {
      return Check(head);
    } catch (const std::bad_alloc&) {
      Problem("verify ran out of memory; the checks after this point were not made");
      return true;
    }
  }

 private:
  void Problem(std::string text) {
    if (report_.problems.size() < MAX_PROBLEMS) {
      report_.problems.push_back(std::move(text));
    } else if (report_.problems.size() == MAX_PROBLEMS) {
      report_.problems.push_back("… further problems not listed");
    }
  }

  bool ReadFailed(const File& f) {
    error_ = f.error();
    return false;
  }

  void OpenGame(const fs::path& game_path) {
    std::string why = "it is not there";
    if (Exists(game_path)) {
      std::int64_t len = -1;
      if (game_.OpenRead(game_path)) len = game_.Length();
      if (len >= 0) {
        report_.compared = true;
        game_length_ = static_cast<std::uint64_t>(len);
        return;
      }
      why = "it cannot be read (" + game_.error() + ")";
    }
    report_.not_checked.push_back(
        "that the header, info_table and every byte outside the replaced entry rows "
        "are the game's: the game's archive " +
        PathToUtf8(game_path) + " was not compared, " + why);
  }

  void ReadManifest(const fs::path& path) {
    const std::string name = "manifest " + PathToUtf8(path) + ": ";
    if (!Exists(path)) {
      report_.notes.push_back(
          "no manifest beside the archive (archives rebuilt before the import wrote "
          "one have none): the appended records' CRC-32 are not checked");
      return;
    }
    File f;
    std::int64_t len = -1;
    if (f.OpenRead(path)) len = f.Length();
    if (len < 0) {
      Problem(name + "cannot be read (" + f.error() + ")");
      return;
    }
    if (static_cast<std::uint64_t>(len) > MANIFEST_LIMIT) {
      Problem(name + std::to_string(len) + " bytes, more than any manifest holds");
      return;
    }
    std::string text(static_cast<std::size_t>(len), '\0');
    if (!f.ReadExact(text.data(), text.size())) {
      Problem(name + "cannot be read (" + f.error() + ")");
      return;
    }
    std::string why;
    if (!ParseManifest(text, manifest_, why)) {
      Problem(name + "malformed, " + why);
      return;
    }
    report_.manifest = true;
  }

  bool Check(const std::vector<std::uint8_t>& head) {
    if (report_.compared && !CheckTable(head)) return false;
    if (report_.compared && size_ < game_length_) {
      Problem("the file is shorter (" + std::to_string(size_) + " bytes) than the game's archive (" +
              std::to_string(game_length_) + " bytes)");
    }
    for (std::uint32_t n = 0; n < INFO_TABLE_ROWS; ++n) {
      if (!WalkBlock(n)) return false;
    }
    std::map<std::uint64_t, RowRef> replaced;  // by row position
    if (report_.compared) {
      if (!CompareWithGame(replaced)) return false;
    } else {
      for (const RowRef& r : outside_block_) replaced[r.row_at] = r;
    }
    if (report_.manifest && !AddManifestRows(replaced)) return false;

    for (const RowRef& r : outside_block_) {
      if (replaced.count(r.row_at) == 0 && !FitsIn(r.at(), r.size, size_)) {
        Problem(Where(r.block, r.entry) + "points past the end of the file (at " + std::to_string(r.at()) +
                ", " + std::to_string(r.size) + " bytes)");
      }
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> owned;  // [start, end) of appended records
    for (const auto& [row_at, r] : replaced) {
      ++report_.replaced;
      if (!CheckRecordOfRow(r, owned)) return false;
    }
    if (report_.manifest && !CheckManifest(replaced, owned)) return false;
    CheckCoverage(owned);
    return true;
  }

  // The header and info_table must be the game's: a changed table moves the game's blocks.
  bool CheckTable(const std::vector<std::uint8_t>& head) {
    std::vector<std::uint8_t> game_head(ARCHIVE_HEADER_SIZE);
    if (!game_.Seek(0)) return ReadFailed(game_);
    const std::size_t got = game_.Read(game_head.data(), game_head.size());
    for (std::size_t i = 0; i < got; ++i) {
      if (head[i] != game_head[i]) {
        Problem("the header and info_table (first 408 bytes) differ from the game's archive: byte " +
                std::to_string(i) + " is " + HexByte(head[i]) + ", the game's " + HexByte(game_head[i]));
        break;
      }
    }
    return true;
  }

  // Reads link block n's entry rows in pieces and decodes its LWC entries; records its row area and
  // the rows that point past the block.
  bool WalkBlock(std::uint32_t n) {
    const InfoRow row = table_[n];
    if (row.size == 0) return true;
    if (CheckBlockInArchive(row, size_) != LayoutStatus::ok) {
      Problem("block " + std::to_string(n) + ": " + Describe(LayoutStatus::block_outside_file));
      return true;
    }
    LoadedBlock block(rebuilt_, size_);
    try {
      if (!block.Open(row)) return ReadFailed(rebuilt_);
    } catch (const std::bad_alloc&) {
      Problem("block " + std::to_string(n) + ": not enough memory to load its " + std::to_string(row.size) +
              " bytes; not checked");
      return true;
    }
    ++report_.blocks;
    ByteSpan header;
    if (!block.Get(0, static_cast<std::size_t>(std::min<std::uint64_t>(LINK_HEADER_SIZE, block.size())),
                   scratch_, header)) {
      return ReadFailed(rebuilt_);
    }
    const LinkBlockView view{header};
    if (!view.HasLinkMagic()) return true;
    const std::uint32_t count = view.Count();
    const std::uint64_t fit =
        block.size() < LINK_HEADER_SIZE ? 0 : (block.size() - LINK_HEADER_SIZE) / ENTRY_ROW_SIZE;
    const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(fit, count));
    if (rows < count) Problem("block " + std::to_string(n) + ": entry table runs past the block");
    const std::uint64_t rows_at = std::uint64_t{row.offset} + LINK_HEADER_SIZE;
    row_areas_[rows_at] = RowArea{rows_at + std::uint64_t{ENTRY_ROW_SIZE} * rows, n, row.offset};

    std::vector<std::uint8_t> rows_scratch;
    for (std::uint32_t first = 0; first < rows;) {
      const std::uint32_t piece = std::min(ROWS_PIECE, rows - first);
      ByteSpan bytes;
      if (!block.Get(LINK_HEADER_SIZE + std::uint64_t{ENTRY_ROW_SIZE} * first,
                     std::size_t{piece} * ENTRY_ROW_SIZE, rows_scratch, bytes)) {
        return ReadFailed(rebuilt_);
      }
      for (std::uint32_t i = 0; i < piece; ++i) {
        const std::uint32_t e = first + i;
        ++report_.entries;
        const RowRef ref{n,
                         e,
                         rows_at + std::uint64_t{ENTRY_ROW_SIZE} * e,
                         row.offset,
                         LoadLe32(bytes.data() + ENTRY_ROW_SIZE * i),
                         LoadLe32(bytes.data() + ENTRY_ROW_SIZE * i + 4)};
        if (!FitsIn(ref.offset, ref.size, block.size())) {
          TrackOutside(ref);  // an appended record, or a broken row
          continue;
        }
        if (!DecodeIfLwc(block, ref)) return false;
      }
      first += piece;
    }
    return true;
  }

  void TrackOutside(const RowRef& ref) {
    if (outside_block_.size() < MAX_ROWS_TRACKED) {
      outside_block_.push_back(ref);
    } else if (!outside_overflow_) {
      outside_overflow_ = true;
      Problem("more than " + std::to_string(MAX_ROWS_TRACKED) +
              " entries point past their link blocks; only the first ones are checked");
    }
  }

  bool DecodeIfLwc(LoadedBlock& block, const RowRef& ref) {
    // As the game tells them: the magic at the entry's offset in the loaded block, whatever the
    // entry's own size says.
    if (ref.offset < LWC_MIN_OFFSET || ref.offset > LWC_MAX_OFFSET || !FitsIn(ref.offset, 4, block.size())) {
      return true;
    }
    ByteSpan head;
    const auto head_size = static_cast<std::size_t>(std::min<std::uint64_t>(12, block.size() - ref.offset));
    if (!block.Get(ref.offset, head_size, scratch_, head)) return ReadFailed(rebuilt_);
    if (LoadLe32(head.data()) != LWC_MAGIC) return true;
    const std::uint32_t unpacked = head.size() >= 8 ? LoadLe32(head.data() + 4) : 0;
    // The decoder refuses an unpacked size beyond its bounds before it allocates the output.
    const bool output_allocated = unpacked <= LWC_MAX_UNPACKED_SIZE &&
                                  std::uint64_t{unpacked} <= std::uint64_t{LWC_MAX_EXPANSION} * ref.size;
    const std::uint64_t need = ref.size + (output_allocated ? LwcOutputBufferSize(unpacked) : 0);
    if (need > DECODE_BUDGET) {
      Problem(Where(ref.block, ref.entry) + "LWC entry not decoded: " + std::to_string(ref.size) +
              " bytes unpacking to " + std::to_string(unpacked) + " need " + std::to_string(need >> 20) +
              " MiB, more than the " + std::to_string(DECODE_BUDGET >> 20) + " MiB verify allows itself");
      return true;
    }
    try {
      ByteSpan entry;
      if (!block.Get(ref.offset, ref.size, entry_scratch_, entry)) return ReadFailed(rebuilt_);
      const DecodedEntry decoded = DecodeEntryAlone(entry);
      if (decoded.status == LwcStatus::ok) {
        ++report_.decoded;
      } else if (decoded.out_of_memory) {
        Problem(Where(ref.block, ref.entry) +
                NotEnoughMemory("decoding " + std::to_string(decoded.unpacked) + " bytes") + "; not decoded");
      } else {
        Problem(Where(ref.block, ref.entry) + Describe(decoded.status));
      }
    } catch (const std::bad_alloc&) {
      Problem(Where(ref.block, ref.entry) + "not enough memory to read the LWC entry's " +
              std::to_string(ref.size) + " bytes; not decoded");
    }
    if (entry_scratch_.capacity() > (std::size_t{16} << 20)) std::vector<std::uint8_t>().swap(entry_scratch_);
    return true;
  }

  // The game archive's bytes must be there unchanged, except for whole entry rows; the rows that
  // differ are the replaced ones.
  bool CompareWithGame(std::map<std::uint64_t, RowRef>& replaced) {
    if (!rebuilt_.Seek(0)) return ReadFailed(rebuilt_);
    if (!game_.Seek(0)) return ReadFailed(game_);
    std::vector<std::uint8_t> a(CHUNK), b(CHUNK);
    std::optional<std::pair<std::uint64_t, std::uint64_t>> run;  // differing bytes outside the rows
    bool too_many = false;
    const auto flush = [&]() {
      if (!run) return;
      Problem((run->first + 1 == run->second ? "byte " + std::to_string(run->first) + " differs"
                                             : "bytes " + std::to_string(run->first) + " to " +
                                                   std::to_string(run->second - 1) + " differ") +
              " from the game's archive outside any entry row");
      run.reset();
    };
    const std::uint64_t common = std::min(size_, game_length_);
    for (std::uint64_t pos = 0; pos < common;) {
      const auto len = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, common - pos));
      if (!rebuilt_.ReadExact(a.data(), len)) return ReadFailed(rebuilt_);
      if (!game_.ReadExact(b.data(), len)) return ReadFailed(game_);
      for (std::size_t i = 0; i < len; ++i) {
        const std::uint64_t p = pos + i;
        if (a[i] == b[i] || p < ARCHIVE_HEADER_SIZE) continue;  // the table was compared on its own
        auto it = row_areas_.upper_bound(p);
        if (it == row_areas_.begin() || p >= std::prev(it)->second.end) {
          if (run && run->second == p) {
            run->second = p + 1;
          } else {
            flush();
            run.emplace(p, p + 1);
          }
          continue;
        }
        const auto& [start, area] = *std::prev(it);
        const std::uint64_t row_at = start + (p - start) / ENTRY_ROW_SIZE * ENTRY_ROW_SIZE;
        if (replaced.count(row_at) != 0) continue;
        if (replaced.size() >= MAX_ROWS_TRACKED) {
          if (!too_many) {
            Problem("more than " + std::to_string(MAX_ROWS_TRACKED) +
                    " entry rows differ from the game's archive; only the first ones are checked");
          }
          too_many = true;
          continue;
        }
        replaced[row_at] = RowRef{area.block, static_cast<std::uint32_t>((row_at - start) / ENTRY_ROW_SIZE),
                                  row_at, area.block_at};
      }
      pos += len;
    }
    flush();
    for (auto& [row_at, r] : replaced) {
      if (!ReadRow(r)) return false;
    }
    return true;
  }

  bool ReadRow(RowRef& r) {
    std::uint8_t raw[ENTRY_ROW_SIZE] = {};
    if (!rebuilt_.Seek(r.row_at) || !rebuilt_.ReadExact(raw, sizeof raw)) return ReadFailed(rebuilt_);
    r.offset = LoadLe32(raw);
    r.size = LoadLe32(raw + 4);
    return true;
  }

  // Without the game's archive the manifest says which rows were replaced.
  bool AddManifestRows(std::map<std::uint64_t, RowRef>& replaced) {
    if (report_.compared) return true;
    for (const ManifestRecord& mr : manifest_.records) {
      if (replaced.count(mr.row_at) != 0 || mr.dir_id >= INFO_TABLE_ROWS || !FitsIn(mr.row_at, 8, size_))
        continue;
      RowRef r{mr.dir_id, mr.file_id, mr.row_at, table_[mr.dir_id].offset};
      if (!ReadRow(r)) return false;
      replaced[r.row_at] = r;
    }
    return true;
  }

  // A replaced row must point after the game's archive, inside the file, at a record whose header
  // agrees with itself and with the row. Adds the record's bytes to `owned`.
  bool CheckRecordOfRow(const RowRef& r, std::vector<std::pair<std::uint64_t, std::uint64_t>>& owned) {
    const std::string where = r.Name();
    const std::uint64_t at = r.at();
    if (n_ && at < *n_) {
      Problem(where + "changed, but points into the game's archive (at " + std::to_string(at) +
              ", which ends at " + std::to_string(*n_) + ")");
      return true;
    }
    if (!FitsIn(at, r.size, size_)) {
      Problem(where + "points past the end of the file (at " + std::to_string(at) + ", " +
              std::to_string(r.size) + " bytes; the file has " + std::to_string(size_) + ")");
      return true;
    }
    owned.emplace_back(at, at + r.size);
    if (r.size < RECORD_HEADER_SIZE) {
      Problem(where + "the row's size " + std::to_string(r.size) +
              " is shorter than a 56-byte record header");
      return true;
    }
    std::uint8_t head[RECORD_HEADER_SIZE];
    if (!rebuilt_.Seek(at) || !rebuilt_.ReadExact(head, sizeof head)) return ReadFailed(rebuilt_);
    ++report_.records;
    const std::uint32_t record_size = LoadLe32(head + RECORD_SIZE_OFFSET);
    const std::uint8_t exponents = head[RECORD_EXPONENT_OFFSET];
    const std::string size_field = "the record size field at byte " +
                                   std::to_string(at + RECORD_SIZE_OFFSET) + " is " +
                                   std::to_string(record_size);
    const std::string exponent_field =
        "the exponent byte " + HexByte(exponents) + " at byte " + std::to_string(at + RECORD_EXPONENT_OFFSET);
    if (record_size < RECORD_HEADER_SIZE) {
      Problem(where + size_field + ", below the 56-byte header");
      return true;
    }
    const std::uint32_t height = DimensionFromNibble(exponents >> 4);
    const std::uint32_t width = DimensionFromNibble(exponents & 0x0F);
    const std::uint32_t pixel_size = record_size - RECORD_HEADER_SIZE;
    const std::string picture = std::to_string(width) + "×" + std::to_string(height);
    if (width == 0 || height == 0) {
      Problem(where + exponent_field + " gives " + picture + ": a side of 0");
    } else {
      // The game's rule, its product taken within 32 bits.
      const DxtKind kind = height * width == pixel_size ? DxtKind::dxt5 : DxtKind::dxt1;
      const std::uint64_t need = DxtDataSize(width, height, kind);
      if (need != pixel_size) {
        Problem(where + size_field + ", so " + std::to_string(pixel_size) + " bytes of pixel data, but " +
                exponent_field + " gives " + picture + ", whose " +
                (kind == DxtKind::dxt5 ? "DXT5" : "DXT1") + " data is " + std::to_string(need) + " bytes");
      }
    }
    if (record_size > r.size) {
      Problem(where + size_field + ", larger than the row's size " + std::to_string(r.size) +
              ": the game would read past the record");
    }
    return true;
  }

  // The manifest must describe this file: its lengths, each record's bytes by CRC-32, and each
  // entry's row pointing at the last record the manifest lists for it.
  bool CheckManifest(const std::map<std::uint64_t, RowRef>& replaced,
                     std::vector<std::pair<std::uint64_t, std::uint64_t>>& owned) {
    if (manifest_.rebuilt_length != size_) {
      Problem("manifest: rebuilt_length is " + std::to_string(manifest_.rebuilt_length) + ", the file has " +
              std::to_string(size_) + " bytes");
    }
    if (report_.compared && manifest_.game_length != game_length_) {
      Problem("manifest: game_length is " + std::to_string(manifest_.game_length) +
              ", the game's archive has " + std::to_string(game_length_) + " bytes");
    }
    std::vector<std::uint8_t> buffer(CHUNK);
    std::map<std::uint64_t, std::size_t> last;  // row position -> the last record for it
    for (std::size_t k = 0; k < manifest_.records.size(); ++k) {
      const ManifestRecord& mr = manifest_.records[k];
      last[mr.row_at] = k;
      const std::string name = "manifest record " + std::to_string(k + 1) + " (block " +
                               std::to_string(mr.dir_id) + " entry " + std::to_string(mr.file_id) + "): ";
      if (!FitsIn(mr.record_at, mr.size, size_)) {
        Problem(name + "at " + std::to_string(mr.record_at) + ", " + std::to_string(mr.size) +
                " bytes, past the end of the file (" + std::to_string(size_) + " bytes)");
        continue;
      }
      if (!n_ || mr.record_at >= *n_) owned.emplace_back(mr.record_at, mr.record_at + mr.size);
      if (!rebuilt_.Seek(mr.record_at)) return ReadFailed(rebuilt_);
      std::uint32_t crc = 0;
      for (std::uint64_t done = 0; done < mr.size;) {
        const auto len = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, mr.size - done));
        if (!rebuilt_.ReadExact(buffer.data(), len)) return ReadFailed(rebuilt_);
        crc = Crc32(crc, ByteSpan(buffer.data(), len));
        done += len;
      }
      ++report_.manifest_records;
      if (crc != mr.crc32) {
        Problem(name + "the CRC-32 of bytes " + std::to_string(mr.record_at) + " to " +
                std::to_string(mr.record_at + mr.size - 1) + " is " + Hex8(crc) + ", the manifest says " +
                Hex8(mr.crc32) + " (picture " + Shown(mr.picture) + ")");
      }
    }
    for (const auto& [row_at, k] : last) {
      const ManifestRecord& mr = manifest_.records[k];
      const std::string name = "block " + std::to_string(mr.dir_id) + " entry " + std::to_string(mr.file_id) +
                               " (row at byte " + std::to_string(row_at) + "): ";
      if (mr.dir_id >= INFO_TABLE_ROWS || row_at != std::uint64_t{table_[mr.dir_id].offset} +
                                                        LINK_HEADER_SIZE +
                                                        std::uint64_t{ENTRY_ROW_SIZE} * mr.file_id) {
        Problem(name + "the manifest's row is not this entry's row in the info_table's link block");
        continue;
      }
      const auto it = replaced.find(row_at);
      if (it == replaced.end()) {
        Problem(name + "the manifest lists a record for it, but its row is the game's");
        continue;
      }
      const RowRef& r = it->second;
      if (r.at() != mr.record_at || r.size != mr.size) {
        Problem(name + "points at " + std::to_string(r.at()) + " (" + std::to_string(r.size) +
                " bytes), the manifest's last record for it is at " + std::to_string(mr.record_at) + " (" +
                std::to_string(mr.size) + " bytes)");
      }
    }
    for (const auto& [row_at, r] : replaced) {
      if (last.count(row_at) == 0) Problem(r.Name() + "replaced, but the manifest lists no record for it");
    }
    return true;
  }

  // Every byte after the game's archive must belong to an appended record.
  void CheckCoverage(std::vector<std::pair<std::uint64_t, std::uint64_t>>& owned) {
    if (!n_) {
      report_.not_checked.push_back(
          "that every byte after the game's archive belongs to an appended record: neither the game's "
          "archive "
          "nor a manifest tells where it ends");
      return;
    }
    std::sort(owned.begin(), owned.end());
    std::uint64_t pos = *n_;
    const auto gap = [&](std::uint64_t from, std::uint64_t to) {
      Problem("bytes " + std::to_string(from) + " to " + std::to_string(to - 1) + " (" +
              std::to_string(to - from) + " bytes) after the game's archive belong to no appended record" +
              (report_.manifest
                   ? ""
                   : " (an entry imported twice leaves its earlier record so: only a manifest tells)"));
    };
    for (const auto& [start, end] : owned) {
      if (start > pos) gap(pos, start);
      pos = std::max(pos, end);
    }
    if (pos < size_) gap(pos, size_);
  }

  VerifyReport& report_;
  std::string& error_;
  File rebuilt_;
  File game_;
  std::uint64_t size_ = 0;
  std::uint64_t game_length_ = 0;
  std::optional<std::uint64_t> n_;  // where the game's archive ends, when known
  InfoTable table_;
  Manifest manifest_;
  std::map<std::uint64_t, RowArea> row_areas_;  // by the file offset of their first row
  std::vector<RowRef> outside_block_;           // rows whose entry lies outside its block
  bool outside_overflow_ = false;
  std::vector<std::uint8_t> scratch_;
  std::vector<std::uint8_t> entry_scratch_;
};

}  // namespace

bool VerifyPassed(const VerifyReport& report) {
  return report.problems.empty() && report.not_checked.empty();
}

bool VerifyRebuiltArchive(const fs::path& rebuilt_path, const fs::path& game_path, VerifyReport& report,
                          std::string& error) {
  report = VerifyReport{};
  try {
    return Verifier(report, error).Run(rebuilt_path, game_path);
  } catch (const std::bad_alloc&) {
    report.problems.push_back("verify ran out of memory; the checks after this point were not made");
    return true;
  }
}

std::string FormatVerifyReport(const VerifyReport& r) {
  std::string out = std::to_string(r.blocks) + " link blocks, " + std::to_string(r.entries) + " entries, " +
                    std::to_string(r.decoded) + " LWC entries decoded\n";
  if (r.compared) {
    out += std::to_string(r.replaced) + " entries replaced, " + std::to_string(r.appended_bytes) +
           " bytes appended after the game's archive\n";
  } else {
    out += "the game's archive is not there: not compared with it\n";
  }
  out += std::to_string(r.records) + " appended records checked against their rows";
  out += r.manifest ? ", " + std::to_string(r.manifest_records) + " against the manifest's CRC-32\n" : "\n";
  for (const auto& n : r.notes) out += "note: " + n + "\n";
  for (const auto& n : r.not_checked) out += "not checked: " + n + "\n";
  if (r.problems.empty()) {
    out += r.not_checked.empty() ? "OK\n" : "no problems found, but not every check could be made\n";
  } else {
    out += std::to_string(r.problems.size()) + " problems:\n";
    for (const auto& p : r.problems) out += "  " + p + "\n";
  }
  return out;
}

}  // namespace rv2k
