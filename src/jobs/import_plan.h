// The import before it writes: every replacement checked (ids, archive, block, entry row, work
// tree, record, picture) and what the writing needs gathered in one plan. Nothing is written here.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/dds_header.h"
#include "jobs/archive_io.h"
#include "jobs/dialog_ops.h"
#include "jobs/import_job.h"
#include "jobs/manifest.h"
#include "jobs/paths.h"
#include "jobs/platform.h"

namespace rv2k {

constexpr std::uint64_t DDS_PIXELS_OFFSET = DDS_HEADER_SIZE;  // the import takes all after it

// One replacement, checked, with what its writing needs.
struct PlannedRecord {
  std::string label;  // names the replacement in messages when there are several, else empty
  EntryKey key;
  fs::path picture_path;
  // The pixel data was encoded while planning (a PNG, TGA or BMP picture, or a DDS picture of
  // another encoding than the texture's) and waits in `encoded`; else it is copied from the picture.
  bool png = false;
  std::uint64_t dds_length = 0;                 // L, for a DDS picture
  std::uint64_t pixels_at = DDS_PIXELS_OFFSET;  // where a DDS picture's copied pixel data starts
  FileStamp picture_stamp;  // the DDS picture as it was checked: it must be so when written
  // For a PNG picture: its encoded pixel data, in a temporary file of its own beside the rebuilt
  // archive while the import runs (ImportPlan::temps), rather than in memory; its length and CRC-32.
  fs::path encoded;
  std::uint64_t encoded_length = 0;
  std::uint32_t encoded_crc32 = 0;
  std::uint64_t row_at = 0;        // off + 32 + 8 * fileID
  std::uint64_t record_at = 0;     // where the new record starts in the rebuilt archive
  std::uint64_t new_dds_size = 0;  // 56 + the pixel data's length
  std::uint32_t crc32 = 0;         // of the record as it was read back from the rebuilt archive
  std::array<std::uint8_t, RECORD_HEADER_SIZE> new_dds_head{};
  std::uint64_t original_size = 0;  // the entry it replaces, as the game's archive holds it
  std::uint32_t original_crc32 = 0;
};

// A replacement of the earlier rebuilt archive that this one keeps: its record copied as it is.
struct KeptRecord {
  std::uint64_t row_at = 0;     // the entry's row in the game's archive as it is now
  std::uint64_t source_at = 0;  // where the record lies in the earlier rebuilt archive
  ManifestRecord line;          // its line in the earlier manifest; record_at and row_at are the new ones
};

// An entry the work tree lacks (no raw dump, or no record beside it), written there before the
// rebuilt archive as the export writes it: the dump when it is missing, then the record.
struct PlannedExtract {
  EntryKey key;
  bool dump = false;               // the raw dump is missing too
  EntryRow row;                    // the entry's offset and size in its loaded block
  std::uint32_t stream_bytes = 0;  // the bytes of the entry that its LWC stream reads
  std::uint32_t unpacked = 0;      // the record's length
  std::uint32_t crc32 = 0;         // of the record as it was decoded while planning
  std::array<std::uint8_t, RECORD_HEADER_SIZE> head{};
};

// The import's temporary files besides those the writing makes for itself: each PNG picture's
// encoded pixel data. They go when the import ends, whatever ends it.
class TempFiles {
 public:
  TempFiles() = default;
  TempFiles(const TempFiles&) = delete;
  TempFiles& operator=(const TempFiles&) = delete;
  ~TempFiles();  // removes those still there, saying nothing

  // Creates a new temporary file beside `target` (File::CreateTemp) into `file`, to be removed with
  // the others; `made` receives its name.
  [[nodiscard]] bool Create(File& file, const fs::path& target, fs::path& made);
  // Removes every one now; each that could not be removed is given with the system's reason.
  std::vector<std::pair<fs::path, std::string>> Remove();

 private:
  std::vector<fs::path> paths_;
};

// A record made elsewhere (a mod file's) to put in place of an entry as it is: its 56 header bytes,
// and its pixel data in a temporary file of the import's own (ImportPlan::temps).
struct ReadyRecord {
  EntryKey key;
  std::array<std::uint8_t, RECORD_HEADER_SIZE> head{};
  fs::path pixels;
  std::uint64_t pixels_length = 0;
  std::uint32_t pixels_crc32 = 0;
  std::string source;  // what the manifest names as the record's origin (UTF-8)
};

// Everything the writing needs, gathered and checked before anything is written.
struct ImportPlan {
  fs::path output;        // res_grp_velmar.bin
  fs::path temp;          // the rebuilt archive while it is written (a new name of its own)
  fs::path archive_path;  // res_grp.bin
  fs::path staging;       // 00.dat
  fs::path staging_temp;  // 00.dat while it is written
  FileLock lock;          // one import at a time into a game folder
  FileLock work_lock;     // one job at a time writing the work tree and the staging file
  ArchiveReader archive;  // its size is N
  // Files that are only read: the game's archive and the pictures. No file the import writes may
  // be one of them.
  std::vector<FileId> keep;
  std::uint64_t total_length = 0;  // N and the records planned so far
  std::vector<PlannedRecord> records;
  // The earlier rebuilt archive's replacements that stay, read from it while it is open here; the
  // ones left out because the game changed their entries, named for the user.
  std::vector<KeptRecord> kept;
  File earlier;
  std::vector<std::string> left_out;
  std::int64_t time = 0;  // when the new records are imported (seconds since 1970)
  // Entries to write into the work tree first, each once, in the order of their first replacement.
  std::vector<PlannedExtract> extracts;
  // The final value of every byte of a replaced entry row; a later replacement overwrites what an
  // earlier one wrote, as it would on top of that one's output.
  std::map<std::uint64_t, std::uint8_t> patched;
  TempFiles temps;
};

// A second import into the same game folder would write the same files: it is told at once. Takes
// plan.lock beside plan.output ("res_grp_velmar.bin.lock"); on failure the message has been shown.
[[nodiscard]] bool TakeImportLock(DialogOps& dlg, ImportPlan& plan);

enum class PlanEnd {
  ready,     // every input checked: the import may write
  failed,    // an input is wrong or cannot be read; the message has been shown
  declined,  // the user said no to the question about a picture
  stopped,   // the front end asked the job to stop (StopRequested)
  // The earlier rebuilt archive cannot be built on, and the user chose to start again from the
  // game's archive alone (ImportOptions::offer_fresh): plan again with `fresh`.
  start_over,
};

// Checks every input, opens the game's archive, takes the import's lock and asks the user where
// a picture would show garbage. Nothing is written whatever the end. `ready` records follow the
// replacements; locks already held in `plan` (a job that looked at the game first) are kept.
[[nodiscard]] PlanEnd PlanImport(DialogOps& dlg, ImportPlan& plan,
                                 const std::vector<Replacement>& replacements, const ImportOptions& options,
                                 const std::vector<ReadyRecord>& ready = {});

}  // namespace rv2k
