// The export: every link block and entry of the archive into the work tree on drive D, every LWC
// entry decoded into a texture record beside them, every record written as a DDS picture under
// the picture folder.
//
// Files are written in archive order by the calling thread; LWC entries are decoded ahead of it by
// a few worker threads, within a memory budget, so decoding overlaps writing. Memory is bounded by
// the largest link block plus the decode buffers in flight, not by the archive's size.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/dds_header.h"
#include "archive/lwc_codec.h"
#include "jobs/archive_io.h"
#include "jobs/catalog.h"
#include "jobs/jobs.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "jobs/platform.h"
#include "jobs/png_writer.h"
#include "jobs/texture_image.h"

namespace rv2k {

namespace {

// Decode buffers in flight may hold this much before the writer waits for them.
constexpr std::size_t DECODE_BUDGET = 96u << 20;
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

  // A buffer of at least `size` bytes whose first `zero` bytes are zero.
  Lease Acquire(std::size_t size, std::size_t zero) {
    Lease lease;
    {
      std::lock_guard lock(mu_);
      auto best = free_.end();
      for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->capacity >= size && (best == free_.end() || it->capacity < best->capacity)) best = it;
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

 private:
  static constexpr std::size_t LIMIT = 64u << 20;
  std::mutex mu_;
  std::vector<Lease> free_;
  std::size_t held_ = 0;
};

struct Decoded {
  LwcStatus status = LwcStatus::ok;
  bool out_of_memory = false;
  std::uint32_t unpacked = 0;
  BufferPool::Lease buffer;       // LwcOutputBufferSize(unpacked) bytes or more
  std::vector<std::uint8_t> png;  // the preview, when asked for and the record allows one
  std::string no_png;             // why there is none

  const std::uint8_t* data() const { return buffer.data.get(); }
};

// A small fixed pool that runs decode tasks in the order they were queued.
class DecodePool {
 public:
  explicit DecodePool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Run(); });
  }
  ~DecodePool() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    for (auto& t : workers_) t.join();
  }
  DecodePool(const DecodePool&) = delete;
  DecodePool& operator=(const DecodePool&) = delete;

  std::future<Decoded> Submit(std::function<Decoded()> fn) {
    std::packaged_task<Decoded()> task(std::move(fn));
    auto future = task.get_future();
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(task));
    }
    cv_.notify_one();
    return future;
  }

 private:
  void Run() {
    for (;;) {
      std::packaged_task<Decoded()> task;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return done_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::packaged_task<Decoded()>> queue_;
  std::vector<std::thread> workers_;
  bool done_ = false;
};

// The preview of a decoded record, made on the decoding thread so the writer only writes it.
void MakePreview(Decoded& d) {
  TextureRecordInfo info;
  if (ParseTextureRecord(ByteSpan(d.data(), d.unpacked), info) != LayoutStatus::ok) return;
  if (!CheckDxtPicture(info.pixels, info.width, info.height, info.kind, d.no_png)) return;
  WriteDxtPreviewPng(info.pixels.data(), info.width, info.height, info.kind, d.png);
}

Decoded DecodeEntry(ByteSpan entry, bool preview, BufferPool& buffers) {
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
    d.out_of_memory = true;
    return d;
  }
  d.status = DecodeLwcBlock(entry, MutableByteSpan(d.buffer.data.get(), size));
  if (d.status == LwcStatus::ok && preview) MakePreview(d);
  return d;
}

std::string OsError(const std::error_code& ec) {
  return ec.message();
}

class Exporter {
 public:
  Exporter(DialogOps& dlg, const ExportOptions& options) : dlg_(dlg), options_(options) {}

  JobResult Run();

