#include "jobs/import_plan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <new>
#include <set>
#include <system_error>
#include <utility>

#include "archive/lwc_codec.h"
#include "jobs/manifest.h"
#include "jobs/messages.h"
#include "jobs/picture_check.h"
#include "jobs/rebuilt_pair.h"
#include "jobs/user_picture_file.h"
#include "jobs/work_tree.h"
#include "picture/dxt_encoder.h"
#include "picture/png_codec.h"
#include "picture/user_picture.h"

namespace rv2k {

namespace {

constexpr std::uint64_t MAX_OFFSET = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t MAX_PNG_FILE = std::uint64_t{1} << 29;  // far beyond any 64 Mpixel picture
constexpr std::size_t COMPARE_CHUNK = std::size_t{64} << 10;    // the work tree's entry dump, compared

// A path that names a PNG picture by its extension; only for wording a message about a file
// that could not be opened (an opened picture is told by its signature).
bool HasPngExtension(const fs::path& path) {
  std::string ext = PathToUtf8(path.extension());
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return ext == ".png";
}

// Checks every input and opens the game's archive. On failure the message has been shown.
class Planner {
 public:
  Planner(DialogOps& dlg, ImportPlan& plan) : dlg_(dlg), plan_(plan) {}

  PlanEnd Run(const std::vector<Replacement>& replacements, const ImportOptions& options,
              const std::vector<ReadyRecord>& ready) {
    if (!PrepareArchive()) return PlanEnd::failed;
    if (replacements.empty() && ready.empty() && options.remove.empty() && !options.fresh) {
      dlg_.ShowMessage(msg::NOTHING_TO_IMPORT);
      return PlanEnd::failed;
    }
    if (!plan_.lock.held() && !TakeLock()) return PlanEnd::failed;
    // The work tree and the staging file on drive D are written by one job at a time, also for two
    // games; what killed jobs left half-written goes first.
    if (!plan_.work_lock.held() && !LockWorkTree(dlg_, plan_.work_lock, plan_.keep)) return PlanEnd::failed;
    RemoveWorkTreeTemps(plan_.keep);
    const std::string rebuilt_names[] = {PathToUtf8(plan_.output.filename())};
    RemoveTempsIn(plan_.output.parent_path(), false, plan_.keep, rebuilt_names);
    if (std::string why; !SettleRebuiltArchive(plan_.output, plan_.keep, why)) {
      dlg_.ShowMessage(why);
      return PlanEnd::failed;
    }
    plan_.time = ImportTime();
    // The earlier replacements that stay come first, then the new ones.
    offer_fresh_ = options.offer_fresh;
    if (!PlanKept(replacements, ready, options)) return Refused();
    std::vector<PictureCheck> checks;
    for (std::size_t i = 0; i < replacements.size(); ++i) {
      // Encoding PNG pictures takes a while: a front end that closes need not wait for all of them.
      if (dlg_.StopRequested()) {
        dlg_.Warn(msg::ImportStopped(PathToUtf8(plan_.output)));
        return PlanEnd::stopped;
      }
      PlannedRecord record;
      if (replacements.size() > 1) {
        record.label = msg::ReplacementLabel(i + 1, replacements[i].key.block, replacements[i].key.entry);
      }
      if (!PrepareRecord(replacements[i], record, checks)) return PlanEnd::failed;
      plan_.records.push_back(std::move(record));
    }
    for (std::size_t i = 0; i < ready.size(); ++i) {
      PlannedRecord record;
      if (ready.size() > 1)
        record.label = msg::ReplacementLabel(i + 1, ready[i].key.block, ready[i].key.entry);
      if (!PrepareReady(ready[i], record)) return PlanEnd::failed;
      plan_.records.push_back(std::move(record));
    }
    if (!CheckOutputs()) return PlanEnd::failed;
    if (!ReadKept()) return Refused();
    if (!replaced_records_.empty()) {
      std::string files;
      for (const fs::path& path : replaced_records_) {
        files += '\n';
        files += PathToUtf8(path);
      }
      if (!dlg_.AskYesNo(msg::REPLACE_RECORD_QUESTION + files + "\n\n" + msg::REPLACE_RECORD_QUESTION_END))
        return PlanEnd::declined;
    }
    // Where the game would show garbage, the user decides; nothing is written before the answer.
    std::string question;
    for (const PictureCheck& c : checks) {
      if (c.harmful) question += "\n" + c.text;
    }
    if (!question.empty() &&
        !dlg_.AskYesNo(msg::PICTURE_QUESTION + question + "\n\n" + msg::PICTURE_QUESTION_END)) {
      // The answer was the user's own: said in the status line (by the import), not in another box.
      return PlanEnd::declined;
    }
    // Only an import that goes ahead notes what the game will not use.
    for (const PictureCheck& c : checks) {
      if (!c.harmful) dlg_.Warn(c.text);
    }
    return PlanEnd::ready;
  }

