// The export: every link block and entry of the archive into the work tree on drive D, every LWC
// entry decoded into a texture record beside them, every record written as a DDS picture under
// the picture folder.
//
// Files are written in archive order by the calling thread; LWC entries are decoded ahead of it by
// a few worker threads, within a memory budget, so decoding overlaps writing (and the writer
// decodes what is queued rather than wait for it). Memory is bounded by
// fixed limits, whatever the archive's sizes say: a link block is held whole only up to a limit
// (larger ones are read in pieces), the entries in flight with their bytes, decode buffers and
// previews stay within the decode budget (an entry that alone needs more is skipped), and a
// preview too large to hold is written to its file as it is made.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/dds_header.h"
#include "archive/lwc_codec.h"
#include "jobs/archive_io.h"
#include "jobs/catalog.h"
#include "jobs/export_job.h"
#include "jobs/export_room.h"
#include "jobs/messages.h"
#include "jobs/owned_files.h"
#include "jobs/manifest.h"
#include "jobs/paths.h"
#include "jobs/picture_records.h"
#include "jobs/platform.h"
#include "jobs/work_tree.h"
#include "jobs/worker_pool.h"
#include "picture/dxt_decoder.h"
#include "picture/dxt_preview.h"

namespace rv2k {

namespace {

constexpr std::size_t MAX_TASKS_AHEAD = 64;

using Buffer = MallocBuffer;

// Decode buffers go back to the pool once their record is written and are used again, so memory
// the system has already mapped is cleared in one pass instead of being faulted in page by page.
class BufferPool {
 public:
  struct Lease {
    Buffer data;
    std::size_t capacity = 0;
  };

  // A buffer of at least `size` bytes whose first `zero` bytes are zero. A kept buffer is taken
  // only when it is at most MAX_SLACK and twice `size` larger: tasks are budgeted by their size, so
  // what they hold beyond it stays below MAX_TASKS_AHEAD * MAX_SLACK.
  Lease Acquire(std::size_t size, std::size_t zero) {
    Lease lease;
    {
      std::lock_guard lock(mu_);
      auto best = free_.end();
      for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->capacity >= size && it->capacity - size <= std::min(size, MAX_SLACK) &&
            (best == free_.end() || it->capacity < best->capacity)) {
          best = it;
        }
      }
      if (best != free_.end()) {
        lease = std::move(*best);
        free_.erase(best);
        held_ -= lease.capacity;
      }
    }
    if (lease.data) {
      std::memset(lease.data.get(), 0, zero);
      return lease;
    }
    // calloc: large zeroed blocks come from the system without a pass over them.
    lease.data.reset(static_cast<std::uint8_t*>(std::calloc(size, 1)));
    lease.capacity = lease.data ? size : 0;
    return lease;
  }

  void Release(Lease lease) {
    if (!lease.data) return;
    std::lock_guard lock(mu_);
    if (held_ + lease.capacity > LIMIT) return;  // freed as it goes out of scope
    held_ += lease.capacity;
    free_.push_back(std::move(lease));
  }

  // The same for the preview PNGs, which are written straight into a vector with room for the most a
  // PNG of their picture can take: a kept vector with that room and at most twice it is used again,
  // the smallest there is, else an empty one is given. (A large block new from the system is mapped page by
  // page as it is first written; on Windows every block over half a megabyte is new.)
  std::vector<std::uint8_t> AcquirePng(std::size_t room) {
    std::lock_guard lock(mu_);
    auto best = pngs_.end();
    for (auto it = pngs_.begin(); it != pngs_.end(); ++it) {
      const std::size_t c = it->capacity();
      if (c >= room && c / 2 <= room && (best == pngs_.end() || c < best->capacity())) best = it;
    }
    if (best == pngs_.end()) return {};
    std::vector<std::uint8_t> png = std::move(*best);
    pngs_.erase(best);
    png_held_ -= png.capacity();
    return png;
  }

  void ReleasePng(std::vector<std::uint8_t> png) {
    png.clear();
    std::lock_guard lock(mu_);
    if (png.capacity() == 0 || png_held_ + png.capacity() > PNG_LIMIT) return;
    png_held_ += png.capacity();
    pngs_.push_back(std::move(png));
  }

 private:
  static constexpr std::size_t LIMIT = 64u << 20;
  static constexpr std::size_t PNG_LIMIT = 32u << 20;
  static constexpr std::size_t MAX_SLACK = 1u << 20;
  std::mutex mu_;
  std::vector<Lease> free_;
  std::size_t held_ = 0;
  std::vector<std::vector<std::uint8_t>> pngs_;
  std::size_t png_held_ = 0;
};

struct Decoded {
  LwcStatus status = LwcStatus::ok;
  std::string out_of_memory;  // when not empty, what there was not enough memory for
  std::uint32_t unpacked = 0;
  BufferPool::Lease buffer;       // LwcOutputBufferSize(unpacked) bytes or more
  std::vector<std::uint8_t> png;  // the preview, when asked for and the record allows one
  bool stream_png = false;        // the preview is too large to hold: the writer makes it
  std::string no_png;             // why there is none

  const std::uint8_t* data() const { return buffer.data.get(); }
};

// The most a record of `unpacked` bytes can need for its preview in memory: twice the PNG's bound
// (the vector it is written into may be a kept one of up to twice the room it needs). Its pixel data holds at
// least one byte for two pixels (DXT1), and the PNG takes at most 2 bytes for each of the 4 bytes of a pixel
// and each row's filter byte (rows are 2 pixels wide at the least).
std::uint64_t PreviewAllowance(std::uint32_t unpacked) {
  if (unpacked < RECORD_HEADER_SIZE) return 0;
  return 2 * (PreviewPngBound(0, 0) + 18 * std::uint64_t{unpacked - RECORD_HEADER_SIZE});
}