 private:
  // Ends the job with the buttons back; `failed` picks the outcome.
  JobResult Finish(bool failed);
  bool EnsureFolder(const fs::path& folder);
  bool WriteWhole(const fs::path& path, std::initializer_list<ByteSpan> pieces, const char* lead = nullptr);
  void Skip(std::uint32_t n, std::uint32_t e, const std::string& why);
  void SkipBlock(std::uint32_t n, const std::string& why);
  bool ExportBlock(std::uint32_t n, const InfoRow& row);
  bool WritePicture(std::uint32_t n, std::uint32_t e, std::uint32_t entry_size, const Decoded& d);
  bool WriteIndex();

  DialogOps& dlg_;
  ExportOptions options_;
  fs::path picture_dir_;
  std::vector<TextureRow> catalog_;
  File archive_;
  std::uint64_t archive_size_ = 0;
  fs::path picture_root_;
  std::set<fs::path> made_folders_;
  BufferPool buffers_;  // outlives pool_: its tasks take buffers from it
  std::unique_ptr<DecodePool> pool_;
  JobResult result_;
  bool stopped_ = false;
};

JobResult Exporter::Finish(bool failed) {
  dlg_.ShowControl(IDC_PROGRESS, false);
  dlg_.ShowControl(IDC_EXPORT, true);
  dlg_.ShowControl(IDC_IMPORT, true);
  if (failed) {
    result_.outcome = JobOutcome::failed;
  } else {
    dlg_.SetControlText(IDC_STATUS, msg::EXPORT_DONE);
    result_.outcome = result_.skipped.empty() ? JobOutcome::ok : JobOutcome::skipped_entries;
  }
  return result_;
}

bool Exporter::EnsureFolder(const fs::path& folder) {
  if (made_folders_.count(folder)) return true;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    dlg_.ShowMessage(std::string(msg::FOLDER_ERROR) + PathToUtf8(folder) + "\n" + OsError(ec));
    return false;
  }
  made_folders_.insert(folder);
  return true;
}

bool Exporter::WriteWhole(const fs::path& path, std::initializer_list<ByteSpan> pieces, const char* lead) {
  File f;
  bool ok = f.Create(path);
  std::uint64_t written = 0;
  for (ByteSpan piece : pieces) {
    if (!ok) break;
    ok = f.Write(piece.data(), piece.size());
    written += piece.size();
  }
  if (ok) ok = f.Close();
  if (!ok) {
    std::string text = lead ? std::string(lead) + "\n" : std::string(msg::WRITE_ERROR);
    dlg_.ShowMessage(text + PathToUtf8(path) + "\n" + f.error());
    return false;
  }
  dlg_.AddBytesWritten(written);
  return true;
}

void Exporter::Skip(std::uint32_t n, std::uint32_t e, const std::string& why) {
  std::string line = "block " + std::to_string(n) + " entry " + std::to_string(e) + ": " + why;
  dlg_.Warn("skipped " + line);
  result_.skipped.push_back(std::move(line));
}

void Exporter::SkipBlock(std::uint32_t n, const std::string& why) {
  std::string line = "block " + std::to_string(n) + ": " + why;
  dlg_.Warn("skipped " + line);
  result_.skipped.push_back(std::move(line));
}

bool Exporter::WritePicture(std::uint32_t n, std::uint32_t e, std::uint32_t entry_size, const Decoded& d) {
  const ByteSpan record(d.data(), d.unpacked);
  TextureRecordInfo info;
  if (LayoutStatus s = ParseTextureRecord(record, info); s != LayoutStatus::ok) {
    Skip(n, e, std::string("no picture: ") + Describe(s));
    return true;
  }
  const fs::path folder = PictureFolder(picture_root_, n);
  if (!EnsureFolder(folder)) return false;
  const DdsHeader header = BuildDdsHeader(info.height, info.width, info.kind);
  const fs::path dds = PictureFile(folder, e);
  if (!WriteWhole(dds, {ByteSpan(header), info.pixels})) return false;
  TextureRow row{n, e, info.width, info.height, info.kind, entry_size, d.unpacked, info.record_size, {}, {}};
  row.dds = PathToUtf8(dds.lexically_relative(picture_dir_));
  if (!d.png.empty()) {
    fs::path png = dds;
    png.replace_extension(".png");
    if (!WriteWhole(png, {ByteSpan(d.png)})) return false;
    row.png = PathToUtf8(png.lexically_relative(picture_dir_));
  } else if (options_.png) {
    dlg_.Warn("block " + std::to_string(n) + " entry " + std::to_string(e) + ": no preview: " + d.no_png);
  }
  catalog_.push_back(std::move(row));
  dlg_.SetProgressPos(static_cast<int>(e));
  dlg_.ShowControl(IDC_STATUS, true);
  return true;
}

