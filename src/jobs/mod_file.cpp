/*
 * Saves the replacements held in a rebuilt archive as one mod file, and checks or applies such
 * files to a game's archive. Saving reads each live record, confirms that the entry it replaced is
 * unchanged, then compresses the records in batches into a new file. Checking and applying share
 * one path: the mod files are opened and verified, the archive is scanned, entries are matched to
 * targets by content, and forced entries and competing claims are settled. Applying goes on to
 * hand the remaining records to the import's planning and writing. The report entries and the list
 * of record hashes grow together and are joined by index throughout, so neither may be reordered
 * alone.
 */
#include "jobs/mod_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <new>
#include <set>
#include <utility>

#include "archive/lwc_codec.h"
#include "jobs/archive_io.h"
#include "jobs/import_plan.h"
#include "jobs/import_writer.h"
#include "jobs/manifest.h"
#include "jobs/messages.h"
#include "jobs/mod.h"
#include "jobs/owned_files.h"
#include "jobs/paths.h"
#include "jobs/platform.h"
#include "jobs/rebuilt_pair.h"
#include "jobs/work_tree.h"
#include "jobs/worker_pool.h"
#include "rv2k_version.h"

namespace rv2k {

namespace {

constexpr const char* PROGRAM_VERSION = "rv2k " RV2K_VERSION_TEXT;
constexpr std::size_t PIECE = std::size_t{4} << 20;  // entries and archives are hashed in pieces

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A mod file read through a File.
class FileModSource final : public ModSource {
 public:
  // The length is taken once, here, and a negative one counts as 0, so the reader works with one
  // fixed size even if the file changes under it.
  explicit FileModSource(File& f)
      : f_(f), size_(static_cast<std::uint64_t>(std::max<std::int64_t>(f.Length(), 0))) {}
  std::uint64_t size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) override {
    // Seeks before each read, so no caller may rely on where the previous read left the file and
    // several sources can use the same File one after another.
    return f_.Seek(offset) && f_.ReadExact(out, n);
  }

 private:
  File& f_;
  std::uint64_t size_;
};

// What a mod file's reader said, for a person.
std::string ModProblem(const ModError& e, const std::string& source_error) {
  // Built before the switch because many of the cases below put it in front of their message. The
  // others ignore it, as the problem they describe belongs to the file and not to one entry.
  const std::string entry = msg::ModAtEntry(e.index, e.key.block, e.key.entry) + "：";
  switch (e.status) {
    case ModStatus::ok:
      break;
    case ModStatus::not_a_mod_file:
      return msg::MOD_NOT_A_MOD_FILE;
    case ModStatus::too_new:
      return msg::ModTooNew(e.value);
    case ModStatus::truncated:
      switch (e.section) {
        case ModSection::preamble:
          return msg::ModTruncated(msg::MOD_AT_PREAMBLE);
        case ModSection::header:
          return msg::ModTruncated(msg::MOD_AT_HEADER);
        case ModSection::entry_count:
          return msg::ModTruncated(msg::MOD_AT_COUNT);
        case ModSection::entry:
          return msg::ModTruncated(msg::ModAtEntry(e.index, e.key.block, e.key.entry));
        case ModSection::record:
          return msg::ModTruncated(msg::ModAtRecord(e.index, e.key.block, e.key.entry));
      }
      break;
    case ModStatus::read_failed:
      return std::string(msg::READ_ERROR) + source_error;
    case ModStatus::header_too_large:
      return msg::ModHeaderTooLarge(e.value, MOD_HEADER_LIMIT);
    case ModStatus::field_wrong_length:
      return msg::ModFieldWrongLength(e.tag, e.value);
    case ModStatus::field_repeated:
      return msg::ModFieldRepeated(e.tag);
    case ModStatus::text_invalid:
      return msg::ModTextInvalid(e.tag);
    case ModStatus::fixed_part_too_small:
      return msg::ModFixedPartTooSmall(e.value, MOD_ENTRY_FIXED_SIZE);
    case ModStatus::too_many_entries:
      return msg::ModTooManyEntries(e.value);
    case ModStatus::block_out_of_range:
      return entry + msg::ModBlockOutOfRange(e.value);
    case ModStatus::entry_repeated:
      return entry + msg::MOD_ENTRY_REPEATED;
    case ModStatus::record_too_short:
      return entry + msg::ModRecordTooShort(e.value);
    case ModStatus::record_too_large:
      return entry + msg::ModRecordTooLarge(e.value, CurrentMemoryLimits().decode_budget);
    case ModStatus::compressed_too_large:
      return entry + msg::ModCompressedTooLarge(e.value);
    case ModStatus::record_damaged:
      return entry + msg::ModRecordDamaged(e.detail);
    case ModStatus::record_too_long:
      return entry + msg::ModRecordTooLong(e.declared);
    case ModStatus::record_too_short_decoded:
      return entry + msg::ModRecordShortDecoded(e.value, e.declared);
    case ModStatus::record_hash_wrong:
      return entry + msg::MOD_RECORD_HASH_WRONG;
    case ModStatus::out_of_memory:
      return entry + msg::ModOutOfMemory(e.value);
  }
  return {};
}

// One mod file, opened and read: its header and entries checked, every record decoded once and
// checked against its hash (and let go again: one record is held at a time).
struct OpenedMod {
  std::string path;
  File file;
  // Taken when the file is opened and compared again just before a record is written, to tell
  // whether the name still leads to the same content.
  FileStamp stamp;
  ModFile mod;
};

// With `check_records` false only the header and the entry list are read, which suits a caller
// that wants a single record: decoding all of them first would be wasted work. On failure `m` may
// be partly filled and `error` holds the whole message.
bool OpenMod(const std::string& path, OpenedMod& m, std::string& error, bool check_records) {
  m.path = path;
  if (!m.file.OpenRead(PathFromUtf8(path))) {
    error = msg::WithDetail(msg::READ_ERROR, path, m.file.error());
    return false;
  }
  // Stamped before the first read, so a later comparison covers the whole time in which the
  // content was looked at.
  m.stamp = m.file.Stamp();
  FileModSource source(m.file);
  ModError e;
  if (ReadModFile(source, CurrentMemoryLimits().decode_budget, m.mod, e) != ModStatus::ok) {
    error = msg::ModFileRefused(path, ModProblem(e, m.file.error()));
    return false;
  }
  if (!check_records) return true;
  std::vector<std::uint8_t> record;
  for (std::uint32_t i = 0; i < m.mod.entries.size(); ++i) {
    if (ReadModRecord(source, m.mod, i, record, e) != ModStatus::ok) {
      error = msg::ModFileRefused(path, ModProblem(e, m.file.error()));
      return false;
    }
  }
  return true;
}

// The entries of the game's archive as the mod file names them: looked up one at a time, their
// raw bytes hashed and their records decoded, reading only what is asked for.
class GameEntries {
 public:
  // Keeps one block open at a time. Hash and Decode read through whichever block was opened last,
  // so they must follow the Info call for the same entry with no other block looked up between.
  // The archive is held by reference and must outlive this object.
  explicit GameEntries(ArchiveReader& archive) : archive_(archive) {}

  enum class Found { ok, missing, read_failed };

  // Entry `key`'s row, checked; missing when the game has no such entry (no block, no link magic,
  // no such row, or the row points outside its block).
  Found Info(const EntryKey& key, EntryInfo& info) {
    // OpenBlock fails both for a block that is not there and for one that cannot be read; the flag
    // tells them apart. It is never cleared, so after one read failure a missing block would be
    // told as read_failed too, and callers end their work at the first one.
    if (!OpenBlock(key.block)) return reading_failed_ ? Found::read_failed : Found::missing;
    if (!reader_.HasLinkMagic() || key.entry >= reader_.RowsPresent()) return Found::missing;
    if (!reader_.ReadEntry(key.entry, info)) return Failed(reader_.error());
    // A row with a bad layout counts as missing, yet `info` has been filled by then. Scan relies
    // on that when it looks at the layout itself.
    return info.layout == LayoutStatus::ok ? Found::ok : Found::missing;
  }

