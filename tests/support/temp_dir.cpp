/*
 * Gives tests a folder of their own, a drive-D setting that is put back afterwards, and whole-file
 * reading and writing. The two scoped types undo their work in their destructors. The environment
 * belongs to the whole process, so nested ScopedDriveD objects must end in reverse order, each
 * restoring what it found. Reading and writing throw on failure, while cleanup and the search for
 * job files use error codes.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace rv2k::test {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter keeps names apart within one process even if the clock reads the same twice; the
  // random number and the time keep separate test processes apart.
  path_ = std::filesystem::temp_directory_path() / ("rv2k_test_" + std::to_string(rd()) + "_" +
                                                    std::to_string(stamp) + "_" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable again before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // A folder is changed before the iterator steps into it, so its contents can then be listed
    // and removed.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

void UnsetEnv(const char* name) {
#ifdef _WIN32
  // On Windows an empty value removes the variable.
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

ScopedDriveD::ScopedDriveD(const std::filesystem::path& folder) {
  if (const char* v = std::getenv("RV2K_DRIVE_D")) {
    // Copied at once, since setting the variable below may invalidate the pointer. The flag tells
    // a variable that was unset from one that was empty.
    old_ = v;
    had_old_ = true;
  }
  const std::u8string s = folder.u8string();
  SetEnv("RV2K_DRIVE_D", std::string(s.begin(), s.end()));
}

ScopedDriveD::~ScopedDriveD() {
  if (had_old_) {
    SetEnv("RV2K_DRIVE_D", old_);
  } else {
    UnsetEnv("RV2K_DRIVE_D");
  }
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // The stream-buffer iterator takes the bytes as they are, whitespace included; an empty file
  // gives an empty vector.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::vector<std::uint8_t>> FileTree(const std::filesystem::path& root) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  // A root that does not exist counts as an empty tree, where the iterator below would throw.
  if (!std::filesystem::exists(root)) return files;
  for (const auto& it : std::filesystem::recursive_directory_iterator(root)) {
    if (it.is_regular_file()) {
      const std::u8string name = std::filesystem::relative(it.path(), root).generic_u8string();
      files[std::string(name.begin(), name.end())] = ReadFileBytes(it.path());
    }
  }
  return files;
}

std::vector<std::filesystem::path> JobFilesLeftIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  // With the error code, a folder that cannot be opened yields no items, so the result is empty.
  for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
    if (item.is_directory(ec)) continue;
    const std::string ext = item.path().extension().string();
    if (ext == ".tmp" || ext == ".lock") found.push_back(item.path());
  }
  return found;
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace rv2k::test
