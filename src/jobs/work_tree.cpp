/*
 * LockWorkTree comes first, since the sweeps rely on the lock being held: it reports a busy lock
 * and a failed one with different messages, and both return false. RemoveWorkTreeTemps then sweeps
 * two places through RemoveTempsIn, passing the caller's `keep` list down unchanged.
 */
#include "jobs/work_tree.h"

#include <system_error>

#include "jobs/messages.h"
#include "jobs/owned_files.h"
#include "jobs/paths.h"

namespace rv2k {

namespace fs = std::filesystem;

fs::path WorkTreeLockPath() {
  return DriveD() / "TAMRIN.lock";
}

bool LockWorkTree(DialogOps& dlg, FileLock& lock, std::span<const FileId> keep) {
  const fs::path path = WorkTreeLockPath();
  std::error_code ec;
  // `ec` only keeps this call from throwing; Acquire's result decides the outcome.
  fs::create_directories(DriveD(), ec);
  switch (lock.Acquire(path, keep)) {
    case FileLock::Result::locked:
      return true;
    case FileLock::Result::busy:
      dlg.ShowMessage(std::string(msg::WORK_TREE_BUSY) + "\n" + PathToUtf8(WorkTree()));
      return false;
    case FileLock::Result::failed:
      break;
  }
  dlg.ShowMessage(msg::WithDetail(msg::WORK_TREE_LOCK_ERROR, PathToUtf8(path), lock.error()));
  return false;
}

void RemoveTempsIn(const fs::path& folder, bool subfolders, std::span<const FileId> keep,
                   std::span<const std::string> names) {
  RemoveTempsOfEndedJobs(folder, keep, names);
  if (!subfolders) return;
  std::error_code ec;
  // With `ec`, a missing or unreadable folder ends the walk quietly instead of throwing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    // Only real folders: a link is not followed.
    if (it->is_directory(kind) && !it->is_symlink(kind)) RemoveTempsOfEndedJobs(it->path(), keep, names);
  }
}

void RemoveWorkTreeTemps(std::span<const FileId> keep) {
  const std::string staging[] = {PathToUtf8(StagingFile().filename())};
  RemoveTempsIn(DriveD(), false, keep, staging);
  RemoveTempsIn(WorkTree(), true, keep);
}

}  // namespace rv2k