// The preview of a decoded record, made on the decoding thread so the writer only writes it, when
// it fits in `allowance` bytes; a larger one is left to the writer, which writes it as it is made.
void MakePreview(Decoded& d, std::uint64_t allowance, BufferPool& buffers) {
  TextureRecordInfo info;
  if (ParseTextureRecord(ByteSpan(d.data(), d.unpacked), info) != LayoutStatus::ok) return;
  if (std::string why; !CheckDxtPicture(info.pixels, info.width, info.height, info.kind, why)) {
    d.no_png = msg::CannotPreview(info.width, info.height, info.kind, info.pixels.size());
    return;
  }
  if (2 * PreviewPngBound(info.width, info.height) > allowance) {
    d.stream_png = true;
    return;
  }
  try {
    d.png = buffers.AcquirePng(static_cast<std::size_t>(PreviewPngBound(info.width, info.height)));
    WriteDxtPreviewPng(info.pixels.data(), info.width, info.height, info.kind, d.png);
  } catch (const std::bad_alloc&) {
    d.png = {};
    d.stream_png = true;  // the writer tries with its few hundred KiB
  }
}

// Decodes an LWC entry: `entry` is its bytes in the loaded block, or `alone`'s when it was read
// by itself.
Decoded DecodeEntry(ByteSpan entry, const std::vector<std::uint8_t>& alone, bool preview,
                    std::uint64_t allowance, BufferPool& buffers) {
  if (!alone.empty()) entry = ByteSpan(alone);
  Decoded d;
  LwcHeader header;
  d.status = ParseLwcHeader(entry, header);
  if (d.status != LwcStatus::ok) return d;
  d.unpacked = header.unpacked_size;
  if (d.unpacked == 0) return d;
  // Copies with distance 0 keep the buffer's own bytes, so the record's bytes start as zero.
  // Bytes past the unpacked size are never read before a copy writes them, and never written out.
  const std::size_t size = LwcOutputBufferSize(d.unpacked);
  d.buffer = buffers.Acquire(size, d.unpacked);
  if (!d.buffer.data) {
    d.out_of_memory = msg::DecodingBytes(d.unpacked);
    return d;
  }
  d.status = DecodeLwcBlock(entry, MutableByteSpan(d.buffer.data.get(), size));
  if (d.status == LwcStatus::ok && preview) MakePreview(d, allowance, buffers);
  return d;
}

Decoded OutOfMemory(std::string what) {
  Decoded d;
  d.out_of_memory = std::move(what);
  return d;
}

std::future<Decoded> Ready(Decoded d) {
  std::promise<Decoded> promise;
  promise.set_value(std::move(d));
  return promise.get_future();
}

// A preview written to its file as it is made.
class FileOutput final : public PngOutput {
 public:
  explicit FileOutput(File& file) : file_(file) {}
  bool Append(const std::uint8_t* data, std::size_t size) override {
    written_ += size;
    return file_.Write(data, size);
  }
  bool Overwrite(std::size_t offset, const std::uint8_t* data, std::size_t size) override {
    return file_.Seek(offset) && file_.Write(data, size);
  }
  std::uint64_t written() const { return written_; }

 private:
  File& file_;
  std::uint64_t written_ = 0;
};

class Exporter {
 public:
  Exporter(DialogOps& dlg, const ExportOptions& options) : dlg_(dlg), options_(options) {}

  JobResult Run();

 private:
  enum class End { done, failed, cancelled };

  // A chosen entry (ExportOptions::only), looked at before any is written.
  struct Chosen {
    EntryKey key;
    std::string skip;  // why it is not there; empty when its row is whole
    EntryInfo entry;
  };

  // Ends the job with the buttons back and the result's counts and summary filled in.
  JobResult Finish(End end);
  // The index of what was written, then Finish(end); a failed index fails the job.
  JobResult FinishWithIndex(End end);
  // Progress over the whole job: `done` bytes of the link blocks, reported when it has grown.
  void ReportJob(std::uint64_t done);
  // Entry `row` of the block whose turn it is has its files written.
  void EntryDone(const EntryRow& row, std::uint32_t block_size);
  bool EnsureFolder(const fs::path& folder);
  bool WriteWhole(const fs::path& path, std::initializer_list<ByteSpan> pieces, const char* lead = nullptr);
  // Writes `length` bytes of the loaded block from `offset` to `path`.
  bool WriteLoaded(BlockReader& reader, const fs::path& path, std::uint64_t offset, std::uint64_t length,
                   const char* lead = nullptr);
  bool WritePreview(const fs::path& path, const TextureRecordInfo& info, std::uint32_t n, std::uint32_t e,
                    bool& written);
  bool ArchiveError(const std::string& why);
  void Skip(std::uint32_t n, std::uint32_t e, const std::string& why);
  void ForgetRecord(std::uint32_t n, std::uint32_t e);
  void SkipBlock(std::uint32_t n, const std::string& why);
  bool ExportBlock(std::uint32_t n);
  // The record and picture of a decoded LWC entry, or its name among the skipped entries.
  bool WriteDecoded(std::uint32_t n, std::uint32_t e, std::uint32_t entry_size, const Decoded& d);
  bool WritePicture(std::uint32_t n, std::uint32_t e, std::uint32_t entry_size, const Decoded& d);
  // The export of the chosen entries only.
  JobResult RunChosen();
  bool LookAtChosen(std::vector<Chosen>& chosen);
  bool ExportChosen(BlockReader& reader, const Chosen& c);
  // false: the archive could not be read.
  bool DecodeChosen(BlockReader& reader, const EntryInfo& entry, Decoded& d);
  bool WriteIndex();
  // Ends a job that the room check did not let start: nothing has been written.
  JobResult RoomRefused(const RoomVerdict& verdict);
  // Takes the work tree's lock and removes what ended jobs left; false when it is busy (said).
  bool TakeWorkTree();

