// The main window and the files its jobs leave: the index of a picture tree after an export was
// cancelled in it.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "jobs/messages.h"

namespace rv2k {
namespace {

#ifdef RV2K_HAVE_SAMPLE

// An export cancelled in a picture tree that a whole export made leaves an index of every picture
// there, as the whole export wrote it: not only those the cancelled one wrote again.
TEST_F(SampleDialogTest, index_after_a_cancelled_export_lists_every_picture_there) {
  ASSERT_NO_FATAL_FAILURE(Export());
  const std::vector<std::uint8_t> csv = test::ReadFileBytes(pictures_ / "index.csv");
  const std::vector<std::uint8_t> html = test::ReadFileBytes(pictures_ / "index.html");
  std::set<std::string> dds;
  for (const auto& f : fs::recursive_directory_iterator(PictureRoot(pictures_))) {
    if (f.path().extension() == ".dds") dds.insert(PathToGenericUtf8(f.path().lexically_relative(pictures_)));
  }
  ASSERT_FALSE(dds.empty());
  answer_ = true;  // to exporting over the tree
  Click(IDC_EXPORT);
  Click(IDC_CANCEL_JOB);  // before the job's first entry
  ASSERT_TRUE(WaitJobDone());
  test::Pump(100ms);
  ASSERT_EQ(Status().rfind("导出已取消", 0), 0u) << Status();
  EXPECT_TRUE(test::ReadFileBytes(pictures_ / "index.csv") == csv) << "index.csv lists other pictures";
  EXPECT_TRUE(test::ReadFileBytes(pictures_ / "index.html") == html) << "index.html lists other pictures";
  const std::string text(csv.begin(), csv.end());
  for (const std::string& name : dds) EXPECT_NE(text.find("," + name + ","), std::string::npos) << name;
}

#endif  // RV2K_HAVE_SAMPLE

}  // namespace
}  // namespace rv2k
