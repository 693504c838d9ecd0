// What the platform's calls share on every system; the rest is platform_posix.cpp and
// platform_windows.cpp, one of which the build takes.
#include "jobs/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "jobs/messages.h"
#include "jobs/platform_internal.h"

namespace rv2k {

File::File() = default;

File::File(File&& other) noexcept
    : f_(other.f_), error_(std::move(other.error_)), writeback_(std::move(other.writeback_)) {
  // Without this, both objects would close the same stream.
  other.f_ = nullptr;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The writeback ends before the stream it works on is closed; the destructor keeps the same
    // order.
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
  // Cleared first, so that Fail cannot report an errno left by an earlier call.
  errno = 0;
  const std::size_t got = std::fread(data, 1, size, f_);
  // Reaching the end of the file is no failure here: the count is short and the error text stays
  // as it was.
  if (got < size && std::ferror(f_)) Fail();
  return got;
}

bool File::ReadExact(void* data, std::size_t size) {
  if (Read(data, size) == size) return true;
  if (error_.empty()) error_ = msg::UNEXPECTED_END;
  return false;
}

bool File::Write(const void* data, std::size_t size) {
  // An empty write succeeds without touching the stream.
  if (size == 0) return true;
  errno = 0;
  if (std::fwrite(data, 1, size, f_) != size) {
    Fail();
    return false;
  }
  return true;
}

std::filesystem::path NextTempName(const std::filesystem::path& target) {
  // Shared by all threads, so each call takes its own number, while the process id keeps other
  // running processes apart. The first call in process 812 for "00.dat" makes "00.dat.812-0.tmp".
  static std::atomic<std::uint32_t> counter{0};
  std::filesystem::path made = target;
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about the same as one expression.
  std::string ending = ".";
  ending += std::to_string(CurrentProcessId());
  ending += '-';
  ending += std::to_string(counter++);
  ending += ".tmp";
  made += ending;
  return made;
}

CopyStatus CopyThroughBuffer(File& from, std::uint64_t offset, std::uint64_t length, File& to,
                             std::vector<std::uint8_t>& buffer, std::string& error) {
  // A buffer that already has a size is used as it is, so a caller can pass the same one to many
  // copies without a new allocation.
  if (buffer.empty()) buffer.resize(std::size_t{8} << 20);
  if (!from.Seek(offset)) {
    error = from.error();
    return CopyStatus::read_failed;
  }
  // With an 8 MiB buffer, 20 MiB goes as 8, 8 and 4. After a failure, the pieces already written
  // stay in the target.
  for (std::uint64_t done = 0; done < length;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, buffer.size()));
    if (!from.ReadExact(buffer.data(), n)) {
      error = from.error();
      return CopyStatus::read_failed;
    }
    if (!to.Write(buffer.data(), n)) {
      error = to.error();
      return CopyStatus::write_failed;
    }
    done += n;
  }
  return CopyStatus::ok;
}

}  // namespace rv2k
