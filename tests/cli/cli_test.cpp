// The console front end as a user runs it: a separate process, its exit status and its output.
#include <gtest/gtest.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "archive/lwc_codec.h"
#include "archive/lwc_encoder.h"
#include "jobs/disk_space.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "rv2k_process.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"

namespace rv2k::test {
namespace {

namespace fs = std::filesystem;

class CliTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedDriveD drive{tmp.path() / "D"};
  fs::path game = tmp.path() / "game";
  fs::path pics = tmp.path() / PathFromUtf8("图片");

  ProcessRun Rv2k(const std::vector<std::string>& args) { return RunRv2k(tmp.path(), args); }
  std::vector<std::string> ExportArgs() {
    return {"export", "--game-dir", PathToUtf8(game), "--picture-dir", PathToUtf8(pics)};
  }
};

// The runner hands every argument over byte for byte, whatever it holds, keeps stdout and stderr
// apart and returns the exit code; also after shell commands on Linux.
TEST(ProcessRunner, hands_the_arguments_over_as_they_are) {
  TempDir tmp;
  const std::vector<std::string> args = {"plain",
                                         "",
                                         " ",
                                         "two words",
                                         "tab\there",
                                         "quote\"inside",
                                         "\"",
                                         "\"\"",
                                         "back\\slash",
                                         "trailing\\",
                                         "trailing two\\\\",
                                         "slash before quote\\\"",
                                         "\\\\\"x \\",
                                         "中文 路径",
                                         "line\nbreak",
                                         "$HOME `x` 'q' * ~",
                                         "a&b|c<d>e^f%PATH%;g"};
  struct Way {
    const char* name;
    std::string shell_before;
  };
  std::vector<Way> ways = {{"directly", ""}};
#ifndef _WIN32
  ways.push_back({"after shell commands", "ulimit -f 100; "});
  ways.push_back({"through exec", "exec "});
#endif
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    const ProcessRun r = RunProgram(tmp.path(), PRINT_ARGS_EXE, args, w.shell_before);
    EXPECT_EQ(r.status, static_cast<int>(args.size()));
    EXPECT_EQ(r.err, std::to_string(args.size()) + " arguments");
    std::vector<std::string> got;
    for (std::size_t start = 0; start < r.out.size();) {
      const std::size_t end = r.out.find('\0', start);
      ASSERT_NE(end, std::string::npos) << r.out;
      got.push_back(r.out.substr(start, end - start));
      start = end + 1;
    }
    EXPECT_EQ(got, args);
  }
}

TEST_F(CliTest, command_line_errors_and_help) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* in_output;
  };
  const Case cases[] = {
      {{"--help"}, 0, "export"},
      {{"--version"}, 0, "1.0"},
      {{"export", "--help"}, 0, "--picture-dir"},
      {{"frobnicate"}, 2, ""},
      {{"export", "--game-dir", "x"}, 2, "--picture-dir"},
      {{"import", "--game-dir", "x", "--dds", "y", "--dir-id", "1"}, 2, "--file-id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcessRun r = Rv2k(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE((r.out + r.err).find(c.in_output), std::string::npos) << r.out << r.err;
  }
}

// With no arguments the program is the dialog (on Linux a program of its own that rv2k starts from
// its own folder): without a display to show it on, or with one that cannot be opened, that says so
// and names the console commands.
TEST_F(CliTest, no_arguments_start_the_dialog) {
#if defined(_WIN32) || !defined(RV2K_HAVE_DIALOG)
  GTEST_SKIP() << "needs the dialog, and a shell to start the program without a display";
#else
  const ProcessRun r = RunRv2k(tmp.path(), {}, "env -u DISPLAY -u WAYLAND_DISPLAY ");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(msg::NO_DISPLAY), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("rv2k --help"), std::string::npos) << r.err;

  // A display that is named but cannot be opened: the toolkit does not start, and the program ends
  // at once with a message instead of waiting.
  const ProcessRun dead =
      RunRv2k(tmp.path(), {}, "env -u WAYLAND_DISPLAY DISPLAY=:65000 GDK_BACKEND=x11 timeout 60 ");
  EXPECT_EQ(dead.status, 1);
  EXPECT_NE(dead.err.find(msg::DIALOG_DID_NOT_START), std::string::npos) << dead.err;
