// Folder and file permissions that hold for every user while a test needs them to.
#pragma once

#include <cstdint>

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

}  // namespace rv2k::test
