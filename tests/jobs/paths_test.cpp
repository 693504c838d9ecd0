#include <gtest/gtest.h>

#include "jobs/paths.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace rv2k::test {
namespace {

TEST(PicturePath, ids_come_from_the_picture_tree) {
  struct Case {
    const char* path;
    bool ok;
    std::uint32_t dir, file;
  };
  const Case cases[] = {
      {"pics/TAMRIN_图片/图片文件_0/_1.dds", true, 0, 1},
      {"pics/TAMRIN_图片/图片文件_32人物头像/_15.dds", true, 32, 15},
      {"图片文件_48/_0.png", true, 48, 0},
      {"/a/b/图片文件_7/_123.PNG", true, 7, 123},
      {"图片文件_32/_1.dds", false, 0, 0},          // portraits live in 图片文件_32人物头像
      {"图片文件_31人物头像/_1.dds", false, 0, 0},  // and only they do
      {"图片文件_49/_1.dds", false, 0, 0},
      {"图片文件_1/1.dds", false, 0, 0},
      {"图片文件_1/_1.txt", false, 0, 0},
      {"图片文件_1/_x.dds", false, 0, 0},
      {"图片文件_01/_1.dds", false, 0, 0},
      {"图片文件_/_1.dds", false, 0, 0},
      {"其他/_1.dds", false, 0, 0},
      {"_1.dds", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::uint32_t dir = 99, file = 99;
    EXPECT_EQ(IdsFromPicturePath(PathFromUtf8(c.path), dir, file), c.ok);
    if (c.ok) {
      EXPECT_EQ(dir, c.dir);
      EXPECT_EQ(file, c.file);
    }
  }
}

// The work tree's drive is checked before a job writes: a drive letter no disk answers to is named.
TEST(WorkTreeDrive, a_missing_drive_is_named) {
  const fs::path here = fs::temp_directory_path();
  EXPECT_EQ(MissingDriveText(here / "TAMRIN"), "");
#ifdef _WIN32
  const DWORD drives = GetLogicalDrives();
  char letter = 0;
  for (char c = 'Z'; c >= 'D' && !letter; --c) {
    if (!(drives & (1u << (c - 'A')))) letter = c;
  }
  ASSERT_NE(letter, 0) << "every drive letter is taken";
  const std::string drive = std::string(1, letter) + ":";
  const std::string text = MissingDriveText(PathFromUtf8(drive + "/TAMRIN"));
  EXPECT_EQ(text.rfind("没有 " + drive + " 盘", 0), 0u) << text;
  EXPECT_NE(text.find(drive), std::string::npos);
#else
  // Elsewhere a folder stands for the drive and is made when missing.
  EXPECT_EQ(MissingDriveText("/no/such/folder/TAMRIN"), "");
#endif
}

}  // namespace
}  // namespace rv2k::test
