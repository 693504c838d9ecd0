#include "cli/commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "cli/console_dialog.h"
#include "jobs/catalog.h"
#include "jobs/jobs.h"
#include "jobs/paths.h"
#include "jobs/verify.h"

namespace rv2k {

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_SKIPPED = 3;

int ExitStatus(const JobResult& result) {
  switch (result.outcome) {
    case JobOutcome::ok:
      return EXIT_OK;
    case JobOutcome::failed:
      return EXIT_FAILED;
    case JobOutcome::skipped_entries:
      return EXIT_SKIPPED;
  }
  return EXIT_FAILED;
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
  return ExitStatus(result);
}

int RunImport(const std::string& game_dir, const std::string& dds, const std::string& dir_id,
              const std::string& file_id) {
  ConsoleDialog dlg(
      {{IDC_GAME_DIR, game_dir}, {IDC_DDS_FILE, dds}, {IDC_DIR_ID, dir_id}, {IDC_FILE_ID, file_id}});
  const JobResult result = ImportWorker(dlg);
  dlg.ClearProgress();
  if (result.outcome != JobOutcome::failed) {
    std::printf("%s\n", dlg.status().c_str());
    std::printf("rebuilt archive: %s\n", PathToUtf8(RebuiltArchive(PathFromUtf8(game_dir))).c_str());
  }
  return ExitStatus(result);
}

int RunList(const std::string& game_dir, bool json) {
  std::vector<TextureRow> rows;
  std::vector<std::string> problems;
  std::string error;
  const fs::path archive = GameArchive(PathFromUtf8(game_dir));
  if (game_dir.empty() || !ListArchive(archive, rows, problems, error)) {
    std::fprintf(stderr, "%s\n%s: %s\n", "文件错误，请重新选择！", PathToUtf8(archive).c_str(),
                 error.c_str());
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
  return report.problems.empty() ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

int RunConsole(int argc, char** argv) {
  CLI::App app{"RV2K: export the game's textures as DDS pictures, import your own in their place"};
  app.set_version_flag("--version", "rv2k 1.0.0.1");
  app.require_subcommand(1);

  std::string game_dir, picture_dir, dds, dir_id, file_id;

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

  CLI::App* imp =
      app.add_subcommand("import", "Put a DDS picture in place of one entry, in res_grp_velmar.bin");
  imp->add_option("--game-dir", game_dir, "Game folder (holds RES_PK/res_grp.bin)")->required();
  imp->add_option("--dds", dds, "Your DDS picture")->required();
  imp->add_option("--dir-id", dir_id, "Link block number (0 to 48)")->required();
  imp->add_option("--file-id", file_id, "Entry number within the link block")->required();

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
  if (*imp) return RunImport(game_dir, dds, dir_id, file_id);
  return 2;
}

}  // namespace rv2k