#endif
}

// A game folder that is not there: every command says so in the user's words, and the system's own
// after them, naming the file it looked for.
TEST_F(CliTest, a_missing_game_folder_is_named_with_the_reason) {
  const std::string missing = PathToUtf8(tmp.path() / "no_game");
  const fs::path archive = GameArchive(PathFromUtf8(missing));
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string lead;
    fs::path file;
  } cases[] = {
      {"export",
       {"export", "--game-dir", missing, "--picture-dir", PathToUtf8(pics)},
       msg::ARCHIVE_ERROR,
       archive},
      {"import",
       {"import", "--game-dir", missing, "--dds", PathToUtf8(tmp.path() / "a.dds"), "--dir-id", "1",
        "--file-id", "0"},
       msg::GAME_DIR_ERROR,
       archive},
      {"list", {"list", "--game-dir", missing}, msg::ARCHIVE_ERROR, archive},
      {"verify", {"verify", "--game-dir", missing}, "", RebuiltArchive(PathFromUtf8(missing))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessRun r = Rv2k(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.lead), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(PathToUtf8(c.file)), std::string::npos) << r.err;
#ifdef _WIN32
    // The system's own words there are Windows' (or wine's), of its own code for the cause.
    EXPECT_NE(r.err.find(msg::CAUSE_NOT_FOUND), std::string::npos) << r.err;
#else
    EXPECT_NE(r.err.find(msg::SystemReason(ENOENT)), std::string::npos) << r.err;
#endif
  }
}

TEST_F(CliTest, export_exit_statuses_and_messages) {
  // No archive: the job fails with its message on stderr.
  ProcessRun r = Rv2k(ExportArgs());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(msg::ARCHIVE_ERROR), std::string::npos) << r.err;

  const Bytes record = MakeTextureRecord(0x22, PatternBytes(8, 1));
  TestArchive a;
  a.rows[4] = TestBlock{{TestEntry{EncodeLwcBlock(ByteSpan(record))}}};
  WriteFileBytes(game / "RES_PK" / "res_grp.bin", BuildArchive(a));
  r = Rv2k(ExportArgs());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(msg::EXPORT_DONE), std::string::npos);
  // The summary is the last line.
  EXPECT_NE(r.out.find("\n导出完成：写出 1 张图片，用时 "), std::string::npos) << r.out;
  // (Windows ends its console lines with "\r\n".)
  EXPECT_TRUE(r.out.ends_with(" 秒\n") || r.out.ends_with(" 秒\r\n")) << r.out;
  // Not a terminal: no progress bar.
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(pics / PathFromUtf8("TAMRIN_图片/图片文件_4/_0.dds")));

  // An entry that runs past its block: the export goes on, names it and exits 3.
  a.rows[6] = TestBlock{{TestEntry{PatternBytes(4, 2), std::nullopt, 99999}}};
  WriteFileBytes(game / "RES_PK" / "res_grp.bin", BuildArchive(a));
  r = Rv2k(ExportArgs());
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find(msg::AtEntry(6, 0)), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("导出完成：写出 1 张图片，跳过 1 个条目，用时 "), std::string::npos) << r.out;
}