  // How many rows block n holds (0 when it holds no block the jobs read).
  std::uint32_t Rows(std::uint32_t n, bool& failed) {
    // A return of 0 alone is ambiguous, so `failed` tells an unreadable block from one without
    // rows.
    failed = false;
    if (!OpenBlock(n)) {
      failed = reading_failed_;
      return 0;
    }
    return reader_.HasLinkMagic() ? reader_.RowsPresent() : 0;
  }

  // XXH3-64 and CRC-32 of the entry's raw bytes.
  bool Hash(const EntryInfo& info, std::uint64_t& hash, std::uint32_t& crc) {
    // Both sums run over the same pieces, so the bytes are read once. An entry of 10 MiB is taken
    // as 4, 4 and 2 MiB; an empty one skips the loop and gives a CRC of 0 and the hash of no
    // bytes.
    ContentHasher hasher;
    crc = 0;
    for (std::uint64_t done = 0; done < info.row.size;) {
      const std::uint64_t n = std::min<std::uint64_t>(PIECE, info.row.size - done);
      // Failed notes the error and returns read_failed, so the comparison with ok is always false
      // here: one expression records the reason and returns failure.
      if (!reader_.Read(info.row.offset + done, n, piece_)) return Failed(reader_.error()) == Found::ok;
      hasher.Update(ByteSpan(piece_));
      crc = Crc32(crc, ByteSpan(piece_));
      done += n;
    }
    hash = hasher.Digest();
    return true;
  }

  // Decodes the entry (an LWC texture record within the memory budget); false with `why`.
  bool Decode(const EntryInfo& info, DecodedEntry& d, std::string& why) {
    // A refused entry is only unsuitable and the caller may go on with the next. A read failure
    // also sets the flag behind failed(), which callers ask to tell the two apart, since both
    // return false.
    switch (DecodeEntryOfBlock(reader_, info, {CurrentMemoryLimits().decode_budget, true}, d, why)) {
      case DecodeAloneEnd::ok:
        break;
      case DecodeAloneEnd::refused:
        return false;
      case DecodeAloneEnd::read_failed:
        reading_failed_ = true;
        error_ = why;
        return false;
    }
    // Anything shorter than a record header is refused, because DecodedAt copies
    // RECORD_HEADER_SIZE bytes from the result without checking its length again.
    if (d.unpacked < RECORD_HEADER_SIZE) {
      why = msg::EMPTY_RECORD;
      return false;
    }
    return true;
  }

  bool failed() const { return reading_failed_; }
  const std::string& error() const { return error_; }

 private:
  Found Failed(const std::string& why) {
    reading_failed_ = true;
    error_ = why;
    return Found::read_failed;
  }

  bool OpenBlock(std::uint32_t n) {
    // A repeated request for the same block gives the remembered result, a failure included.
    // Walking the entries in block order therefore opens each block once.
    if (n == block_) return block_ok_;
    block_ = n;
    block_ok_ = false;
    // Not a read failure: the block is simply not one the jobs handle, so the flag stays as it was
    // and Info reports the entry as missing.
    if (CheckEntryBlock(archive_, n) != EntryBlock::ok) return false;
    // Only the rows and the entries asked for are read, not the whole block.
    MemoryLimits pieces = CurrentMemoryLimits();
    pieces.whole_block = 0;
    reader_ = BlockReader();
    if (reader_.Open(archive_, n, pieces) != BlockReadStatus::ok) {
      Failed(reader_.error());
      return false;
    }
    block_ok_ = true;
    return true;
  }

  ArchiveReader& archive_;
  BlockReader reader_;
  // One past the last block number, so the first request for a real block never matches it and
  // does open the block.
  std::uint32_t block_ = INFO_TABLE_ROWS;
  bool block_ok_ = false;
  bool reading_failed_ = false;
  std::string error_;
  std::vector<std::uint8_t> piece_;
};

// XXH3-64 of a whole file, read in pieces.
bool HashWholeFile(File& f, std::uint64_t size, std::uint64_t& hash, std::string& error) {
  // `size` comes from the caller and is not asked of the file, so a file that has become shorter
  // ends in a read error and not in the hash of a part. The buffer is no larger than the file
  // needs.
  ContentHasher hasher;
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(size, PIECE)));
  if (!f.Seek(0)) {
    error = f.error();
    return false;
  }
  for (std::uint64_t done = 0; done < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(PIECE, size - done));
    if (!f.ReadExact(piece.data(), n)) {
      error = f.error();
      return false;
    }
    hasher.Update(ByteSpan(piece.data(), n));
    done += n;
  }
  hash = hasher.Digest();
  return true;
}

// Shows the message for whatever goes wrong, so callers only have to return. `game_dir` is set as
// soon as the text field is not empty, even when the archive then fails to open.
bool OpenGame(DialogOps& dlg, fs::path& game_dir, ArchiveReader& archive) {
  const std::string game_text = dlg.ControlText(IDC_GAME_DIR);
  if (game_text.empty()) {
    dlg.ShowMessage(msg::GAME_DIR_ERROR);
    return false;
  }
  game_dir = PathFromUtf8(game_text);
  const fs::path path = GameArchive(game_dir);
  switch (archive.Open(path)) {
    case ArchiveReader::OpenStatus::ok:
      return true;
    case ArchiveReader::OpenStatus::cannot_open:
      dlg.ShowMessage(msg::WithDetail(msg::GAME_DIR_ERROR, PathToUtf8(path), archive.error()));
      return false;
    case ArchiveReader::OpenStatus::too_short:
      dlg.ShowMessage(std::string(msg::ARCHIVE_DAMAGED) + PathToUtf8(path) + "\n" +
                      msg::Describe(LayoutStatus::archive_too_short));
      return false;
    case ArchiveReader::OpenStatus::cannot_read:
      // Leaves the switch for the read error message below it.
      break;
  }
  dlg.ShowMessage(msg::WithDetail(msg::READ_ERROR, PathToUtf8(path), archive.error()));
  return false;
}

// --- Saving ---

class Saver {
 public:
  // One save. The object keeps references to the dialog and the options, so both must outlive it,
  // and its clock starts when it is constructed.
  Saver(DialogOps& dlg, const SaveModOptions& options) : dlg_(dlg), options_(options) {}

  // Wraps Save so that the outcome, the time taken and the status line are set in one place
  // whichever return Save takes. A failure replaces the summary, as its details were already shown
  // in a message.
  JobResult Run(const std::string& out) {
    JobResult result;
    result.outcome = Save(out, result);
    result.seconds = Since(start_);
    if (result.outcome == JobOutcome::failed) result.summary = msg::MOD_SAVE_FAILED;
    dlg_.SetControlText(IDC_STATUS,
                        result.outcome == JobOutcome::failed ? msg::MOD_SAVE_FAILED : result.summary);
    dlg_.ShowControl(IDC_STATUS, true);
    return result;
  }

