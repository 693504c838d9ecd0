// Files and folders the jobs own, written and removed safely: a file is put in place only whole, a
// link is replaced rather than followed, and the game's archive or a picture being read is never
// removed or written, whatever name reaches it. Built on platform.h.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include "jobs/platform.h"

namespace rv2k {

// A file written whole under a temporary name beside its target (File::CreateTemp) and put in its
// place only when it is complete: whatever ends the writing (a failed write, a full disk, a kill),
// the target holds its earlier content or the new one in full, never a part. A link at the target
// is replaced, not written through; a folder, pipe or device there, or one of the files in `keep`
// under that name, is refused before anything is written. The temporary file is removed unless
// Commit put it in place.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  [[nodiscard]] bool Create(const std::filesystem::path& target, std::span<const FileId> keep = {});
  File& file() { return file_; }
  // Closes the file and moves it over the target (see ReplaceFile for `durable`).
  [[nodiscard]] bool Commit(bool durable = false);
  // Closes and removes the temporary file now.
  void Discard();
  const std::string& error() const { return error_.empty() ? file_.error() : error_; }

 private:
  File file_;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::string error_;
};

// Removes the file at `path`, which the jobs own. A link there is removed itself, never what it
// points at. Refused (false, `error` says why) when the name holds a folder, pipe or device, or one
// of the files in `keep` (the game's archive, a picture being read): those are never removed.
// Nothing at the name is success.
[[nodiscard]] bool RemoveOwnedFile(const std::filesystem::path& path, std::span<const FileId> keep,
                                   std::string& error);

// Makes the folder `folder` and every folder between `root` and it, which the jobs own. `root` (a
// folder the user chose) may be a link and is followed, and is made when it is missing; below it a
// link in place of a folder is replaced by a folder, never followed. Refused when something else
// (a file, pipe or device) holds one of the names.
[[nodiscard]] bool MakeOwnedFolders(const std::filesystem::path& root, const std::filesystem::path& folder,
                                    std::string& error);

// Removes the temporary files that jobs of processes no longer running left in `folder` (names that
// File::CreateTemp makes: "<name>.<pid>-<n>.tmp"), those whose <name> starts with one of `names`
// (every name when `names` is empty). Returns how many were removed; a name that cannot be removed
// is left for the next time.
// Files in `keep` are never removed.
std::size_t RemoveTempsOfEndedJobs(const std::filesystem::path& folder, std::span<const FileId> keep,
                                   std::span<const std::string> names = {});

}  // namespace rv2k
