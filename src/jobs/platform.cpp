// What the platform's calls share on every system; the rest is platform_posix.cpp and
// platform_windows.cpp, one of which the build takes.
#include "jobs/platform.h"

#include <cerrno>
#include <cstdio>

#include "jobs/messages.h"

namespace rv2k {

File::File() = default;

File::File(File&& other) noexcept
    : f_(other.f_), error_(std::move(other.error_)), writeback_(std::move(other.writeback_)) {
  other.f_ = nullptr;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    StopWriteback();
    if (f_) std::fclose(f_);
    f_ = other.f_;
    error_ = std::move(other.error_);
    writeback_ = std::move(other.writeback_);
    other.f_ = nullptr;
  }
  return *this;
}

File::~File() {
  StopWriteback();
  if (f_) std::fclose(f_);
}

void File::StopWriteback() {
  writeback_.reset();
}

void File::Fail() {
  error_ = msg::SystemReason(errno);
}

std::size_t File::Read(void* data, std::size_t size) {
  errno = 0;
  const std::size_t got = std::fread(data, 1, size, f_);
  if (got < size && std::ferror(f_)) Fail();
  return got;
}

bool File::ReadExact(void* data, std::size_t size) {
  if (Read(data, size) == size) return true;
  if (error_.empty()) error_ = msg::UNEXPECTED_END;
  return false;
}

bool File::Write(const void* data, std::size_t size) {
  if (size == 0) return true;
  errno = 0;
  if (std::fwrite(data, 1, size, f_) != size) {
    Fail();
    return false;
  }
  return true;
}

}  // namespace rv2k