  DialogOps& dlg_;
  ExportOptions options_;
  MemoryLimits limits_ = CurrentMemoryLimits();
  fs::path picture_dir_;
  std::vector<TextureRow> catalog_;
  // What this export wrote of each picture, for index.sums.
  PictureRecords written_;
  // Records what was written at `path` (its bytes: `crc`), or reads it back where `crc` is none.
  void NotePicture(const fs::path& path, const std::uint32_t* crc);
  ArchiveReader archive_;
  // The game's archive: no file the export writes may be it (a link at an output name that it
  // points through is replaced; the archive itself is never written or removed).
  std::vector<FileId> keep_;
  FileLock work_lock_;  // held while the export runs
  fs::path picture_root_;
  std::set<fs::path> made_folders_;
  BufferPool buffers_;  // outlives pool_: its tasks take buffers from it
  BlockReader reader_;  // one for every block, so that its memory serves them all
  std::unique_ptr<WorkerPool> pool_;
  JobResult result_;
  bool stopped_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  // Progress over the whole job: the bytes of every link block that is read (inside the file), the
  // bytes of the blocks whose turn is over, and the last value reported.
  std::uint64_t job_total_ = 0;
  std::uint64_t blocks_done_ = 0;
  std::uint64_t job_done_ = 0;
  // With chosen entries: how many there are and how many have had their turn.
  std::size_t chosen_count_ = 0;
  std::size_t chosen_done_ = 0;
};

JobResult Exporter::Finish(End end) {
  dlg_.ShowControl(IDC_PROGRESS, false);
  dlg_.ShowControl(IDC_EXPORT, true);
  dlg_.ShowControl(IDC_IMPORT, true);
  result_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (!picture_root_.empty()) result_.output = PathToUtf8(picture_root_);
  switch (end) {
    case End::failed:
      result_.outcome = JobOutcome::failed;
      result_.summary = msg::EXPORT_FAILED;
      break;
    case End::cancelled:
      result_.outcome = JobOutcome::cancelled;
      result_.summary = options_.only.empty()
                            ? msg::ExportCancelled(result_.blocks, result_.pictures)
                            : msg::ChosenExportCancelled(chosen_done_, chosen_count_, result_.pictures);
      dlg_.SetControlText(IDC_STATUS, result_.summary);
      break;
    case End::done:
      dlg_.SetControlText(IDC_STATUS, options_.only.empty()
                                          ? std::string(msg::EXPORT_DONE)
                                          : msg::ChosenExportDone(chosen_count_, result_.pictures));
      result_.outcome = result_.skipped.empty() ? JobOutcome::ok : JobOutcome::skipped_entries;
      result_.summary =
          options_.only.empty()
              ? msg::ExportSummary(result_.pictures, result_.skipped.size(), result_.seconds)
              : msg::ChosenExportSummary(result_.pictures, result_.skipped.size(), result_.seconds);
      break;
  }
  return result_;
}

JobResult Exporter::FinishWithIndex(End end) {
  try {
    if (options_.index && !WriteIndex()) return Finish(End::failed);
  } catch (const std::bad_alloc&) {
    dlg_.ShowMessage(std::string(msg::WRITE_ERROR) + PathToUtf8(picture_dir_ / "index.html") + "\n" +
                     msg::NotEnoughMemory(msg::FOR_INDEX));
    return Finish(End::failed);
  }
  return Finish(end);
}

void Exporter::ReportJob(std::uint64_t done) {
  if (done <= job_done_) return;
  job_done_ = done;
  dlg_.SetJobProgress(job_done_, job_total_);
}

void Exporter::EntryDone(const EntryRow& row, std::uint32_t block_size) {
  // Entries lie in their block in any order: the bar shows the furthest end reached so far.
  ReportJob(blocks_done_ + std::min<std::uint64_t>(std::uint64_t{row.offset} + row.size, block_size));
}

// The folders of the work tree and of the picture tree are the export's own: made below the folder
// the user chose (drive D, the picture folder), and a link in place of one of them is replaced by a
// folder, never followed.
bool Exporter::EnsureFolder(const fs::path& folder) {
  if (made_folders_.count(folder)) return true;
  const fs::path drive = DriveD();
  const auto under = [&folder](const fs::path& root) {
    const fs::path rel = folder.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
  };
  fs::path root = under(picture_dir_) ? picture_dir_ : drive;
  if (under(drive) && under(picture_dir_) && drive.native().size() > picture_dir_.native().size())
    root = drive;
  std::string why;
  if (!MakeOwnedFolders(root, folder, why)) {
    dlg_.ShowMessage(std::string(msg::FOLDER_ERROR) + PathToUtf8(folder) + "\n" + why);
    return false;
  }
  made_folders_.insert(folder);
  return true;
}

bool Exporter::WriteWhole(const fs::path& path, std::initializer_list<ByteSpan> pieces, const char* lead) {
  NewFile f;
  bool ok = f.Create(path, keep_);
  std::uint64_t written = 0;
  for (ByteSpan piece : pieces) {
    if (!ok) break;
    ok = f.file().Write(piece.data(), piece.size());
    written += piece.size();
  }
  if (ok) ok = f.Commit();
  if (!ok) {
    std::string text = lead ? std::string(lead) + "\n" : std::string(msg::WRITE_ERROR);
    dlg_.ShowMessage(text + PathToUtf8(path) + "\n" + f.error());
    return false;
  }
  dlg_.AddBytesWritten(written);
  return true;
}