 private:
  bool PrepareArchive() {
    const std::string game_text = dlg_.ControlText(IDC_GAME_DIR);
    if (game_text.empty()) {
      dlg_.ShowMessage(msg::GAME_DIR_ERROR);
      return false;
    }
    const fs::path game_dir = PathFromUtf8(game_text);
    plan_.archive_path = GameArchive(game_dir);
    plan_.output = RebuiltArchive(game_dir);
    plan_.staging = StagingFile();
    // The work tree and the staging file need their drive.
    if (const std::string missing = MissingDriveText(plan_.staging); !missing.empty()) {
      dlg_.ShowMessage(missing);
      return false;
    }

    // The game's archive: read only, it is never changed.
    switch (plan_.archive.Open(plan_.archive_path)) {
      case ArchiveReader::OpenStatus::ok:
        break;
      case ArchiveReader::OpenStatus::cannot_open:
        dlg_.ShowMessage(
            msg::WithDetail(msg::GAME_DIR_ERROR, PathToUtf8(plan_.archive_path), plan_.archive.error()));
        return false;
      case ArchiveReader::OpenStatus::too_short:
        dlg_.ShowMessage(std::string(msg::ARCHIVE_DAMAGED) + PathToUtf8(plan_.archive_path) + "\n" +
                         msg::Describe(LayoutStatus::archive_too_short));
        return false;
      case ArchiveReader::OpenStatus::cannot_read:
        dlg_.ShowMessage(
            msg::WithDetail(msg::READ_ERROR, PathToUtf8(plan_.archive_path), plan_.archive.error()));
        return false;
    }
    plan_.total_length = plan_.archive.size();
    plan_.keep.push_back(plan_.archive.id());
    return true;
  }

  static std::int64_t ImportTime() {
    // A fixed time for output that must be the same at every run (reproducible builds' convention).
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
        epoch && *epoch) {  // NOLINT(concurrency-mt-unsafe)
      char* end = nullptr;
      const long long v = std::strtoll(epoch, &end, 10);
      if (end && *end == '\0' && v >= 0) return v;
    }
    return static_cast<std::int64_t>(std::time(nullptr));
  }

