/*
 * Walks a tree into a sorted map whose keys carry the kind of each item that is not a regular
 * file, so comparing two maps shows added, removed, changed and retyped items.
 */
#include "support/folder_snapshot.h"

#include <gtest/gtest.h>

#include <cstdint>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/temp_dir.h"

namespace rv2k::test {

namespace fs = std::filesystem;

std::map<std::string, Bytes> Snapshot(const fs::path& root) {
  std::map<std::string, Bytes> out;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(item.path(), root).generic_string();
    // Links are tested first because the checks below follow them and would record the target
    // instead.
    if (item.is_symlink()) {
      const std::string target = fs::read_symlink(item.path()).generic_string();
      out["link " + name] = Bytes(target.begin(), target.end());
    } else if (item.is_directory()) {
      out["dir " + name] = {};
    } else if (!item.is_regular_file()) {
      out["other " + name] = {};
    } else if (item.file_size() > (std::uint64_t{16} << 20)) {
      const std::string stamp = std::to_string(item.file_size()) + " " +
                                std::to_string(item.last_write_time().time_since_epoch().count());
      out[name] = Bytes(stamp.begin(), stamp.end());
    } else {
      out[name] = ReadFileBytes(item.path());
    }
  }
  return out;
}

void MakePipe(const fs::path& path) {
#ifdef _WIN32
  fs::create_directory(path);
#else
  // A failed assertion only leaves this function; the calling test runs on unless it checks for
  // fatal failures.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
#endif
}

}  // namespace rv2k::test