void Exporter::ForgetRecord(std::uint32_t n, std::uint32_t e) {
  // A record an earlier export left for this entry (of another archive, or another version of
  // this one) must not stay beside this export's raw dump: the import would take its header. It
  // goes before the dump is written, so that whatever ends the export (a kill included), an entry's
  // dump and record never come from two archives: a dump has either no record beside it or the one
  // decoded from it.
  std::string why;
  const fs::path record = RecordFile(n, e);
  if (!RemoveOwnedFile(record, keep_, why)) {
    dlg_.Warn(msg::AtEntry(n, e) + msg::CannotRemoveOldRecord(PathToUtf8(record), why));
  }
}

void Exporter::Skip(std::uint32_t n, std::uint32_t e, const std::string& why) {
  std::string line = msg::AtEntry(n, e) + why;
  dlg_.Warn(msg::SKIPPED + line);
  result_.skipped.push_back(std::move(line));
}

void Exporter::SkipBlock(std::uint32_t n, const std::string& why) {
  std::string line = msg::AtBlock(n) + why;
  dlg_.Warn(msg::SKIPPED + line);
  result_.skipped.push_back(std::move(line));
}

bool Exporter::WritePicture(std::uint32_t n, std::uint32_t e, std::uint32_t entry_size, const Decoded& d) {
  const ByteSpan record(d.data(), d.unpacked);
  TextureRecordInfo info;
  if (LayoutStatus s = ParseTextureRecord(record, info); s != LayoutStatus::ok) {
    Skip(n, e, msg::NoPicture(msg::Describe(s)));
    return true;
  }
  const fs::path folder = PictureFolder(picture_root_, n);
  if (!EnsureFolder(folder)) return false;
  const DdsHeader header = BuildDdsHeader(info.height, info.width, info.kind);
  const fs::path dds = PictureFile(folder, e);
  if (!WriteWhole(dds, {ByteSpan(header), info.pixels})) return false;
  const std::uint32_t dds_crc = Crc32(Crc32(0, ByteSpan(header)), info.pixels);
  NotePicture(dds, &dds_crc);
  TextureRow row{n, e, info.width, info.height, info.kind, entry_size, d.unpacked, info.record_size, {}, {}};
  row.dds = PathToGenericUtf8(dds.lexically_relative(picture_dir_));
  fs::path png = dds;
  png.replace_extension(".png");
  bool streamed = false;
  if (d.stream_png && !WritePreview(png, info, n, e, streamed)) return false;
  if (!d.png.empty() || streamed) {
    if (!d.png.empty() && !WriteWhole(png, {ByteSpan(d.png)})) return false;
    row.png = PathToGenericUtf8(png.lexically_relative(picture_dir_));
    NotePicture(png, nullptr);
  } else if (options_.png && !d.stream_png) {
    dlg_.Warn(msg::AtEntry(n, e) + msg::NoPreview(d.no_png));
  }
  catalog_.push_back(std::move(row));
  ++result_.pictures;
  return true;
}

void Exporter::NotePicture(const fs::path& path, const std::uint32_t* crc) {
  PictureRecord record;
  std::string why;
  if (crc) {
    record.crc32 = *crc;
    if (!StatPicture(path, record.size, record.time)) return;
  } else if (!RecordPicture(path, record, why)) {
    return;  // not recorded: taken as edited later, which only asks the user to look
  }
  written_[PathToGenericUtf8(path.lexically_relative(picture_dir_))] = record;
}

bool Exporter::WriteDecoded(std::uint32_t n, std::uint32_t e, std::uint32_t entry_size, const Decoded& d) {
  if (!d.out_of_memory.empty()) {
    Skip(n, e, msg::NotEnoughMemory(d.out_of_memory));
  } else if (d.status != LwcStatus::ok) {
    Skip(n, e, msg::Describe(d.status));
  } else {
    const ByteSpan record(d.data(), d.unpacked);
    if (!WriteWhole(RecordFile(n, e), {record})) return false;
    if (d.unpacked != 0 && !WritePicture(n, e, entry_size, d)) return false;
  }
  return true;
}

bool Exporter::ArchiveError(const std::string& why) {
  dlg_.ShowMessage(std::string(msg::ARCHIVE_ERROR) + "\n" + why);
  return false;
}

bool Exporter::WriteLoaded(BlockReader& reader, const fs::path& path, std::uint64_t offset,
                           std::uint64_t length, const char* lead) {
  if (reader.whole()) {
    return WriteWhole(
        path, {reader.bytes().subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length))},
        lead);
  }
  NewFile f;
  std::string why;
  if (!f.Create(path, keep_)) {
    why = f.error();
  } else {
    switch (reader.CopyTo(offset, length, f.file())) {
      case BlockReadStatus::ok:
        if (!f.Commit()) why = f.error();
        break;
      case BlockReadStatus::read_failed:
        return ArchiveError(reader.error());
      case BlockReadStatus::write_failed:
        why = reader.error();
        break;
      case BlockReadStatus::out_of_memory:
        why = msg::NotEnoughMemory(msg::FOR_COPYING);
        break;
    }
  }
  if (!why.empty()) {
    std::string text = lead ? std::string(lead) + "\n" : std::string(msg::WRITE_ERROR);
    dlg_.ShowMessage(text + PathToUtf8(path) + "\n" + why);
    return false;
  }
  dlg_.AddBytesWritten(length);
  return true;
}

bool Exporter::WritePreview(const fs::path& path, const TextureRecordInfo& info, std::uint32_t n,
                            std::uint32_t e, bool& written) {
  NewFile f;
  bool ok = f.Create(path, keep_);
  FileOutput out(f.file());
  try {
    ok = ok && WriteDxtPreviewPng(info.pixels.data(), info.width, info.height, info.kind, out) && f.Commit();
  } catch (const std::bad_alloc&) {
    Skip(n, e, msg::NotEnoughMemory(msg::FOR_PREVIEW));
    return true;  // the part written is removed; the entry is named
  }
  if (!ok) {
    dlg_.ShowMessage(std::string(msg::WRITE_ERROR) + PathToUtf8(path) + "\n" + f.error());
    return false;
  }
  dlg_.AddBytesWritten(out.written());
  written = true;
  return true;
}