 private:
  JobOutcome Save(const std::string& out_text, JobResult& result) {
    // Pairs each text with the option that sets it, so that a refusal can name the option to
    // correct.
    const std::pair<const std::string*, const char*> texts[] = {
        {&options_.name, "--name"}, {&options_.author, "--author"}, {&options_.description, "--description"}};
    for (const auto& [text, option] : texts) {
      // A text may have at most 65535 bytes: 65535 passes, 65536 is refused. The description is
      // recognised by its address, and for it alone the second argument is true, which selects the
      // rule it is checked by.
      if (text->size() > 0xFFFF || !ModTextValid(*text, text == &options_.description)) {
        dlg_.ShowMessage(msg::ModTextRefused(option));
        return JobOutcome::failed;
      }
    }
    if (out_text.empty()) {
      dlg_.ShowMessage(msg::MOD_NO_OUTPUT);
      return JobOutcome::failed;
    }
    fs::path game_dir;
    ArchiveReader archive;
    if (!OpenGame(dlg_, game_dir, archive)) return JobOutcome::failed;
    const fs::path rebuilt = RebuiltArchive(game_dir);
    Manifest m;
    bool exists = false;
    std::string error;
    if (!ReadModManifest(rebuilt, m, exists, error)) {
      dlg_.ShowMessage(error);
      return JobOutcome::failed;
    }
    const std::vector<ManifestRecord> live = LiveRecords(m);
    // Also the way out when there is no rebuilt archive: ReadModManifest then succeeds with an
    // empty manifest, which is why `exists` is not looked at.
    if (live.empty()) {
      dlg_.ShowMessage(msg::MOD_NOTHING_TO_SAVE);
      return JobOutcome::failed;
    }
    File earlier;
    if (!earlier.OpenRead(rebuilt)) {
      dlg_.ShowMessage(msg::WithDetail(msg::READ_ERROR, PathToUtf8(rebuilt), earlier.error()));
      return JobOutcome::failed;
    }

    // The game archive's hash (for information) on a thread of its own while the records are
    // checked; then the records compressed on every thread, a batch at a time.
    WorkerPool pool(HardwareThreads() > 1 ? HardwareThreads() - 1 : 0);
    // The archive is opened a second time for the hash, so the seeks of the hashing thread do not
    // move the file position the record checks depend on.
    File whole;
    if (!whole.OpenRead(GameArchive(game_dir))) {
      dlg_.ShowMessage(msg::WithDetail(msg::READ_ERROR, PathToUtf8(GameArchive(game_dir)), whole.error()));
      return JobOutcome::failed;
    }
    std::uint64_t game_hash = 0;
    std::string hash_error;
    std::future<bool> hashed =
        pool.Submit([&] { return HashWholeFile(whole, archive.size(), game_hash, hash_error); });

    // Every record checked, and what the file names of it gathered, before the file is written.
    struct Saved {
      // What is kept of a checked record: its description and its place, not its bytes. The bytes
      // are read again when its batch is written, so memory use does not grow with the total size
      // of the records.
      ModFileEntry entry;
      std::uint64_t record_at = 0;
    };
    std::vector<Saved> saved;
    GameEntries game(archive);
    const std::uint64_t budget = CurrentMemoryLimits().decode_budget;
    std::vector<std::uint8_t> record;
    for (const ManifestRecord& r : live) {
      const EntryKey key = r.key;
      // Tested before anything is read or allocated. Such a record is left out with a warning and
      // the save goes on, ending as skipped_entries.
      if (r.size > budget) {
        const std::string line = msg::ModSaveRecordTooLarge(key.block, key.entry, r.size, budget);
        dlg_.Warn(line);
        result.skipped.push_back(line);
        continue;
      }
      if (!ReadRecord(earlier, rebuilt, r.record_at, r.size, record)) return JobOutcome::failed;
      // A wrong checksum ends the save, unlike the skipped cases: the rebuilt archive no longer
      // holds what its manifest says, so its other records are in doubt too.
      if (Crc32(0, ByteSpan(record)) != r.crc32) {
        dlg_.ShowMessage(msg::EarlierDamaged(
            PathToUtf8(rebuilt), msg::AtEntry(key.block, key.entry) + msg::KEPT_RECORD_CRC_WRONG));
        return JobOutcome::failed;
      }
      // The game's entry it replaced, as it is now: it must still be that one.
      EntryInfo info;
      ModFileEntry e;
      e.key = key;
      std::uint32_t crc = 0;
      const GameEntries::Found found = game.Info(key, info);
      // Hash delivers two sums at once: the XXH3 goes into the mod file for later matching, the
      // CRC-32 is compared with the manifest below. A missing entry is no error here; it makes
      // `unchanged` false and the record is left out.
      if (found == GameEntries::Found::read_failed ||
          (found == GameEntries::Found::ok && !game.Hash(info, e.original_hash, crc))) {
        dlg_.ShowMessage(msg::WithDetail(msg::READ_ERROR, PathToUtf8(GameArchive(game_dir)), game.error()));
        return JobOutcome::failed;
      }
      // Where the entry's row lies in the archive: the start of its block, past the link header,
      // then one row size for each entry before it. Entry 0 is directly behind the header. The sum
      // is made in 64 bits so that it cannot wrap at 4 GiB.
      const std::uint64_t row_at = std::uint64_t{archive.row(key.block).offset} + LINK_HEADER_SIZE +
                                   std::uint64_t{ENTRY_ROW_SIZE} * key.entry;
      // Where the manifest noted the original's size and CRC-32, the entry's content decides.
      // Without them the only evidence is that the archive still has the length the manifest gives
      // and that the row is still at the noted position.
      const bool unchanged = found == GameEntries::Found::ok &&
                             (r.has_original ? info.row.size == r.original_size && crc == r.original_crc32
                                             : m.game_length == archive.size() && row_at == r.row_at);
      if (!unchanged) {
        const std::string line = msg::ModSaveLeftOut(key.block, key.entry, r.picture);
        dlg_.Warn(line);
        result.skipped.push_back(line);
        continue;
      }
      e.original_size = info.row.size;
      DecodedEntry d;
      std::string why;
      if (!game.Decode(info, d, why)) {
        // Decode returns false for both kinds of failure. Only a failed read ends the save; an
        // original that cannot be decoded costs just this entry, because without its record hash
        // the mod file could not describe it in full.
        if (game.failed()) {
          dlg_.ShowMessage(msg::WithDetail(msg::READ_ERROR, PathToUtf8(GameArchive(game_dir)), game.error()));
          return JobOutcome::failed;
        }
        const std::string line = msg::ModSaveOriginalUnreadable(key.block, key.entry, why);
        dlg_.Warn(line);
        result.skipped.push_back(line);
        continue;
      }
      // Size and hash of the decoded original are what lets Match find the texture again after its
      // packed bytes have changed, when the hash of the raw bytes no longer helps.
      e.original_record_size = d.unpacked;
      e.original_record_hash = ContentHash(d.record());
      e.record_size = static_cast<std::uint32_t>(record.size());
      e.record_hash = ContentHash(ByteSpan(record));
      saved.push_back({e, r.record_at});
    }
    record = {};
    // Waits for the hashing thread; `game_hash` and `hash_error` may be read only after this.
    if (!hashed.get()) {
      dlg_.ShowMessage(msg::WithDetail(msg::READ_ERROR, PathToUtf8(GameArchive(game_dir)), hash_error));
      return JobOutcome::failed;
    }
    // Reached when there were live records but each of them was skipped above. No file is created
    // then.
    if (saved.empty()) {
      dlg_.ShowMessage(msg::MOD_NOTHING_TO_SAVE);
      return JobOutcome::failed;
    }

    ModInfo info;
    info.name = options_.name;
    info.author = options_.author;
    info.description = options_.description;
    info.program = PROGRAM_VERSION;
    info.has_game = true;
    info.game_size = archive.size();
    info.game_hash = game_hash;

    // Written whole under a temporary name (never over the game's archive or the rebuilt one,
    // whatever name reaches them), and put in place only when complete.
    const fs::path out = PathFromUtf8(out_text);
    const FileId keep[] = {archive.id(), earlier.id()};
    NewFile file;
    const auto write_failed = [&] {
      dlg_.ShowMessage(msg::WithDetail(msg::WRITE_ERROR, out_text, file.error()));
      return JobOutcome::failed;
    };
    // The head states the number of entries before any is written, so from here on an entry can no
    // longer be skipped: each failure below must end the whole save or the count would be wrong.
    std::vector<std::uint8_t> bytes = ModFileHead(info, static_cast<std::uint32_t>(saved.size()));
    if (!file.Create(out, keep) || !file.file().Write(bytes.data(), bytes.size())) return write_failed();
    std::uint64_t total = bytes.size();
    // A batch of records in memory at a time: as many as the threads, within the memory budget.
    const std::size_t batch_count = std::size_t{pool.workers()} + 1;
    for (std::size_t first = 0; first < saved.size();) {
      // Asked once for each batch, and before anything is put in place: a stop leaves the output
      // name without the new file.
      if (dlg_.StopRequested()) return JobOutcome::cancelled;
      std::size_t last = first;
      std::uint64_t held = 0;
      // The first record is taken whatever its size, so a batch is never empty and the outer loop
      // always advances. With a budget of 100 and sizes 60, 30 and 20, the first two go together
      // (90) and the third, which would make 110, starts the next batch.
      while (last < saved.size() && last - first < batch_count * 2 &&
             (last == first || held + saved[last].entry.record_size <= budget)) {
        held += saved[last].entry.record_size;
        ++last;
      }
      std::vector<std::vector<std::uint8_t>> records(last - first), compressed(last - first);
      // Read one after another on this thread, since the records come from one open file with a
      // single position. Only hashing and compressing are shared out.
      for (std::size_t i = first; i < last; ++i) {
        if (!ReadRecord(earlier, rebuilt, saved[i].record_at, saved[i].entry.record_size,
                        records[i - first])) {
          return JobOutcome::failed;
        }
      }
      // Chars and not bools: vector<bool> packs its elements into shared words, and threads
      // setting neighbouring elements would overwrite each other.
      std::vector<char> ok(last - first, 0);
      pool.ParallelFor(last - first, [&](std::size_t i) {
        // Read again: it must be what was checked.
        ok[i] = ContentHash(ByteSpan(records[i])) == saved[first + i].entry.record_hash &&
                CompressModRecord(ByteSpan(records[i]), compressed[i]);
        records[i] = {};
      });
      // Entries are appended by this thread in the order of `saved`, so the file does not depend
      // on which worker finished first.
      for (std::size_t i = first; i < last; ++i) {
        if (!ok[i - first]) {
          dlg_.ShowMessage(std::string(msg::ARCHIVE_CHANGED) + "\n" + PathToUtf8(rebuilt));
          return JobOutcome::failed;
        }
        bytes.clear();
        AppendModEntry(bytes, saved[i].entry, ByteSpan(compressed[i - first]));
        if (!file.file().Write(bytes.data(), bytes.size())) return write_failed();
        total += bytes.size();
      }
      first = last;
    }
    // Until this succeeds nothing stands under the final name, which is why the written bytes are
    // counted and the result is filled in only afterwards.
    if (!file.Commit()) return write_failed();
    dlg_.AddBytesWritten(total);
    result.output = out_text;
    result.pictures = saved.size();
    result.summary = msg::ModSaved(saved.size(), PathToUtf8(out.filename()), total, Since(start_));
    return result.skipped.empty() ? JobOutcome::ok : JobOutcome::skipped_entries;
  }