bool Exporter::ExportBlock(std::uint32_t n, const InfoRow& row) {
  if (!EnsureFolder(WorkTree())) return false;
  const fs::path dump = BlockDump(n);
  if (row.size == 0) return WriteWhole(dump, {});

  if (CheckBlockInArchive(row, archive_size_) != LayoutStatus::ok) {
    SkipBlock(n, "offset " + std::to_string(row.offset) + " size " + std::to_string(row.size) + ": " +
                     Describe(LayoutStatus::block_outside_file));
    return true;
  }
  // The block and the 4 bytes after it; what lies past the end of the file reads as zero.
  std::vector<std::uint8_t> block;
  try {
    if (!LoadLinkBlock(archive_, row, block)) {
      dlg_.ShowMessage(std::string(msg::ARCHIVE_ERROR) + "\n" + archive_.error());
      return false;
    }
  } catch (const std::bad_alloc&) {
    SkipBlock(n, "not enough memory for " + std::to_string(row.size) + " bytes");
    return true;
  }
  if (!WriteWhole(dump, {ByteSpan(block)})) return false;
  if (!EnsureFolder(BlockFolder(n))) return false;

  const LinkBlockView view{ByteSpan(block)};
  const std::uint32_t count = view.Count();
  dlg_.SetProgressRange(0, static_cast<int>(count & 0xFFFF));
  dlg_.SetProgressPos(0);
  if (!view.HasLinkMagic()) return true;

  const std::uint32_t rows = view.RowsPresent();
  if (rows < count) {
    SkipBlock(n, "entry table of " + std::to_string(count) + " rows runs past the block; entries " +
                     std::to_string(rows) + " to " + std::to_string(count - 1) + " skipped");
  }

  // Decode ahead of the writer: tasks are queued in entry order while the buffers in flight stay
  // within the budget; the writer takes their results in the same order.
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
  auto queue_ahead = [&] {
    while (next < rows && pending.size() < MAX_TASKS_AHEAD) {
      EntryRow entry;
      if (view.Entry(next, entry) != LayoutStatus::ok || !view.IsLwcCandidate(entry)) {
        ++next;
        continue;
      }
      const ByteSpan data = view.EntryData(entry);
      LwcHeader header;
      const std::size_t cost =
          ParseLwcHeader(data, header) == LwcStatus::ok ? LwcOutputBufferSize(header.unpacked_size) : 0;
      if (!pending.empty() && in_flight + cost > DECODE_BUDGET) return;
      in_flight += cost;
      const bool preview = options_.png;
      pending.push_back({next, cost, pool_->Submit([data, preview, this] {
                           return DecodeEntry(data, preview, buffers_);
                         })});
      ++next;
    }
  };

  for (std::uint32_t e = 0; e < rows; ++e) {
    if (dlg_.StopRequested()) {
      stopped_ = true;
      return false;
    }
    queue_ahead();
    EntryRow entry;
    if (LayoutStatus s = view.Entry(e, entry); s != LayoutStatus::ok) {
      Skip(n, e,
           "offset " + std::to_string(entry.offset) + " size " + std::to_string(entry.size) + ": " +
               Describe(s));
      continue;
    }
    if (!WriteWhole(EntryDump(n, e), {view.EntryData(entry)}, msg::ENTRY_DUMP_ERROR)) return false;
    if (!view.IsLwcCandidate(entry)) continue;

    Pending p = std::move(pending.front());
    pending.pop_front();
    Decoded d = p.result.get();
    in_flight -= p.cost;

    if (d.status != LwcStatus::ok) {
      Skip(n, e, Describe(d.status));
      continue;
    }
    if (d.out_of_memory) {
      Skip(n, e, "not enough memory to decode " + std::to_string(d.unpacked) + " bytes");
      continue;
    }
    const ByteSpan record(d.data(), d.unpacked);
    if (!WriteWhole(RecordFile(n, e), {record})) return false;
    if (d.unpacked == 0) continue;
    if (!WritePicture(n, e, entry.size, d)) return false;
    buffers_.Release(std::move(d.buffer));
  }
  return true;
}