  // The entry at `key` in the game's archive as it is now: its row's place, and its raw bytes'
  // length and CRC-32. False, with `why`, where the archive has no such entry.
  bool GameEntry(const EntryKey& key, std::uint64_t& row_at, std::uint64_t& size, std::uint32_t& crc,
                 std::string& why) {
    if (const EntryBlock status = CheckEntryBlock(plan_.archive, key.block); status != EntryBlock::ok) {
      why =
          status == EntryBlock::no_such_block ? msg::DirIdOutOfRange(key.block) : msg::NoLinkBlock(key.block);
      return false;
    }
    const InfoRow block = plan_.archive.row(key.block);
    std::array<std::uint8_t, LINK_HEADER_SIZE> head{};
    if (!plan_.archive.ReadBlockBytes(block, 0, head.data(), head.size())) {
      why = plan_.archive.error();
      return false;
    }
    const LinkBlockView view(head);
    const std::uint64_t row_in_block = LINK_HEADER_SIZE + std::uint64_t{ENTRY_ROW_SIZE} * key.entry;
    if (!view.HasLinkMagic()) {
      why = msg::NotALinkBlock(key.block);
      return false;
    }
    if (key.entry >= view.Count() || !FitsIn(row_in_block, ENTRY_ROW_SIZE, block.size)) {
      why = msg::FileIdOutOfRange(key.entry, key.block, view.Count());
      return false;
    }
    std::array<std::uint8_t, ENTRY_ROW_SIZE> raw{};
    if (!plan_.archive.ReadBlockBytes(block, row_in_block, raw.data(), raw.size())) {
      why = plan_.archive.error();
      return false;
    }
    row_at = block.offset + row_in_block;
    const std::uint32_t offset = LoadLe32(raw.data());
    size = LoadLe32(raw.data() + 4);
    crc = 0;
    if (!FitsIn(offset, size, std::uint64_t{block.size} + LINK_TRAILER_SIZE))
      return true;  // not the game's own
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, COMPARE_CHUNK)));
    for (std::uint64_t done = 0; done < size;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, COMPARE_CHUNK));
      if (!plan_.archive.ReadBlockBytes(block, offset + done, buffer.data(), n)) {
        why = plan_.archive.error();
        return false;
      }
      crc = Crc32(crc, ByteSpan(buffer.data(), n));
      done += n;
    }
    return true;
  }

  // The replacements the earlier rebuilt archive holds that this import keeps: not undone, not
  // replaced anew, and of entries the game has not changed since. Their records are read back and
  // checked (ReadKept) once the new pictures are checked.
  bool PlanKept(const std::vector<Replacement>& replacements, const std::vector<ReadyRecord>& ready,
                const ImportOptions& options) {
    const std::set<EntryKey> removing(options.remove.begin(), options.remove.end());
    std::error_code ec;
    // Only a file of the jobs' own is an earlier rebuilt archive: a link at the name is replaced.
    const bool earlier_exists = fs::is_regular_file(fs::symlink_status(plan_.output, ec));
    if (options.fresh || (!earlier_exists && removing.empty())) return true;
    Manifest m;
    if (earlier_exists) {
      const fs::path manifest = ManifestPath(plan_.output);
      if (fs::symlink_status(manifest, ec).type() == fs::file_type::not_found) {
        return CannotBuildOn(msg::EarlierWithoutManifest(PathToUtf8(plan_.output)));
      }
      std::string why;
      if (!LoadManifest(manifest, m, why)) {
        return CannotBuildOn(msg::EarlierDamaged(PathToUtf8(manifest), why));
      }
      earlier_length_ = m.rebuilt_length;
    }
    const std::vector<ManifestRecord> live = LiveRecords(m);
    for (const EntryKey& key : removing) {
      if (std::none_of(live.begin(), live.end(), [&](const ManifestRecord& r) {
            return r.key.block == key.block && r.key.entry == key.entry;
          })) {
        dlg_.ShowMessage(msg::NotReplaced(key.block, key.entry));
        return false;
      }
    }
    std::set<EntryKey> anew;
    for (const Replacement& r : replacements) anew.insert(r.key);
    for (const ReadyRecord& r : ready) anew.insert(r.key);
    const bool same_game = m.game_length == plan_.archive.size();
    for (const ManifestRecord& rec : live) {
      const EntryKey key = rec.key;
      if (removing.count(key) || anew.count(key)) continue;
      KeptRecord k;
      k.line = rec;
      k.source_at = rec.record_at;
      std::uint64_t size = 0;
      std::uint32_t crc = 0;
      std::string why;
      const bool there = GameEntry(key, k.row_at, size, crc, why);
      // Unchanged: the same bytes (manifests written before the original was recorded: the same
      // archive, as far as its length and the row's place tell).
      const bool unchanged =
          there && (rec.has_original ? size == rec.original_size && crc == rec.original_crc32
                                     : same_game && k.row_at == rec.row_at);
      if (!unchanged) {
        plan_.left_out.push_back(msg::LeftOut(rec.key.block, rec.key.entry, rec.picture));
        continue;
      }
      k.line.has_original = true;
      k.line.original_size = size;
      k.line.original_crc32 = crc;
      const std::uint64_t base = plan_.total_length;
      const std::uint64_t block_offset = plan_.archive.row(rec.key.block).offset;
      if (base - block_offset > MAX_OFFSET || base + rec.size > MAX_OFFSET) {
        dlg_.ShowMessage(msg::RebuiltArchiveTooLarge(base, rec.size));
        return false;
      }
      k.line.row_at = k.row_at;
      k.line.record_at = base;
      plan_.total_length = base + rec.size;
      std::array<std::uint8_t, ENTRY_ROW_SIZE> new_row{};
      StoreLe32(new_row.data(), static_cast<std::uint32_t>(base - block_offset));
      StoreLe32(new_row.data() + 4, static_cast<std::uint32_t>(rec.size));
      for (std::uint64_t i = 0; i < ENTRY_ROW_SIZE; ++i) plan_.patched[k.row_at + i] = new_row[i];
      plan_.kept.push_back(std::move(k));
    }
    return true;
  }

  // The earlier rebuilt archive cannot be built on, for `why`: said, with how to start again from
  // the game's archive, or asked whether to do that now. Always false: this plan ends here.
  bool CannotBuildOn(const std::string& why) {
    if (!offer_fresh_) {
      dlg_.ShowMessage(why + "\n" + msg::StartOver(PathToUtf8(plan_.output)));
      return false;
    }
    if (dlg_.AskYesNo(why + "\n" + msg::StartOverQuestion(PathToUtf8(plan_.output)))) {
      ending_ = PlanEnd::start_over;
    } else {
      ending_ = PlanEnd::declined;
    }
    return false;
  }

  // How a plan ends that a check refused: failed, unless the user answered a question.
  PlanEnd Refused() const { return ending_; }

  // The earlier rebuilt archive must be what its manifest describes, and each kept record what the
  // manifest says of it: read back before anything is written.
  bool ReadKept() {
    if (plan_.kept.empty()) return true;
    if (!plan_.earlier.OpenRead(plan_.output)) {
      dlg_.ShowMessage(msg::WithDetail(msg::READ_ERROR, PathToUtf8(plan_.output), plan_.earlier.error()));
      return false;
    }
    const std::int64_t length = plan_.earlier.Length();
    if (length != static_cast<std::int64_t>(earlier_length_)) {
      const auto actual = static_cast<std::uint64_t>(std::max<std::int64_t>(length, 0));
      return CannotBuildOn(
          msg::EarlierDamaged(PathToUtf8(plan_.output),
                              msg::ManifestLengthWrong("rebuilt_length", earlier_length_, actual, false)));
    }
    std::vector<std::uint8_t> buffer;
    for (const KeptRecord& k : plan_.kept) {
      const ManifestRecord& rec = k.line;
      std::uint32_t got = 0;
      if (!CrcOfRange(plan_.earlier, k.source_at, rec.size, buffer, got)) {
        dlg_.ShowMessage(msg::WithDetail(msg::READ_ERROR, PathToUtf8(plan_.output), plan_.earlier.error()));
        return false;
      }
      if (got != rec.crc32) {
        return CannotBuildOn(
            msg::EarlierDamaged(PathToUtf8(plan_.output),
                                msg::AtEntry(rec.key.block, rec.key.entry) + msg::KEPT_RECORD_CRC_WRONG));
      }
    }
    return true;
  }

  bool TakeLock() { return TakeImportLock(dlg_, plan_); }

  // The names the import will replace must be free for it: not a folder or other non-file, and not
  // the game's archive or a picture under another name (a hard link, or the archive's own name
  // reached through a link), which replacing would take from the user.
  bool CheckOutputs() {
    const fs::path manifest = ManifestPath(plan_.output);
    const std::pair<const fs::path*, const char*> outputs[] = {{&plan_.output, msg::REPLACE_ERROR},
                                                               {&manifest, msg::REPLACE_ERROR},
                                                               {&plan_.staging, msg::WRITE_ERROR}};
    std::vector<std::pair<const fs::path*, const char*>> names(std::begin(outputs), std::end(outputs));
    std::vector<fs::path> work_files;
    for (const PlannedExtract& x : plan_.extracts) {
      if (x.dump) work_files.push_back(EntryDump(x.key.block, x.key.entry));
      work_files.push_back(RecordFile(x.key.block, x.key.entry));
    }
    for (const fs::path& p : work_files) names.emplace_back(&p, msg::WRITE_ERROR);
    for (const auto& [path, lead] : names) {
      std::error_code ec;
      const fs::file_status st = fs::symlink_status(*path, ec);
      if (ec || !fs::exists(st)) continue;
      if (!fs::is_regular_file(st) && !fs::is_symlink(st)) {
        dlg_.ShowMessage(msg::WithDetail(lead, PathToUtf8(*path), msg::NOT_REGULAR_FILE));
        return false;
      }
      const FileId id = FileIdOf(*path, false);
      if (std::find(plan_.keep.begin(), plan_.keep.end(), id) != plan_.keep.end()) {
        dlg_.ShowMessage(std::string(msg::SAME_FILE) + "\n" + PathToUtf8(*path));
        return false;
      }
    }
    return true;
  }

  // The work tree must come from this archive: the raw dump the export left for the entry equals
  // the entry's bytes here. A record from another game's (or an older) export would put a header
  // of another texture in front of the user's picture. A dump that holds the entry's start and no
  // more was cut short (a full disk, or a kill, in an earlier version): `cut_short` is set, and it
  // counts as missing. The entry's first bytes are kept (entry_start_) to check the record against.
  bool CheckWorkTree(PlannedRecord& r, const InfoRow& block, bool& cut_short) {
    cut_short = false;
    std::array<std::uint8_t, ENTRY_ROW_SIZE> raw{};
    if (!plan_.archive.ReadBlockBytes(block, r.row_at - block.offset, raw.data(), raw.size())) {
      return Refuse(r,
                    msg::WithDetail(msg::READ_ERROR, PathToUtf8(plan_.archive_path), plan_.archive.error()));
    }
    const std::uint32_t entry_offset = LoadLe32(raw.data());
    const std::uint32_t entry_size = LoadLe32(raw.data() + 4);
    const fs::path dump_path = EntryDump(r.key.block, r.key.entry);
    File dump;
    if (!dump.OpenRead(dump_path))
      return Refuse(r, msg::WithDetail(msg::NO_RECORD_ERROR, PathToUtf8(dump_path), dump.error()));
    const std::int64_t dump_length = dump.Length();
    if (dump_length < 0)
      return Refuse(r, msg::WithDetail(msg::READ_ERROR, PathToUtf8(dump_path), dump.error()));
    const auto foreign = [&] {
      return Refuse(r, std::string(msg::FOREIGN_WORK_TREE) + "\n" + PathToUtf8(dump_path));
    };
    // The export dumps an entry from the loaded block: its bytes and the 4 after it, zero where the
    // archive ends.
    if (!FitsIn(entry_offset, entry_size, std::uint64_t{block.size} + LINK_TRAILER_SIZE) ||
        static_cast<std::uint64_t>(dump_length) > entry_size) {
      return foreign();
    }
    const auto held = static_cast<std::uint64_t>(dump_length);
    entry_size_ = entry_size;
    entry_start_.clear();
    std::vector<std::uint8_t> want(COMPARE_CHUNK), got(COMPARE_CHUNK);
    for (std::uint64_t done = 0; done < held;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(held - done, COMPARE_CHUNK));
      if (!plan_.archive.ReadBlockBytes(block, entry_offset + done, want.data(), n)) {
        return Refuse(
            r, msg::WithDetail(msg::READ_ERROR, PathToUtf8(plan_.archive_path), plan_.archive.error()));
      }
      if (!dump.ReadExact(got.data(), n))
        return Refuse(r, msg::WithDetail(msg::READ_ERROR, PathToUtf8(dump_path), dump.error()));
      if (std::memcmp(want.data(), got.data(), n) != 0) return foreign();
      if (done == 0) entry_start_.assign(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(n));
      done += n;
    }
    cut_short = held < entry_size;
    return true;
  }

  // The header of the entry's record and the record's length: from the work tree where the export
  // left the entry there, else from the game's archive, the entry then planned to be written into
  // the work tree as the export writes it. A dump that is there must come from this archive.
  bool ReadRecordHead(PlannedRecord& r, const InfoRow& block, std::uint64_t& record_length,
                      std::size_t& head_got) {
    const auto planned = extract_index_.find(r.key);
    if (planned != extract_index_.end()) {  // an earlier replacement of the same entry
      const PlannedExtract& x = plan_.extracts[planned->second];
      r.new_dds_head = x.head;
      record_length = x.unpacked;
      head_got = RECORD_HEADER_SIZE;
      return true;
    }
    const fs::path record_path = RecordFile(r.key.block, r.key.entry);
    // Files reached through a link in place of a work-tree folder are not the work tree's: the
    // entry is taken from the archive, and the link replaced by a folder when it is written.
    const bool linked = IsLink(WorkTree()) || IsLink(BlockFolder(r.key.block));
    bool no_dump = linked || Missing(EntryDump(r.key.block, r.key.entry));
    bool cut_short = false;
    if (!no_dump && !CheckWorkTree(r, block, cut_short)) return false;
    if (cut_short) {
      // Written again in full, with its record, as the export writes them.
      dlg_.Warn(msg::DumpCutShort(PathToUtf8(EntryDump(r.key.block, r.key.entry))));
      no_dump = true;
    }
    // A record without its dump cannot be told to come from this archive: it is taken from the
    // archive again, and since it may have been edited, the user is asked first.
    if (no_dump && !linked && !Missing(record_path)) replaced_records_.push_back(record_path);
    if (no_dump || Missing(record_path)) return PlanExtract(r, no_dump, record_length, head_got);

    // The record that the export left for the entry: its header heads the new record.
    File record;
    if (!record.OpenRead(record_path)) {
      return Refuse(r, msg::WithDetail(msg::NO_RECORD_ERROR, PathToUtf8(record_path), record.error()));
    }
    const std::int64_t length = record.Length();
    head_got = length < 0 ? 0 : record.Read(r.new_dds_head.data(), RECORD_HEADER_SIZE);
    if (length < 0 || !record.error().empty()) {
      return Refuse(r, msg::WithDetail(msg::READ_ERROR, PathToUtf8(record_path), record.error()));
    }
    (void)record.Close();
    record_length = static_cast<std::uint64_t>(length);
    // The dump is this archive's; the record beside it must be the one decoded from it: its header
    // is what the entry's first bytes decode to. One that differs was edited, or written by another
    // export (of another game) after the dump: asked about as an edited record.
    if (!HeadMatchesEntry(r, head_got)) {
      replaced_records_.push_back(record_path);
      return PlanExtract(r, false, record_length, head_got);
    }
    return true;
  }

  // Where the entry is LWC-compressed, as every entry the export writes a record for is. (The record
  // of an entry without the LWC magic cannot be checked so; the export leaves none.)
  bool HeadMatchesEntry(const PlannedRecord& r, std::size_t head_got) {
    if (entry_start_.size() < 4 || LoadLe32(entry_start_.data()) != LWC_MAGIC) return true;
    std::array<std::uint8_t, RECORD_HEADER_SIZE> decoded{};
    std::size_t produced = 0;
    const LwcStatus status =
        DecodeLwcStart(ByteSpan(entry_start_), entry_size_, MutableByteSpan(decoded), produced);
    return status == LwcStatus::ok && produced == head_got &&
           std::equal(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(produced),
                      r.new_dds_head.begin());
  }

  static bool IsLink(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
  }

  // Nothing at the name, or a link to nothing: the work tree lacks the file. (A name that cannot be
  // looked at is opened as before, which says why.)
  static bool Missing(const fs::path& path) {
    std::error_code ec;
    return fs::status(path, ec).type() == fs::file_type::not_found;
  }

  // Reads the entry from the game's archive and decodes it as the export would, within the same
  // memory budget; only a texture the export writes a picture for can be imported. Its record's
  // header is kept for the new record; the files are written before the rebuilt archive.
  bool PlanExtract(PlannedRecord& r, bool with_dump, std::uint64_t& record_length, std::size_t& head_got) {
    const auto refuse = [&](const std::string& why) {
      return Refuse(r, msg::CannotExtract(r.key.block, r.key.entry, why));
    };
    const auto read_failed = [&](const std::string& error) {
      return Refuse(r, msg::WithDetail(msg::READ_ERROR, PathToUtf8(plan_.archive_path), error));
    };
    // The export reads a block whole up to a limit and decodes its entries from it; beyond, it
    // reads each entry alone. Either way the entry's bytes decode the same, so here it is read alone
    // whatever the block's size, but budgeted as the export budgets it.
    MemoryLimits limits = CurrentMemoryLimits();
    const bool whole =
        std::uint64_t{plan_.archive.row(r.key.block).size} + LINK_TRAILER_SIZE <= limits.whole_block;
    limits.whole_block = 0;
    BlockReader reader;
    if (reader.Open(plan_.archive, r.key.block, limits) != BlockReadStatus::ok)
      return read_failed(reader.error());
    EntryInfo entry;
    if (!reader.ReadEntry(r.key.entry, entry)) return read_failed(reader.error());
    if (entry.layout != LayoutStatus::ok) {
      return refuse(msg::RowProblem(entry.row.offset, entry.row.size, msg::Describe(entry.layout)));
    }
    DecodedEntry d;
    std::string why;
    switch (DecodeEntryOfBlock(reader, entry, {limits.decode_budget, !whole}, d, why)) {
      case DecodeAloneEnd::ok:
        break;
      case DecodeAloneEnd::refused:
        return refuse(why);
      case DecodeAloneEnd::read_failed:
        return read_failed(why);
    }
    if (d.unpacked == 0) return refuse(msg::EMPTY_RECORD);
    TextureRecordInfo info;
    if (const LayoutStatus s = ParseTextureRecord(d.record(), info); s != LayoutStatus::ok) {
      return refuse(msg::NoPicture(msg::Describe(s)));
    }
    if (!CheckFolderFor(r, BlockFolder(r.key.block))) return false;

    PlannedExtract x;
    x.key.block = r.key.block;
    x.key.entry = r.key.entry;
    x.dump = with_dump;
    x.row = entry.row;
    x.stream_bytes = entry.stream_bytes;
    x.unpacked = d.unpacked;
    x.crc32 = Crc32(0, d.record());
    std::memcpy(x.head.data(), d.record().data(), RECORD_HEADER_SIZE);
    r.new_dds_head = x.head;
    record_length = x.unpacked;
    head_got = RECORD_HEADER_SIZE;
    extract_index_[r.key] = plan_.extracts.size();
    plan_.extracts.push_back(x);
    return true;
  }

  // The folder the extracted files go into can be made: what of its path is there is a folder.
  bool CheckFolderFor(const PlannedRecord& r, const fs::path& folder) {
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
      std::error_code ec;
      const fs::file_status st = fs::status(p, ec);
      if (st.type() == fs::file_type::not_found) {
        if (p == p.parent_path()) break;
        continue;
      }
      if (!ec && !fs::is_directory(st)) ec = std::make_error_code(std::errc::not_a_directory);
      if (ec) {
        return Refuse(r, std::string(msg::FOLDER_ERROR) + PathToUtf8(folder) + "\n" + msg::SystemReason(ec));
      }
      break;
    }
    return true;
  }

  bool Refuse(const PlannedRecord& r, const std::string& text) {
    dlg_.ShowMessage(r.label + text);
    return false;
  }

  // The link block of r: a row that holds one, inside the archive and after its header, starting
  // with "LINK", with the entry row inside the block; r.row_at, and the game's entry it replaces.
  bool CheckEntryRow(PlannedRecord& r, InfoRow& row) {
    const std::uint32_t dirID = r.key.block;
    const std::uint32_t fileID = r.key.entry;
    const std::string archive_name = PathToUtf8(plan_.archive_path);
    const EntryBlock block_status = CheckEntryBlock(plan_.archive, dirID);
    if (block_status == EntryBlock::no_such_block) return Refuse(r, msg::DirIdOutOfRange(dirID));
    row = plan_.archive.row(dirID);
    switch (block_status) {
      case EntryBlock::ok:
      case EntryBlock::no_such_block:
        break;
      case EntryBlock::empty:
        return Refuse(r, msg::NoLinkBlock(dirID));
      case EntryBlock::past_end:
        return Refuse(
            r, msg::BlockPastArchiveEnd(dirID, row.offset, row.size, plan_.archive.size(), archive_name));
      case EntryBlock::inside_head:
        return Refuse(r, msg::BlockInsideArchiveHeader(dirID, row.offset, archive_name));
      case EntryBlock::too_short:
        return Refuse(r, msg::BlockTooShort(dirID, row.size));
    }
    std::array<std::uint8_t, LINK_HEADER_SIZE> block_head{};
    if (!plan_.archive.ReadBlockBytes(row, 0, block_head.data(), block_head.size())) {
      return Refuse(r,
                    msg::WithDetail(msg::READ_ERROR, PathToUtf8(plan_.archive_path), plan_.archive.error()));
    }
    // Seen as the import before this one left it: blocks of a damaged archive may overlap.
    for (std::uint64_t i = 0; i < block_head.size(); ++i) {
      const auto it = plan_.patched.find(row.offset + i);
      if (it != plan_.patched.end()) block_head[i] = it->second;
    }
    const LinkBlockView block(block_head);
    if (!block.HasLinkMagic()) return Refuse(r, msg::NotALinkBlock(dirID));
    if (fileID >= block.Count()) {
      return Refuse(r, msg::FileIdOutOfRange(fileID, dirID, block.Count()));
    }
    const std::uint64_t row_in_block = LINK_HEADER_SIZE + std::uint64_t{ENTRY_ROW_SIZE} * fileID;
    if (!FitsIn(row_in_block, ENTRY_ROW_SIZE, row.size)) {
      return Refuse(r, msg::EntryRowPastBlock(fileID, dirID, row.size));
    }
    r.row_at = row.offset + row_in_block;
    {
      std::uint64_t row_at = 0;
      std::string why;
      // Recorded so that a later import can tell whether the game changed the entry; one whose
      // bytes cannot be read whole is recorded as unknown (a later import leaves it out).
      if (!GameEntry({dirID, fileID}, row_at, r.original_size, r.original_crc32, why)) {
        r.original_size = 0;
        r.original_crc32 = 0;
      }
    }
    return true;
  }

  // Puts r's record after those planned so far, its entry row pointing at it.
  bool Place(PlannedRecord& r, const InfoRow& row) {
    // Every offset of the rebuilt archive must still fit the format's 32 bits.
    const std::uint64_t base = plan_.total_length;
    const std::uint64_t seekl = base - row.offset;
    if (seekl > MAX_OFFSET || r.new_dds_size > MAX_OFFSET || base + r.new_dds_size > MAX_OFFSET) {
      return Refuse(r, msg::RebuiltArchiveTooLarge(base, r.new_dds_size));
    }
    r.record_at = base;
    plan_.total_length = base + r.new_dds_size;
    std::array<std::uint8_t, ENTRY_ROW_SIZE> new_row{};
    StoreLe32(new_row.data(), static_cast<std::uint32_t>(seekl));
    StoreLe32(new_row.data() + 4, static_cast<std::uint32_t>(r.new_dds_size));
    for (std::uint64_t i = 0; i < ENTRY_ROW_SIZE; ++i) plan_.patched[r.row_at + i] = new_row[i];
    return true;
  }

  // A record made elsewhere: its header and pixel data as they are.
  bool PrepareReady(const ReadyRecord& ready, PlannedRecord& r) {
    r.key.block = ready.key.block;
    r.key.entry = ready.key.entry;
    InfoRow row;
    if (!CheckEntryRow(r, row)) return false;
    r.picture_path = PathFromUtf8(ready.source);
    r.png = true;  // its pixel data waits in a file of the import's own, as an encoded picture's
    r.encoded = ready.pixels;
    r.encoded_length = ready.pixels_length;
    r.encoded_crc32 = ready.pixels_crc32;
    r.new_dds_head = ready.head;
    r.new_dds_size = RECORD_HEADER_SIZE + ready.pixels_length;
    return Place(r, row);
  }

  bool PrepareRecord(const Replacement& rep, PlannedRecord& r, std::vector<PictureCheck>& checks) {
    r.key.block = rep.key.block;
    r.key.entry = rep.key.entry;
    InfoRow row;
    if (!CheckEntryRow(r, row)) return false;
    std::uint64_t record_length = 0;
    std::size_t head_got = 0;
    if (!ReadRecordHead(r, row, record_length, head_got)) return false;
    const ByteSpan record_head(r.new_dds_head.data(), head_got);

    // The user's picture, opened once and told what it is.
    if (rep.picture.empty()) return Refuse(r, msg::NO_PICTURE_CHOSEN);
    r.picture_path = PathFromUtf8(rep.picture);
    File picture;
    PictureInfo info;
    if (std::string why;
        !OpenUserPicture(r.picture_path, picture, info, why,
                         HasPngExtension(r.picture_path) ? msg::CANNOT_OPEN_PNG : msg::CANNOT_OPEN_DDS)) {
      return Refuse(r, why);
    }
    plan_.keep.push_back(picture.id());
    r.picture_stamp = picture.Stamp();
    const std::uint64_t length = info.length;
    std::vector<PictureCheck> found;
    if (info.kind == PictureKind::png) {
      r.png = true;
      if (!PreparePng(r, picture, length, record_head, record_length)) return false;
    } else if (!PreparePicture(r, picture, info, record_head, record_length, found)) {
      return false;
    }
    (void)picture.Close();
    if (!Place(r, row)) return false;

    for (PictureCheck& c : found) {
      c.text = r.label + PathToUtf8(r.picture_path) + "：" + c.text;
      checks.push_back(std::move(c));
    }
    return true;
  }

  // A DDS, TGA or BMP picture (or a file that is none of them, taken as a DDS file without its
  // header): by what it is and the texture it replaces, its bytes taken as they are, or decoded and
  // encoded to the texture's kind, or asked about, or refused.
  bool PreparePicture(PlannedRecord& r, File& picture, const PictureInfo& info, ByteSpan record_head,
                      std::uint64_t record_length, std::vector<PictureCheck>& found) {
    const auto note = [&](const SlotPlan& plan, const RecordHeader& h) {
      for (std::string& text : NoteTexts(info, plan, h.width, h.height, h.kind, h.pixel_size())) {
        found.push_back({false, std::move(text)});
      }
    };
    const std::string name = PathToUtf8(r.picture_path);
    RecordHeader header;
    const LayoutStatus status = ParseRecordHeader(record_head, record_length, header);
    const bool dds = info.kind == PictureKind::dds || info.kind == PictureKind::unknown;
    if (status != LayoutStatus::ok && !dds) {
      return Refuse(r, status == LayoutStatus::record_too_short
                           ? msg::PngRecordTooShort(record_length, name)
                           : msg::PngRecordSizeMismatch(header.record_size, record_length, name));
    }
    SlotPlan plan;
    plan.action = SlotAction::ask;
    if (status == LayoutStatus::ok) plan = PlanForSlot(info, header.width, header.height, header.kind);
    switch (plan.action) {
      case SlotAction::refuse:
        return Refuse(r, RefusalText(info, plan, header.width, header.height, name));
      case SlotAction::ask:
        // The game would show garbage: everything after the 128-byte header is the new pixel data,
        // and the user is asked (CheckDdsAgainstRecord says why).
        if (info.length < DDS_PIXELS_OFFSET) return Refuse(r, msg::DdsTooShort(name, info.length));
        r.dds_length = info.length;
        r.new_dds_size = info.length - (DDS_PIXELS_OFFSET - RECORD_HEADER_SIZE);
        return AskAbout(r, picture, info.length, record_head, record_length, found);
      case SlotAction::copy:
        r.dds_length = info.length;
        r.pixels_at = plan.copy_at;
        r.new_dds_size = RECORD_HEADER_SIZE + plan.copy_bytes;
        note(plan, header);
        return true;
      case SlotAction::encode:
        break;
    }
    RgbaImage image;
    if (std::string why; !ReadUserPixels(picture, info, name, image, why)) return Refuse(r, why);
    if (header.kind == DxtKind::dxt1 && HasAlpha(image)) plan.notes.push_back(PictureNote::alpha_one_bit);
    if (info.kind == PictureKind::dds) note(plan, header);
    std::vector<std::uint8_t> dxt = EncodeDxt(image, header.kind);
    image = {};
    r.png = true;
    r.new_dds_size = RECORD_HEADER_SIZE + dxt.size();
    return KeepEncoded(r, dxt);
  }

  // Every way in which a DDS file the game would show as garbage disagrees with the record.
  bool AskAbout(const PlannedRecord& r, File& picture, std::uint64_t length, ByteSpan record_head,
                std::uint64_t record_length, std::vector<PictureCheck>& found) {
    std::array<std::uint8_t, DDS_HEADER_SIZE> head{};
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, head.size()));
    if (!picture.Seek(0) || picture.Read(head.data(), want) != want) {
      return Refuse(r, msg::WithDetail(msg::READ_ERROR, PathToUtf8(r.picture_path), picture.error()));
    }
    for (PictureCheck& c :
         CheckDdsAgainstRecord(ByteSpan(head.data(), want), length, record_head, record_length)) {
      found.push_back(std::move(c));
    }
    return true;
  }

  // A PNG picture: of the record's size, encoded to the record's DXT kind.
  bool PreparePng(PlannedRecord& r, File& picture, std::uint64_t length, ByteSpan record_head,
                  std::uint64_t record_length) {
    const std::string name = PathToUtf8(r.picture_path);
    // The record's header says what the game will read: its size and kind, by the rules the export
    // used to write the picture.
    RecordHeader header;
    const LayoutStatus status = ParseRecordHeader(record_head, record_length, header);
    if (status == LayoutStatus::record_too_short) {
      return Refuse(r, msg::PngRecordTooShort(record_length, name));
    }
    if (status != LayoutStatus::ok) {
      return Refuse(r, msg::PngRecordSizeMismatch(header.record_size, record_length, name));
    }
    const std::uint32_t height = header.height;
    const std::uint32_t width = header.width;
    const DxtKind kind = header.kind;

    // The size from the header first: a picture of the wrong size is refused without decoding it.
    std::array<std::uint8_t, 24> head{};
    std::uint32_t png_width = 0, png_height = 0;
    if (!picture.Seek(0) || picture.Read(head.data(), head.size()) != head.size() ||
        !PngSize(ByteSpan(head), png_width, png_height)) {
      return Refuse(
          r, msg::CannotDecodePng(name, picture.error().empty() ? msg::NO_PNG_HEADER : picture.error()));
    }
    if (png_width != width || png_height != height) {
      return Refuse(r, msg::PngSizeMismatch(png_width, png_height, width, height, name));
    }
    if (length > MAX_PNG_FILE) {
      return Refuse(r, msg::PngTooLarge(length, name));
    }
    // Read as it is decoded: only the picture is held, not the file too.
    if (!picture.Seek(0))
      return Refuse(r, msg::WithDetail(msg::READ_ERROR, PathToUtf8(r.picture_path), picture.error()));
    std::string why;
    const PngReader read = [&picture](void* data, std::size_t size) { return picture.ReadExact(data, size); };
    std::vector<std::uint8_t> dxt;
    if (!EncodePngToDxt(read, kind, dxt, why)) {
      return Refuse(r, msg::CannotDecodePng(name, why));
    }
    r.new_dds_size = RECORD_HEADER_SIZE + dxt.size();
    return KeepEncoded(r, dxt);
  }

  // The encoded pixel data goes to a temporary file of its own beside the rebuilt archive, and its
  // memory is given back: however many pictures are queued, one picture's data is held at a time.
  bool KeepEncoded(PlannedRecord& r, std::vector<std::uint8_t>& dxt) {
    File f;
    if (!plan_.temps.Create(f, plan_.output, r.encoded) || !f.Write(dxt.data(), dxt.size()) || !f.Close()) {
      return Refuse(r, msg::WithDetail(msg::WRITE_ERROR, PathToUtf8(r.encoded), f.error()));
    }
    r.encoded_length = dxt.size();
    r.encoded_crc32 = Crc32(0, ByteSpan(dxt));
    dxt = {};
    return true;
  }

  DialogOps& dlg_;
  ImportPlan& plan_;
  // Records in the work tree without their dumps, to be written again from the archive.
  std::vector<fs::path> replaced_records_;
  std::uint64_t earlier_length_ = 0;  // the earlier rebuilt archive's, as its manifest says
  bool offer_fresh_ = false;
  PlanEnd ending_ = PlanEnd::failed;
  // The first bytes of the entry whose dump was last compared, and its size.
  std::vector<std::uint8_t> entry_start_;
  std::uint32_t entry_size_ = 0;
  // Where in plan_.extracts each entry to extract is.
  std::map<EntryKey, std::size_t> extract_index_;
};

}  // namespace

