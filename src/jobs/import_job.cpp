// The import: a rebuilt copy of the game's archive in which chosen entries point at new texture
// records appended at its end.
//
//   0 .. N-1          the game's archive, unchanged except the 8 bytes of each replaced entry
//                     row (entry fileID of link block dirID, at off + 32 + 8 * fileID), which
//                     become (seekl = A - off, new_dds_size)
//   N ..              the new records, one per replacement in the given order, each right after
//                     the one before it; A is where the entry's record starts
//
// A record is the 56 header bytes of the record that the export left for the entry (zero-filled
// when that file is shorter; taken from the game's archive, and written into the work tree as the
// export would, when the work tree lacks it), then the new pixel data: a DDS file's bytes from byte
// 128 on, or a PNG picture encoded to the record's DXT kind. new_dds_size is 56 plus that data's
// length (L - 72 for a DDS file of L bytes). N is the archive's length and off the offset of link
// block dirID. When an entry is replaced twice its row points at the later record, as two imports
// one on top of the other would leave it. The last record also goes to the staging file on drive
// D, which is left in place as before.
//
// Every input is checked before the first byte is written. The rebuilt archive is written to a
// temporary file beside it, put on disk, read back and checked (its header, every replaced row and
// every appended record), and only then moved over "res_grp_velmar.bin", so a failed or stopped
// import leaves an earlier rebuilt archive as it was. The unchanged stretches of the archive are
// copied by the system between the two files where it can; memory does not grow with the archive.
#include "jobs/import_job.h"

#include <chrono>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "jobs/import_plan.h"
#include "jobs/import_writer.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "jobs/platform.h"

namespace rv2k {

namespace {

// Reads a number box, or says what is wrong with it.
bool ReadId(DialogOps& dlg, int control, const char* name, std::uint32_t& value, std::string& error) {
  const std::string text = dlg.ControlText(control);
  const IdTextStatus status = ParseIdText(text, value);
  if (status == IdTextStatus::ok) return true;
  error = IdTextError(status, name, text);
  return false;
}

// One import from its start: how long it took, and how it ended in the status text 1021, which it
// shows whatever the end.
class ImportRun {
 public:
  explicit ImportRun(DialogOps& dlg) : dlg_(dlg) {}

  // An end whose summary is the status text.
  JobResult End(JobOutcome outcome, const std::string& status) {
    result_.seconds = Elapsed();
    result_.summary = status;
    return Show(outcome, status);
  }
  JobResult Failed() { return End(JobOutcome::failed, msg::IMPORT_FAILED); }

  // The import of checked-for replacements, with the buttons already hidden.
  JobResult Import(const std::vector<Replacement>& replacements, const ImportOptions& options) {
    IgnoreFileSizeSignal();
    auto owned = std::make_unique<ImportPlan>();
    PlanEnd planned = PlanEnd::failed;
    try {
      planned = PlanImport(dlg_, *owned, replacements, options);
      if (planned == PlanEnd::start_over) {
        // The user chose to start again from the game's archive: the earlier rebuilt archive is
        // not read again, and what the first plan took (its locks) is let go first.
        owned.reset();
        owned = std::make_unique<ImportPlan>();
        ImportOptions fresh = options;
        fresh.fresh = true;
        fresh.remove.clear();
        planned = PlanImport(dlg_, *owned, replacements, fresh);
      }
    } catch (const std::bad_alloc&) {
      // Decoding and encoding a PNG picture take the most memory.
      dlg_.ShowMessage(std::string(msg::OUT_OF_MEMORY) + "\n" + PathToUtf8(owned->output));
    }
    ImportPlan& plan = *owned;
    if (!plan.output.empty()) result_.output = PathToUtf8(plan.output);
    switch (planned) {
      case PlanEnd::ready:
        break;
      case PlanEnd::failed:
        return Failed();
      case PlanEnd::declined:
        return End(JobOutcome::failed, msg::IMPORT_CANCELLED);
      case PlanEnd::stopped:
        return End(JobOutcome::cancelled, msg::IMPORT_STOPPED);
      case PlanEnd::start_over:  // asked once only: a fresh plan does not read the earlier archive
        return Failed();
    }
    switch (WriteImport(dlg_, plan)) {
      case WriteEnd::done:
        break;
      case WriteEnd::failed:
        return Failed();
      case WriteEnd::stopped:
        return End(JobOutcome::cancelled, msg::IMPORT_STOPPED);
    }
    result_.pictures = plan.records.size();
    result_.seconds = Elapsed();
    // Undoing replacements (no new picture) says what it undid and what the mod still holds.
    const bool restoring = replacements.empty();
    if (restoring) {
      result_.summary =
          msg::RestoreSummary(options.fresh ? 0 : options.remove.size(), plan.kept.size(),
                              PathToUtf8(plan.output.filename()), plan.total_length, result_.seconds);
    } else {
      result_.summary = msg::ImportSummary(result_.pictures, PathToUtf8(plan.output.filename()),
                                           plan.total_length, result_.seconds) +
                        "\n" + msg::ModSummary(plan.records.size(), plan.kept.size(), plan.left_out.size());
    }
    for (const std::string& line : plan.left_out) dlg_.Warn(line);
    // Replacements left out because the game changed their entries are named: not all was done.
    return Show(plan.left_out.empty() ? JobOutcome::ok : JobOutcome::skipped_entries,
                restoring ? msg::RESTORE_DONE : msg::IMPORT_DONE);
  }