  bool ReadRecord(File& f, const fs::path& path, std::uint64_t at, std::uint64_t size,
                  std::vector<std::uint8_t>& record) {
    // The size comes from the manifest and can be more than the machine can give at the moment,
    // even within the budget. The exception becomes a message and an ordinary failure.
    try {
      record.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
      dlg_.ShowMessage(std::string(msg::OUT_OF_MEMORY) + "\n" + PathToUtf8(path));
      return false;
    }
    if (std::string why; !ReadAppendedRecord(f, path, at, size, record, why)) {
      dlg_.ShowMessage(why);
      return false;
    }
    return true;
  }

  DialogOps& dlg_;
  const SaveModOptions& options_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// --- Checking and applying ---

struct Facts {
  EntryInfo info;
  // Meaningful only when `hashed` is true; otherwise it is the default 0 and must not be compared.
  std::uint64_t hash = 0;  // of the raw bytes, where they were hashed
  bool hashed = false;
};

// A decoded record of the game's, as far as matching needs it.
struct DecodedFacts {
  // When false, `why` gives the reason and the fields below keep their defaults.
  bool ok = false;
  std::string why;
  std::uint32_t size = 0;
  std::uint64_t hash = 0;
  // The header of the game's own record, kept because a forced replacement is written with this
  // header and not with the one in the mod file.
  std::array<std::uint8_t, RECORD_HEADER_SIZE> head{};
};

// One entry's claim on a target: the record it would write there.
struct Claim {
  std::size_t entry = 0;  // into report.entries
  // Lets claims be compared without reading the records again: two claims with equal hashes write
  // the same bytes, so it does not matter which of them wins.
  std::uint64_t hash = 0;
};

class Applier {
 public:
  // One check (`write` false) or one application. Both take the same steps up to the decision what
  // to write; a check takes no locks, asks nothing and stops there. The options and the report are
  // kept by reference, and the report is filled as the steps run.
  Applier(DialogOps& dlg, const ModApplyOptions& options, ModReport& report, bool write)
      : dlg_(dlg), options_(options), report_(report), write_(write) {}

  JobResult Run(const std::vector<std::string>& files) {
    const ButtonsHidden buttons(dlg_);
    JobResult result;
    const JobOutcome outcome = Go(files, result);
    result.outcome = outcome;
    result.seconds = Since(start_);
    if (outcome == JobOutcome::failed) result.summary = msg::MOD_APPLY_FAILED;
    if (outcome == JobOutcome::cancelled) result.summary = msg::IMPORT_STOPPED;
    dlg_.SetControlText(IDC_STATUS, outcome == JobOutcome::failed
                                        ? msg::MOD_APPLY_FAILED
                                        : (write_ ? msg::MOD_APPLY_DONE : msg::MOD_CHECK_DONE));
    dlg_.ShowControl(IDC_STATUS, true);
    return result;
  }

 private:
  JobOutcome Go(const std::vector<std::string>& files, JobResult& result) {
    // Starts from an empty report, so one that the caller uses again carries nothing over. Entries
    // and claims refer to files by position, which is the order of `files`.
    report_ = ModReport{};
    IgnoreFileSizeSignal();
    // The mod files first: a damaged one is refused before the game is looked at.
    mods_.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::string error;
      // All records are decoded and checked at this point, so a damaged record at the end of the
      // last file is found before a lock is taken or a byte is written.
      if (!OpenMod(files[i], mods_[i], error, true)) {
        dlg_.ShowMessage(error);
        return JobOutcome::failed;
      }
      report_.files.push_back({files[i], mods_[i].mod.info, mods_[i].mod.entries.size()});
    }
    if (!OpenGame(dlg_, game_dir_, archive_)) return JobOutcome::failed;
    plan_.output = RebuiltArchive(game_dir_);
    plan_.keep.push_back(archive_.id());
    for (const OpenedMod& m : mods_) plan_.keep.push_back(m.file.id());
    if (write_) {
      // One job at a time: the locks are taken before the current mod is looked at.
      if (const std::string missing = MissingDriveText(StagingFile()); !missing.empty()) {
        dlg_.ShowMessage(missing);
        return JobOutcome::failed;
      }
      if (!TakeImportLock(dlg_, plan_)) return JobOutcome::failed;
      if (!LockWorkTree(dlg_, plan_.work_lock, plan_.keep)) return JobOutcome::failed;
    }
    // The state of the archive that all matching refers to. Write compares it with the archive the
    // plan has opened and refuses if they differ.
    archive_stamp_ = archive_.file().Stamp();
    report_.game_size = archive_.size();
    // The game archive's hash only tells whether a mod was made on this very game: it is taken on a
    // thread of its own while the entries are searched.
    File whole;
    std::string hash_error;
    WorkerPool pool(HardwareThreads() > 1 ? 1 : 0);
    std::future<bool> hashed;
    if (whole.OpenRead(GameArchive(game_dir_))) {
      hashed =
          pool.Submit([&] { return HashWholeFile(whole, archive_.size(), report_.game_hash, hash_error); });
    } else {
      // Not reported yet: the text is kept and shown by hash_done once the search is over.
      hash_error = whole.error();
    }
    const auto hash_done = [&] {
      // An invalid future means the hash was never started because the file did not open. get()
      // may be called only once on a future, so this function must not be called twice.
      if (hashed.valid() && hashed.get()) return true;
      dlg_.ShowMessage(msg::WithDetail(msg::READ_ERROR, PathToUtf8(GameArchive(game_dir_)), hash_error));
      return false;
    };
    // Called on the spot, so that each way out of the search becomes one bool and none of them can
    // leave Go before the hash has been waited for. Entries are matched by file and then by index,
    // and Resolve builds on that order.
    const auto searched = [&] {
      if (!ReadCurrentMod() || !Scan()) return false;
      for (std::size_t f = 0; f < mods_.size(); ++f) {
        for (std::uint32_t i = 0; i < mods_[f].mod.entries.size(); ++i) {
          if (!Match(f, i)) return false;
        }
      }
      return true;
    }();
    // (Waited for whatever the search's end: the hash reads through locals of this call.)
    if (!hash_done() || !searched) return stopped_ ? JobOutcome::cancelled : JobOutcome::failed;
    // Before Resolve, because an entry that the user forces claims its address and must compete
    // with the claims of the other entries.
    if (!Force()) return JobOutcome::failed;
    if (!Resolve()) return JobOutcome::failed;

