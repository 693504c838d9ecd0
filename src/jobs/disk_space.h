// How much more a disk takes: its free bytes and, where the file system has a fixed number of
// files (inodes), how many more files. Asked of a folder a job will write into, or of the nearest
// folder above it that is there, before the job writes anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace rv2k {

struct DiskSpace {
  std::uint64_t free_bytes = 0;  // what a user may still write (not the part kept for the administrator)
  bool counts_files = false;     // the file system has a fixed number of files (none on NTFS or btrfs)
  std::uint64_t free_files = 0;  // files (and folders) a user may still make, when counts_files
  std::uint64_t device = 0;      // two folders with the same device are on one disk
};

// The free space of the disk that `folder` is on, or would be on once made: asked of the nearest
// folder of its path that is there. False, with `error` saying why, when the system cannot tell.
[[nodiscard]] bool QueryDiskSpace(const std::filesystem::path& folder, DiskSpace& space, std::string& error);

// For tests: a query to answer in place of the system's, so that a full disk can be shown without
// filling one. Empty (the system's) in the program; not for use while a job runs.
using DiskSpaceQuery =
    std::function<bool(const std::filesystem::path& folder, DiskSpace& space, std::string& error)>;
void SetDiskSpaceQueryForTesting(DiskSpaceQuery query);

}  // namespace rv2k
