#include "jobs/verify.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "archive/archive_layout.h"
#include "archive/lwc_codec.h"
#include "jobs/archive_io.h"
#include "jobs/manifest.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "jobs/platform.h"
#include "jobs/rebuilt_pair.h"

namespace rv2k {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t CHUNK = 4u << 20;  // the comparison and the CRC-32 read in pieces of this size
constexpr std::size_t MAX_PROBLEMS = 50;
// The packed entry and its output buffer together: twice the jobs' decode budget (320 MB), since
// verify decodes one entry at a time. With a loaded block, the comparison's buffers and the rest of
// the program this keeps verify well under 512 MB.
std::uint64_t DecodeBudget() {
  return 2 * CurrentMemoryLimits().decode_budget;
}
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

std::string Where(const EntryKey& key) {
  return msg::AtEntry(key.block, key.entry);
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
  EntryKey key;
  std::uint64_t row_at = 0;    // file offset of the row
  std::uint64_t block_at = 0;  // file offset of its link block
  std::uint32_t offset = 0;    // the row's offset, from the block
  std::uint32_t size = 0;      // the row's size

  std::uint64_t at() const { return block_at + offset; }
  std::string Name() const { return msg::AtRow(key.block, key.entry, row_at); }
};

// The entry-row area of a link block: its rows lie in [start, end).
struct RowArea {
  std::uint64_t end = 0;
  std::uint32_t block = 0;
  std::uint64_t block_at = 0;
};

class Verifier {
 public:
  Verifier(VerifyReport& report, std::string& error) : report_(report), error_(error) {}

  // Opens the rebuilt archive from `rebuilt`; `gather` then says what there is to compare it with
  // (UseGame, UseManifest, or NotChecked with why not), and the checks run.
  bool Run(ReadAtSource& rebuilt, const std::function<void()>& gather) {
    const ArchiveReader::OpenStatus status = rebuilt_.Open(rebuilt);
    size_ = rebuilt_.size();
    if (status == ArchiveReader::OpenStatus::cannot_read) return ReadFailed(rebuilt_);
    if (status != ArchiveReader::OpenStatus::ok) {
      Problem(msg::VERIFY_FILE_TOO_SHORT);
      return true;
    }
    gather();
    // A game archive of another length than the one the manifest names was changed (updated) since:
    // one line says so, rather than every byte after the change.
    if (report_.compared && report_.manifest && manifest_.game_length != game_length_) {
      Problem(msg::VerifyGameChanged(manifest_.game_length, game_length_));
      report_.compared = false;
    }
    if (report_.compared) {
      n_ = game_length_;
    } else if (report_.manifest) {
      n_ = manifest_.game_length;
    }
    if (n_ && size_ > *n_) report_.appended_bytes = size_ - *n_;
    try {
      return Check();
    } catch (const std::bad_alloc&) {
      Problem(msg::VERIFY_OUT_OF_MEMORY);
      return true;
    }
  }

  // What the rebuilt archive is compared with, and what describes it.
  void UseGame(ReadAtSource& game) {
    game_ = &game;
    game_length_ = game.Size();
    report_.compared = true;
  }
  void NotChecked(std::string why) { report_.not_checked.push_back(std::move(why)); }
  void UseManifest(Manifest m) {
    manifest_ = std::move(m);
    report_.manifest = true;
  }

  void Problem(std::string text) {
    if (report_.problems.size() < MAX_PROBLEMS) {
      report_.problems.push_back(std::move(text));
    } else if (report_.problems.size() == MAX_PROBLEMS) {
      report_.problems.push_back(msg::VERIFY_MORE_PROBLEMS);
    }
  }

 private:
  bool ReadFailed(const ArchiveReader& a) { return ReadFailed(a.error()); }
  bool ReadFailed(const std::string& why) {
    error_ = why;
    return false;
  }
  // Exactly `length` bytes of the game's archive at `at`.
  bool ReadGame(std::uint64_t at, std::uint8_t* out, std::size_t length) {
    std::size_t got = 0;
    if (!game_->ReadAt(at, out, length, got)) return ReadFailed(game_->error());
    if (got != length) return ReadFailed(msg::UNEXPECTED_END);
    return true;
  }