bool Exporter::ExportBlock(std::uint32_t n) {
  const InfoRow& row = archive_.row(n);
  if (!EnsureFolder(WorkTree())) return false;
  const fs::path dump = BlockDump(n);
  if (row.size == 0) return WriteWhole(dump, {});

  if (archive_.CheckBlock(n) != LayoutStatus::ok) {
    SkipBlock(n, msg::RowProblem(row.offset, row.size, msg::Describe(LayoutStatus::block_outside_file)));
    return true;
  }
  // The block and the 4 bytes after it; what lies past the end of the file reads as zero.
  BlockReader& reader = reader_;
  if (reader.Open(archive_, n, limits_) != BlockReadStatus::ok) {
    return ArchiveError(reader.error());
  }
  const std::uint32_t rows = reader.HasLinkMagic() ? reader.RowsPresent() : 0;

  // Decode ahead of the writer: tasks are queued in entry order while what they hold stays within
  // the budget; the writer takes their results in the same order. The first are queued before the
  // block's dump is written, so that decoding overlaps that write too.
  struct Pending {
    std::uint32_t e;
    std::size_t cost;
    std::future<Decoded> result;
  };
  std::deque<Pending> pending;
  // Tasks read the block buffer: on every way out, wait for those still queued before it goes.
  struct WaitAll {
    std::deque<Pending>& pending;
    ~WaitAll() {
      for (auto& p : pending) p.result.wait();
    }
  } wait_all{pending};
  std::size_t in_flight = 0;
  std::uint32_t next = 0;  // next entry to look at for queueing
  bool read_failed = false;
  const std::uint64_t budget = limits_.decode_budget;
  auto queue_ahead = [&] {
    while (next < rows && pending.size() < MAX_TASKS_AHEAD && !read_failed) {
      EntryInfo entry;
      if (!reader.ReadEntry(next, entry)) {
        read_failed = true;  // the writer reports it when it reaches the entry
        return;
      }
      if (entry.layout != LayoutStatus::ok || !entry.lwc) {
        ++next;
        continue;
      }
      // An entry read alone is held for its task, besides the decode buffer and the preview; one
      // whose header fails is not read (a loaded block's task tells the same from the header).
      if (!reader.whole() && entry.header != LwcStatus::ok) {
        Decoded d;
        d.status = entry.header;
        pending.push_back({next++, 0, Ready(std::move(d))});
        continue;
      }
      const std::uint64_t alone = reader.whole() ? 0 : entry.stream_bytes;
      const std::uint64_t needed = alone + LwcOutputBufferSize(entry.unpacked);
      if (needed > budget) {
        pending.push_back(
            {next, 0, Ready(OutOfMemory(msg::DecodeOverBudget(entry.unpacked, needed, budget)))});
        ++next;
        continue;
      }
      const bool preview = options_.png;
      const std::uint64_t allowance =
          preview ? std::min({PreviewAllowance(entry.unpacked), limits_.preview_in_memory, budget - needed})
                  : 0;
      const auto cost = static_cast<std::size_t>(needed + allowance);
      if (!pending.empty() && in_flight + cost > budget) return;
      std::vector<std::uint8_t> bytes;
      if (alone != 0) {
        try {
          if (!reader.Read(entry.row.offset, alone, bytes)) {
            read_failed = true;
            return;
          }
        } catch (const std::bad_alloc&) {
          pending.push_back({next, 0, Ready(OutOfMemory(msg::ReadingBytes(alone)))});
          ++next;
          continue;
        }
      }
      const ByteSpan data = reader.whole() ? reader.EntryBytes(entry.row) : ByteSpan();
      in_flight += cost;
      pending.push_back(
          {next, cost, pool_->Submit([data, bytes = std::move(bytes), preview, allowance, this] {
             try {
               return DecodeEntry(data, bytes, preview, allowance, buffers_);
             } catch (const std::bad_alloc&) {
               return OutOfMemory(msg::FOR_DECODING);
             }
           })});
      ++next;
    }
  };

  queue_ahead();

  if (!WriteLoaded(reader, dump, 0, reader.loaded_size())) return false;
  if (!EnsureFolder(BlockFolder(n))) return false;

  const std::uint32_t count = reader.Count();
  dlg_.SetProgressRange(0, static_cast<int>(count & 0xFFFF));
  dlg_.SetProgressPos(0);
  if (!reader.HasLinkMagic()) return true;
  if (rows < count) {
    SkipBlock(n, msg::EntryTableShort(count, rows));
  }

  for (std::uint32_t e = 0; e < rows; ++e) {
    if (dlg_.StopRequested()) {
      stopped_ = true;
      return false;
    }
    queue_ahead();
    EntryInfo entry;
    if (!reader.ReadEntry(e, entry)) return ArchiveError(reader.error());
    if (entry.layout != LayoutStatus::ok) {
      Skip(n, e, msg::RowProblem(entry.row.offset, entry.row.size, msg::Describe(entry.layout)));
      EntryDone(entry.row, row.size);
      continue;
    }
    ForgetRecord(n, e);
    if (!WriteLoaded(reader, EntryDump(n, e), entry.row.offset, entry.row.size, msg::ENTRY_DUMP_ERROR)) {
      return false;
    }
    if (!entry.lwc) {
      EntryDone(entry.row, row.size);
      continue;
    }
    // Queueing stopped on a read of the archive before this entry.
    if (pending.empty()) return ArchiveError(reader.error());

    Pending p = std::move(pending.front());
    pending.pop_front();
    // Rather than wait while the decoding thread is busy, the writer decodes the entries still
    // queued itself (this one first, when no thread has taken it): the cores are shared evenly
    // without a third busy thread, and what the writer decodes it writes from its own cache.
    while (p.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready && pool_->RunOne()) {
    }
    Decoded d = p.result.get();

    const std::uint64_t pictures = result_.pictures;
    if (!WriteDecoded(n, e, entry.row.size, d)) return false;
    if (result_.pictures != pictures) {
      dlg_.SetProgressPos(static_cast<int>(e));
      dlg_.ShowControl(IDC_STATUS, true);
    }
    buffers_.Release(std::move(d.buffer));
    buffers_.ReleasePng(std::move(d.png));
    in_flight -= p.cost;
    EntryDone(entry.row, row.size);
  }
  return true;
}

