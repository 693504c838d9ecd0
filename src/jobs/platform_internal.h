// What platform_posix.cpp and platform_windows.cpp share.
#pragma once

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "jobs/messages.h"
#include "jobs/platform.h"

namespace rv2k {

inline std::string ErrnoText(int err) {
  return msg::SystemReason(err);
}

inline constexpr const char* IS_KEPT = msg::IS_KEPT_FILE;

// Whether `id` is one of the files a job must not remove or write over.
inline bool IsKept(const FileId& id, std::span<const FileId> keep) {
  return std::find(keep.begin(), keep.end(), id) != keep.end();
}

// The next name File::CreateTemp tries for a temporary beside `target`: "TARGET.PID-N.tmp", N counting
// up in the process.
std::filesystem::path NextTempName(const std::filesystem::path& target);

// Copies `length` bytes of `from` at `offset` to `to` at its position through `buffer` (made 8 MiB
// where it is empty): what CopyFileRange does where the system copies nothing itself.
[[nodiscard]] CopyStatus CopyThroughBuffer(File& from, std::uint64_t offset, std::uint64_t length, File& to,
                                           std::vector<std::uint8_t>& buffer, std::string& error);

}  // namespace rv2k
