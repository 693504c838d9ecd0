#include "jobs/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "jobs/messages.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// <windows.h> turns ReplaceFile into ReplaceFileW; this file defines rv2k::ReplaceFile.
#undef ReplaceFile
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace rv2k {

// The thread that flushes a file to disk while it is being written (Windows has no call that only
// starts the writeback). A flush asked for while one runs is done once that one has ended; asks in
// between make one flush. The thread is ended before the file's own Sync or Close.
struct File::Writeback {
#ifdef _WIN32
  explicit Writeback(HANDLE file) : handle(file), thread([this] { Run(); }) {}
  ~Writeback() {
    {
      std::lock_guard lock(mu);
      done = true;
    }
    cv.notify_one();
    thread.join();
  }
  void Ask() {
    {
      std::lock_guard lock(mu);
      wanted = true;
    }
    cv.notify_one();
  }
  void Run() {
    std::unique_lock lock(mu);
    for (;;) {
      cv.wait(lock, [this] { return wanted || done; });
      if (done) return;  // the file's Sync or Close comes next and flushes what is left
      wanted = false;
      lock.unlock();
      (void)FlushFileBuffers(handle);
      lock.lock();
    }
  }

  HANDLE handle;
  std::mutex mu;
  std::condition_variable cv;
  bool wanted = false;
  bool done = false;
  std::thread thread;  // last: started once the rest is in place
#endif
};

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

namespace {

std::string ErrnoText(int err) {
  return msg::SystemReason(err);
}

constexpr const char* IS_KEPT = msg::IS_KEPT_FILE;

bool IsKept(const FileId& id, std::span<const FileId> keep) {
  return std::find(keep.begin(), keep.end(), id) != keep.end();
}

#ifdef _WIN32
std::string WinErrorText(DWORD err) {
  return msg::SystemReason(std::error_code(static_cast<int>(err), std::system_category()));
}

FileId IdOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return {};
  return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, true};
}

// A CRT stream over a Windows handle; the handle is closed on failure.
std::FILE* StreamOfHandle(HANDLE h, bool write) {
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), write ? _O_WRONLY : _O_RDONLY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, write ? "wb" : "rb");
  if (!f) _close(fd);
  return f;
}
#else
FileId IdOfStat(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

// What an open `fd` is; false, with `fd` closed and `error` saying why, unless a regular file.
bool StatRegular(int fd, struct stat& st, std::string& error) {
  if (::fstat(fd, &st) != 0) {
    error = ErrnoText(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = msg::NOT_REGULAR_FILE;
  } else {
    return true;
  }
  ::close(fd);
  return false;
}

// A stream over `fd`, a file just made or emptied for writing; `fd` is closed on failure. It has
// no buffer of its own: the export writes each file in one or two large pieces, which then go to
// the system as they are, one call each, without being split at the buffer's size or copied.
std::FILE* WriteStream(int fd) {
  std::FILE* f = ::fdopen(fd, "wb");
  if (f) std::setvbuf(f, nullptr, _IONBF, 0);
  if (!f) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}
#endif

}  // namespace

FileId FileIdOf(const std::filesystem::path& path, bool follow) {
#ifdef _WIN32
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  const FileId id = IdOfHandle(h);
  CloseHandle(h);
  return id;
#else
  struct stat st {};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return {};
  return IdOfStat(st);
#endif
}

FileId File::id() const {
  if (!f_) return {};
#ifdef _WIN32
  return IdOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f_))));
#else
  struct stat st {};
  if (::fstat(fileno(f_), &st) != 0) return {};
  return IdOfStat(st);
#endif
}

FileStamp File::Stamp() const {
  FileStamp stamp;
  if (!f_) return stamp;
#ifdef _WIN32
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f_))), &info)) return stamp;
  stamp.id = {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
              true};
  stamp.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  stamp.modified = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                             info.ftLastWriteTime.dwLowDateTime);
#else
  struct stat st {};
  if (::fstat(fileno(f_), &st) != 0) return stamp;
  stamp.id = IdOfStat(st);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
#endif
  return stamp;
}

bool File::OpenRead(const std::filesystem::path& path) {
  error_.clear();
#ifdef _WIN32
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // A folder cannot be opened as a file: say so rather than "Access is denied".
    std::error_code ec;
    error_ = std::filesystem::is_directory(path, ec) ? msg::NOT_REGULAR_FILE : WinErrorText(err);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(h);
    error_ = msg::NOT_REGULAR_FILE;
    return false;
  }
  f_ = StreamOfHandle(h, false);
  if (!f_) {
    Fail();
    return false;
  }
  return true;