    for (const ModReportEntry& e : report_.entries) {
      if (e.match == ModMatch::not_applied) {
        const std::string line = ModReportLine(report_, e, !write_);
        dlg_.Warn(line);
        result.skipped.push_back(line);
      }
    }
    // Warned about but not added to the skipped lines: a target with several claimants still
    // receives a record, so a conflict alone does not change the outcome.
    for (const ModConflictReport& c : report_.conflicts) {
      dlg_.Warn(msg::ModConflict(msg::ModEntryName(c.target.block, c.target.entry),
                                 PathToUtf8(PathFromUtf8(report_.files[c.winner].path).filename()),
                                 PathToUtf8(PathFromUtf8(report_.files[c.loser].path).filename())));
    }
    const std::uint64_t not_applied = report_.Count(ModMatch::not_applied);
    const JobOutcome done = not_applied ? JobOutcome::skipped_entries : JobOutcome::ok;
    result.pictures = report_.Applied();
    const auto summary = [&] {
      return msg::ModReportSummary(!write_, report_.Applied(), report_.Count(ModMatch::already), not_applied,
                                   report_.conflicts.size());
    };
    // A check ends here, and so does an application whose targets all hold their records already:
    // the rebuilt archive is then left as it is.
    if (!write_ || writes_.empty()) {
      result.summary = summary();
      if (write_) result.summary += "\n" + std::string(msg::MOD_NOTHING_TO_WRITE);
      return done;
    }
    const JobOutcome written = Write(result);
    if (written != JobOutcome::ok) return written;
    result.summary = summary() + "\n" +
                     msg::ImportSummary(report_.records_written, PathToUtf8(plan_.output.filename()),
                                        plan_.total_length, Since(start_)) +
                     "\n" + msg::ModSummary(plan_.records.size(), plan_.kept.size(), plan_.left_out.size());
    // The planning can leave out further records of the current mod. These are reported as
    // skipped, which turns an otherwise complete run into skipped_entries.
    for (const std::string& line : plan_.left_out) {
      dlg_.Warn(line);
      result.skipped.push_back(line);
    }
    return result.skipped.empty() ? JobOutcome::ok : JobOutcome::skipped_entries;
  }

  // The replacements the rebuilt archive holds now, with where their records lie.
  bool ReadCurrentMod() {
    Manifest m;
    bool exists = false;
    std::string error;
    if (!ReadModManifest(plan_.output, m, exists, error)) {
      dlg_.ShowMessage(error + "\n" + msg::StartOver(PathToUtf8(plan_.output)));
      return false;
    }
    // Stays empty when there is no rebuilt archive, and HoldsAlready then looks at the game's own
    // records.
    for (const ManifestRecord& r : LiveRecords(m)) current_[r.key] = r;
    return true;
  }

  // Hashes every entry of the game whose size is one a mod's original had, and notes every texture
  // whose record is of a size a mod's original record had: what the search by content looks at.
  bool Scan() {
    // The sizes wanted by all the mod files together. An entry's size is known from its row, so
    // these sets limit hashing to entries that could match at all.
    std::set<std::uint32_t> sizes, record_sizes;
    for (const OpenedMod& m : mods_) {
      for (const ModFileEntry& e : m.mod.entries) {
        sizes.insert(e.original_size);
        record_sizes.insert(e.original_record_size);
      }
    }
    GameEntries game(archive_);
    for (std::uint32_t n = 0; n < INFO_TABLE_ROWS; ++n) {
      bool failed = false;
      const std::uint32_t rows = game.Rows(n, failed);
      if (failed) return ReadFailed(game.error());
      for (std::uint32_t e = 0; e < rows; ++e) {
        // The stop request is polled at row 0 and then at each 4096th, so at least once in every
        // block that has rows, without the cost of asking for each entry.
        if (e % 4096 == 0 && dlg_.StopRequested()) return Stopped();
        Facts f;
        const EntryKey key{n, e};
        if (game.Info(key, f.info) == GameEntries::Found::read_failed) return ReadFailed(game.error());
        if (f.info.layout != LayoutStatus::ok) continue;
        if (sizes.count(f.info.row.size)) {
          std::uint32_t crc = 0;
          if (!game.Hash(f.info, f.hash, crc)) return ReadFailed(game.error());
          f.hashed = true;
          // A multimap, since identical bytes may occur at several addresses and a mod entry that
          // moved is applied to all of them.
          by_hash_.insert({{f.info.row.size, f.hash}, key});
        }
        // The size compared is the unpacked one from the LWC header, so nothing is decoded here.
        // Match decodes the candidates later, and only if it gets as far as its third step.
        if (f.info.lwc && f.info.header == LwcStatus::ok && record_sizes.count(f.info.unpacked)) {
          by_record_size_.insert({f.info.unpacked, key});
        }
        // Entries that were neither hashed nor packed with LWC are not noted, so absence from
        // facts_ does not mean that the game lacks the entry; Exists looks again.
        if (f.hashed || f.info.lwc) facts_[key] = f;
      }
    }
    return true;
  }

  // Decodes an entry at most once and remembers the facts, failures included. A read failure is
  // not visible in the result alone: it also sets read_failed_, which callers check afterwards.
  // The reference stays valid while further entries are added, as a std::map does not move its
  // elements.
  const DecodedFacts& DecodedAt(const EntryKey& key) {
    auto it = decoded_.find(key);
    if (it != decoded_.end()) return it->second;
    // Inserted before decoding, so each early return below leaves its failure in the cache and the
    // entry is not tried again.
    DecodedFacts& out = decoded_[key];
    GameEntries game(archive_);
    EntryInfo info;
    const GameEntries::Found found = game.Info(key, info);
    if (found != GameEntries::Found::ok) {
      out.why = found == GameEntries::Found::missing ? msg::MOD_REMOVED : game.error();
      if (found == GameEntries::Found::read_failed) Failed(game.error());
      return out;
    }
    DecodedEntry d;
    if (!game.Decode(info, d, out.why)) {
      if (game.failed()) Failed(game.error());
      return out;
    }
    out.ok = true;
    out.size = d.unpacked;
    out.hash = ContentHash(d.record());
    std::memcpy(out.head.data(), d.record().data(), RECORD_HEADER_SIZE);
    return out;
  }

  bool Exists(const EntryKey& key) {
    // Scan notes only entries with a valid layout, so being in the map is proof enough. Only
    // entries it passed over need a fresh look at the archive.
    if (facts_.count(key)) return true;
    GameEntries game(archive_);
    EntryInfo info;
    return game.Info(key, info) == GameEntries::Found::ok;
  }

