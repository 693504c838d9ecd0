/*
 * Creates, replaces and removes names on disk after looking at what stands there. A write goes
 * through Create, the caller fills file(), and Commit moves the finished file over the target; any
 * other end goes through Discard. MayReplace holds the refusals for writing and removal alike, and
 * the sweep of leftover temporary files deletes through RemoveOwnedFile to share them.
 */
#include "jobs/owned_files.h"

#include <algorithm>
#include <system_error>

#include "jobs/messages.h"

namespace rv2k {

namespace fs = std::filesystem;

namespace {

bool IsKept(const FileId& id, std::span<const FileId> keep) {
  return std::find(keep.begin(), keep.end(), id) != keep.end();
}

// What stands at `path` may be replaced by a file of the jobs': nothing, a regular file that is not
// kept, or a link (which is replaced, never followed).
bool MayReplace(const fs::path& path, std::span<const FileId> keep, std::string& error) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  // Tested before ec, since a missing name may also set ec; the other order would refuse a target
  // written for the first time.
  if (st.type() == fs::file_type::not_found) return true;
  if (ec) {
    error = msg::SystemReason(ec);
    return false;
  }
  if (fs::is_symlink(st)) return true;
  if (!fs::is_regular_file(st)) {
    error = msg::NOT_REGULAR_FILE;
    return false;
  }
  // Links have already returned, so a link to a kept file can be replaced, while the kept file
  // itself is refused by its FileId.
  if (IsKept(FileIdOf(path, false), keep)) {
    error = msg::IS_KEPT_FILE;
    return false;
  }
  return true;
}

// "<pid>-<n>" of a temporary file's name, or 0.
std::uint64_t PidOfTemp(const std::string& middle) {
  // "4711-2" has its dash at 4 and gives 4711. At most 19 digits before the dash keep pid below
  // 2^64; a second dash gives 0.
  const std::size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == middle.size() || dash > 19) return 0;
  std::uint64_t pid = 0;
  for (std::size_t i = 0; i < middle.size(); ++i) {
    const char c = middle[i];
    if (i == dash) continue;
    if (c < '0' || c > '9') return 0;
    if (i < dash) pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return pid;
}

}  // namespace

NewFile::~NewFile() {
  Discard();
}

bool NewFile::Create(const fs::path& target, std::span<const FileId> keep) {
  Discard();
  error_.clear();
  target_ = target;
  if (!MayReplace(target, keep, error_)) return false;
  if (!file_.CreateTemp(target, temp_)) {
    temp_.clear();
    return false;
  }
  return true;
}

bool NewFile::Commit(bool durable) {
  if (temp_.empty()) return false;
  // A write failure may surface only on closing, while the target is still untouched.
  if (!file_.Close()) {
    Discard();
    return false;
  }
  if (!ReplaceFile(temp_, target_, error_, durable)) {
    Discard();
    return false;
  }
  temp_.clear();
  return true;
}

void NewFile::Discard() {
  if (file_.is_open()) (void)file_.Close();
  if (temp_.empty()) return;
  std::error_code ec;
  fs::remove(temp_, ec);
  temp_.clear();
}

bool RemoveOwnedFile(const fs::path& path, std::span<const FileId> keep, std::string& error) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (st.type() == fs::file_type::not_found) return true;
  if (!ec && !fs::is_symlink(st) && !MayReplace(path, keep, error)) return false;
  if (!ec) fs::remove(path, ec);  // a link itself, not what it points at
  // Also reports a failed symlink_status, after which neither the check nor the removal ran.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    error = msg::SystemReason(ec);
    return false;
  }
  return true;
}

bool MakeOwnedFolders(const fs::path& root, const fs::path& folder, std::string& error) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (!fs::is_directory(root, ec)) {
    error = msg::SystemReason(ec ? ec : std::make_error_code(std::errc::not_a_directory));
    return false;
  }
  // Worked out from the text alone: root "/a" and folder "/a/b/c" give "b/c"; folder "/x" gives
  // "../x" and is refused.
  const fs::path rel = folder.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") {
    error = msg::SystemReason(std::make_error_code(std::errc::invalid_argument));
    return false;
  }
  fs::path p = root;
  for (const fs::path& part : rel) {
    if (part == ".") continue;
    p /= part;
    // Each pass looks again after a change: a link is removed in the first, the folder made in the
    // second and seen in the third. The fifth look gives up if the name keeps changing.
    for (int attempt = 0;; ++attempt) {
      const fs::file_status st = fs::symlink_status(p, ec);
      if (fs::is_directory(st)) break;
      if (attempt == 4) {
        error = msg::SystemReason(std::make_error_code(std::errc::not_a_directory));
        return false;
      }
      if (st.type() == fs::file_type::not_found) {
        fs::create_directory(p, ec);
      } else if (fs::is_symlink(st)) {
        fs::remove(p, ec);  // the link, never what it points at
      } else {
        error = msg::SystemReason(ec ? ec : std::make_error_code(std::errc::not_a_directory));
        return false;
      }
      // Something else made or removed the name meanwhile; the next pass decides by what stands
      // there then.
      if (ec && ec != std::errc::file_exists && ec != std::errc::no_such_file_or_directory) {
        error = msg::SystemReason(ec);
        return false;
      }
    }
  }
  return true;
}

std::size_t RemoveTempsOfEndedJobs(const fs::path& folder, std::span<const FileId> keep,
                                   std::span<const std::string> names) {
  static constexpr std::string_view ENDING = ".tmp";
  const std::uint64_t self = CurrentProcessId();
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::u8string u8 = it->path().filename().u8string();
    const std::string name(u8.begin(), u8.end());
    if (name.size() <= ENDING.size() || name.compare(name.size() - ENDING.size(), ENDING.size(), ENDING) != 0)
      continue;
    const std::string stem = name.substr(0, name.size() - ENDING.size());
    // "a.dds.4711-2.tmp" has the stem "a.dds.4711-2", whose last dot leaves "4711-2" for
    // PidOfTemp.
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    const std::uint64_t pid = PidOfTemp(stem.substr(dot + 1));
    // Another NewFile of this same process may still be writing its file.
    if (pid == 0 || pid == self) continue;
    if (!names.empty() && std::none_of(names.begin(), names.end(), [&](const std::string& n) {
          return stem.compare(0, n.size(), n) == 0;
        })) {
      continue;
    }
    if (ProcessRunning(pid)) continue;
    std::string error;
    if (RemoveOwnedFile(it->path(), keep, error)) ++removed;
  }
  return removed;
}

}  // namespace rv2k