TEST_F(CliTest, export_then_import_rebuilds_the_archive) {
  const Bytes record = MakeTextureRecord(0x33, PatternBytes(32, 3));  // 8x8 DXT1
  TestArchive a;
  a.rows[2] = TestBlock{{TestEntry{PatternBytes(20, 4)}, TestEntry{EncodeLwcBlock(ByteSpan(record))}}};
  const Bytes archive = BuildArchive(a);
  WriteFileBytes(game / "RES_PK" / "res_grp.bin", archive);
  ASSERT_EQ(Rv2k(ExportArgs()).status, 0);

  // The exported picture, with its pixels changed, goes back in.
  Bytes dds = ReadFileBytes(pics / PathFromUtf8("TAMRIN_图片/图片文件_2/_1.dds"));
  ASSERT_EQ(dds.size(), 128u + 32u);
  for (std::size_t i = 128; i < dds.size(); ++i) dds[i] = static_cast<std::uint8_t>(i);
  const fs::path mine = tmp.path() / "mine.dds";
  WriteFileBytes(mine, dds);
  const ProcessRun r = Rv2k({"import", "--game-dir", PathToUtf8(game), "--dds", PathToUtf8(mine), "--dir-id",
                             "2", "--file-id", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(msg::IMPORT_DONE), std::string::npos);
  EXPECT_NE(r.out.find("\n导入完成：替换了 1 张图片，写出 res_grp_velmar.bin（"), std::string::npos) << r.out;

  const Bytes rebuilt = ReadFileBytes(game / "RES_PK" / "res_grp_velmar.bin");
  ASSERT_EQ(rebuilt.size(), archive.size() + 56 + 32);
  InfoTable t;
  ASSERT_EQ(ParseInfoTable(ByteSpan(archive), t), LayoutStatus::ok);
  const std::size_t row = t[2].offset + 32 + 8;
  EXPECT_EQ(LoadLe32(rebuilt.data() + row), archive.size() - t[2].offset);
  EXPECT_EQ(LoadLe32(rebuilt.data() + row + 4), 56u + 32u);
  EXPECT_TRUE(std::equal(record.begin(), record.begin() + 56, rebuilt.begin() + archive.size()));
  EXPECT_TRUE(std::equal(dds.begin() + 128, dds.end(), rebuilt.begin() + archive.size() + 56));
  // The game's archive is untouched.
  EXPECT_EQ(ReadFileBytes(game / "RES_PK" / "res_grp.bin"), archive);
}

// Chinese folder names, blanks and a trailing separator (a backslash before the closing quote on
// Windows, the case its quoting gets wrong most easily) reach the program intact: the export, the
// list and the import find their files, and the output names the folders in UTF-8.
TEST_F(CliTest, chinese_and_spaced_folder_names_pass_through_the_command_line) {
  const Bytes record = MakeTextureRecord(0x33, PatternBytes(32, 3));  // 8x8 DXT1
  TestArchive a;
  a.rows[2] = TestBlock{{TestEntry{EncodeLwcBlock(ByteSpan(record))}}};
  const Bytes archive = BuildArchive(a);
  struct Case {
    const char* game;
    const char* pics;
    bool trailing_separator;
  };
  const Case cases[] = {
      {"游戏", "图片", false},
      {"游戏 存档", "图片 文件夹", true},
      {"ゲーム 게임", "画像  two blanks", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    const fs::path g = tmp.path() / PathFromUtf8(c.game);
    const fs::path p = tmp.path() / PathFromUtf8(c.pics);
    WriteFileBytes(GameArchive(g), archive);
    const std::string game_arg = PathToUtf8(c.trailing_separator ? g / "" : g);
    const std::string pics_arg = PathToUtf8(c.trailing_separator ? p / "" : p);

    ProcessRun r = Rv2k({"export", "--game-dir", game_arg, "--picture-dir", pics_arg});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.pics), std::string::npos) << r.out;
    const fs::path picture = p / PathFromUtf8("TAMRIN_图片/图片文件_2/_0.dds");
    ASSERT_TRUE(fs::exists(picture)) << r.out;

    r = Rv2k({"list", "--game-dir", game_arg});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("    2      0       8       8  DXT1"), std::string::npos) << r.out;

    r = Rv2k(
        {"import", "--game-dir", game_arg, "--dds", PathToUtf8(picture), "--dir-id", "2", "--file-id", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.game), std::string::npos) << r.out;
    ASSERT_TRUE(fs::exists(RebuiltArchive(g))) << r.out;
    EXPECT_EQ(fs::file_size(RebuiltArchive(g)), archive.size() + 56 + 32);
  }
}

