#include "jobs/platform.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace rv2k {

File::File(File&& other) noexcept : f_(other.f_), error_(std::move(other.error_)) { other.f_ = nullptr; }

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

void File::Fail() { error_ = std::error_code(errno, std::generic_category()).message(); }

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
#else
  if (fsync(fileno(f_)) != 0) {
#endif
    Fail();
    return false;
  }
  return true;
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
