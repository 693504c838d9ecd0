/*
 * Turns a command line into one job run and an exit status. RunConsole binds the options to local
 * variables, parses once, and passes the values to the function of the subcommand that was named.
 * Functions that take entry keys or mod texts check them before the job starts, so a malformed one
 * ends with status 2 and no work done. Jobs written against a dialog get a ConsoleDialog, whose
 * progress line has to be cleared before results are printed. Results go to stdout, usage errors
 * and lists of problems go to stderr, and ExitStatus maps a job's outcome to the process status.
 */
#include "cli/commands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/console_dialog.h"
#include "cli/terminal.h"
#include "jobs/catalog.h"
#include "jobs/export_job.h"
#include "jobs/import_job.h"
#include "jobs/messages.h"
#include "jobs/mod.h"
#include "jobs/mod_file.h"
#include "jobs/paths.h"
#include "jobs/picture_records.h"
#include "jobs/verify.h"
#include "rv2k_version.h"

namespace rv2k {

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
// Kept apart from EXIT_FAILED so that a script can tell a finished run with gaps from one that did
// not finish. RunList returns it too when the archive was listed but some problems were reported.
constexpr int EXIT_SKIPPED = 3;

int ExitStatus(const JobResult& result) {
  switch (result.outcome) {
    case JobOutcome::ok:
      return EXIT_OK;
    case JobOutcome::failed:
    case JobOutcome::cancelled:  // the console has no 取消; a stopped job did not finish
      return EXIT_FAILED;
    case JobOutcome::skipped_entries:
      return EXIT_SKIPPED;
  }
  // Reached only by a value outside the cases above; it counts as a failure, so an unknown outcome
  // is not reported as success.
  return EXIT_FAILED;
}

// The job's own words on what it did, the last line of its output (unless the status line printed
// before it said the same).
void PrintSummary(const JobResult& result, const std::string& printed_status) {
  // An empty printed_status means that no status line was printed, so a non-empty summary is then
  // shown.
  if (!result.summary.empty() && result.summary != printed_status)
    std::printf("%s\n", result.summary.c_str());
}

// Runs the export with options that are already complete. The two folders reach the job as the
// contents of dialog controls, and the status text the job leaves in the dialog is read back
// afterwards.
int RunExport(const std::string& game_dir, const std::string& picture_dir, const ExportOptions& options) {
  ConsoleDialog dlg({{IDC_GAME_DIR, game_dir}, {IDC_PICTURE_DIR, picture_dir}});
  const JobResult result = ExportWorker(dlg, options);
  // The progress line has no newline of its own, so on a terminal the text below would otherwise
  // start on the same row.
  dlg.ClearProgress();
  if (result.outcome != JobOutcome::failed) {
    std::printf("%s\n", dlg.status().c_str());
    std::printf("%s%s\n", msg::PICTURES_AT, PathToUtf8(PictureRoot(PathFromUtf8(picture_dir))).c_str());
    std::printf("%s%s\n", msg::WORK_TREE_AT, PathToUtf8(WorkTree()).c_str());
  }
  if (result.outcome == JobOutcome::skipped_entries) {
    std::fprintf(stderr, "%s\n", msg::SkippedCount(result.skipped.size()).c_str());
  }
  // After a failure the status line was not printed, so an empty string is passed and the summary
  // appears even if it equals the status.
  PrintSummary(result, result.outcome != JobOutcome::failed ? dlg.status() : std::string());
  return ExitStatus(result);
}

// "DIR:FILE" of --entry, each number read as the dialog reads its boxes.
bool ParseEntryKey(const std::string& text, EntryKey& key, std::string& error) {
  const std::size_t colon = text.find(':');
  // Exactly one colon is accepted: "12:34" splits into "12" and "34", while "12" and "1:2:3" are
  // both refused with the same message.
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
    error = msg::EntryWants(text);
    return false;
  }
  const std::pair<const char*, std::string> ids[] = {{msg::DIR_ID_NAME, text.substr(0, colon)},
                                                     {msg::FILE_ID_NAME, text.substr(colon + 1)}};
  std::uint32_t values[2] = {};
  for (int i = 0; i < 2; ++i) {
    const auto& [name, id] = ids[i];
    // Stops at the first bad number, so the message names the directory id when both are wrong.
    // key is not touched unless both numbers parse.
    if (const IdTextStatus status = ParseIdText(id, values[i]); status != IdTextStatus::ok) {
      error = msg::EntryBadId(text, IdTextError(status, name, id));
      return false;
    }
  }
  key = {values[0], values[1]};
  return true;
}