  bool Check() {
    if (report_.compared && !CheckTable(rebuilt_.head())) return false;
    if (report_.compared && size_ < game_length_) {
      Problem(msg::VerifyShorterThanGame(size_, game_length_));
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
        Problem(Where(r.key) + msg::PointsPastFile(r.at(), r.size));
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
  bool CheckTable(const std::array<std::uint8_t, ARCHIVE_HEADER_SIZE>& head) {
    std::vector<std::uint8_t> game_head(ARCHIVE_HEADER_SIZE);
    std::size_t got = 0;
    if (!game_->ReadAt(0, game_head.data(), game_head.size(), got)) return ReadFailed(game_->error());
    for (std::size_t i = 0; i < got; ++i) {
      if (head[i] != game_head[i]) {
        Problem(msg::TableDiffers(i, head[i], game_head[i]));
        break;
      }
    }
    return true;
  }

  // Reads link block n's entry rows and decodes its LWC entries; records its row area and the rows
  // that point past the block.
  bool WalkBlock(std::uint32_t n) {
    const InfoRow row = rebuilt_.row(n);
    if (row.size == 0) return true;
    if (rebuilt_.CheckBlock(n) != LayoutStatus::ok) {
      Problem(msg::AtBlock(n) + msg::Describe(LayoutStatus::block_outside_file));
      return true;
    }
    // A link block may claim up to 4 GB (a sparse file costs nothing to make): a large one is read
    // in pieces, its entry rows a chunk at a time and each LWC entry on its own.
    BlockReader block;
    if (block.Open(rebuilt_, n) != BlockReadStatus::ok) return ReadFailed(block.error());
    ++report_.blocks;
    if (!block.HasLinkMagic()) return true;
    const std::uint32_t count = block.Count();
    const std::uint32_t rows = block.RowsPresent();
    if (rows < count) Problem(msg::AtBlock(n) + msg::VERIFY_TABLE_SHORT);
    const std::uint64_t rows_at = std::uint64_t{row.offset} + LINK_HEADER_SIZE;
    row_areas_[rows_at] = RowArea{rows_at + std::uint64_t{ENTRY_ROW_SIZE} * rows, n, row.offset};

    for (std::uint32_t e = 0; e < rows; ++e) {
      EntryInfo entry;
      if (!block.ReadEntry(e, entry)) return ReadFailed(block.error());
      ++report_.entries;
      const RowRef ref{
          {n, e}, rows_at + std::uint64_t{ENTRY_ROW_SIZE} * e, row.offset, entry.row.offset, entry.row.size};
      if (entry.layout != LayoutStatus::ok) {
        TrackOutside(ref);  // an appended record, or a broken row
        continue;
      }
      if (entry.lwc && !Decode(block, entry, ref)) return false;
    }
    return true;
  }

  void TrackOutside(const RowRef& ref) {
    if (outside_block_.size() < MAX_ROWS_TRACKED) {
      outside_block_.push_back(ref);
    } else if (!outside_overflow_) {
      outside_overflow_ = true;
      Problem(msg::TooManyOutside(MAX_ROWS_TRACKED));
    }
  }

  // An LWC entry, as the game tells them: the magic at the entry's offset in the loaded block,
  // whatever the entry's own size says.
  bool Decode(BlockReader& block, const EntryInfo& entry_info, const RowRef& ref) {
    const std::uint32_t unpacked = entry_info.unpacked_field;
    // The decoder refuses an unpacked size beyond its bounds before it allocates the output.
    const bool output_allocated = unpacked <= LWC_MAX_UNPACKED_SIZE &&
                                  std::uint64_t{unpacked} <= std::uint64_t{LWC_MAX_EXPANSION} * ref.size;
    const std::uint64_t need = ref.size + (output_allocated ? LwcOutputBufferSize(unpacked) : 0);
    if (need > budget_) {
      Problem(Where(ref.key) + msg::LwcNotDecoded(ref.size, unpacked, need >> 20, budget_ >> 20));
      return true;
    }
    try {
      ByteSpan entry;
      if (block.whole()) {
        entry = block.EntryBytes(entry_info.row);
      } else {
        if (!block.Read(ref.offset, ref.size, entry_scratch_)) return ReadFailed(block.error());
        entry = ByteSpan(entry_scratch_);
      }
      const DecodedEntry decoded = DecodeEntryAlone(entry);
      if (decoded.status == LwcStatus::ok) {
        ++report_.decoded;
      } else if (decoded.out_of_memory) {
        Problem(Where(ref.key) + msg::NotEnoughMemory(msg::DecodingBytes(decoded.unpacked)) +
                msg::NOT_DECODED);
      } else {
        Problem(Where(ref.key) + msg::Describe(decoded.status));
      }
    } catch (const std::bad_alloc&) {
      Problem(Where(ref.key) + msg::NoMemoryForEntry(ref.size));
    }
    if (entry_scratch_.capacity() > (std::size_t{16} << 20)) std::vector<std::uint8_t>().swap(entry_scratch_);
    return true;
  }

  // The game archive's bytes must be there unchanged, except for whole entry rows; the rows that
  // differ are the replaced ones.
  bool CompareWithGame(std::map<std::uint64_t, RowRef>& replaced) {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> run;  // differing bytes outside the rows
    bool too_many = false;
    const auto flush = [&]() {
      if (!run) return;
      Problem(msg::BytesDiffer(run->first, run->second - 1));
      run.reset();
    };
    const std::uint64_t common = std::min(size_, game_length_);
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, common));
    std::vector<std::uint8_t> a(chunk), b(chunk);
    for (std::uint64_t pos = 0; pos < common;) {
      const auto len = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, common - pos));
      if (!rebuilt_.ReadExact(pos, a.data(), len)) return ReadFailed(rebuilt_);
      if (!ReadGame(pos, b.data(), len)) return false;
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
            Problem(msg::TooManyRowsDiffer(MAX_ROWS_TRACKED));
          }
          too_many = true;
          continue;
        }
        replaced[row_at] = RowRef{{area.block, static_cast<std::uint32_t>((row_at - start) / ENTRY_ROW_SIZE)},
                                  row_at,
                                  area.block_at};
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
    if (!rebuilt_.ReadExact(r.row_at, raw, sizeof raw)) return ReadFailed(rebuilt_);
    r.offset = LoadLe32(raw);
    r.size = LoadLe32(raw + 4);
    return true;
  }

  // Without the game's archive the manifest says which rows were replaced.
  bool AddManifestRows(std::map<std::uint64_t, RowRef>& replaced) {
    if (report_.compared) return true;
    for (const ManifestRecord& mr : manifest_.records) {
      if (replaced.count(mr.row_at) != 0 || mr.key.block >= INFO_TABLE_ROWS || !FitsIn(mr.row_at, 8, size_))
        continue;
      RowRef r{mr.key, mr.row_at, rebuilt_.row(mr.key.block).offset};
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
      Problem(where + msg::PointsIntoGame(at, *n_));
      return true;
    }
    if (!FitsIn(at, r.size, size_)) {
      Problem(where + msg::PointsPastFileOf(at, r.size, size_));
      return true;
    }
    owned.emplace_back(at, at + r.size);
    if (r.size < RECORD_HEADER_SIZE) {
      Problem(where + msg::RowShorterThanHeader(r.size));
      return true;
    }
    std::uint8_t head[RECORD_HEADER_SIZE];
    if (!rebuilt_.ReadExact(at, head, sizeof head)) return ReadFailed(rebuilt_);
    ++report_.records;
    RecordHeader header;
    (void)ParseRecordHeader(ByteSpan(head), r.size, header);  // every field is checked below
    const std::uint32_t record_size = header.record_size;
    const std::uint8_t exponents = header.exponents;
    const std::string size_field = msg::SizeField(at + RECORD_SIZE_OFFSET, record_size);
    const std::string exponent_field = msg::ExponentField(HexByte(exponents), at + RECORD_EXPONENT_OFFSET);
    if (record_size < RECORD_HEADER_SIZE) {
      Problem(where + msg::BelowHeader(size_field));
      return true;
    }
    const std::uint32_t height = header.height;
    const std::uint32_t width = header.width;
    const std::uint32_t pixel_size = header.pixel_size();
    if (width == 0 || height == 0) {
      Problem(where + msg::ZeroSide(exponent_field, width, height));
    } else {
      const std::uint64_t need = DxtPixelBytes(width, height, header.kind);
      if (need != pixel_size) {
        Problem(where + msg::PixelsDisagree(size_field, pixel_size, exponent_field, width, height,
                                            DxtKindName(header.kind), need));
      }
    }
    if (record_size > r.size) {
      Problem(where + msg::RecordPastRow(size_field, r.size));
    }
    return true;
  }

  // The manifest must describe this file: its lengths, each record's bytes by CRC-32, and each
  // entry's row pointing at the last record the manifest lists for it.
  bool CheckManifest(const std::map<std::uint64_t, RowRef>& replaced,
                     std::vector<std::pair<std::uint64_t, std::uint64_t>>& owned) {
    if (manifest_.rebuilt_length != size_) {
      Problem(msg::ManifestLengthWrong("rebuilt_length", manifest_.rebuilt_length, size_, false));
    }
    if (report_.compared && manifest_.game_length != game_length_) {
      Problem(msg::ManifestLengthWrong("game_length", manifest_.game_length, game_length_, true));
    }
    std::vector<std::uint8_t> buffer;
    std::map<std::uint64_t, std::size_t> last;  // row position -> the last record for it
    for (std::size_t k = 0; k < manifest_.records.size(); ++k) {
      const ManifestRecord& mr = manifest_.records[k];
      last[mr.row_at] = k;
      const std::string name = msg::ManifestRecordAt(k + 1, mr.key.block, mr.key.entry);
      if (!FitsIn(mr.record_at, mr.size, size_)) {
        Problem(name + msg::ManifestRecordPastFile(mr.record_at, mr.size, size_));
        continue;
      }
      if (!n_ || mr.record_at >= *n_) owned.emplace_back(mr.record_at, mr.record_at + mr.size);
      std::uint32_t crc = 0;
      for (std::uint64_t done = 0; done < mr.size;) {
        const auto len = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, mr.size - done));
        if (buffer.size() < len) buffer.resize(len);
        if (!rebuilt_.ReadExact(mr.record_at + done, buffer.data(), len)) return ReadFailed(rebuilt_);
        crc = Crc32(crc, ByteSpan(buffer.data(), len));
        done += len;
      }
      ++report_.manifest_records;
      if (crc != mr.crc32) {
        Problem(name + msg::CrcDiffers(mr.record_at, mr.record_at + mr.size - 1, Hex8(crc), Hex8(mr.crc32),
                                       Shown(mr.picture)));
      }
    }
    for (const auto& [row_at, k] : last) {
      const ManifestRecord& mr = manifest_.records[k];
      const std::string name = msg::AtRow(mr.key.block, mr.key.entry, row_at);
      if (mr.key.block >= INFO_TABLE_ROWS || row_at != std::uint64_t{rebuilt_.row(mr.key.block).offset} +
                                                           LINK_HEADER_SIZE +
                                                           std::uint64_t{ENTRY_ROW_SIZE} * mr.key.entry) {
        Problem(name + msg::MANIFEST_ROW_NOT_ENTRY);
        continue;
      }
      const auto it = replaced.find(row_at);
      if (it == replaced.end()) {
        Problem(name + msg::MANIFEST_ROW_IS_GAMES);
        continue;
      }
      const RowRef& r = it->second;
      if (r.at() != mr.record_at || r.size != mr.size) {
        Problem(name + msg::RowNotManifests(r.at(), r.size, mr.record_at, mr.size));
      }
    }
    for (const auto& [row_at, r] : replaced) {
      if (last.count(row_at) == 0) Problem(r.Name() + msg::REPLACED_NOT_IN_MANIFEST);
    }
    return true;
  }

  // Every byte after the game's archive must belong to an appended record.
  void CheckCoverage(std::vector<std::pair<std::uint64_t, std::uint64_t>>& owned) {
    if (!n_) {
      report_.not_checked.push_back(msg::VERIFY_COVERAGE_NOT_CHECKED);
      return;
    }
    std::sort(owned.begin(), owned.end());
    std::uint64_t pos = *n_;
    const auto gap = [&](std::uint64_t from, std::uint64_t to) {
      Problem(msg::UnownedBytes(from, to, report_.manifest));
    };
    for (const auto& [start, end] : owned) {
      if (start > pos) gap(pos, start);
      pos = std::max(pos, end);
    }
    if (pos < size_) gap(pos, size_);
  }

  VerifyReport& report_;
  std::string& error_;
  ArchiveReader rebuilt_;
  ReadAtSource* game_ = nullptr;  // the game's archive, when it is compared
  std::uint64_t size_ = 0;
  std::uint64_t game_length_ = 0;
  std::optional<std::uint64_t> n_;  // where the game's archive ends, when known
  Manifest manifest_;
  std::map<std::uint64_t, RowArea> row_areas_;  // by the file offset of their first row
  std::vector<RowRef> outside_block_;           // rows whose entry lies outside its block
  bool outside_overflow_ = false;
  std::vector<std::uint8_t> entry_scratch_;
  std::uint64_t budget_ = DecodeBudget();
};

}  // namespace

