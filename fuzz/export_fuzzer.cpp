// The whole export of garbage held in memory: every link block read whole or in pieces (the first
// input byte chooses), its entries decoded ahead of the writer within a small budget, and the work
// tree, the DDS pictures, the previews and the index written into a temporary drive D and picture
// folder. Nothing may read or write outside its buffers, and the job must end.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "jobs/archive_io.h"
#include "jobs/dialog_ops.h"
#include "jobs/export_job.h"

namespace {

namespace fs = std::filesystem;

// The dialog of a job nobody watches: the picture folder is filled in, every question is answered yes.
class QuietDialog final : public rv2k::DialogOps {
 public:
  explicit QuietDialog(std::string pictures) : pictures_(std::move(pictures)) {}
  std::string ControlText(int id) override { return id == rv2k::IDC_PICTURE_DIR ? pictures_ : std::string(); }
  void SetControlText(int, const std::string&) override {}
  void ShowControl(int, bool) override {}
  void SetProgressRange(int, int) override {}
  void SetProgressPos(int) override {}
  void ShowMessage(const std::string&) override {}
  bool AskYesNo(const std::string&) override { return true; }
  void Warn(const std::string&) override {}

 private:
  std::string pictures_;
};

// A folder of its own under /dev/shm where there is one (the export writes a file per entry), with
// drive D and the picture folder in it; removed when the program ends.
const fs::path& Scratch() {
  static const fs::path scratch = [] {
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string name = (base / "rv2k-export-fuzz.XXXXXX").string();
    if (!mkdtemp(name.data())) std::abort();
    fs::create_directories(fs::path(name) / "D");
    setenv("RV2K_DRIVE_D", (fs::path(name) / "D").c_str(), 1);
    return fs::path(name);
  }();
  static const bool removed_at_exit = [] {
    return std::atexit([] {
             std::error_code ec;
             fs::remove_all(Scratch(), ec);
           }) == 0;
  }();
  (void)removed_at_exit;
  return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fs::path& scratch = Scratch();
  const std::uint8_t knob = data[0];
  const std::vector<std::uint8_t> bytes(data + 1, data + size);
  rv2k::MemoryLimits limits;
  limits.whole_block = (knob & 1) ? 0 : std::uint64_t{1} << 20;
  limits.decode_budget = std::uint64_t{8} << 20;
  limits.preview_in_memory = (knob & 2) ? 0 : std::uint64_t{1} << 20;
  rv2k::SetMemoryLimits(limits);

  // What earlier inputs wrote goes, now and then, so the folder stays small.
  static unsigned runs = 0;
  if (++runs % 64 == 0) {
    std::error_code ec;
    fs::remove_all(scratch / "D" / "TAMRIN", ec);
    fs::remove_all(scratch / "pictures", ec);
  }

  rv2k::MemorySource source{rv2k::ByteSpan(bytes)};
  QuietDialog dlg((scratch / "pictures").string());
  rv2k::ExportOptions options;
  options.png = (knob & 4) == 0;
  options.index = (knob & 8) == 0;
  options.archive = &source;
  const rv2k::JobResult result = rv2k::ExportWorker(dlg, options);
  if (result.outcome == rv2k::JobOutcome::skipped_entries && result.skipped.empty()) std::abort();
  return 0;
}
