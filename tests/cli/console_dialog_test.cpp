// The console's progress line: what a terminal shows while a job runs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/console_dialog.h"

namespace rv2k {
namespace {

// The bar of a progress line: the number of filled cells of its 24.
int FilledCells(const std::string& line) {
  // The bar starts two characters after the match, so the closing bracket must stand at open + 26;
  // a bar of another width fails here.
  const std::size_t open = line.find(" [");
  const std::size_t close = line.find(']', open);
  EXPECT_NE(open, std::string::npos) << line;
  EXPECT_EQ(close, open + 2 + 24) << line;
  const std::string bar = line.substr(open + 2, close - open - 2);
  // The filled cells run from the left, so the first character other than '#' sits at their count;
  // a full bar has none and gives its size, 24.
  return static_cast<int>(bar.find_first_not_of('#') == std::string::npos ? bar.size()
                                                                          : bar.find_first_not_of('#'));
}

struct BarCase {
  const char* name;
  std::function<void(ConsoleDialog&)> calls;  // what the job reports, in order
  int filled;
};

TEST(ConsoleDialog, the_bar_follows_the_whole_job_and_else_the_blocks_entries) {
  // The export at link block 40 of 49, entry 1 of a block of 4.
  auto block_40 = [](ConsoleDialog& d) {
    // The text says 40/49 too, yet the first case expects 6 cells: the bar takes nothing from it.
    d.SetControlText(IDC_STATUS, "解析进度: 40/49");
    d.SetProgressRange(0, 4);
    d.SetProgressPos(0);
    // 1 of 4 entries fills 24 * 1 / 4 = 6 cells.
    d.SetProgressPos(1);
  };
  const std::vector<BarCase> cases = {
      {"no whole-job progress: the block's entries", block_40, 6},
      {"whole-job progress rules over the block's",
       [&](ConsoleDialog& d) {
         block_40(d);
         // 24 * 40 / 49 is about 19.6; the fraction is dropped, leaving 19.
         d.SetJobProgress(40, 49);
       },
       19},
      {"and stays when the block's bar moves",
       [&](ConsoleDialog& d) {
         d.SetJobProgress(0, 49);
         block_40(d);
         d.SetJobProgress(40, 49);
         // By the block alone, 3 of 4 would give 18 cells, so 19 tells the two sources apart.
         d.SetProgressPos(3);
       },
       19},
      {"the end of the job", [](ConsoleDialog& d) { d.SetJobProgress(123456789012, 123456789012); }, 24},
      {"more than the total is the total", [](ConsoleDialog& d) { d.SetJobProgress(50, 49); }, 24},
      {"a job of nothing: the block's bar",
       [&](ConsoleDialog& d) {
         d.SetJobProgress(0, 0);
         block_40(d);
       },
       6},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleDialog d({});
    c.calls(d);
    EXPECT_EQ(FilledCells(d.ProgressLine()), c.filled) << d.ProgressLine();
  }
}

TEST(ConsoleDialog, the_line_keeps_the_status_entries_and_megabytes) {
  ConsoleDialog d({});
  d.SetControlText(IDC_STATUS, "解析进度: 3/49");
  d.SetJobProgress(0, 100);
  d.SetProgressRange(0, 9);
  // Position 0 adds no entry to the count; the moves to 4 and 7 add one each, whatever the gap,
  // hence the 2 expected below.
  d.SetProgressPos(0);
  d.SetProgressPos(4);
  d.SetProgressPos(7);
  d.AddBytesWritten(2'500'000);
  d.SetJobProgress(50, 100);
  const std::string line = d.ProgressLine();
  EXPECT_EQ(line.rfind("解析进度: 3/49 [############............] 2 个条目  2.5 MB  ", 0), 0u) << line;
  EXPECT_NE(line.find(" MB/s"), std::string::npos) << line;
}

}  // namespace
}  // namespace rv2k