  // Tries three ways from the strictest to the loosest, each only if the one before found nothing,
  // so an unchanged entry is never also applied to copies of it elsewhere. Returns false only
  // after an error that has already been shown; an entry without a target still gets its line in
  // the report.
  bool Match(std::size_t f, std::uint32_t i) {
    const ModFileEntry& me = mods_[f].mod.entries[i];
    ModReportEntry r;
    r.file = f;
    r.index = i;
    r.key = me.key;
    // 1. The same entry at its address.
    const auto at = facts_.find(me.key);
    // `hashed` is needed because an LWC texture can be in the map without its raw bytes having
    // been hashed, its hash still 0.
    if (at != facts_.end() && at->second.hashed && at->second.info.row.size == me.original_size &&
        at->second.hash == me.original_hash) {
      r.match = ModMatch::same_place;
      r.targets = {me.key};
    }
    // 2. The same bytes elsewhere.
    if (r.targets.empty()) {
      const auto [lo, hi] = by_hash_.equal_range({me.original_size, me.original_hash});
      for (auto it = lo; it != hi; ++it) r.targets.push_back(it->second);
      if (!r.targets.empty()) r.match = ModMatch::moved;
    }
    // 3. A texture that decodes to the same record.
    if (r.targets.empty()) {
      const auto [lo, hi] = by_record_size_.equal_range(me.original_record_size);
      for (auto it = lo; it != hi; ++it) {
        // The candidates share only the unpacked size so far; the hash of the decoded record
        // decides. Mod entries with the same size share the cached result, so each candidate is
        // decoded once.
        const DecodedFacts& d = DecodedAt(it->second);
        if (read_failed_) return ReadFailed(error_);
        if (d.ok && d.size == me.original_record_size && d.hash == me.original_record_hash) {
          r.targets.push_back(it->second);
        }
      }
      if (!r.targets.empty()) r.match = ModMatch::same_record;
    }
    std::sort(r.targets.begin(), r.targets.end());
    if (r.targets.empty() && !Unmatched(me, r)) return false;
    // Pushed in the same step as the report entry, which keeps both lists at equal length:
    // hashes_[k] is the hash of the record that report entry k writes.
    hashes_.push_back(me.record_hash);
    report_.entries.push_back(std::move(r));
    return true;
  }

  // An entry that matched nothing: already there, or not applied (and whether it could be forced).
  bool Unmatched(const ModFileEntry& me, ModReportEntry& r) {
    // Must come before the entry is declared changed: where an earlier application put this very
    // record in place, finding it there is a success and not a mismatch.
    if (HoldsAlready(me.key, me.record_hash)) {
      r.match = ModMatch::already;
      r.targets = {me.key};
      r.already = {me.key};
      return true;
    }
    r.match = ModMatch::not_applied;
    if (!Exists(me.key)) {
      r.reason = msg::MOD_REMOVED;
      return true;
    }
    r.reason = msg::MOD_CHANGED;
    const DecodedFacts& now = DecodedAt(me.key);
    if (read_failed_) return ReadFailed(error_);
    if (!now.ok) {
      r.reason += msg::MOD_NOT_A_TEXTURE_NOW;
      return true;
    }
    std::vector<std::uint8_t> record;
    // The record is read from the mod file only now, since its size and kind are needed to decide
    // whether forcing makes sense. Most of the checks before this need nothing but hashes.
    if (!Record(r.file, r.index, record)) return false;
    RecordHeader mine, game;
    (void)ParseRecordHeader(ByteSpan(record.data(), RECORD_HEADER_SIZE), record.size(), mine);
    (void)ParseRecordHeader(ByteSpan(now.head), now.size, game);
    // A record can be forced only onto a texture of the same width, height and kind, because its
    // pixel data would not fit the game's header otherwise.
    if (mine.width != game.width || mine.height != game.height || mine.kind != game.kind) {
      r.reason += msg::ModShapeDiffers(mine.width, mine.height, DxtKindName(mine.kind), game.width,
                                       game.height, DxtKindName(game.kind));
      return true;
    }
    // Forced, the record keeps the header of the game's record it replaces, as an import would.
    std::memcpy(record.data(), now.head.data(), RECORD_HEADER_SIZE);
    const std::uint64_t forced = ContentHash(ByteSpan(record));
    // The second look is needed because a record forced earlier carries the game's header, so its
    // hash differs from the one in the mod file and the first look does not recognise it.
    if (HoldsAlready(me.key, forced)) {
      r.match = ModMatch::already;
      r.targets = {me.key};
      r.already = {me.key};
      return true;
    }
    r.forceable = true;
    r.reason += msg::MOD_FORCEABLE;
    // Match appends this entry right after the return, so the present length is the index it will
    // get: with three entries in the list, this one becomes number 3.
    forced_hash_[report_.entries.size()] = forced;
    return true;
  }