// The export's command line: the whole archive, or the entries of --entry DIR:FILE only.
int RunExport(const std::string& game_dir, const std::string& picture_dir, ExportOptions options,
              const std::vector<std::string>& entries) {
  // Every key is parsed before the export begins, so a typing error in the last --entry leaves
  // nothing half exported. options is this function's own copy, and the keys collected in its only
  // list travel with it to the other overload.
  for (const std::string& text : entries) {
    EntryKey key;
    std::string error;
    if (!ParseEntryKey(text, key, error)) {
      std::fprintf(stderr, "%s\n", msg::ExportUsage(error).c_str());
      return EXIT_USAGE;
    }
    options.only.push_back(key);
  }
  return RunExport(game_dir, picture_dir, options);
}

// The import's command line: either one entry from --dds, --dir-id and --file-id (read as the
// dialog reads its boxes), or any number of --replace DIR:FILE:PICTURE, applied in order.
struct ImportArgs {
  // Kept as text rather than numbers because the same strings fill the dialog's controls;
  // RunImport also checks them with ParseIdText to report bad ones as usage errors.
  std::string dds, dir_id, file_id;
  std::vector<std::string> replace;
  bool force = false;
  bool fresh = false;
  std::string from_pictures;  // a picture folder: import what was edited in its exported tree
  std::string prefer;         // "dds" or "png": which of an entry's edited pictures
};

// The replacements of the pictures edited in an exported tree, listed on stderr; false with the
// exit status when there is nothing to import or the choice is the user's.
bool EditedReplacements(const ImportArgs& args, std::vector<Replacement>& replacements, int& status) {
  EditedPictures found;
  std::string error;
  if (!FindEditedPictures(PathFromUtf8(args.from_pictures), {}, found, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    status = EXIT_FAILED;
    return false;
  }
  // These entries need no decision. The ones in found.choices have several candidate pictures, and
  // each adds one replacement below only if --prefer settles it.
  replacements = found.replacements;
  std::vector<const EditedPictures::Choice*> unresolved;
  for (const EditedPictures::Choice& c : found.choices) {
    const std::string want = "." + args.prefer;
    // Takes the first picture whose extension matches: with --prefer png, want is ".png". If an
    // entry has no picture of the preferred kind, it stays unresolved instead of falling back to
    // another kind.
    const auto it = std::find_if(c.pictures.begin(), c.pictures.end(), [&](const std::string& p) {
      return LowerExtension(PathFromUtf8(p)) == want;
    });
    if (args.prefer.empty() || it == c.pictures.end()) {
      // Points into found.choices, which is not modified again and lives until the function
      // returns.
      unresolved.push_back(&c);
    } else {
      replacements.push_back({c.key, *it});
    }
  }
  // A single undecided entry stops the whole import, and all undecided entries are listed at once
  // so that the user can settle them in one go.
  if (!unresolved.empty()) {
    std::fprintf(stderr, "%s\n", msg::PREFER_NEEDED);
    for (const EditedPictures::Choice* c : unresolved) {
      std::fprintf(stderr, "%s\n", msg::WhichEditedPicture(c->key.block, c->key.entry, c->pictures).c_str());
    }
    status = EXIT_FAILED;
    return false;
  }
  if (replacements.empty()) {
    std::fprintf(stderr, "%s\n", msg::NoEditedPictures(found.looked_at).c_str());
    // Having nothing edited is not an error: the caller gets false, so no import runs, but the
    // process still ends with status 0.
    status = EXIT_OK;
    return false;
  }
  // In the order of the entries, whatever the walk found first.
  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.key < b.key; });
  std::fprintf(stderr, "%s\n", msg::EditedPicturesFound(replacements.size()).c_str());
  for (const Replacement& r : replacements) {
    std::fprintf(stderr, "  %u:%u  %s\n", r.key.block, r.key.entry, r.picture.c_str());
  }
  return true;
}

// Prints the usage message and returns the status in one step, so RunImport can leave with a
// single return statement.
int ImportUsageError(const std::string& text) {
  std::fprintf(stderr, "%s\n", msg::ImportUsage(text).c_str());
  return EXIT_USAGE;
}

