/*
 * Takes from the calling thread the Linux capabilities that pass over file permissions, gives them
 * back on destruction, and tests with a trial file whether a folder refuses writes.
 */
#include "support/permissions.h"

#include <fstream>

#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace rv2k::test {

#ifdef __linux__
namespace {

// The capabilities of the calling thread (the first 32 are in data[0]).
struct Capabilities {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};

  bool Get() { return syscall(SYS_capget, &header, data) == 0; }
  bool Set() { return syscall(SYS_capset, &header, data) == 0; }
};

// Writing into a folder without write permission, and reading or searching without permission.
constexpr std::uint32_t OVERRIDES = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

}  // namespace

ScopedPermissionsEnforced::ScopedPermissionsEnforced() {
  Capabilities caps;
  if (!caps.Get()) return;
  const std::uint32_t held = caps.data[0].effective & OVERRIDES;
  if (held == 0) return;
  // Only the effective set shrinks; the permitted set read by Get goes back unchanged, which is
  // what lets the destructor raise the bits again.
  caps.data[0].effective &= ~OVERRIDES;
  if (caps.Set()) lowered_ = held;
}

// Capabilities belong to a thread, so this must run on the one that constructed the object.
ScopedPermissionsEnforced::~ScopedPermissionsEnforced() {
  if (lowered_ == 0) return;
  Capabilities caps;
  if (!caps.Get()) return;
  caps.data[0].effective |= lowered_;
  caps.Set();
}
#else
ScopedPermissionsEnforced::ScopedPermissionsEnforced() = default;
ScopedPermissionsEnforced::~ScopedPermissionsEnforced() = default;
#endif

bool WritesRefusedIn(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / "probe";
  // The temporary stream is closed at the end of this condition, before the probe is removed.
  if (!std::ofstream(probe)) return true;
  std::error_code ec;
  std::filesystem::remove(probe, ec);
  return false;
}

}  // namespace rv2k::test
