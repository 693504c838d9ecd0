// The export's writer: what the whole-archive export (export_whole.cpp), the export of chosen
// entries (export_chosen.cpp) and what they share (export_job.cpp) work on.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jobs/archive_io.h"
#include "jobs/catalog.h"
#include "jobs/dialog_ops.h"
#include "jobs/export_decode.h"
#include "jobs/export_job.h"
#include "jobs/export_room.h"
#include "jobs/paths.h"
#include "jobs/picture_records.h"
#include "jobs/platform.h"
#include "jobs/worker_pool.h"

namespace rv2k {

namespace fs = std::filesystem;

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

}  // namespace rv2k