// "DIR:FILE:PICTURE"; the picture's path may hold colons of its own (C:\...), so only the first
// two separate.
bool ParseReplacement(const std::string& text, Replacement& r, std::string& error) {
  const std::size_t first = text.find(':');
  // When there is no first colon, the search is skipped and second becomes npos as well, so the
  // one test below covers both a missing first and a missing second colon.
  const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) {
    error = msg::ReplaceWants(text);
    return false;
  }
  // For "3:45:C:\a.dds", first is 1 and second is 4, which gives the ids "3" and "45" and leaves
  // "C:\a.dds" as the picture.
  const std::pair<const char*, std::string> ids[] = {
      {msg::DIR_ID_NAME, text.substr(0, first)},
      {msg::FILE_ID_NAME, text.substr(first + 1, second - first - 1)}};
  std::uint32_t values[2] = {};
  for (int i = 0; i < 2; ++i) {
    const auto& [name, id] = ids[i];
    if (const IdTextStatus status = ParseIdText(id, values[i]); status != IdTextStatus::ok) {
      error = msg::ReplaceBadId(text, IdTextError(status, name, id));
      return false;
    }
  }
  // On failure r may be partly filled: the key is already set when an empty picture is refused.
  // Callers must look at the result before using r.
  r.key.block = values[0];
  r.key.entry = values[1];
  r.picture = text.substr(second + 1);
  if (r.picture.empty()) {
    error = msg::ReplaceNoPicture(text);
    return false;
  }
  return true;
}

// Accepts three forms that exclude each other: --from-pictures, --replace, and the single entry of
// --dds with its two ids. They are tested in that order, and each branch refuses the options of
// the forms after it, so mixing them is a usage error rather than a silent choice.
int RunImport(const std::string& game_dir, const CLI::App& cmd, const ImportArgs& args) {
  const char* single[] = {"--dds", "--dir-id", "--file-id"};
  std::string given, missing;
  for (const char* name : single) {
    // Counts occurrences on the command line instead of looking at the values, so an option given
    // with an empty value still counts as given. With only --dds and --file-id, given holds those
    // two names and missing holds "--dir-id".
    std::string& list = cmd.count(name) > 0 ? given : missing;
    list += (list.empty() ? "" : msg::LIST_SEPARATOR) + std::string(name);
  }
  JobResult result;
  // The controls are filled whichever form is used; for --replace and --from-pictures the entry
  // fields are simply empty, and the replacements are passed as an argument instead.
  ConsoleDialog dlg({{IDC_GAME_DIR, game_dir},
                     {IDC_DDS_FILE, args.dds},
                     {IDC_DIR_ID, args.dir_id},
                     {IDC_FILE_ID, args.file_id}},
                    args.force);
  if (!args.from_pictures.empty()) {
    if (!given.empty() || !args.replace.empty()) return ImportUsageError(msg::FROM_PICTURES_ALONE);
    std::vector<Replacement> replacements;
    int status = EXIT_OK;
    // The helper chooses the exit status itself, because stopping here can mean either an error or
    // simply that nothing was edited.
    if (!EditedReplacements(args, replacements, status)) return status;
    result = ImportReplacements(dlg, replacements,
                                ImportOptions{.fresh = args.fresh, .remove = {}, .offer_fresh = false});
  } else if (!args.replace.empty()) {
    if (!given.empty()) return ImportUsageError(msg::ReplaceOrSingle(given));
    // Sized up front so that each argument is parsed into the slot with its own index, which keeps
    // the order of the command line. One bad argument ends the command before any replacement is
    // imported.
    std::vector<Replacement> replacements(args.replace.size());
    for (std::size_t i = 0; i < args.replace.size(); ++i) {
      std::string error;
      if (!ParseReplacement(args.replace[i], replacements[i], error)) return ImportUsageError(error);
    }
    result = ImportReplacements(dlg, replacements,
                                ImportOptions{.fresh = args.fresh, .remove = {}, .offer_fresh = false});
  } else {
    if (given.empty()) {
      return ImportUsageError(msg::REPLACE_OR_DDS);
    }
    if (!missing.empty()) return ImportUsageError(msg::SingleMissing(missing));
    // Numbers that are not there or not numbers are a bad command line, not a failed import.
    const std::pair<const char*, const std::string*> ids[] = {{msg::DIR_ID_NAME, &args.dir_id},
                                                              {msg::FILE_ID_NAME, &args.file_id}};
    // The parsed values are thrown away: this loop only decides between a usage error and a run.
    // ImportWorker gets the ids as text through the dialog's controls.
    for (const auto& [name, text] : ids) {
      std::uint32_t value = 0;
      if (const IdTextStatus status = ParseIdText(*text, value); status != IdTextStatus::ok) {
        return ImportUsageError(IdTextError(status, name, *text));
      }
    }
    result = ImportWorker(dlg, ImportOptions{.fresh = args.fresh, .remove = {}, .offer_fresh = false});
  }
  dlg.ClearProgress();
  if (result.outcome != JobOutcome::failed) {
    std::printf("%s\n", dlg.status().c_str());
    std::printf("%s%s\n", msg::REBUILT_AT, PathToUtf8(RebuiltArchive(PathFromUtf8(game_dir))).c_str());
  }
  PrintSummary(result, result.outcome != JobOutcome::failed ? dlg.status() : std::string());
  return ExitStatus(result);
}

