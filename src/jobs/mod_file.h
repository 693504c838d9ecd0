// The mod as a file to share (".rv2kmod", archive/mod_format.h): saved from the current mod, and
// checked or applied to a game, maybe a later version of it, whose entries are found by content.
//
// Applying an entry of a mod file, in this order:
//   1. the game's entry at its address is still the one it replaced (size and hash): it goes there;
//   2. otherwise every entry of the game with those bytes takes it (moved: "12:5 → 12:7");
//   3. otherwise every texture of the game that decodes to the record it replaced takes it;
//   4. where an entry so found, or its address when none is, already holds the new record: nothing
//      to do ("已应用");
//   5. otherwise it is not applied, and why is said. Applied anyway to its address only when the
//      user says so (the question, --force in the console) and width, height and DXT kind agree.
// Two mods giving one entry the same record is no conflict; different records: the later mod in the
// list wins, unless the front end chose (ModApplyOptions::winners), and each such conflict is named.
// What applies joins the current mod through the import (import_plan.h, import_writer.h): every
// check before the first write, the rebuilt archive written whole and read back, one job at a time,
// the game's archive never changed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/mod_format.h"
#include "jobs/dialog_ops.h"
#include "jobs/job_result.h"

namespace rv2k {

struct SaveModOptions {
  std::string name, author, description;  // UTF-8; ModTextValid
};

// Writes the current mod of the game folder (control 1000) to `out` (UTF-8 path), whole (a
// temporary file put in place when complete). A replacement whose game entry changed since it was
// imported is left out and named (JobOutcome::skipped_entries). Reads the rebuilt archive and the
// game's archive only.
JobResult SaveModFile(DialogOps& dlg, const std::string& out, const SaveModOptions& options);

enum class ModMatch {
  same_place,   // the game's entry at the address is the one the mod replaced
  moved,        // found elsewhere by its bytes (all such entries)
  same_record,  // found by the record it decodes to
  forced,       // changed, applied to its address anyway (same width, height and kind)
  already,      // the entry holds the new record already
  not_applied,
};

struct ModReportEntry {
  std::size_t file = 0;     // which of the mod files
  std::uint32_t index = 0;  // its entry in that file
  EntryKey key;             // the address the mod names
  ModMatch match = ModMatch::not_applied;
  std::vector<EntryKey> targets;     // the entries it goes to, ascending
  std::vector<EntryKey> already;     // of them, those that hold it already
  std::vector<EntryKey> overridden;  // of them, those another mod's record takes (a conflict)
  bool forceable = false;            // not applied, but width, height and kind agree
  std::string reason;                // not applied: why, for the user
};

struct ModConflictReport {
  EntryKey target;
  std::size_t winner = 0, loser = 0;  // the mod files
};

struct ModFileReport {
  std::string path;
  ModInfo info;
  std::size_t entries = 0;
};

struct ModReport {
  std::uint64_t game_size = 0;
  std::uint64_t game_hash = 0;  // XXH3-64 of the game's archive
  std::vector<ModFileReport> files;
  std::vector<ModReportEntry> entries;  // by file, then in each file's order
  std::vector<ModConflictReport> conflicts;
  std::uint64_t records_written = 0;  // by an apply

  std::uint64_t Count(ModMatch m) const;
  // Entries applied or to be applied (the first four kinds but already).
  std::uint64_t Applied() const;
};

struct ModApplyOptions {
  // Whether entries that did not match, of their texture's width, height and kind, go to their
  // address anyway. Unset: the user is asked when applying (a check only reports them).
  std::optional<bool> force;
  // For a conflict: the mod file (index into the list) whose record an entry takes, where the user
  // chose; elsewhere the later one.
  std::map<EntryKey, std::size_t> winners;
};

// Reads the mod files (UTF-8 paths) and matches every entry against the game of control 1000.
// Nothing is written. A file that cannot be read or is damaged fails the job, naming what is wrong.
// Entries not applied and conflicts are also given to dlg.Warn; the outcome is skipped_entries when
// some entry would not be applied.
JobResult CheckModFiles(DialogOps& dlg, const std::vector<std::string>& files, const ModApplyOptions& options,
                        ModReport& report);

// The same, then writes what applies into the current mod (res_grp_velmar.bin), under the import's
// locks taken before the game is looked at.
JobResult ApplyModFiles(DialogOps& dlg, const std::vector<std::string>& files, const ModApplyOptions& options,
                        ModReport& report);

// The name of mod file `file` of the report, without its folder: "A.rv2kmod".
std::string ModFileName(const ModReport& report, std::size_t file);
// One line for an entry of the report: "A.rv2kmod 12:5 → 12:7（…）".
std::string ModReportLine(const ModReport& report, const ModReportEntry& entry, bool check);
// The same without the file and the address: what happens to the entry.
std::string ModReportOutcome(const ModReportEntry& entry, bool check);
// The head of a report: each mod file, and whether it was made on this game.
std::string ModReportHead(const ModReport& report);

// Decodes entry `index` of a mod file, as an apply would (e.g. to show it). False with `error`.
[[nodiscard]] bool ReadModFileRecord(const std::string& path, std::uint32_t index,
                                     std::vector<std::uint8_t>& record, std::string& error);

}  // namespace rv2k