bool VerifyPassed(const VerifyReport& report) {
  return report.problems.empty() && report.not_checked.empty();
}

namespace {

// Runs `run` on a fresh report; running out of memory anywhere is a problem of the report.
template <typename Run>
bool Guarded(VerifyReport& report, Run run) {
  report = VerifyReport{};
  try {
    return run();
  } catch (const std::bad_alloc&) {
    report.problems.push_back(msg::VERIFY_OUT_OF_MEMORY);
    return true;
  }
}

}  // namespace

bool VerifyRebuiltArchive(const fs::path& rebuilt_path, const fs::path& game_path, VerifyReport& report,
                          std::string& error) {
  return Guarded(report, [&] {
    FileSource rebuilt;
    if (!rebuilt.Open(rebuilt_path)) {
      error = rebuilt.error();
      return false;
    }
    FileSource game;
    Verifier verifier(report, error);
    return verifier.Run(rebuilt, [&] {
      std::string why = msg::VERIFY_GAME_MISSING;
      if (Exists(game_path)) {
        if (game.Open(game_path)) {
          verifier.UseGame(game);
        } else {
          why = msg::VerifyGameUnreadable(game.error());
        }
      }
      if (!report.compared) verifier.NotChecked(msg::VerifyNotCompared(PathToUtf8(game_path), why));

      Manifest m;
      switch (FindManifest(rebuilt_path, m, why)) {
        case ManifestFound::pending:
          verifier.UseManifest(std::move(m));
          report.notes.push_back(
              msg::VerifyPendingManifestUsed(PathToUtf8(PendingManifestPath(rebuilt_path))));
          break;
        case ManifestFound::current:
          verifier.UseManifest(std::move(m));
          break;
        case ManifestFound::missing:
          verifier.NotChecked(msg::VERIFY_NO_MANIFEST);
          break;
        case ManifestFound::damaged:
          verifier.Problem(msg::ManifestAt(PathToUtf8(ManifestPath(rebuilt_path))) + why);
          break;
      }
    });
  });
}

