// The texts a user reads: the system's reasons in the user's words with the system's own after
// them, the archive's states, each told apart, and the browser's note made from its counts.
#include "jobs/messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace rv2k {
namespace {

// Several causes may share one text, as the two permission errors do, and a cause without a text
// of its own falls back to CAUSE_OTHER. The system's message still follows in full-width brackets,
// so no detail is lost in the fallback.
TEST(SystemReason, names_each_common_cause_then_the_systems_own_words) {
  const struct {
    std::errc cause;
    const char* text;
  } cases[] = {
      {std::errc::no_such_file_or_directory, msg::CAUSE_NOT_FOUND},
      {std::errc::permission_denied, msg::CAUSE_NO_PERMISSION},
      {std::errc::operation_not_permitted, msg::CAUSE_NO_PERMISSION},
      {std::errc::no_space_on_device, msg::CAUSE_DISK_FULL},
      {std::errc::file_too_large, msg::CAUSE_FILE_TOO_LARGE},
      {std::errc::filename_too_long, msg::CAUSE_NAME_TOO_LONG},
      {std::errc::read_only_file_system, msg::CAUSE_READ_ONLY},
      {std::errc::not_a_directory, msg::CAUSE_NOT_A_FOLDER},
      {std::errc::is_a_directory, msg::CAUSE_IS_A_FOLDER},
      {std::errc::file_exists, msg::CAUSE_EXISTS},
      {std::errc::too_many_files_open, msg::CAUSE_TOO_MANY_OPEN},
      {std::errc::too_many_files_open_in_system, msg::CAUSE_TOO_MANY_OPEN},
      {std::errc::io_error, msg::CAUSE_IO_ERROR},
      {std::errc::device_or_resource_busy, msg::CAUSE_BUSY},
      {std::errc::directory_not_empty, msg::CAUSE_FOLDER_NOT_EMPTY},
      {std::errc::cross_device_link, msg::CAUSE_OTHER_DRIVE},
      {std::errc::not_enough_memory, msg::CAUSE_NO_MEMORY},
      {std::errc::no_such_device, msg::CAUSE_NO_DEVICE},
      {std::errc::too_many_symbolic_link_levels, msg::CAUSE_LINK_LOOP},
      {std::errc::invalid_argument, msg::CAUSE_OTHER},
      {std::errc::broken_pipe, msg::CAUSE_OTHER},
  };
  for (const auto& c : cases) {
    const std::error_code ec = std::make_error_code(c.cause);
    SCOPED_TRACE(ec.message());
    const std::string own = "（" + ec.message() + "）";
    EXPECT_EQ(msg::SystemReason(ec), c.text + own);
    // The overload for a plain number must read it as an errno value; make_error_code gives the
    // generic category, whose values are just that.
    EXPECT_EQ(msg::SystemReason(ec.value()), c.text + own) << "as an errno value";
  }
}

// These codes carry raw system numbers, which differ from errno values on Windows, so the lookup
// has to go by the category as well as the number.
TEST(SystemReason, tells_the_cause_of_a_code_of_the_systems_own_category) {
  // What a failing call of the system reports, before it is given a portable name.
#ifdef _WIN32
  const struct {
    // DWORD is unsigned while error_code takes an int, hence the cast in the loop that both tables
    // share.
    DWORD code;
    const char* text;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, msg::CAUSE_NOT_FOUND},    {ERROR_PATH_NOT_FOUND, msg::CAUSE_NOT_FOUND},
      {ERROR_ACCESS_DENIED, msg::CAUSE_NO_PERMISSION}, {ERROR_DISK_FULL, msg::CAUSE_DISK_FULL},
      {ERROR_FILE_EXISTS, msg::CAUSE_EXISTS},          {ERROR_SHARING_VIOLATION, msg::CAUSE_BUSY},
  };
#else
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {ENOENT, msg::CAUSE_NOT_FOUND}, {EACCES, msg::CAUSE_NO_PERMISSION}, {ENOSPC, msg::CAUSE_DISK_FULL},
      {EEXIST, msg::CAUSE_EXISTS},    {EBUSY, msg::CAUSE_BUSY},
  };
#endif
  for (const auto& c : cases) {
    const std::error_code ec(static_cast<int>(c.code), std::system_category());
    SCOPED_TRACE(ec.message());
    EXPECT_EQ(msg::SystemReason(ec), c.text + ("（" + ec.message() + "）"));
  }
}

TEST(SystemReason, of_no_error_is_no_system_text) {
  // A default error_code has the value 0, whose message would speak of success; the result is
  // therefore the bare cause without brackets.
  EXPECT_EQ(msg::SystemReason(std::error_code()), msg::CAUSE_OTHER);
}

TEST(Describe, every_state_of_the_archive_has_its_own_text) {
  std::set<std::string> layout;
  // Listed by hand: a state added to the enum is checked only once it is added here too.
  const LayoutStatus all[] = {LayoutStatus::ok,
                              LayoutStatus::archive_too_short,
                              LayoutStatus::block_outside_file,
                              LayoutStatus::block_too_short,
                              LayoutStatus::entry_out_of_range,
                              LayoutStatus::entry_outside_block,
                              LayoutStatus::record_too_short,
                              LayoutStatus::record_size_invalid};
  for (const LayoutStatus s : all) layout.insert(msg::Describe(s));
  // The set drops equal texts, so a smaller size means that two states read the same.
  EXPECT_EQ(layout.size(), std::size(all));
  // 99 stands for a value outside the enum. Its text must differ from that of each real state, so
  // that an unknown one is not mistaken for, say, ok.
  EXPECT_FALSE(layout.count(msg::Describe(static_cast<LayoutStatus>(99))));

  std::set<std::string> lwc;
  // Counts through the values from 0, which relies on them being contiguous and on copy_overrun
  // being the last. A state placed after it would go unchecked.
  for (int s = 0; s <= static_cast<int>(LwcStatus::copy_overrun); ++s) {
    lwc.insert(msg::Describe(static_cast<LwcStatus>(s)));
  }
  // One more than the last value, because 0 counts as a state too.
  EXPECT_EQ(lwc.size(), static_cast<std::size_t>(LwcStatus::copy_overrun) + 1);
  EXPECT_FALSE(lwc.count(msg::Describe(static_cast<LwcStatus>(99))));
}

// The browser's note counts what the list holds; the way to replace a texture follows once the
// listing is done.
TEST(BrowserNote, counts_what_the_list_holds) {
  // With 680 shown of 680 there is no filter to mention, and counts of zero leave their clauses
  // out.
  EXPECT_EQ(msg::BrowserNote({680, 680, 0, 0, false, false}),
            "共 680 张贴图。把 DDS、PNG、TGA 或 BMP 图片拖放到贴图上，就加入导入队列替换它");
  // Different numbers in each place show a mix-up of the counts: 40 in all, 12 after the filter, 2
  // unreadable, 3 replaced. While the listing runs, the hint about dropping pictures is left out.
  EXPECT_EQ(
      msg::BrowserNote({40, 12, 2, 3, true, true}),
      "共 40 张贴图，筛选出 12 张（正在读取存档…）；2 个条目无法读取；mod 替换了 3 张；无法读取当前的 mod");
}

}  // namespace
}  // namespace rv2k
