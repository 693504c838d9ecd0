// What every job that writes on drive D (the work tree and the staging file) does first: it takes
// the work tree's lock, so that two jobs, also for two games, never write there at once, and
// removes the temporary files that jobs no longer running left behind.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "jobs/dialog_ops.h"
#include "jobs/platform.h"

namespace rv2k {

// DriveD / "TAMRIN.lock"
std::filesystem::path WorkTreeLockPath();

// Takes the work tree's lock into `lock` (made beside the work tree; drive D's folder is made when
// missing). On failure the message has been shown. `keep`: files no job may remove.
[[nodiscard]] bool LockWorkTree(DialogOps& dlg, FileLock& lock, std::span<const FileId> keep);

// With the work tree's lock held: removes the temporary files of ended jobs from the work tree
// (its link-block folders included) and the staging file's folder.
void RemoveWorkTreeTemps(std::span<const FileId> keep);

// Removes the temporary files of ended jobs from `folder` and, with `subfolders`, from the folders
// directly in it. `names` as for RemoveTempsOfEndedJobs.
void RemoveTempsIn(const std::filesystem::path& folder, bool subfolders, std::span<const FileId> keep,
                   std::span<const std::string> names = {});

}  // namespace rv2k