JobResult Exporter::Run() {
  dlg_.ShowControl(IDC_EXPORT, false);
  dlg_.ShowControl(IDC_IMPORT, false);
  dlg_.ShowControl(IDC_PROGRESS, true);

  const std::string game_dir = dlg_.ControlText(IDC_GAME_DIR);
  const std::string picture_dir = dlg_.ControlText(IDC_PICTURE_DIR);
  // An empty box would name a path relative to wherever the program runs: refuse it.
  if (game_dir.empty() || picture_dir.empty()) {
    dlg_.ShowMessage(msg::ARCHIVE_ERROR);
    return Finish(true);
  }
  const fs::path archive_path = GameArchive(PathFromUtf8(game_dir));
  std::int64_t length = -1;
  if (archive_.OpenRead(archive_path)) length = archive_.Length();
  std::vector<std::uint8_t> head(ARCHIVE_HEADER_SIZE);
  InfoTable info_table;
  if (length < 0 || !archive_.ReadExact(head.data(), head.size()) ||
      ParseInfoTable(ByteSpan(head), info_table) != LayoutStatus::ok) {
    const std::string why = length < 0 ? archive_.error() : "shorter than its 408-byte header";
    dlg_.Warn(PathToUtf8(archive_path) + ": " + (why.empty() ? std::string("cannot be read") : why));
    dlg_.ShowMessage(msg::ARCHIVE_ERROR);
    return Finish(true);
  }
  archive_size_ = static_cast<std::uint64_t>(length);

  picture_dir_ = PathFromUtf8(picture_dir);
  picture_root_ = PictureRoot(picture_dir_);
  if (!EnsureFolder(picture_root_)) return Finish(true);

  const unsigned hw = std::thread::hardware_concurrency();
  pool_ = std::make_unique<DecodePool>(std::clamp(hw, 1u, 8u));

  for (std::uint32_t n = 0; n < INFO_TABLE_ROWS; ++n) {
    dlg_.SetControlText(IDC_STATUS, std::string(msg::PROGRESS_LABEL) + " " + std::to_string(n) + "/49");
    dlg_.ShowControl(IDC_STATUS, true);
    if (!ExportBlock(n, info_table[n])) {
      if (stopped_) dlg_.Warn("export stopped");
      return Finish(true);
    }
  }
  if (options_.index && !WriteIndex()) return Finish(true);
  return Finish(false);
}

bool Exporter::WriteIndex() {
  SortForIndex(catalog_);
  const std::string csv = CatalogCsv(catalog_);
  const std::string html = CatalogHtml(catalog_);
  auto bytes = [](const std::string& s) {
    return ByteSpan(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  return WriteWhole(picture_dir_ / "index.csv", {bytes(csv)}) &&
         WriteWhole(picture_dir_ / "index.html", {bytes(html)});
}

}  // namespace

JobResult ExportWorker(DialogOps& dlg) {
  return ExportWorker(dlg, ExportOptions{});
}

JobResult ExportWorker(DialogOps& dlg, const ExportOptions& options) {
  return Exporter(dlg, options).Run();
}

}  // namespace rv2k