#else
  // Without O_NONBLOCK, opening a pipe waits for a writer; with it, the open returns and the file's
  // kind is looked at before anything is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    Fail();
    return false;
  }
  struct stat st {};
  if (!StatRegular(fd, st, error_)) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || !(f_ = ::fdopen(fd, "rb"))) {
    Fail();
    ::close(fd);
    return false;
  }
  return true;
#endif
}

bool File::Create(const std::filesystem::path& path, std::span<const FileId> keep) {
  error_.clear();
#ifdef _WIN32
  // A new name is made at once, exclusively (a name looked up and not found costs the file system a
  // search of the folder, so it is looked up once). Where the name is taken, what is there is
  // looked at: a folder or a kept file is refused; a file or a link is removed (DeleteFileW removes
  // a link itself, not what it points at) and a new file made, never written through.
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 4 && h == INVALID_HANDLE_VALUE; ++attempt) {
    h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    const DWORD why = GetLastError();
    if (why != ERROR_FILE_EXISTS && why != ERROR_ALREADY_EXISTS && why != ERROR_ACCESS_DENIED) {
      error_ = WinErrorText(why);
      return false;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (why == ERROR_ACCESS_DENIED) {
        error_ = WinErrorText(why);
        return false;
      }
      continue;  // gone in between: try again
    }
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!link && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      error_ = msg::NOT_REGULAR_FILE;
      return false;
    }
    if (!link && IsKept(FileIdOf(path, false), keep)) {
      error_ = IS_KEPT;
      return false;
    }
    if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
      error_ = WinErrorText(GetLastError());
      return false;
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    error_ = WinErrorText(ERROR_FILE_EXISTS);
    return false;
  }
  f_ = StreamOfHandle(h, true);
  if (!f_) {
    Fail();
    DeleteFileW(path.c_str());  // the new, empty file made just now
    return false;
  }
  return true;
#else
  // Most names are new (a first export): made at once, exclusively, which never follows a link.
  // Where the name is taken, a plain file of its own (one name, not kept) is opened without
  // following a link and emptied in place, as rewriting it has always been, so its blocks are
  // reused. Anything else at the name is removed first and a new file made, exclusively: a link is
  // replaced, never written through. Someone may put a new name in place between the removal and
  // the creation: the creation then fails rather than follow it, and is tried again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (!(f_ = WriteStream(fd))) Fail();
      return f_ != nullptr;
    }
    if (errno != EEXIST) {
      Fail();
      return false;
    }
    fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st {};
      if (!StatRegular(fd, st, error_)) return false;
      if (IsKept(IdOfStat(st), keep)) {
        ::close(fd);
        error_ = IS_KEPT;
        return false;
      }
      if (st.st_nlink == 1) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0) {
          Fail();
          ::close(fd);
          return false;
        }
        if (!(f_ = WriteStream(fd))) Fail();
        return f_ != nullptr;
      }
      ::close(fd);  // a hard link: the other names keep their file
    } else if (errno == ENXIO || errno == EISDIR) {
      error_ = msg::NOT_REGULAR_FILE;  // a pipe without a reader, a device, a folder
      return false;
    } else if (errno == ENOENT) {
      continue;  // gone in between: made anew
    } else if (errno != ELOOP) {
      Fail();  // e.g. a file that may not be written: it is not ours to replace
      return false;
    }
    // A link, or a file with other names.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      error_ = msg::NOT_REGULAR_FILE;
      return false;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      Fail();
      return false;
    }
  }
  error_ = ErrnoText(EEXIST);
  return false;
#endif
}

bool File::CreateTemp(const std::filesystem::path& target, std::filesystem::path& made) {
  error_.clear();
  static std::atomic<std::uint32_t> counter{0};
  const std::uint64_t pid = CurrentProcessId();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string ending = ".";
    ending += std::to_string(pid);
    ending += '-';
    ending += std::to_string(counter++);
    ending += ".tmp";
    made = target;
    made += ending;
#ifdef _WIN32
    HANDLE h = CreateFileW(made.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      error_ = WinErrorText(GetLastError());
      return false;
    }
    f_ = StreamOfHandle(h, true);
#else
    const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      Fail();
      return false;
    }
    f_ = ::fdopen(fd, "wb");
    if (!f_) ::close(fd);
