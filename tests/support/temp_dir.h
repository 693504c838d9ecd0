// A fresh folder per test, removed afterwards, and a drive-D folder inside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace rv2k::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points RV2K_DRIVE_D at `folder` for the life of the object.
class ScopedDriveD {
 public:
  explicit ScopedDriveD(const std::filesystem::path& folder);
  ~ScopedDriveD();

 private:
  std::string old_;
  bool had_old_ = false;
};

void SetEnv(const char* name, const std::string& value);
void UnsetEnv(const char* name);

// The files in `folder` (not below it) that a job leaves only while it runs: its temporary files
// ("….tmp") and its lock ("….lock").
std::vector<std::filesystem::path> JobFilesLeftIn(const std::filesystem::path& folder);

// Every regular file under `root`, by its path relative to `root` (UTF-8), with its bytes.
std::map<std::string, std::vector<std::uint8_t>> FileTree(const std::filesystem::path& root);

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace rv2k::test