// A work tree on a drive that is not there (RV2K_DRIVE_D set to its root) is named before
// anything is written, by the export and by both forms of the import.
TEST_F(CliTest, a_missing_drive_is_named_and_nothing_is_written) {
#ifndef _WIN32
  GTEST_SKIP() << "drive letters exist on Windows only";
#else
  const std::string root = AbsentDriveRoot();
  ASSERT_FALSE(root.empty()) << "every drive letter from D: on is taken";
  const std::string letter = root.substr(0, 2);  // "Q:"
  const ScopedDriveD missing{PathFromUtf8(root)};
  TestArchive a;
  a.rows[2] = TestBlock{{TestEntry{EncodeLwcBlock(ByteSpan(MakeTextureRecord(0x33, PatternBytes(32, 3))))}}};
  WriteFileBytes(GameArchive(game), BuildArchive(a));
  const fs::path picture = tmp.path() / "p.dds";
  WriteFileBytes(picture, DdsFile(8, 8, DxtKind::dxt1, PatternBytes(32, 4)));
  const auto before = FileTree(tmp.path());
  const std::string g = PathToUtf8(game), p = PathToUtf8(picture);
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"export", ExportArgs()},
      {"import --dds", {"import", "--game-dir", g, "--dds", p, "--dir-id", "2", "--file-id", "0"}},
      {"import --replace", {"import", "--game-dir", g, "--replace", "2:0:" + p}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir output;  // the program's stdout and stderr, away from the files watched
    const ProcessRun r = RunRv2k(output.path(), c.args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("没有 " + letter + " 盘"), std::string::npos) << r.err;
    EXPECT_TRUE(FileTree(tmp.path()) == before) << r.err;
    EXPECT_FALSE(fs::exists(pics));
    EXPECT_FALSE(fs::exists(RebuiltArchive(game)));
  }
#endif
}

TEST_F(CliTest, list_prints_the_textures_and_writes_nothing) {
  const Bytes small = MakeTextureRecord(0x22, PatternBytes(8, 1));  // 4x4 DXT1
  const Bytes big = MakeTextureRecord(0x33, PatternBytes(64, 2));   // 8x8 DXT5
  TestArchive a;
  a.rows[5] = TestBlock{{TestEntry{PatternBytes(30, 3)}, TestEntry{EncodeLwcBlock(ByteSpan(small))}}};
  a.rows[33] = TestBlock{{TestEntry{EncodeLwcBlock(ByteSpan(big))}}};
  WriteFileBytes(game / "RES_PK" / "res_grp.bin", BuildArchive(a));

  ProcessRun r = Rv2k({"list", "--game-dir", PathToUtf8(game)});
  ASSERT_EQ(r.status, 0) << r.err;
  // Portrait blocks first.
  const auto portrait = r.out.find("   33      0       8       8  DXT5");
  const auto other = r.out.find("    5      1       4       4  DXT1");
  ASSERT_NE(portrait, std::string::npos) << r.out;
  ASSERT_NE(other, std::string::npos) << r.out;
  EXPECT_LT(portrait, other);

  r = Rv2k({"list", "--json", "--game-dir", PathToUtf8(game)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("{\"block\": 5, \"entry\": 1, \"width\": 4, \"height\": 4, \"kind\": \"DXT1\""),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(tmp.path() / "D"));
  EXPECT_EQ(Rv2k({"list", "--game-dir", PathToUtf8(tmp.path() / "nowhere")}).status, 1);
}

// A pipe where a file is read never makes a command wait: it is refused as not a regular file.
// The shell's `timeout` ends a command that would hang, so the test ends by itself either way.
TEST_F(CliTest, a_pipe_in_place_of_a_file_is_refused_without_waiting) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no named pipe (mkfifo) that can stand in a folder in place of a file, "
                  "and no /bin/sh with `timeout`";
#else
  const Bytes record = MakeTextureRecord(0x22, PatternBytes(8, 1));
  TestArchive a;
  a.rows[1] = TestBlock{{{EncodeLwcBlock(ByteSpan(record))}}};
  const Bytes archive = BuildArchive(a);
  WriteFileBytes(GameArchive(game), archive);
  const std::string game_dir = PathToUtf8(game);
  struct Case {
    const char* name;
    fs::path pipe;
    std::vector<std::string> args;
  };
  const fs::path rebuilt = RebuiltArchive(game);
  const Case cases[] = {
      {"archive, export", GameArchive(game), ExportArgs()},
      {"archive, list", GameArchive(game), {"list", "--game-dir", game_dir}},
      {"archive, import",
       GameArchive(game),
       {"import", "--game-dir", game_dir, "--dds", PathToUtf8(tmp.path() / "x.dds"), "--dir-id", "1",
        "--file-id", "0"}},
      {"rebuilt archive, verify", rebuilt, {"verify", "--game-dir", game_dir}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(GameArchive(game), archive);
    fs::remove(c.pipe);
    ASSERT_EQ(mkfifo(c.pipe.c_str(), 0600), 0);
    const ProcessRun r = RunRv2k(tmp.path(), c.args, "timeout 20 ");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(msg::NOT_REGULAR_FILE), std::string::npos) << r.err;
    fs::remove(c.pipe);
  }
#endif
}