int RunList(const std::string& game_dir, bool json) {
  std::vector<TextureRow> rows;
  std::vector<std::string> problems;
  std::string error;
  const fs::path archive = GameArchive(PathFromUtf8(game_dir));
  // An empty folder is refused without calling ListArchive. The archive path is worked out
  // beforehand because the error message needs it in both cases.
  if (game_dir.empty() || !ListArchive(archive, rows, problems, error)) {
    std::fprintf(stderr, "%s\n%s\n", msg::ARCHIVE_ERROR,
                 msg::ArchiveUnreadable(PathToUtf8(archive), error).c_str());
    return EXIT_FAILED;
  }
  const std::string text = json ? CatalogJson(rows) : CatalogText(rows);
  // Written by length, so percent signs in the text are not taken as a format. Problems go to
  // stderr, which leaves stdout with the catalog alone and keeps --json output parsable.
  std::fwrite(text.data(), 1, text.size(), stdout);
  for (const auto& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
  return problems.empty() ? EXIT_OK : EXIT_SKIPPED;
}

int RunModList(const std::string& game_dir, bool json) {
  const fs::path rebuilt = RebuiltArchive(PathFromUtf8(game_dir));
  std::vector<ModEntry> entries;
  std::string error;
  if (game_dir.empty() || !ReadMod(rebuilt, entries, error)) {
    // With an empty folder ReadMod is not called and error stays empty, so the general message
    // about the game folder is used.
    std::fprintf(stderr, "%s\n", error.empty() ? msg::GAME_DIR_ERROR : error.c_str());
    return EXIT_FAILED;
  }
  const std::string text = json ? ModJson(entries) : ModText(entries);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return EXIT_OK;
}

// Undoes replacements: the rebuilt archive again, with the rest of the mod.
int RunModRemove(const std::string& game_dir, const std::vector<std::string>& keys) {
  ImportOptions options;
  for (const std::string& text : keys) {
    Replacement r;
    std::string error;
    // Appending ":-" lends the key a dummy picture so that ParseReplacement can be reused: "3:45"
    // becomes "3:45:-" and parses, while "3" becomes "3:-", has one colon too few and is refused.
    // Only r.key is kept.
    if (!ParseReplacement(text + ":-", r, error)) {
      std::fprintf(stderr, "%s\n", msg::ModRemoveUsage(text).c_str());
      return EXIT_USAGE;
    }
    options.remove.push_back(r.key);
  }
  ConsoleDialog dlg({{IDC_GAME_DIR, game_dir}}, false);
  // The list of replacements is empty, so the job's whole task is in options.remove.
  const JobResult result = ImportReplacements(dlg, {}, options);
  dlg.ClearProgress();
  if (result.outcome != JobOutcome::failed) {
    std::printf("%s%s\n", msg::REBUILT_AT, PathToUtf8(RebuiltArchive(PathFromUtf8(game_dir))).c_str());
  }
  PrintSummary(result, {});
  return ExitStatus(result);
}

int RunModSave(const std::string& game_dir, const std::string& out, const SaveModOptions& options) {
  // Texts that cannot go into the file are a bad command line.
  const std::pair<const std::string*, const char*> texts[] = {
      {&options.name, "--name"}, {&options.author, "--author"}, {&options.description, "--description"}};
  for (const auto& [text, option] : texts) {
    // A text of 65535 bytes passes the size test and one of 65536 does not; the size is in bytes,
    // not characters. The pointer comparison picks out the description, for which ModTextValid is
    // called with a different flag.
    if (text->size() > 0xFFFF || !ModTextValid(*text, text == &options.description)) {
      std::fprintf(stderr, "%s\n", msg::ModTextRefused(option).c_str());
      return EXIT_USAGE;
    }
  }
  ConsoleDialog dlg({{IDC_GAME_DIR, game_dir}}, false);
  const JobResult result = SaveModFile(dlg, out, options);
  dlg.ClearProgress();
  PrintSummary(result, {});
  return ExitStatus(result);
}

// `mod apply` and `mod check`: the report on stdout, entries not applied and conflicts on stderr.
int RunModApply(const std::string& game_dir, const std::vector<std::string>& files, bool force, bool write) {
  ConsoleDialog dlg({{IDC_GAME_DIR, game_dir}}, force);
  ModApplyOptions options;
  options.force = force;
  ModReport report;
  // Both commands share the dialog, the options and the report; write alone decides whether the
  // mods are applied or just checked.
  const JobResult result =
      write ? ApplyModFiles(dlg, files, options, report) : CheckModFiles(dlg, files, options, report);
  dlg.ClearProgress();
  if (result.outcome != JobOutcome::failed) {
    std::string text = ModReportHead(report);
    for (const ModReportEntry& e : report.entries) {
      // Entries that were not applied are left out here, since they belong on stderr and not in
      // the report.
      if (e.match != ModMatch::not_applied) text += ModReportLine(report, e, !write) + "\n";
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  PrintSummary(result, {});
  return ExitStatus(result);
}

int RunVerify(const std::string& game_dir) {
  const fs::path game = PathFromUtf8(game_dir);
  const fs::path rebuilt = RebuiltArchive(game);
  VerifyReport report;
  std::string error;
  if (game_dir.empty() || !VerifyRebuiltArchive(rebuilt, GameArchive(game), report, error)) {
    // error is empty when the folder was empty and nothing was read, so a general reason stands in
    // for it.
    std::fprintf(
        stderr, "%s\n",
        msg::ArchiveUnreadable(PathToUtf8(rebuilt), error.empty() ? msg::CANNOT_BE_READ : error).c_str());
    return EXIT_FAILED;
  }
  std::printf("%s\n%s", PathToUtf8(rebuilt).c_str(), FormatVerifyReport(report).c_str());
  // The report is printed either way; an archive that was read but did not pass gives status 1,
  // the same as one that could not be read.
  return VerifyPassed(report) ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

int RunConsole(int argc, char** argv) {
  PrepareConsoleOutput();
  CLI::App app{msg::HELP_APP};
  // The help's own words where the library lets them be set; the rest of its framing stays its own.
  app.option_defaults()->group(msg::HELP_OPTIONS);
  app.set_help_flag("-h,--help", msg::HELP_HELP);
  app.set_version_flag("--version", "rv2k " RV2K_VERSION_TEXT, msg::HELP_VERSION);
  app.get_formatter()->label("Usage", msg::HELP_USAGE);
  app.get_formatter()->label("OPTIONS", msg::HELP_OPTIONS_BADGE);
  app.get_formatter()->label("SUBCOMMAND", msg::HELP_SUBCOMMAND);
  app.require_subcommand(1);

  // CLI11 keeps references to the bound variables and fills them during parse, so they must
  // outlive that call. Sharing game_dir between subcommands works because just one of them runs.
  std::string game_dir, picture_dir;

  CLI::App* exp = app.add_subcommand("export", msg::HELP_EXPORT);
  exp->add_option("--game-dir", game_dir, msg::HELP_GAME_DIR)->required();
  exp->add_option("--picture-dir", picture_dir, msg::HELP_PICTURE_DIR)->required();
  bool no_png = false, no_index = false;
  exp->add_flag("--no-png", no_png, msg::HELP_NO_PNG);
  exp->add_flag("--no-index", no_index, msg::HELP_NO_INDEX);
  std::vector<std::string> entries;
  // Each --entry takes one value and the option may be repeated. Without this, a vector option
  // would also take the arguments that follow it.
  exp->add_option("--entry", entries, msg::HELP_ENTRY)->allow_extra_args(false);

  CLI::App* lst = app.add_subcommand("list", msg::HELP_LIST);
  lst->add_option("--game-dir", game_dir, msg::HELP_GAME_DIR)->required();
  bool json = false;
  lst->add_flag("--json", json, msg::HELP_JSON);

  CLI::App* ver = app.add_subcommand("verify", msg::HELP_VERIFY);
  ver->add_option("--game-dir", game_dir, msg::HELP_GAME_DIR_REBUILT)->required();

  CLI::App* imp = app.add_subcommand("import", msg::HELP_IMPORT);
  imp->add_option("--game-dir", game_dir, msg::HELP_GAME_DIR)->required();
  ImportArgs import_args;
  imp->add_option("--replace", import_args.replace, msg::HELP_REPLACE)->allow_extra_args(false);
  imp->add_option("--dds", import_args.dds, msg::HELP_DDS);
  imp->add_option("--dir-id", import_args.dir_id, msg::HELP_DIR_ID);
  imp->add_option("--file-id", import_args.file_id, msg::HELP_FILE_ID);
  imp->add_flag("--force", import_args.force, msg::HELP_FORCE);
  imp->add_flag("--fresh", import_args.fresh, msg::HELP_FRESH);
  imp->add_option("--from-pictures", import_args.from_pictures, msg::HELP_FROM_PICTURES);
  // Limiting the values to these two lets EditedReplacements build the extension by putting a dot
  // in front. An empty string means that the option was not given.
  imp->add_option("--prefer", import_args.prefer, msg::HELP_PREFER)->check(CLI::IsMember({"dds", "png"}));

  CLI::App* mod = app.add_subcommand("mod", msg::HELP_MOD);
  mod->require_subcommand(1);
  CLI::App* mod_list = mod->add_subcommand("list", msg::HELP_MOD_LIST);
  mod_list->add_option("--game-dir", game_dir, msg::HELP_GAME_DIR)->required();
  mod_list->add_flag("--json", json, msg::HELP_JSON);
  CLI::App* mod_remove = mod->add_subcommand("remove", msg::HELP_MOD_REMOVE);
  mod_remove->add_option("--game-dir", game_dir, msg::HELP_GAME_DIR)->required();
  std::vector<std::string> remove_keys;
  mod_remove->add_option("entries", remove_keys, msg::HELP_MOD_ENTRIES)->required();
  CLI::App* mod_save = mod->add_subcommand("save", msg::HELP_MOD_SAVE);
  mod_save->add_option("--game-dir", game_dir, msg::HELP_GAME_DIR)->required();
  std::string mod_out;
  SaveModOptions save_options;
  mod_save->add_option("out", mod_out, msg::HELP_MOD_OUT)->required();
  mod_save->add_option("--name", save_options.name, msg::HELP_MOD_NAME);
  mod_save->add_option("--author", save_options.author, msg::HELP_MOD_AUTHOR);
  mod_save->add_option("--description", save_options.description, msg::HELP_MOD_DESCRIPTION);
  std::vector<std::string> mod_files;
  bool mod_force = false;
  CLI::App* mod_apply = mod->add_subcommand("apply", msg::HELP_MOD_APPLY);
  CLI::App* mod_check = mod->add_subcommand("check", msg::HELP_MOD_CHECK);
  // apply and check take the same arguments and share their variables; only the dispatch at the
  // end tells them apart.
  for (CLI::App* sub : {mod_apply, mod_check}) {
    sub->add_option("--game-dir", game_dir, msg::HELP_GAME_DIR)->required();
    sub->add_option("files", mod_files, msg::HELP_MOD_FILES)->required();
    sub->add_flag("--force", mod_force, msg::HELP_MOD_FORCE);
  }
  for (CLI::App* sub : {mod_list, mod_remove, mod_save, mod_apply, mod_check}) {
    sub->set_help_flag("-h,--help", msg::HELP_HELP);
  }

  for (CLI::App* sub : {exp, lst, ver, imp, mod}) {
    sub->group(msg::HELP_SUBCOMMANDS);
    sub->set_help_flag("-h,--help", msg::HELP_HELP);  // made before the options' group was named
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 returns 0 for --help and --version, and a non-zero code for a bad command line.
    const int rc = app.exit(e);
    // CLI11 has a separate code for each kind of parse error; they are all folded into the one
    // status for a bad command line.
    return rc == 0 ? 0 : 2;
  }

  if (*exp) {
    return RunExport(game_dir, picture_dir, ExportOptions{.png = !no_png, .index = !no_index}, entries);
  }
  if (*lst) return RunList(game_dir, json);
  if (*ver) return RunVerify(game_dir);
  if (*imp) return RunImport(game_dir, *imp, import_args);
  // An App converts to true if it was parsed. The nested commands are tested directly, since mod
  // itself requires exactly one of them.
  if (*mod_list) return RunModList(game_dir, json);
  if (*mod_remove) return RunModRemove(game_dir, remove_keys);
  if (*mod_save) return RunModSave(game_dir, mod_out, save_options);
  if (*mod_apply) return RunModApply(game_dir, mod_files, mod_force, true);
  if (*mod_check) return RunModApply(game_dir, mod_files, mod_force, false);
  return 2;
}

}  // namespace rv2k
