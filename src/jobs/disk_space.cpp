#include "jobs/disk_space.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "jobs/messages.h"
#include "jobs/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/statvfs.h>
#endif

namespace rv2k {

namespace {

DiskSpaceQuery& TestQuery() {
  static DiskSpaceQuery query;
  return query;
}

// The folder itself when it is there, else the nearest one above it that is.
std::filesystem::path NearestThere(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(folder, ec);
  if (ec) p = folder;
  while (true) {
    const std::filesystem::file_status st = std::filesystem::status(p, ec);
    if (st.type() != std::filesystem::file_type::not_found) return p;
    if (!p.has_relative_path()) return p;
    p = p.parent_path();
  }
}

}  // namespace

bool QueryDiskSpace(const std::filesystem::path& folder, DiskSpace& space, std::string& error) {
  space = DiskSpace{};
  error.clear();
  if (TestQuery()) return TestQuery()(folder, space, error);
  const std::filesystem::path there = NearestThere(folder);
#ifdef _WIN32
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(there.c_str(), &available, nullptr, nullptr)) {
    error = msg::SystemReason(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    return false;
  }
  space.free_bytes = available.QuadPart;
  space.counts_files = false;  // NTFS and FAT make file records as they are needed
#else
  struct statvfs st {};
  if (::statvfs(there.c_str(), &st) != 0) {
    error = msg::SystemReason(errno);
    return false;
  }
  space.free_bytes = static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
  // A file system that makes inodes as it needs them (btrfs) says it has none.
  space.counts_files = st.f_files != 0;
  space.free_files = static_cast<std::uint64_t>(st.f_favail);
#endif
  space.device = FileIdOf(there).device;
  return true;
}

void SetDiskSpaceQueryForTesting(DiskSpaceQuery query) {
  TestQuery() = std::move(query);
}

}  // namespace rv2k
