#include "jobs/platform.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace rv2k {

File::File(File&& other) noexcept : f_(other.f_), error_(std::move(other.error_)) {
  other.f_ = nullptr;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (f_) std::fclose(f_);
    f_ = other.f_;
    error_ = std::move(other.error_);
    other.f_ = nullptr;
  }
  return *this;
}

File::~File() {
  if (f_) std::fclose(f_);
}

void File::Fail() {
  error_ = std::error_code(errno, std::generic_category()).message();
}

namespace {
std::FILE* OpenPath(const std::filesystem::path& path, bool write) {
#ifdef _WIN32
  return _wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
  return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}
}  // namespace

bool File::OpenRead(const std::filesystem::path& path) {
  errno = 0;
  f_ = OpenPath(path, false);
  if (!f_) {
    Fail();
    return false;
  }
  // Opening a folder succeeds on some systems; reading it then fails. Tell it apart at once.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    std::fclose(f_);
    f_ = nullptr;
    error_ = std::error_code(EISDIR, std::generic_category()).message();
    return false;
  }
  return true;
}

bool File::Create(const std::filesystem::path& path) {
  errno = 0;
  f_ = OpenPath(path, true);
  if (!f_) {
    Fail();
    return false;
  }
  return true;
}

std::size_t File::Read(void* data, std::size_t size) {
  errno = 0;
  const std::size_t got = std::fread(data, 1, size, f_);
  if (got < size && std::ferror(f_)) Fail();
  return got;
}

bool File::ReadExact(void* data, std::size_t size) {
  if (Read(data, size) == size) return true;
  if (error_.empty()) error_ = "unexpected end of file";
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

bool File::Seek(std::uint64_t offset) {
  errno = 0;
#ifdef _WIN32
  const int rc = _fseeki64(f_, static_cast<long long>(offset), SEEK_SET);
#else
  const int rc = fseeko(f_, static_cast<off_t>(offset), SEEK_SET);
#endif
  if (rc != 0) {
    Fail();
    return false;
  }
  return true;
}

std::int64_t File::Length() {
#ifdef _WIN32
  const long long n = _filelengthi64(_fileno(f_));
#else
  errno = 0;
  std::fflush(f_);
  const off_t here = ftello(f_);
  if (here < 0 || fseeko(f_, 0, SEEK_END) != 0) {
    Fail();
    return -1;
  }
  const off_t n = ftello(f_);
  if (fseeko(f_, here, SEEK_SET) != 0) {
    Fail();
    return -1;
  }
#endif
  if (n < 0) Fail();
  return static_cast<std::int64_t>(n);
}

bool File::Sync() {
  errno = 0;
  if (std::fflush(f_) != 0) {
    Fail();
    return false;
  }
#ifdef _WIN32
  if (_commit(_fileno(f_)) != 0) {
#elif defined(__linux__)
  if (fdatasync(fileno(f_)) != 0) {
#else
  if (fsync(fileno(f_)) != 0) {
#endif
    Fail();
    return false;
  }
  return true;
}

void File::StartWriteback([[maybe_unused]] std::uint64_t offset, [[maybe_unused]] std::uint64_t length) {
#if defined(__linux__)
  // Only what has reached the system: bytes still in the stream's buffer wait for the next flush.
  if (f_ && length > 0) {
    (void)sync_file_range(fileno(f_), static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
  }
#endif
}

bool File::Close() {
  if (!f_) return true;
  errno = 0;
  const int rc = std::fclose(f_);
  f_ = nullptr;
  if (rc != 0) {
    Fail();
    return false;
  }
  return true;
}

namespace {

constexpr std::size_t COPY_BUFFER_SIZE = std::size_t{8} << 20;

#if defined(__linux__)
// Errors of copy_file_range that say "not between these two files" (other file systems, a device,
// an older kernel, a file system without support) rather than that reading or writing failed.
bool CopyRefused(int err) {
  return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == ENOTSUP ||
         err == EBADF || err == ETXTBSY;
}

// Errors that belong to the file written to.
bool WriteSideError(int err) {
  return err == ENOSPC || err == EDQUOT || err == EFBIG || err == EROFS;
}
#endif

}  // namespace

CopyStatus CopyFileRange(File& from, std::uint64_t offset, std::uint64_t length, File& to,
                         std::vector<std::uint8_t>& buffer, std::string& error) {
  error.clear();
  if (length == 0) return CopyStatus::ok;
  if (!from.f_ || !to.f_) {
    error = std::error_code(EBADF, std::generic_category()).message();
    return from.f_ ? CopyStatus::write_failed : CopyStatus::read_failed;
  }
  std::uint64_t done = 0;
#if defined(__linux__)
  // What the stream still holds goes first; then the system writes at the handle's own position,
  // given explicitly, and the stream is moved after the copied bytes at the end.
  errno = 0;
  if (std::fflush(to.f_) != 0) {
    to.Fail();
    error = to.error_;
    return CopyStatus::write_failed;
  }
  const off_t start = ftello(to.f_);
  if (start < 0) {
    to.Fail();
    error = to.error_;
    return CopyStatus::write_failed;
  }
  auto in_off = static_cast<off_t>(offset);
  off_t out_off = start;
  constexpr std::uint64_t MAX_CALL = std::uint64_t{1} << 30;
  CopyStatus status = CopyStatus::ok;
  while (done < length) {
    errno = 0;
    const ssize_t n = copy_file_range(fileno(from.f_), &in_off, fileno(to.f_), &out_off,
                                      static_cast<std::size_t>(std::min(length - done, MAX_CALL)), 0);
    if (n > 0) {
      done += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && CopyRefused(errno)) break;  // the rest goes through the buffer
    if (n == 0) {
      error = from.error_ = "unexpected end of file";
      status = CopyStatus::read_failed;
    } else {
      const int err = errno;
      File& side = WriteSideError(err) ? to : from;
      side.Fail();
      error = side.error_;
      status = WriteSideError(err) ? CopyStatus::write_failed : CopyStatus::read_failed;
    }
    break;
  }
  errno = 0;
  if (fseeko(to.f_, out_off, SEEK_SET) != 0 && status == CopyStatus::ok) {
    to.Fail();
    error = to.error_;
    status = CopyStatus::write_failed;
  }
  if (status != CopyStatus::ok || done == length) return status;
#endif
  if (buffer.empty()) buffer.resize(COPY_BUFFER_SIZE);
  if (!from.Seek(offset + done)) {
    error = from.error_;
    return CopyStatus::read_failed;
  }
  while (done < length) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, buffer.size()));
    if (!from.ReadExact(buffer.data(), n)) {
      error = from.error_;
      return CopyStatus::read_failed;
    }
    if (!to.Write(buffer.data(), n)) {
      error = to.error_;
      return CopyStatus::write_failed;
    }
    done += n;
  }
  return CopyStatus::ok;
}

bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
#ifdef _WIN32
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = std::system_category().message(static_cast<int>(GetLastError()));
    return false;
  }
  return true;
#else
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  return true;
#endif
}

bool StderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

int TerminalColumns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
#else
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
#endif
  return 80;
}

}  // namespace rv2k
