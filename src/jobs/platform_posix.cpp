// The platform's calls on Linux and other POSIX systems (platform.h).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <limits>
#include <system_error>

#include "jobs/messages.h"
#include "jobs/platform.h"
#include "jobs/platform_internal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rv2k {

// The system starts the writeback itself where asked (StartWriteback): nothing is kept for it.
struct File::Writeback {};

void File::WritebackEnd::operator()(Writeback* writeback) const {
  delete writeback;
}

namespace {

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

}  // namespace

FileId FileIdOf(const std::filesystem::path& path, bool follow) {
  struct stat st {};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return {};
  return IdOfStat(st);
}

FileId File::id() const {
  if (!f_) return {};
  struct stat st {};
  if (::fstat(fileno(f_), &st) != 0) return {};
  return IdOfStat(st);
}

FileStamp File::Stamp() const {
  FileStamp stamp;
  if (!f_) return stamp;
  struct stat st {};
  if (::fstat(fileno(f_), &st) != 0) return stamp;
  stamp.id = IdOfStat(st);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return stamp;
}

bool File::OpenRead(const std::filesystem::path& path) {
  error_.clear();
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
}

bool File::Create(const std::filesystem::path& path, std::span<const FileId> keep) {
  error_.clear();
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
}

bool File::CreateTemp(const std::filesystem::path& target, std::filesystem::path& made) {
  error_.clear();
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = NextTempName(target);
    const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      Fail();
      return false;
    }
    f_ = ::fdopen(fd, "wb");
    if (!f_) ::close(fd);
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

bool File::Seek(std::uint64_t offset) {
  errno = 0;
  const int rc = fseeko(f_, static_cast<off_t>(offset), SEEK_SET);
  if (rc != 0) {
    Fail();
    return false;
  }
  return true;
}

std::int64_t File::Length() {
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
#if defined(__linux__)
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
  return CopyThroughBuffer(from, offset + done, length - done, to, buffer, error);
}

bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error,
                 bool durable) {
  (void)durable;
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) {
    error = msg::SystemReason(ec);
    return false;
  }
  return true;
}

std::uint64_t CurrentProcessId() {
  return static_cast<std::uint64_t>(::getpid());
}

bool ProcessRunning(std::uint64_t pid) {
  if (pid == 0 || pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

FileLock::~FileLock() {
  if (handle_ == -1) return;
  // The file is removed only while its name still stands for it: never a file put there since,
  // and never a kept one.
  // Removed while still held, so whoever takes it next makes a new file; see Acquire.
  struct stat mine {};
  struct stat now {};
  if (remove_ && ::fstat(static_cast<int>(handle_), &mine) == 0 && ::lstat(path_.c_str(), &now) == 0 &&
      mine.st_dev == now.st_dev && mine.st_ino == now.st_ino) {
    ::unlink(path_.c_str());
  }
  ::close(static_cast<int>(handle_));
}

FileLock::Result FileLock::Acquire(const std::filesystem::path& path, std::span<const FileId> keep) {
  path_ = path;
  remove_ = true;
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
}

void IgnoreFileSizeSignal() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace rv2k
