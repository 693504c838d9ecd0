// File::Create, which every file of the export is written through, against whatever stands at the
// name: a new name is made, a plain file of its own is emptied in place, a link is replaced and
// never written through, and a folder, a pipe or a kept file is refused and left as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "jobs/messages.h"
#include "jobs/platform.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"

namespace rv2k {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::PatternBytes;

struct CreateScene {
  test::TempDir tmp;
  fs::path at = tmp.path() / "out";
  fs::path other = tmp.path() / "other";  // a file of someone else's
  Bytes other_bytes = PatternBytes(5000, 7);
  std::vector<FileId> keep;

  CreateScene() { test::WriteFileBytes(other, other_bytes); }
};

struct CreateCase {
  const char* name;
  std::function<void(CreateScene&)> prepare;
  const char* refused;  // the start of the reason given, or nullptr when the file is made
  bool same_file;       // made: the file that stood at the name, emptied in place
};

TEST(FileCreate, at_every_kind_of_name_makes_a_file_of_its_own_or_refuses) {
  const Bytes bytes = PatternBytes(300, 1);
  const std::vector<CreateCase> cases = {
      {"new name", [](CreateScene&) {}, nullptr, false},
      {"plain file, longer than what is written",
       [](CreateScene& s) { test::WriteFileBytes(s.at, PatternBytes(9000, 2)); }, nullptr, true},
      {"hard link to another file", [](CreateScene& s) { fs::create_hard_link(s.other, s.at); }, nullptr,
       false},
      {"kept file under another name",
       [](CreateScene& s) {
         fs::create_hard_link(s.other, s.at);
         s.keep = {FileIdOf(s.other)};
       },
       msg::IS_KEPT_FILE, false},
      {"folder", [](CreateScene& s) { fs::create_directory(s.at); }, msg::NOT_REGULAR_FILE, false},
      {"in a folder that is not there", [](CreateScene& s) { s.at = s.tmp.path() / "no" / "out"; },
       // The system's own words after it differ between Windows and wine; the cause is the same.
       msg::CAUSE_NOT_FOUND, false},
#ifndef _WIN32  // the Windows build of the standard library makes no symbolic links, and no pipes
      {"symbolic link to another file", [](CreateScene& s) { fs::create_symlink(s.other, s.at); }, nullptr,
       false},
      {"symbolic link to nothing", [](CreateScene& s) { fs::create_symlink(s.tmp.path() / "none", s.at); },
       nullptr, false},
      {"symbolic link to a folder", [](CreateScene& s) { fs::create_directory_symlink(s.tmp.path(), s.at); },
       nullptr, false},
      {"symbolic link to a kept file",
       [](CreateScene& s) {
         fs::create_symlink(s.other, s.at);
         s.keep = {FileIdOf(s.other)};
       },
       nullptr, false},
      // Opened for writing, a pipe without a reader would wait for one: refused at once.
      {"named pipe", [](CreateScene& s) { ASSERT_EQ(mkfifo(s.at.c_str(), 0600), 0); }, msg::NOT_REGULAR_FILE,
       false},
#endif
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.name);
    CreateScene s;
    c.prepare(s);
    const FileId before = FileIdOf(s.at, false);
    const auto kind_before = fs::symlink_status(s.at).type();

    File f;
    const bool made = f.Create(s.at, s.keep);
    if (made) {
      ASSERT_TRUE(f.Write(bytes.data(), bytes.size()));
      ASSERT_TRUE(f.Close());
    }

    EXPECT_EQ(test::ReadFileBytes(s.other), s.other_bytes) << "another name's file changed";
    if (c.refused) {
      EXPECT_FALSE(made);
      EXPECT_EQ(f.error().rfind(c.refused, 0), 0u) << f.error();
      EXPECT_EQ(fs::symlink_status(s.at).type(), kind_before) << "what stood at the name changed";
      continue;
    }
    ASSERT_TRUE(made) << f.error();
    EXPECT_EQ(fs::symlink_status(s.at).type(), fs::file_type::regular);
    EXPECT_EQ(test::ReadFileBytes(s.at), bytes);
    // (A new file may well get the number of the link it replaced: only sameness is looked at.)
    if (c.same_file) {
      EXPECT_TRUE(FileIdOf(s.at, false) == before) << "not emptied in place";
    }
  }
}

}  // namespace
}  // namespace rv2k