  // Whether the entry holds the record of this hash already: the current mod's record for it, or
  // the game's own where the mod does not replace it.
  // (An entry found by steps 1 to 3 is the game's original there: only the mod's record counts.)
  bool HoldsAlready(const EntryKey& key, std::uint64_t hash, bool game_too = true) {
    const auto it = current_.find(key);
    if (it == current_.end()) {
      if (!game_too) return false;
      // No replacement in the current mod, so the game's own record counts. If it cannot be read
      // this answers false and sets read_failed_, which the caller has to check.
      const DecodedFacts& d = DecodedAt(key);
      return d.ok && d.hash == hash;
    }
    const auto cached = current_hash_.find(key);
    if (cached != current_hash_.end()) return cached->second == hash;
    std::uint64_t h = 0;
    const ManifestRecord& r = it->second;
    File f;
    // A record beyond the memory budget is treated like one that cannot be opened. The record is
    // hashed in pieces, so it is never held as a whole.
    bool ok = r.size <= CurrentMemoryLimits().decode_budget && f.OpenRead(plan_.output);
    if (ok) {
      ContentHasher hasher;
      std::vector<std::uint8_t> piece;
      for (std::uint64_t done = 0; ok && done < r.size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(PIECE, r.size - done));
        piece.resize(n);
        ok = f.Seek(r.record_at + done) && f.ReadExact(piece.data(), n);
        if (ok) hasher.Update(ByteSpan(piece));
        done += n;
      }
      h = hasher.Digest();
    }
    // A record that cannot be read back is not there: the import checks it before it keeps it.
    current_hash_[key] = ok ? h : ~hash;
    return ok && h == hash;
  }

  // Entries of the game's texture size and kind that changed: applied to their address anyway
  // where the user says so.
  bool Force() {
    std::string list;
    // Indexes and not pointers, as they also select the matching items of hashes_ and
    // forced_hash_.
    std::vector<std::size_t> forceable;
    for (std::size_t k = 0; k < report_.entries.size(); ++k) {
      const ModReportEntry& e = report_.entries[k];
      if (!e.forceable) continue;
      forceable.push_back(k);
      list += "\n" + PathToUtf8(PathFromUtf8(report_.files[e.file].path).filename()) + " " +
              msg::ModEntryName(e.key.block, e.key.entry);
    }
    if (forceable.empty()) return true;
    bool yes = false;
    // An option given beforehand decides without a question. A check without one asks nothing and
    // leaves the entries not applied but marked forceable, so the report can still offer the
    // choice.
    if (options_.force.has_value()) {
      yes = *options_.force;
    } else if (write_) {
      yes = dlg_.AskYesNo(msg::MOD_FORCE_QUESTION + list + "\n\n" + msg::MOD_FORCE_QUESTION_END);
    }
    // Declining is not an error: the entries stay not_applied and the rest of the job goes on.
    if (!yes) return true;
    for (const std::size_t k : forceable) {
      ModReportEntry& e = report_.entries[k];
      e.match = ModMatch::forced;
      e.forceable = false;
      e.targets = {e.key};
      e.reason.clear();
      // From now on the entry stands for the record with the game's header. Without this change
      // Resolve would compare a hash that is never written, both between claims and with what the
      // target holds.
      hashes_[k] = forced_hash_.at(k);
    }
    return true;
  }

  // Which entry's record each target takes: within one mod file an entry at its own address comes
  // before one found elsewhere; between files the later (or the one the user chose) wins.
  bool Resolve() {
    // The claims on each target in the order of files and then of entries. The last one is
    // therefore from the latest file, which makes it the winner when nothing else was chosen.
    std::map<EntryKey, std::vector<Claim>> claims;
    for (std::size_t f = 0; f < mods_.size(); ++f) {
      // Gathered for the whole file before any claim is made, because an entry that moved may come
      // earlier in the list than the one that belongs at that address.
      std::set<EntryKey> own;
      for (std::size_t k = 0; k < report_.entries.size(); ++k) {
        const ModReportEntry& e = report_.entries[k];
        if (e.file == f && (e.match == ModMatch::same_place || e.match == ModMatch::forced))
          own.insert(e.key);
      }
      for (std::size_t k = 0; k < report_.entries.size(); ++k) {
        ModReportEntry& e = report_.entries[k];
        if (e.file != f || e.match == ModMatch::not_applied || e.match == ModMatch::already) continue;
        std::vector<EntryKey> kept;
        for (const EntryKey& t : e.targets) {
          // Example: one file has an entry in place at block 5, entry 3, and another found at both
          // 5/3 and 7/1. The second gives up 5/3 and keeps only 7/1.
          if (e.match != ModMatch::same_place && e.match != ModMatch::forced && own.count(t)) continue;
          kept.push_back(t);
          claims[t].push_back({k, hashes_[k]});
        }
        e.targets = kept;
        if (e.targets.empty()) {
          // Found only where the same file puts another entry's record.
          e.match = ModMatch::not_applied;
          e.reason = msg::MOD_CHANGED;
        }
      }
    }
    std::map<std::size_t, std::set<EntryKey>> wins;
    for (const auto& [target, list] : claims) {
      // The list is never empty, as a target enters the map together with its first claim, so this
      // cannot wrap below zero.
      std::size_t winner = list.size() - 1;
      if (const auto chosen = options_.winners.find(target); chosen != options_.winners.end()) {
        // Searched from the back, so the last claim of the chosen file wins: with claims from
        // files 0, 0 and 1 and file 0 chosen, the second one does. If the chosen file has no claim
        // on this target, the default stays.
        for (std::size_t c = list.size(); c-- > 0;) {
          if (report_.entries[list[c].entry].file == chosen->second) {
            winner = c;
            break;
          }
        }
      }
      const Claim& w = list[winner];
      std::set<std::size_t> losers;
      for (std::size_t c = 0; c < list.size(); ++c) {
        if (c == winner) continue;
        ModReportEntry& e = report_.entries[list[c].entry];
        if (list[c].hash == w.hash) continue;  // the same record: no conflict
        e.overridden.push_back(target);
        const std::size_t loser_file = e.file;
        const std::size_t winner_file = report_.entries[w.entry].file;
        // A conflict is told once for each target and losing file, however many of that file's
        // entries lost. Two entries of one file are no conflict between files, though the loser
        // still notes that it was overridden.
        if (loser_file != winner_file && losers.insert(loser_file).second) {
          report_.conflicts.push_back({target, winner_file, loser_file});
        }
      }
      wins[w.entry].insert(target);
    }
    // What each winner writes: where the target does not hold its record already.
    for (std::size_t k = 0; k < report_.entries.size(); ++k) {
      ModReportEntry& e = report_.entries[k];
      if (e.match == ModMatch::not_applied || e.match == ModMatch::already) continue;
      // An entry that won nothing gets an empty set here and writes nothing.
      for (const EntryKey& t : wins[k]) {
        // Only a forced entry may be compared with the game's own record. For the other matches
        // the target is known to hold the original, so the current mod alone can already have this
        // record there.
        if (HoldsAlready(t, hashes_[k], e.match == ModMatch::forced)) {
          e.already.push_back(t);
        } else {
          writes_.push_back({k, t});
        }
      }
      // HoldsAlready may have hit a read error while decoding and answered false for it; the
      // targets queued on that answer must not be written.
      if (read_failed_) return ReadFailed(error_);
      // Changed only when every target holds the record. An entry with some targets still to write
      // keeps its match, and the report lists the others separately.
      if (!e.targets.empty() && e.already.size() == e.targets.size()) e.match = ModMatch::already;
    }
    return true;
  }

  bool Record(std::size_t f, std::uint32_t i, std::vector<std::uint8_t>& record) {
    FileModSource source(mods_[f].file);
    ModError e;
    try {
      if (ReadModRecord(source, mods_[f].mod, i, record, e) == ModStatus::ok) return true;
    } catch (const std::bad_alloc&) {
      // Turned into the reader's own status so that running out of memory is worded by ModProblem
      // like the other failures.
      e.status = ModStatus::out_of_memory;
    }
    dlg_.ShowMessage(msg::ModFileRefused(mods_[f].path, ModProblem(e, mods_[f].file.error())));
    return false;
  }

  // The records that apply, each's pixel data in a temporary file of the import's own, then the
  // import's planning and writing.
  JobOutcome Write(JobResult& result) {
    // Only the header, the path of the pixel file, its length and its checksum are kept for each
    // record, so one record is in memory at a time however many are written. An entry with several
    // targets is read once for each.
    std::vector<ReadyRecord> ready;
    for (const auto& [k, target] : writes_) {
      if (dlg_.StopRequested()) return JobOutcome::cancelled;
      const ModReportEntry& e = report_.entries[k];
      // The mod file must still be what was checked.
      if (!(FileIdAndStamp(mods_[e.file]))) {
        dlg_.ShowMessage(msg::ModFileRefused(mods_[e.file].path, msg::PICTURE_CHANGED));
        return JobOutcome::failed;
      }
      std::vector<std::uint8_t> record;
      if (!Record(e.file, e.index, record)) return JobOutcome::failed;
      ReadyRecord r;
      r.key = target;
      std::memcpy(r.head.data(), record.data(), RECORD_HEADER_SIZE);
      if (e.match == ModMatch::forced) {
        const DecodedFacts& now = DecodedAt(target);
        // Replaces the mod's header with the game's, which gives exactly the bytes whose hash
        // Unmatched computed. The result comes from the cache, as the entry was decoded there.
        std::memcpy(r.head.data(), now.head.data(), RECORD_HEADER_SIZE);
      }
      r.source = mods_[e.file].path;
      // A view into `record` and not a copy, so it is valid only until the end of this turn of the
      // loop.
      const ByteSpan pixels(record.data() + RECORD_HEADER_SIZE, record.size() - RECORD_HEADER_SIZE);
      File f;
      if (!plan_.temps.Create(f, plan_.output, r.pixels) || !f.Write(pixels.data(), pixels.size()) ||
          !f.Close()) {
        dlg_.ShowMessage(msg::WithDetail(msg::WRITE_ERROR, PathToUtf8(r.pixels), f.error()));
        return JobOutcome::failed;
      }
      r.pixels_length = pixels.size();
      // Computed from the bytes in memory and not from the temporary file, so it describes what
      // should be in that file even if the disk returned something else.
      r.pixels_crc32 = Crc32(0, pixels);
      ready.push_back(std::move(r));
    }
    // Starts as failed, so an out of memory exception, which assigns nothing, takes the failure
    // branch below.
    PlanEnd planned = PlanEnd::failed;
    try {
      planned = PlanImport(dlg_, plan_, {}, ImportOptions{}, ready);
    } catch (const std::bad_alloc&) {
      dlg_.ShowMessage(std::string(msg::OUT_OF_MEMORY) + "\n" + PathToUtf8(plan_.output));
    }
    switch (planned) {
      case PlanEnd::ready:
        break;
      case PlanEnd::stopped:
        return JobOutcome::cancelled;
      case PlanEnd::failed:
      case PlanEnd::declined:
      case PlanEnd::start_over:  // not offered: the earlier rebuilt archive must be built on
        return JobOutcome::failed;
    }
    // The matching was done on the archive as it was then.
    if (!(plan_.archive.file().Stamp() == archive_stamp_)) {
      dlg_.ShowMessage(std::string(msg::ARCHIVE_CHANGED) + "\n" + PathToUtf8(plan_.archive_path));
      return JobOutcome::failed;
    }
    switch (WriteImport(dlg_, plan_)) {
      case WriteEnd::done:
        break;
      case WriteEnd::failed:
        return JobOutcome::failed;
      case WriteEnd::stopped:
        return JobOutcome::cancelled;
    }
    // Set only once the import is complete, so a failed or stopped run does not report written
    // records.
    report_.records_written = ready.size();
    result.output = PathToUtf8(plan_.output);
    return JobOutcome::ok;
  }

  static bool FileIdAndStamp(OpenedMod& m) {
    File again;
    // A file that cannot be opened any more counts as changed.
    return again.OpenRead(PathFromUtf8(m.path)) && again.Stamp() == m.stamp;
  }

  void Failed(const std::string& why) {
    // Notes the failure without a message, for use inside helpers that return data. The first
    // caller that sees the flag reports it through ReadFailed, so the user is told once.
    read_failed_ = true;
    error_ = why;
  }

  // Always returns false, so a caller can show the message and leave in one statement. Stopped
  // below works the same way but shows nothing.
  bool ReadFailed(const std::string& why) {
    dlg_.ShowMessage(msg::WithDetail(msg::READ_ERROR, PathToUtf8(GameArchive(game_dir_)), why));
    return false;
  }

  bool Stopped() {
    // Lets Go tell a stop from an error, since both reach it as a false search result.
    stopped_ = true;
    return false;
  }

  DialogOps& dlg_;
  const ModApplyOptions& options_;
  ModReport& report_;
  bool write_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::vector<OpenedMod> mods_;
  fs::path game_dir_;
  ArchiveReader archive_;
  FileStamp archive_stamp_;
  ImportPlan plan_;
  std::map<EntryKey, ManifestRecord> current_;
  // Hashes of the records in the rebuilt archive, computed when first asked for, as most entries
  // of the current mod may never be compared.
  std::map<EntryKey, std::uint64_t> current_hash_;
  std::map<EntryKey, Facts> facts_;
  // Looked up by raw size and hash together.
  std::multimap<std::pair<std::uint32_t, std::uint64_t>, EntryKey> by_hash_;
  // Looked up by unpacked record size alone, so a hit is a candidate and not yet a match.
  std::multimap<std::uint32_t, EntryKey> by_record_size_;
  std::map<EntryKey, DecodedFacts> decoded_;
  std::vector<std::uint64_t> hashes_;  // the record each report entry writes, by its hash
  // Has items only for entries marked forceable, by their index in the report; they are moved into
  // hashes_ if the user agrees.
  std::map<std::size_t, std::uint64_t> forced_hash_;
  std::vector<std::pair<std::size_t, EntryKey>> writes_;  // (report entry, target), in writing order
  bool read_failed_ = false;
  bool stopped_ = false;
  std::string error_;
};