JobResult Exporter::Run() {
  dlg_.ShowControl(IDC_EXPORT, false);
  dlg_.ShowControl(IDC_IMPORT, false);
  dlg_.ShowControl(IDC_PROGRESS, true);
  // A file-size limit is a write error with the file's path, not the end of the program.
  IgnoreFileSizeSignal();

  const std::string game_dir = dlg_.ControlText(IDC_GAME_DIR);
  const std::string picture_dir = dlg_.ControlText(IDC_PICTURE_DIR);
  // An empty box would name a path relative to wherever the program runs: refuse it.
  if (game_dir.empty() || picture_dir.empty()) {
    dlg_.ShowMessage(msg::ARCHIVE_ERROR);
    return Finish(End::failed);
  }
  const fs::path archive_path = GameArchive(PathFromUtf8(game_dir));
  if (const ArchiveReader::OpenStatus status = archive_.Open(archive_path);
      status != ArchiveReader::OpenStatus::ok) {
    const std::string why = status == ArchiveReader::OpenStatus::cannot_open
                                ? archive_.error()
                                : msg::Describe(LayoutStatus::archive_too_short);
    dlg_.Warn(msg::ArchiveUnreadable(PathToUtf8(archive_path), why.empty() ? msg::CANNOT_BE_READ : why));
    dlg_.ShowMessage(msg::ARCHIVE_ERROR);
    return Finish(End::failed);
  }
  keep_ = {archive_.id()};

  if (const std::string missing = MissingDriveText(WorkTree()); !missing.empty()) {
    dlg_.ShowMessage(missing);
    return Finish(End::failed);
  }
  picture_dir_ = PathFromUtf8(picture_dir);
  picture_root_ = PictureRoot(picture_dir_);
  if (!options_.only.empty()) return RunChosen();
  if (const RoomVerdict room = CheckExportRoom(archive_, WorkTree(), picture_root_, options_.index,
                                               [this] { return dlg_.StopRequested(); });
      room.end != RoomEnd::ok) {
    return RoomRefused(room);
  }
  if (!TakeWorkTree()) return Finish(End::failed);
  if (!EnsureFolder(picture_root_)) return Finish(End::failed);

  // A decoding thread for each core but the writer's, which decodes too rather than wait.
  const unsigned hw = HardwareThreads();
  pool_ = std::make_unique<WorkerPool>(std::clamp(hw, 2u, 9u) - 1);

  // The whole job's progress counts the bytes of the blocks it reads: those inside the file.
  auto read_size = [this](std::uint32_t n) -> std::uint64_t {
    return archive_.CheckBlock(n) == LayoutStatus::ok ? archive_.row(n).size : 0;
  };
  for (std::uint32_t n = 0; n < INFO_TABLE_ROWS; ++n) job_total_ += read_size(n);
  dlg_.SetJobProgress(0, job_total_);

  for (std::uint32_t n = 0; n < INFO_TABLE_ROWS; ++n) {
    // Between two blocks every file written is whole; within one, the entry loop looks again.
    if (dlg_.StopRequested()) return FinishWithIndex(End::cancelled);
    dlg_.SetControlText(IDC_STATUS, std::string(msg::PROGRESS_LABEL) + " " + std::to_string(n) + "/49");
    dlg_.ShowControl(IDC_STATUS, true);
    bool ok = true;
    try {
      ok = ExportBlock(n);
    } catch (const std::bad_alloc&) {
      SkipBlock(n, msg::NotEnoughMemory(msg::FOR_REST_OF_BLOCK));
    }
    if (stopped_) return FinishWithIndex(End::cancelled);
    if (!ok) return Finish(End::failed);
    ++result_.blocks;
    blocks_done_ += read_size(n);
    ReportJob(blocks_done_);
  }
  return FinishWithIndex(End::done);
}

