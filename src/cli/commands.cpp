#include "cli/commands.h"

#include <CLI/CLI.hpp>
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
#include "jobs/paths.h"
#include "jobs/verify.h"

namespace rv2k {

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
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
  return EXIT_FAILED;
}

// The job's own words on what it did, the last line of its output (unless the status line printed
// before it said the same).
void PrintSummary(const JobResult& result, const std::string& printed_status) {
  if (!result.summary.empty() && result.summary != printed_status)
    std::printf("%s\n", result.summary.c_str());
}

int RunExport(const std::string& game_dir, const std::string& picture_dir, const ExportOptions& options) {
  ConsoleDialog dlg({{IDC_GAME_DIR, game_dir}, {IDC_PICTURE_DIR, picture_dir}});
  const JobResult result = ExportWorker(dlg, options);
  dlg.ClearProgress();
  if (result.outcome != JobOutcome::failed) {
    std::printf("%s\n", dlg.status().c_str());
    std::printf("pictures:  %s\n", PathToUtf8(PictureRoot(PathFromUtf8(picture_dir))).c_str());
    std::printf("work tree: %s\n", PathToUtf8(WorkTree()).c_str());
  }
  if (result.outcome == JobOutcome::skipped_entries) {
    std::fprintf(stderr, "%zu entries or blocks skipped (named above)\n", result.skipped.size());
  }
  PrintSummary(result, result.outcome != JobOutcome::failed ? dlg.status() : std::string());
  return ExitStatus(result);
}

// The import's command line: either one entry from --dds, --dir-id and --file-id (read as the
// dialog reads its boxes), or any number of --replace DIR:FILE:PICTURE, applied in order.
struct ImportArgs {
  std::string dds, dir_id, file_id;
  std::vector<std::string> replace;
  bool force = false;
};

int ImportUsageError(const std::string& text) {
  std::fprintf(stderr, "import: %s\nRun with --help for more information.\n", text.c_str());
  return EXIT_USAGE;
}

// "DIR:FILE:PICTURE"; the picture's path may hold colons of its own (C:\...), so only the first
// two separate.
bool ParseReplacement(const std::string& text, Replacement& r, std::string& error) {
  const std::size_t first = text.find(':');
  const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) {
    error = "--replace wants DIR:FILE:PICTURE, got \"" + text + "\"";
    return false;
  }
  const std::pair<const char*, std::string> ids[] = {
      {msg::DIR_ID_NAME, text.substr(0, first)},
      {msg::FILE_ID_NAME, text.substr(first + 1, second - first - 1)}};
  std::uint32_t values[2] = {};
  for (int i = 0; i < 2; ++i) {
    const auto& [name, id] = ids[i];
    if (const IdTextStatus status = ParseIdText(id, values[i]); status != IdTextStatus::ok) {
      error = "--replace \"" + text + "\": " + IdTextError(status, name, id);
      return false;
    }
  }
  r.dir_id = values[0];
  r.file_id = values[1];
  r.picture = text.substr(second + 1);
  if (r.picture.empty()) {
    error = "--replace \"" + text + "\" names no picture";
    return false;
  }
  return true;
}

int RunImport(const std::string& game_dir, const CLI::App& cmd, const ImportArgs& args) {
  const char* single[] = {"--dds", "--dir-id", "--file-id"};
  std::string given, missing;
  for (const char* name : single) {
    std::string& list = cmd.count(name) > 0 ? given : missing;
    list += (list.empty() ? "" : ", ") + std::string(name);
  }
  JobResult result;
  ConsoleDialog dlg({{IDC_GAME_DIR, game_dir},
                     {IDC_DDS_FILE, args.dds},
                     {IDC_DIR_ID, args.dir_id},
                     {IDC_FILE_ID, args.file_id}},
                    args.force);
  if (!args.replace.empty()) {
    if (!given.empty()) return ImportUsageError("give either --replace or " + given + ", not both");
    std::vector<Replacement> replacements(args.replace.size());
    for (std::size_t i = 0; i < args.replace.size(); ++i) {
      std::string error;
      if (!ParseReplacement(args.replace[i], replacements[i], error)) return ImportUsageError(error);
    }
    result = ImportReplacements(dlg, replacements);
  } else {
    if (given.empty()) {
      return ImportUsageError(
          "give --replace DIR:FILE:PICTURE (as often as needed), or --dds, --dir-id and --file-id");
    }
    if (!missing.empty())
      return ImportUsageError("--dds, --dir-id and --file-id go together: " + missing + " is missing");
    // Numbers that are not there or not numbers are a bad command line, not a failed import.
    const std::pair<const char*, const std::string*> ids[] = {{msg::DIR_ID_NAME, &args.dir_id},
                                                              {msg::FILE_ID_NAME, &args.file_id}};
    for (const auto& [name, text] : ids) {
      std::uint32_t value = 0;
      if (const IdTextStatus status = ParseIdText(*text, value); status != IdTextStatus::ok) {
        return ImportUsageError(IdTextError(status, name, *text));
      }
    }
    result = ImportWorker(dlg);
  }
  dlg.ClearProgress();
  if (result.outcome != JobOutcome::failed) {
    std::printf("%s\n", dlg.status().c_str());
    std::printf("rebuilt archive: %s\n", PathToUtf8(RebuiltArchive(PathFromUtf8(game_dir))).c_str());
  }
  PrintSummary(result, result.outcome != JobOutcome::failed ? dlg.status() : std::string());
  return ExitStatus(result);
}