std::string KeyList(const std::vector<EntryKey>& keys) {
  std::string s;
  for (const EntryKey& k : keys)
    s += (s.empty() ? "" : msg::LIST_SEPARATOR) + msg::ModEntryName(k.block, k.entry);
  return s;
}

}  // namespace

std::string ModFileName(const ModReport& report, std::size_t file) {
  return PathToUtf8(PathFromUtf8(report.files[file].path).filename());
}

std::uint64_t ModReport::Count(ModMatch m) const {
  return static_cast<std::uint64_t>(
      std::count_if(entries.begin(), entries.end(), [m](const ModReportEntry& e) { return e.match == m; }));
}

std::uint64_t ModReport::Applied() const {
  // Entries that already held their record are counted separately and are not part of this sum, so
  // an application that finds everything in place gives 0.
  return Count(ModMatch::same_place) + Count(ModMatch::moved) + Count(ModMatch::same_record) +
         Count(ModMatch::forced);
}

std::string ModReportLine(const ModReport& report, const ModReportEntry& e, bool check) {
  return ModFileName(report, e.file) + " " + msg::ModEntryName(e.key.block, e.key.entry) + " " +
         ModReportOutcome(e, check);
}

std::string ModReportOutcome(const ModReportEntry& e, bool check) {
  std::string s;
  // The same report text serves both jobs: a check speaks of what will be applied, an application
  // of what was.
  const char* verb = check ? msg::MOD_WILL_APPLY : msg::MOD_APPLIED;
  switch (e.match) {
    case ModMatch::same_place:
      s += verb;
      break;
    case ModMatch::moved:
      s += std::string(verb) + " " + msg::ModMoved(KeyList(e.targets), e.targets.size());
      break;
    case ModMatch::same_record:
      s += std::string(verb) + " " + msg::ModSameRecord(KeyList(e.targets));
      break;
    case ModMatch::forced:
      s += msg::MOD_FORCED;
      break;
    case ModMatch::already:
      s += msg::MOD_ALREADY;
      break;
    case ModMatch::not_applied:
      s += msg::MOD_NOT_APPLIED + e.reason;
      break;
  }
  if (!e.overridden.empty() && e.match != ModMatch::not_applied) {
    s += "；" + KeyList(e.overridden) + msg::MOD_OVERRIDDEN;
  }
  // Only for an entry applied in part: with three targets of which one held the record before, the
  // line says it was applied and then lists that one. Where all of them did, the case above has
  // said so already.
  if (!e.already.empty() && e.match != ModMatch::already) s += "；" + KeyList(e.already) + " 已应用";
  return s;
}

std::string ModReportHead(const ModReport& report) {
  std::string s;
  for (const ModFileReport& f : report.files) {
    s += msg::ModFileHeadLine(f.path, f.info.name, f.info.author, f.entries) + "\n";
    // Without these facts in the mod file there is nothing to compare, and no line about the game
    // is added.
    if (f.info.has_game) {
      // Size and hash must both agree. A difference is for information only: matching works entry
      // by entry, so a mod made on another state of the game can still apply.
      s += (f.info.game_size == report.game_size && f.info.game_hash == report.game_hash
                ? std::string(msg::MOD_SAME_GAME)
                : msg::ModOtherGame(f.info.game_size, report.game_size)) +
           "\n";
    }
  }
  return s;
}

JobResult SaveModFile(DialogOps& dlg, const std::string& out, const SaveModOptions& options) {
  // Hidden for as long as the save runs. Applier::Run does this for itself, which is why the two
  // functions below do not.
  const ButtonsHidden buttons(dlg);
  return Saver(dlg, options).Run(out);
}

JobResult CheckModFiles(DialogOps& dlg, const std::vector<std::string>& files, const ModApplyOptions& options,
                        ModReport& report) {
  // The Applier lives until the end of this statement, so the references it keeps to the options
  // and the report remain valid for the whole run.
  return Applier(dlg, options, report, false).Run(files);
}

JobResult ApplyModFiles(DialogOps& dlg, const std::vector<std::string>& files, const ModApplyOptions& options,
                        ModReport& report) {
  return Applier(dlg, options, report, true).Run(files);
}

// Reads one record for a caller that knows its position in the file, as ModReportEntry::index
// gives it. The file is opened afresh on each call and the other records are not decoded, so a
// damaged neighbour does not prevent this one from being read.
bool ReadModFileRecord(const std::string& path, std::uint32_t index, std::vector<std::uint8_t>& record,
                       std::string& error) {
  OpenedMod m;
  if (!OpenMod(path, m, error, false)) return false;
  FileModSource source(m.file);
  ModError e;
  if (ReadModRecord(source, m.mod, index, record, e) != ModStatus::ok) {
    error = msg::ModFileRefused(path, ModProblem(e, m.file.error()));
    return false;
  }
  return true;
}

}  // namespace rv2k
