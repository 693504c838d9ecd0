// Folder and file permissions that hold for every user while a test needs them to.
#pragma once

#include <cstdint>
#include <filesystem>

namespace rv2k::test {

// While it lives, the calling thread, and the threads it starts, are held to the permissions of
// folders and files even where its user passes them otherwise: on Linux root does so through the
// capabilities that override them, which are lowered for the time (they stay permitted, and are
// raised again at the end). Where there are no such capabilities it changes nothing.
class ScopedPermissionsEnforced {
 public:
  ScopedPermissionsEnforced();
  ~ScopedPermissionsEnforced();
  ScopedPermissionsEnforced(const ScopedPermissionsEnforced&) = delete;
  ScopedPermissionsEnforced& operator=(const ScopedPermissionsEnforced&) = delete;

 private:
  std::uint32_t lowered_ = 0;  // the capabilities to raise again
};

// Whether the calling thread is refused a new file in `folder` (one it has made unwritable): where
// nothing holds it to the permission (Windows, where it is a read-only mark that folders ignore, or
// a user that passes it), the file it made is removed again and the answer is false.
bool WritesRefusedIn(const std::filesystem::path& folder);

}  // namespace rv2k::test
