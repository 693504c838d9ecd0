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
#include "jobs/exporter.h"
#include "jobs/manifest.h"
#include "jobs/messages.h"
#include "jobs/owned_files.h"
#include "jobs/paths.h"
#include "jobs/picture_records.h"
#include "jobs/platform.h"
#include "jobs/work_tree.h"
#include "jobs/worker_pool.h"
#include "picture/dxt_decoder.h"
#include "picture/dxt_preview.h"

namespace rv2k {

namespace {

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

}  // namespace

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

JobResult ExportWorker(DialogOps& dlg) {
  return ExportWorker(dlg, ExportOptions{});
}

JobResult ExportWorker(DialogOps& dlg, const ExportOptions& options) {
  return Exporter(dlg, options).Run();
}

}  // namespace rv2k
