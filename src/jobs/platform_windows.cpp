// The platform's calls on Windows (platform.h).
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// <windows.h> turns ReplaceFile into ReplaceFileW; this file defines rv2k::ReplaceFile.
#undef ReplaceFile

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
#include "jobs/platform.h"
#include "jobs/platform_internal.h"

namespace rv2k {

// The thread that flushes a file to disk while it is being written (Windows has no call that only
// starts the writeback). A flush asked for while one runs is done once that one has ended; asks in
// between make one flush. The thread is ended before the file's own Sync or Close.
struct File::Writeback {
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
};

void File::WritebackEnd::operator()(Writeback* writeback) const {
  delete writeback;
}

namespace {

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

}  // namespace

FileId FileIdOf(const std::filesystem::path& path, bool follow) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  const FileId id = IdOfHandle(h);
  CloseHandle(h);
  return id;
}

FileId File::id() const {
  if (!f_) return {};
  return IdOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f_))));
}

FileStamp File::Stamp() const {
  FileStamp stamp;
  if (!f_) return stamp;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f_))), &info)) return stamp;
  stamp.id = {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
              true};
  stamp.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  stamp.modified = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                             info.ftLastWriteTime.dwLowDateTime);
  return stamp;
}

bool File::OpenRead(const std::filesystem::path& path) {
  error_.clear();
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
}

bool File::Create(const std::filesystem::path& path, std::span<const FileId> keep) {
  error_.clear();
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
}

bool File::CreateTemp(const std::filesystem::path& target, std::filesystem::path& made) {
  error_.clear();
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = NextTempName(target);
    HANDLE h = CreateFileW(made.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      error_ = WinErrorText(GetLastError());
      return false;
    }
    f_ = StreamOfHandle(h, true);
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
  const int rc = _fseeki64(f_, static_cast<long long>(offset), SEEK_SET);
  if (rc != 0) {
    Fail();
    return false;
  }
  return true;
}

std::int64_t File::Length() {
  const long long n = _filelengthi64(_fileno(f_));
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
  if (_commit(_fileno(f_)) != 0) {
    Fail();
    return false;
  }
  return true;
}

void File::StartWriteback([[maybe_unused]] std::uint64_t offset, [[maybe_unused]] std::uint64_t length) {
  // Only what has reached the system: bytes still in the stream's buffer wait for the next flush.
  if (!f_ || length == 0) return;
  if (!writeback_) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f_)));
    if (handle == INVALID_HANDLE_VALUE) return;
    try {
      writeback_.reset(new Writeback(handle));
    } catch (const std::exception&) {  // no thread to be had: the hint is dropped
      return;
    }
  }
  writeback_->Ask();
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

namespace {}  // namespace

CopyStatus CopyFileRange(File& from, std::uint64_t offset, std::uint64_t length, File& to,
                         std::vector<std::uint8_t>& buffer, std::string& error) {
  error.clear();
  if (length == 0) return CopyStatus::ok;
  if (!from.f_ || !to.f_) {
    error = ErrnoText(EBADF);
    return from.f_ ? CopyStatus::write_failed : CopyStatus::read_failed;
  }
  std::uint64_t done = 0;
  return CopyThroughBuffer(from, offset + done, length - done, to, buffer, error);
}

bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error,
                 bool durable) {
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
  if (!MoveFileExW(from.c_str(), to.c_str(), flags)) {
    error = WinErrorText(GetLastError());
    return false;
  }
  return true;
}

std::uint64_t CurrentProcessId() {
  return GetCurrentProcessId();
}

bool ProcessRunning(std::uint64_t pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  const bool running = !GetExitCodeProcess(h, &code) || code == STILL_ACTIVE;
  CloseHandle(h);
  return running;
}

FileLock::~FileLock() {
  if (handle_ == -1) return;
  // The file is removed only while its name still stands for it: never a file put there since,
  // and never a kept one.
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  const bool ours = remove_ && IdOfHandle(h) == FileIdOf(path_, false);
  CloseHandle(h);
  if (ours) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
}

FileLock::Result FileLock::Acquire(const std::filesystem::path& path, std::span<const FileId> keep) {
  path_ = path;
  remove_ = true;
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
}

void IgnoreFileSizeSignal() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace rv2k
