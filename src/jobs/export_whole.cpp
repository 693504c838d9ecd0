// The export of the whole archive: every link block in turn, its entries decoded ahead of the
// writer within the decode budget.
#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/lwc_codec.h"
#include "jobs/exporter.h"
#include "jobs/messages.h"
#include "jobs/paths.h"

namespace rv2k {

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
      const bool preview = options_.png;
      const DecodeCost decode = CostOfDecoding(entry, !reader.whole(), preview, limits_);
      if (!decode.refused.empty()) {
        pending.push_back({next, 0, Ready(OutOfMemory(decode.refused))});
        ++next;
        continue;
      }
      const std::uint64_t allowance = decode.allowance;
      const auto cost = static_cast<std::size_t>(decode.total());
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

  const std::string game_dir = options_.archive ? std::string() : dlg_.ControlText(IDC_GAME_DIR);
  const std::string picture_dir = dlg_.ControlText(IDC_PICTURE_DIR);
  // An empty box would name a path relative to wherever the program runs: refuse it.
  if ((game_dir.empty() && !options_.archive) || picture_dir.empty()) {
    dlg_.ShowMessage(msg::ARCHIVE_ERROR);
    return Finish(End::failed);
  }
  const fs::path archive_path =
      options_.archive ? fs::path("res_grp.bin") : GameArchive(PathFromUtf8(game_dir));
  if (const ArchiveReader::OpenStatus status =
          options_.archive ? archive_.Open(*options_.archive) : archive_.Open(archive_path);
      status != ArchiveReader::OpenStatus::ok) {
    const std::string why = status == ArchiveReader::OpenStatus::cannot_open
                                ? archive_.error()
                                : msg::Describe(LayoutStatus::archive_too_short);
    dlg_.Warn(msg::ArchiveUnreadable(PathToUtf8(archive_path), why.empty() ? msg::CANNOT_BE_READ : why));
    dlg_.ShowMessage(msg::ARCHIVE_ERROR);
    return Finish(End::failed);
  }
  if (!options_.archive) keep_ = {archive_.id()};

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

}  // namespace rv2k
