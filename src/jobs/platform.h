// The little that differs between systems: opening files by their (possibly non-ASCII) names,
// safely (only regular files are read; a file is written as a new file, never through a link),
// flushing to disk, copying a stretch of one file into another, replacing a file in one step,
// and locking. (The console's own calls are in the console front end.)
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace rv2k {

// Which file a name stands for: two names that give equal ids are the same file (hard links, or a
// link and its target).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool valid = false;
  friend bool operator==(const FileId& a, const FileId& b) {
    return a.valid && b.valid && a.device == b.device && a.file == b.file;
  }
};

// What a file is and holds as far as the system tells without reading it: its id, length and the
// time of its last change. A file whose stamp is unchanged has not been written to in between.
struct FileStamp {
  FileId id;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own units
  friend bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.id == b.id && a.size == b.size && a.modified == b.modified;
  }
};

// The id of the file that `path` names: with `follow`, of what a link points at; without, of the
// name itself (a link's own id). Invalid when nothing is there.
FileId FileIdOf(const std::filesystem::path& path, bool follow = true);

// How a copy between two files ended (CopyFileRange below).
enum class CopyStatus { ok, read_failed, write_failed };

// A file handle that closes itself. Every failing call records a text naming the OS error.
class File {
 public:
  File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens an existing regular file for reading only. A folder, pipe, device or socket is refused
  // with a reason naming it, without waiting on it (a pipe with no writer would block forever).
  [[nodiscard]] bool OpenRead(const std::filesystem::path& path);
  // Creates `path` as a new file for writing. What stood at that name before (a file, or a link) is
  // removed first and a new file made in its place, so a link is replaced, never written through.
  // Refused when the name holds something else (a folder, pipe, device), or one of the files in
  // `keep` (the game's archive, the user's picture: a hard link to them, or the very name).
  [[nodiscard]] bool Create(const std::filesystem::path& path, std::span<const FileId> keep = {});
  // Creates a new file beside `target`, named after it with a unique ending (".<n>.tmp"); never
  // opens an existing file. `made` receives its name.
  [[nodiscard]] bool CreateTemp(const std::filesystem::path& target, std::filesystem::path& made);

  bool is_open() const { return f_ != nullptr; }
  // Reads up to `size` bytes; returns how many were read (fewer only at the end or on error).
  std::size_t Read(void* data, std::size_t size);
  // Reads exactly `size` bytes or fails.
  [[nodiscard]] bool ReadExact(void* data, std::size_t size);
  [[nodiscard]] bool Write(const void* data, std::size_t size);
  [[nodiscard]] bool Seek(std::uint64_t offset);
  // The file's length; -1 on error.
  std::int64_t Length();
  // Flushes buffered data and asks the system to put it on disk: the data and what is needed to
  // read it back (the length), not the times of the file (fdatasync where the system has it).
  [[nodiscard]] bool Sync();
  // Asks the system to start writing the given bytes of a file opened for writing to disk now,
  // without waiting for them, so that a later Sync has less left to do. Only a hint: a failure is
  // not reported. Where the system has no such call (Windows), a thread of the file's own puts
  // what has reached the system on disk, one flush after another, until Sync or Close.
  void StartWriteback(std::uint64_t offset, std::uint64_t length);
  // Closes the file, reporting a failure of the last flush.
  [[nodiscard]] bool Close();

  // The open file's id, and its stamp (invalid id on failure).
  FileId id() const;
  FileStamp Stamp() const;

  // The reason of the last failing call for a person (msg::SystemReason), e.g.
  // "磁盘已满（No space left on device）".
  const std::string& error() const { return error_; }

 private:
  friend CopyStatus CopyFileRange(File& from, std::uint64_t offset, std::uint64_t length, File& to,
                                  std::vector<std::uint8_t>& buffer, std::string& error);
  void Fail();
  // Ends the writeback StartWriteback began, if any, after the disk write under way.
  void StopWriteback();
  std::FILE* f_ = nullptr;
  std::string error_;
  struct Writeback;
  struct WritebackEnd {  // deletes it; where it is defined, beside the system's calls
    void operator()(Writeback* writeback) const;
  };
  std::unique_ptr<Writeback, WritebackEnd> writeback_;
};

// Copies `length` bytes of `from`, starting at its byte `offset`, to `to` at its current position,
// and leaves `to` after them; the position of `from` is undefined afterwards. Where the system can
// copy between files itself (copy_file_range on Linux, which shares the blocks on file systems that
// can) it does, without the bytes passing through the program; otherwise, and where that call is
// refused for these two files, the bytes go through `buffer` (resized to a few MiB when it is
// empty). On failure `error` names the system's reason, and the status tells which side failed
// (reaching the end of `from` early is a read failure).
[[nodiscard]] CopyStatus CopyFileRange(File& from, std::uint64_t offset, std::uint64_t length, File& to,
                                       std::vector<std::uint8_t>& buffer, std::string& error);

// Moves `from` over `to` in one step (replacing `to` if it exists). With `durable`, the move is on
// disk when the call returns (Windows waits for it; elsewhere the folder is not synced).
[[nodiscard]] bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to,
                               std::string& error, bool durable = true);

// This process's id.
std::uint64_t CurrentProcessId();

// Whether a process with this id runs (or may: an id that cannot be asked about counts as running).
bool ProcessRunning(std::uint64_t pid);

// An exclusive lock held through a small file of its own (advisory: it keeps out only others who
// take the same lock). Released when the object goes, and its file removed.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  enum class Result { locked, busy, failed };
  // Takes the lock at `path` without waiting: busy when someone else holds it; failed (with
  // error()) when the lock file cannot be made. A link at the name (also one to nothing) is
  // replaced by a lock file of its own. When the name holds one of the files in `keep` (the game's
  // archive under another name), the lock is taken on it but the file is never removed.
  [[nodiscard]] Result Acquire(const std::filesystem::path& path, std::span<const FileId> keep = {});
  bool held() const { return handle_ != -1; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path path_;
  std::intptr_t handle_ = -1;
  bool remove_ = true;  // the lock file is removed when the lock goes
  std::string error_;
};

// A file-size limit (ulimit -f) makes writes past it fail with "File too large" instead of ending
// the program with a signal, so the job can report it and clean up. Process-wide; harmless to
// call again.
void IgnoreFileSizeSignal();

}  // namespace rv2k