#endif
    if (!f_) {
      Fail();
      std::error_code ec;
      std::filesystem::remove(made, ec);
      return false;
    }
    return true;
  }
  error_ = ErrnoText(EEXIST);
  return false;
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
  StopWriteback();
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
  // Only what has reached the system: bytes still in the stream's buffer wait for the next flush.
#if defined(__linux__)
  if (f_ && length > 0) {
    (void)sync_file_range(fileno(f_), static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
  }
#elif defined(_WIN32)
  if (!f_ || length == 0) return;
  if (!writeback_) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f_)));
    if (handle == INVALID_HANDLE_VALUE) return;
    try {
      writeback_ = std::make_unique<Writeback>(handle);
    } catch (const std::exception&) {  // no thread to be had: the hint is dropped
      return;
    }
  }
  writeback_->Ask();
#endif
}

bool File::Close() {
  StopWriteback();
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
    error = ErrnoText(EBADF);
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
      error = from.error_ = msg::UNEXPECTED_END;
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

bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error,
                 bool durable) {
#ifdef _WIN32
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
  if (!MoveFileExW(from.c_str(), to.c_str(), flags)) {
    error = WinErrorText(GetLastError());
    return false;
  }
  return true;
#else
  (void)durable;
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) {
    error = msg::SystemReason(ec);
    return false;
  }
  return true;
#endif
}

std::uint64_t CurrentProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<std::uint64_t>(::getpid());
#endif
}

bool ProcessRunning(std::uint64_t pid) {
#ifdef _WIN32
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  const bool running = !GetExitCodeProcess(h, &code) || code == STILL_ACTIVE;
  CloseHandle(h);
  return running;
#else
  if (pid == 0 || pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#endif
}

FileLock::~FileLock() {
  if (handle_ == -1) return;
    // The file is removed only while its name still stands for it: never a file put there since,
    // and never a kept one.
#ifdef _WIN32
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  const bool ours = remove_ && IdOfHandle(h) == FileIdOf(path_, false);
  CloseHandle(h);
  if (ours) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
#else
  // Removed while still held, so whoever takes it next makes a new file; see Acquire.
  struct stat mine {};
  struct stat now {};
  if (remove_ && ::fstat(static_cast<int>(handle_), &mine) == 0 && ::lstat(path_.c_str(), &now) == 0 &&
      mine.st_dev == now.st_dev && mine.st_ino == now.st_ino) {
    ::unlink(path_.c_str());
  }
  ::close(static_cast<int>(handle_));
#endif
}

FileLock::Result FileLock::Acquire(const std::filesystem::path& path, std::span<const FileId> keep) {
  path_ = path;
  remove_ = true;
#ifdef _WIN32
  // A link at the name (also one to nothing) is replaced: the lock file is never one reached
  // through it.
  if (const DWORD attributes = GetFileAttributesW(path.c_str());
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(path.c_str())
                                                                      : DeleteFileW(path.c_str());
    if (!removed) {
      error_ = WinErrorText(GetLastError());
      return Result::failed;
    }
  }
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error_ = WinErrorText(GetLastError());
    return Result::failed;
  }
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD err = GetLastError();
    CloseHandle(h);
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return Result::busy;
    error_ = WinErrorText(err);
    return Result::failed;
  }
  remove_ = !IsKept(IdOfHandle(h), keep);
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return Result::locked;
#else
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
      // A link at the name, also one to nothing: replaced by a lock file of our own.
      if (errno == ELOOP && (::unlink(path.c_str()) == 0 || errno == ENOENT)) continue;
      error_ = ErrnoText(errno);
      return Result::failed;
    }
    struct stat st {};
    if (!StatRegular(fd, st, error_)) return Result::failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return Result::busy;
      error_ = ErrnoText(err);
      return Result::failed;
    }
    // The holder before us removes the file before it lets go: a lock taken on a file that no
    // longer has this name keeps nobody out, so take it again on the new one.
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
      remove_ = !IsKept(IdOfStat(st), keep);
      handle_ = fd;
      return Result::locked;
    }
    ::close(fd);
  }
  error_ = ErrnoText(EAGAIN);
  return Result::failed;
#endif
}

void IgnoreFileSizeSignal() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace rv2k