int RunList(const std::string& game_dir, bool json) {
  std::vector<TextureRow> rows;
  std::vector<std::string> problems;
  std::string error;
  const fs::path archive = GameArchive(PathFromUtf8(game_dir));
  if (game_dir.empty() || !ListArchive(archive, rows, problems, error)) {
    std::fprintf(stderr, "%s\n%s: %s\n", msg::ARCHIVE_ERROR, PathToUtf8(archive).c_str(), error.c_str());
    return EXIT_FAILED;
  }
  const std::string text = json ? CatalogJson(rows) : CatalogText(rows);
  std::fwrite(text.data(), 1, text.size(), stdout);
  for (const auto& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
  return problems.empty() ? EXIT_OK : EXIT_SKIPPED;
}

int RunVerify(const std::string& game_dir) {
  const fs::path game = PathFromUtf8(game_dir);
  const fs::path rebuilt = RebuiltArchive(game);
  VerifyReport report;
  std::string error;
  if (game_dir.empty() || !VerifyRebuiltArchive(rebuilt, GameArchive(game), report, error)) {
    std::fprintf(stderr, "%s: %s\n", PathToUtf8(rebuilt).c_str(),
                 error.empty() ? "cannot be read" : error.c_str());
    return EXIT_FAILED;
  }
  std::printf("%s\n%s", PathToUtf8(rebuilt).c_str(), FormatVerifyReport(report).c_str());
  return VerifyPassed(report) ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

int RunConsole(int argc, char** argv) {
  PrepareConsoleOutput();
  CLI::App app{"RV2K: export the game's textures as DDS pictures, import your own in their place"};
  app.set_version_flag("--version", "rv2k 1.0.0.1");
  app.require_subcommand(1);

  std::string game_dir, picture_dir;

  CLI::App* exp =
      app.add_subcommand("export", "Unpack every link block and entry, write every texture as DDS");
  exp->add_option("--game-dir", game_dir, "Game folder (holds RES_PK/res_grp.bin)")->required();
  exp->add_option("--picture-dir", picture_dir, "Folder to write the TAMRIN_图片 picture tree into")
      ->required();
  bool no_png = false, no_index = false;
  exp->add_flag("--no-png", no_png, "Write no PNG preview beside each DDS picture");
  exp->add_flag("--no-index", no_index, "Write no index.html / index.csv in the picture folder");

  CLI::App* lst = app.add_subcommand("list", "Print the table of textures without writing anything");
  lst->add_option("--game-dir", game_dir, "Game folder (holds RES_PK/res_grp.bin)")->required();
  bool json = false;
  lst->add_flag("--json", json, "Print JSON for scripts");

  CLI::App* ver =
      app.add_subcommand("verify", "Check res_grp_velmar.bin: readable, decodable, only entries replaced");
  ver->add_option("--game-dir", game_dir, "Game folder (holds RES_PK/res_grp_velmar.bin)")->required();

  CLI::App* imp = app.add_subcommand(
      "import", "Put pictures (DDS or PNG) in place of entries, in one rebuilt res_grp_velmar.bin");
  imp->add_option("--game-dir", game_dir, "Game folder (holds RES_PK/res_grp.bin)")->required();
  ImportArgs import_args;
  imp->add_option("--replace", import_args.replace,
                  "DIR:FILE:PICTURE: PICTURE (DDS or PNG) in place of entry FILE of link block DIR; "
                  "repeatable, applied in order")
      ->allow_extra_args(false);
  imp->add_option("--dds", import_args.dds, "One picture (DDS or PNG), with --dir-id and --file-id");
  imp->add_option("--dir-id", import_args.dir_id, "Link block number (0 to 48)");
  imp->add_option("--file-id", import_args.file_id, "Entry number within the link block");
  imp->add_flag("--force", import_args.force,
                "Import even a picture that the game cannot show as meant (another size or DXT kind, "
                "too few pixel bytes, no DDS header); without it such an import is refused");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 returns 0 for --help and --version, and a non-zero code for a bad command line.
    const int rc = app.exit(e);
    return rc == 0 ? 0 : 2;
  }

  if (*exp) return RunExport(game_dir, picture_dir, ExportOptions{.png = !no_png, .index = !no_index});
  if (*lst) return RunList(game_dir, json);
  if (*ver) return RunVerify(game_dir);
  if (*imp) return RunImport(game_dir, *imp, import_args);
  return 2;
}

}  // namespace rv2k