// The chosen entries one after the other in archive order, each written as the whole export writes
// it; their folders are made as their files need them. The job's progress counts their bytes.
JobResult Exporter::RunChosen() {
  std::vector<Chosen> chosen;
  for (const EntryKey& key : options_.only) chosen.push_back({key, {}, {}});
  std::sort(chosen.begin(), chosen.end(), [](const Chosen& a, const Chosen& b) { return a.key < b.key; });
  chosen.erase(std::unique(chosen.begin(), chosen.end(),
                           [](const Chosen& a, const Chosen& b) { return a.key == b.key; }),
               chosen.end());
  chosen_count_ = chosen.size();
  try {
    if (!LookAtChosen(chosen)) return Finish(End::failed);
  } catch (const std::bad_alloc&) {
    dlg_.ShowMessage(std::string(msg::ARCHIVE_ERROR) + "\n" + msg::NotEnoughMemory(msg::FOR_TEXTURE_LIST));
    return Finish(End::failed);
  }
  std::vector<ChosenDump> dumps;
  for (const Chosen& c : chosen) {
    if (c.skip.empty()) dumps.push_back({c.key, c.entry.row.size});
  }
  if (const RoomVerdict room = CheckChosenRoom(WorkTree(), dumps); room.end != RoomEnd::ok) {
    return RoomRefused(room);
  }
  if (!TakeWorkTree()) return Finish(End::failed);
  for (const Chosen& c : chosen) job_total_ += c.skip.empty() ? c.entry.row.size : 0;
  dlg_.SetJobProgress(0, job_total_);
  dlg_.SetProgressRange(0, static_cast<int>(chosen_count_ & 0xFFFF));
  dlg_.SetProgressPos(0);

  MemoryLimits pieces = limits_;
  pieces.whole_block = 0;  // only the chosen entries are read
  BlockReader reader;
  std::uint32_t open_block = INFO_TABLE_ROWS;
  for (const Chosen& c : chosen) {
    if (dlg_.StopRequested()) return Finish(End::cancelled);
    dlg_.SetControlText(IDC_STATUS, msg::ChosenProgress(chosen_done_, chosen_count_));
    dlg_.ShowControl(IDC_STATUS, true);
    if (c.skip.empty() && c.key.block != open_block) {
      if (reader.Open(archive_, c.key.block, pieces) != BlockReadStatus::ok) {
        ArchiveError(reader.error());
        return Finish(End::failed);
      }
      open_block = c.key.block;
    }
    bool ok = true;
    try {
      ok = ExportChosen(reader, c);
    } catch (const std::bad_alloc&) {
      Skip(c.key.block, c.key.entry, msg::NotEnoughMemory(msg::FOR_DECODING));
    }
    if (!ok) return Finish(End::failed);
    ++chosen_done_;
    if (c.skip.empty()) ReportJob(job_done_ + c.entry.row.size);
    dlg_.SetProgressPos(static_cast<int>(chosen_done_ & 0xFFFF));
  }
  return Finish(End::done);
}

// Reads the row of every chosen entry; one that is not there gets the reason it is skipped.
bool Exporter::LookAtChosen(std::vector<Chosen>& chosen) {
  MemoryLimits pieces = limits_;
  pieces.whole_block = 0;
  BlockReader reader;
  std::uint32_t open_block = INFO_TABLE_ROWS;
  for (Chosen& c : chosen) {
    const std::uint32_t n = c.key.block;
    if (n >= INFO_TABLE_ROWS) {
      c.skip = msg::NO_SUCH_BLOCK;
      continue;
    }
    const InfoRow& row = archive_.row(n);
    if (row.size == 0) {
      c.skip = msg::NO_LINK_BLOCK_HERE;
      continue;
    }
    if (archive_.CheckBlock(n) != LayoutStatus::ok) {
      c.skip = msg::RowProblem(row.offset, row.size, msg::Describe(LayoutStatus::block_outside_file));
      continue;
    }
    if (n != open_block) {
      if (reader.Open(archive_, n, pieces) != BlockReadStatus::ok) return ArchiveError(reader.error());
      open_block = n;
    }
    if (!reader.HasLinkMagic()) {
      c.skip = msg::NOT_A_LINK_BLOCK_HERE;
      continue;
    }
    if (!reader.ReadEntry(c.key.entry, c.entry)) return ArchiveError(reader.error());
    switch (c.entry.layout) {
      case LayoutStatus::ok:
        break;
      case LayoutStatus::entry_out_of_range:
        c.skip = msg::NoSuchEntry(reader.Count());
        break;
      case LayoutStatus::block_too_short:
        c.skip = msg::EntryTableShort(reader.Count(), reader.RowsPresent());
        break;
      default:
        c.skip = msg::RowProblem(c.entry.row.offset, c.entry.row.size, msg::Describe(c.entry.layout));
        break;
    }
  }
  return true;
}

// One chosen entry: its raw dump, and for an LWC entry its record and its picture with the preview,
// as ExportBlock writes them. One that gives no picture is named among the skipped.
bool Exporter::ExportChosen(BlockReader& reader, const Chosen& c) {
  const std::uint32_t n = c.key.block;
  const std::uint32_t e = c.key.entry;
  if (!c.skip.empty()) {
    Skip(n, e, c.skip);
    return true;
  }
  if (!EnsureFolder(BlockFolder(n))) return false;
  ForgetRecord(n, e);
  if (!WriteLoaded(reader, EntryDump(n, e), c.entry.row.offset, c.entry.row.size, msg::ENTRY_DUMP_ERROR)) {
    return false;
  }
  if (!c.entry.lwc) {
    Skip(n, e, msg::NoPicture(msg::NOT_LWC_ENTRY));
    return true;
  }
  Decoded d;
  if (!DecodeChosen(reader, c.entry, d)) return ArchiveError(reader.error());
  if (!WriteDecoded(n, e, c.entry.row.size, d)) return false;
  if (d.out_of_memory.empty() && d.status == LwcStatus::ok && d.unpacked == 0) {
    Skip(n, e, msg::NoPicture(msg::EMPTY_RECORD));
  }
  buffers_.Release(std::move(d.buffer));
  buffers_.ReleasePng(std::move(d.png));
  return true;
}

// Decodes a chosen entry read alone, within the budget the whole export gives it (which holds the
// bytes of an entry read alone only where its block is not loaded whole).
bool Exporter::DecodeChosen(BlockReader& reader, const EntryInfo& entry, Decoded& d) {
  if (entry.header != LwcStatus::ok) {
    d.status = entry.header;
    return true;
  }
  const bool whole = std::uint64_t{reader.loaded_size()} <= limits_.whole_block;
  const std::uint64_t budget = limits_.decode_budget;
  const std::uint64_t needed =
      (whole ? 0 : std::uint64_t{entry.stream_bytes}) + LwcOutputBufferSize(entry.unpacked);
  if (needed > budget) {
    d = OutOfMemory(msg::DecodeOverBudget(entry.unpacked, needed, budget));
    return true;
  }
  const bool preview = options_.png;
  const std::uint64_t allowance =
      preview ? std::min({PreviewAllowance(entry.unpacked), limits_.preview_in_memory, budget - needed}) : 0;
  std::vector<std::uint8_t> bytes;
  try {
    if (!reader.Read(entry.row.offset, entry.stream_bytes, bytes)) return false;
  } catch (const std::bad_alloc&) {
    d = OutOfMemory(msg::ReadingBytes(entry.stream_bytes));
    return true;
  }
  try {
    d = DecodeEntry(ByteSpan(), bytes, preview, allowance, buffers_);
  } catch (const std::bad_alloc&) {
    d = OutOfMemory(msg::FOR_DECODING);
  }
  return true;
}