bool VerifyRebuiltArchive(const VerifySources& sources, VerifyReport& report, std::string& error) {
  return Guarded(report, [&] {
    Verifier verifier(report, error);
    return verifier.Run(sources.rebuilt, [&] {
      if (sources.game) {
        verifier.UseGame(*sources.game);
      } else {
        verifier.NotChecked(msg::VerifyNotCompared("res_grp.bin", msg::VERIFY_GAME_MISSING));
      }
      if (sources.manifest) {
        verifier.UseManifest(*sources.manifest);
      } else {
        verifier.NotChecked(msg::VERIFY_NO_MANIFEST);
      }
    });
  });
}

std::string FormatVerifyReport(const VerifyReport& r) {
  std::string out = msg::VerifySummary({r.blocks, r.entries, r.decoded, r.replaced, r.records,
                                        r.manifest_records, r.appended_bytes, r.compared, r.manifest});
  for (const auto& n : r.notes) out += msg::VERIFY_NOTE + n + "\n";
  for (const auto& n : r.not_checked) out += msg::VERIFY_NOT_CHECKED + n + "\n";
  if (r.problems.empty()) {
    out += std::string(r.not_checked.empty() ? msg::VERIFY_OK : msg::VERIFY_INCOMPLETE) + "\n";
  } else {
    out += msg::VerifyProblemCount(r.problems.size()) + "\n";
    for (const auto& p : r.problems) out += "  " + p + "\n";
  }
  return out;
}

}  // namespace rv2k