 private:
  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  JobResult Show(JobOutcome outcome, const std::string& status) {
    result_.outcome = outcome;
    dlg_.SetControlText(IDC_STATUS, status);
    dlg_.ShowControl(IDC_STATUS, true);
    return result_;
  }

  DialogOps& dlg_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  JobResult result_;
};

}  // namespace

IdTextStatus ParseIdText(const std::string& text, std::uint32_t& value) {
  constexpr std::uint64_t MAX_ID = 999'999'999;  // 9 digits
  const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  value = 0;
  if (i == text.size()) return IdTextStatus::empty;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  std::uint64_t v = 0;
  const std::size_t first_digit = i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (v <= MAX_ID) v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  const bool has_digits = i > first_digit;
  while (i < text.size() && is_space(text[i])) ++i;
  if (!has_digits || i != text.size()) return IdTextStatus::not_a_number;
  if (negative && v != 0) return IdTextStatus::negative;
  if (v > MAX_ID) return IdTextStatus::too_large;
  value = static_cast<std::uint32_t>(v);
  return IdTextStatus::ok;
}

std::string IdTextError(IdTextStatus status, const std::string& name, const std::string& text) {
  switch (status) {
    case IdTextStatus::ok:
      break;
    case IdTextStatus::empty:
      return msg::IdEmpty(name);
    case IdTextStatus::not_a_number:
      return msg::IdNotANumber(name, text);
    case IdTextStatus::negative:
      return msg::IdNegative(name, text);
    case IdTextStatus::too_large:
      return msg::IdTooLarge(name, text);
  }
  return {};
}

JobResult ImportReplacements(DialogOps& dlg, const std::vector<Replacement>& replacements,
                             const ImportOptions& options) {
  const ButtonsHidden buttons(dlg);
  return ImportRun(dlg).Import(replacements, options);
}

JobResult ImportWorker(DialogOps& dlg, const ImportOptions& options) {
  const ButtonsHidden buttons(dlg);
  ImportRun run(dlg);
  // The game folder is looked at before the number boxes, as the import always has.
  if (dlg.ControlText(IDC_GAME_DIR).empty()) {
    dlg.ShowMessage(msg::GAME_DIR_ERROR);
    return run.Failed();
  }
  Replacement replacement;
  std::string error;
  if (!ReadId(dlg, IDC_DIR_ID, msg::DIR_ID_NAME, replacement.key.block, error) ||
      !ReadId(dlg, IDC_FILE_ID, msg::FILE_ID_NAME, replacement.key.entry, error)) {
    dlg.ShowMessage(error);
    return run.Failed();
  }
  replacement.picture = dlg.ControlText(IDC_DDS_FILE);
  return run.Import({replacement}, options);
}

}  // namespace rv2k