// A file-size limit (ulimit -f) is a write error naming the file: exit 1, not a signal.
TEST_F(CliTest, export_under_a_file_size_limit_names_the_file) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file-size limit for a process (ulimit -f)";
#endif
  const Bytes record = MakeTextureRecord(0x77, PatternBytes(16384, 1));
  TestArchive a;
  a.rows[1] = TestBlock{{{EncodeLwcBlock(ByteSpan(record))}}};
  WriteFileBytes(GameArchive(game), BuildArchive(a));
  const ProcessRun r = RunRv2k(tmp.path(), ExportArgs(), "ulimit -f 8; ");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(msg::WRITE_ERROR), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(msg::SystemReason(std::make_error_code(std::errc::file_too_large))), std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(GameArchive(game)));
}

// A few KB of sparse file whose link block claims 300 million entry rows: the export looks at what
// it would write before it writes anything, and refuses, naming the block and its claim, within
// the disk's own limits: its files (inodes) where the file system counts them, its bytes always.
TEST_F(CliTest, a_block_claiming_more_rows_than_the_disk_holds_is_refused_and_nothing_written) {
  constexpr std::uint32_t ROWS = 300'000'000;
  const std::uint32_t block_size = LINK_HEADER_SIZE + ENTRY_ROW_SIZE * ROWS;
  DiskSpace disk;
  std::string error;
  ASSERT_TRUE(QueryDiskSpace(tmp.path(), disk, error)) << error;
  struct Case {
    const char* name;
    std::vector<EntryRow> first;  // the rows before those of nothing
    std::string why_not_here;     // empty where the disk can show the case
  };
  const Case cases[] = {
      {"rows of nothing: an empty file each, more than the disk has files",
       {},
       !disk.counts_files            ? "the file system has no fixed number of files"
       : disk.free_files >= ROWS + 2 ? "the disk has room for 300 million more files"
                                     : ""},
      {"rows that each name the whole block: more bytes than any disk",
       std::vector<EntryRow>(65536, {0, block_size}), ""},
  };
  int shown = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.why_not_here.empty()) {
      std::cout << "not here (" << c.why_not_here << "): " << c.name << "\n";
      continue;
    }
    ++shown;
    WriteRowClaim(GameArchive(game), ROWS, ROWS, c.first);
#ifdef _WIN32
    const ProcessRun r = Rv2k(ExportArgs());
#else
    // Should the check fail, the export is stopped rather than left to fill the disk.
    const ProcessRun r = RunRv2k(tmp.path(), ExportArgs(), "timeout 60 ");
#endif
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind(msg::NO_ROOM_FOR_EXPORT, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(msg::AtBlock(0) + "条目表声称有 300000000 个条目"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(PathToUtf8(WorkTree())), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(tmp.path() / "D"));
    EXPECT_FALSE(fs::exists(pics));
  }
  if (shown == 0) GTEST_SKIP() << "no case can be shown on this disk";
}

}  // namespace
}  // namespace rv2k::test