// One job at a time writes the work tree; what killed jobs left half-written goes first.
bool Exporter::TakeWorkTree() {
  if (!LockWorkTree(dlg_, work_lock_, keep_)) return false;
  RemoveWorkTreeTemps(keep_);
  const std::string index_names[] = {"index.csv", "index.html", PICTURE_RECORDS_NAME};
  RemoveTempsIn(picture_dir_, false, keep_, index_names);
  RemoveTempsIn(picture_root_, true, keep_);
  return true;
}

JobResult Exporter::RoomRefused(const RoomVerdict& verdict) {
  switch (verdict.end) {
    case RoomEnd::ok:
      break;
    case RoomEnd::no_room:
      dlg_.ShowMessage(verdict.text);
      break;
    case RoomEnd::read_failed:
      ArchiveError(verdict.text);
      break;
    case RoomEnd::stopped:
      return Finish(End::cancelled);
  }
  return Finish(End::failed);
}

bool Exporter::WriteIndex() {
  // The index lists every picture in the picture tree: those an earlier export wrote and this one
  // did not (it was cancelled, or could not write them this time) are there too. Their rows come
  // from the picture's DDS header and the entry's row in the archive, as the export made them; only
  // the rows of the entries' tables are read, not the entries.
  std::set<EntryKey> listed;
  for (const TextureRow& row : catalog_) listed.insert({row.block, row.entry});
  MemoryLimits rows_only = limits_;
  rows_only.whole_block = 0;
  for (std::uint32_t n = 0; n < INFO_TABLE_ROWS; ++n) {
    const fs::path folder = PictureFolder(picture_root_, n);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec)) || archive_.CheckBlock(n) != LayoutStatus::ok) {
      continue;
    }
    BlockReader reader;
    bool opened = false;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::uint32_t block = 0;
      std::uint32_t e = 0;
      const fs::path dds = it->path();
      if (!IdsFromPicturePath(dds, block, e) || block != n ||
          dds.filename() != PictureFile(folder, e).filename() || listed.count({n, e}) ||
          !fs::is_regular_file(it->symlink_status(ec))) {
        continue;
      }
      if (!opened && reader.Open(archive_, n, rows_only) != BlockReadStatus::ok) break;
      opened = true;
      EntryInfo entry;
      if (!reader.HasLinkMagic() || e >= reader.RowsPresent() || !reader.ReadEntry(e, entry) ||
          entry.layout != LayoutStatus::ok || !entry.lwc || entry.header != LwcStatus::ok) {
        continue;
      }
      File file;
      std::array<std::uint8_t, DDS_HEADER_SIZE> head{};
      if (!file.OpenRead(dds) || file.Read(head.data(), head.size()) != head.size()) continue;
      const std::int64_t length = file.Length();
      const DdsFileInfo info = ParseDdsHeader(ByteSpan(head.data(), head.size()));
      if (!info.valid || length < static_cast<std::int64_t>(DDS_HEADER_SIZE) ||
          (info.fourcc != DDS_FOURCC_DXT1 && info.fourcc != DDS_FOURCC_DXT5)) {
        continue;
      }
      const auto record_size = static_cast<std::uint32_t>(length - DDS_HEADER_SIZE + RECORD_HEADER_SIZE);
      TextureRow row{n,
                     e,
                     info.width,
                     info.height,
                     info.fourcc == DDS_FOURCC_DXT1 ? DxtKind::dxt1 : DxtKind::dxt5,
                     entry.row.size,
                     entry.unpacked,
                     record_size,
                     {},
                     {}};
      row.dds = PathToGenericUtf8(dds.lexically_relative(picture_dir_));
      fs::path png = dds;
      png.replace_extension(".png");
      if (fs::is_regular_file(fs::symlink_status(png, ec))) {
        row.png = PathToGenericUtf8(png.lexically_relative(picture_dir_));
      }
      catalog_.push_back(std::move(row));
    }
  }
  SortForIndex(catalog_);
  const std::string csv = CatalogCsv(catalog_);
  const std::string html = CatalogHtml(catalog_);
  auto bytes = [](const std::string& s) {
    return ByteSpan(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  // The records of what was written: this export's, and an earlier one's for the pictures this one
  // did not write again, where they are still there.
  PictureRecords records;
  bool missing = false;
  (void)LoadPictureRecords(picture_dir_, records, missing);
  for (auto it = records.begin(); it != records.end();) {
    std::uint64_t size = 0;
    std::int64_t time = 0;
    const bool there = StatPicture(picture_dir_ / PathFromUtf8(it->first), size, time);
    it = there ? std::next(it) : records.erase(it);
  }
  for (const auto& [path, record] : written_) records[path] = record;
  const std::string sums = PictureRecordsText(records);
  return WriteWhole(picture_dir_ / "index.csv", {bytes(csv)}) &&
         WriteWhole(picture_dir_ / "index.html", {bytes(html)}) &&
         WriteWhole(picture_dir_ / PICTURE_RECORDS_NAME, {bytes(sums)});
}

}  // namespace

JobResult ExportWorker(DialogOps& dlg) {
  return ExportWorker(dlg, ExportOptions{});
}

JobResult ExportWorker(DialogOps& dlg, const ExportOptions& options) {
  return Exporter(dlg, options).Run();
}

}  // namespace rv2k
