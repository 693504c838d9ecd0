// The little that differs between systems: opening files by their (possibly non-ASCII) names,
// flushing to disk, replacing a file in one step, and whether a stream is a terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace rv2k {

// A file handle that closes itself. Every failing call records a text naming the OS error.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens an existing file for reading only.
  [[nodiscard]] bool OpenRead(const std::filesystem::path& path);
  // Creates a file (or truncates an existing one) for writing.
  [[nodiscard]] bool Create(const std::filesystem::path& path);

  bool is_open() const { return f_ != nullptr; }
  // Reads up to `size` bytes; returns how many were read (fewer only at the end or on error).
  std::size_t Read(void* data, std::size_t size);
  // Reads exactly `size` bytes or fails.
  [[nodiscard]] bool ReadExact(void* data, std::size_t size);
  [[nodiscard]] bool Write(const void* data, std::size_t size);
  [[nodiscard]] bool Seek(std::uint64_t offset);
  // The file's length; -1 on error.
  std::int64_t Length();
  // Flushes buffered data and asks the system to put it on disk.
  [[nodiscard]] bool Sync();
  // Closes the file, reporting a failure of the last flush.
  [[nodiscard]] bool Close();

  // The OS error of the last failing call, e.g. "No space left on device".
  const std::string& error() const { return error_; }

 private:
  void Fail();
  std::FILE* f_ = nullptr;
  std::string error_;
};

// Moves `from` over `to` in one step (replacing `to` if it exists).
[[nodiscard]] bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to,
                               std::string& error);

bool StderrIsTerminal();
// Columns of the terminal on stderr, or 80.
int TerminalColumns();

}  // namespace rv2k