bool TakeImportLock(DialogOps& dlg, ImportPlan& plan) {
  fs::path lock_path = plan.output;
  lock_path += ".lock";
  switch (plan.lock.Acquire(lock_path, plan.keep)) {
    case FileLock::Result::locked:
      return true;
    case FileLock::Result::busy:
      dlg.ShowMessage(std::string(msg::IMPORT_BUSY) + "\n" + PathToUtf8(plan.output.parent_path()));
      return false;
    case FileLock::Result::failed:
      break;
  }
  dlg.ShowMessage(msg::WithDetail(msg::RES_PK_NOT_WRITABLE, PathToUtf8(lock_path), plan.lock.error()));
  return false;
}

TempFiles::~TempFiles() {
  (void)Remove();
}

bool TempFiles::Create(File& file, const fs::path& target, fs::path& made) {
  paths_.reserve(paths_.size() + 1);  // so that a file made is always listed
  if (!file.CreateTemp(target, made)) return false;
  paths_.push_back(made);
  return true;
}

std::vector<std::pair<fs::path, std::string>> TempFiles::Remove() {
  std::vector<std::pair<fs::path, std::string>> failed;
  for (const fs::path& path : paths_) {
    std::error_code ec;
    if (!fs::remove(path, ec) && ec) {
      try {
        failed.emplace_back(path, msg::SystemReason(ec));
      } catch (const std::bad_alloc&) {  // the list is only for the notes
      }
    }
  }
  paths_.clear();
  return failed;
}

PlanEnd PlanImport(DialogOps& dlg, ImportPlan& plan, const std::vector<Replacement>& replacements,
                   const ImportOptions& options, const std::vector<ReadyRecord>& ready) {
  return Planner(dlg, plan).Run(replacements, options, ready);
}

}  // namespace rv2k
