/*
 * Decides whether a pending manifest belongs to the rebuilt archive by comparing the archive's
 * length and record checksums with it. FindManifest and SettleRebuiltArchive both pass the pending
 * file through LoadManifest and then ManifestMatches. The first only reads, and falls back to the
 * ordinary manifest; the second changes the disk, renaming the pending file or removing it.
 */
#include "jobs/rebuilt_pair.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "jobs/messages.h"
#include "jobs/owned_files.h"
#include "jobs/paths.h"
#include "jobs/platform.h"

namespace rv2k {

namespace fs = std::filesystem;

namespace {
constexpr std::uint64_t MANIFEST_LIMIT = std::uint64_t{64} << 20;
constexpr std::size_t CHUNK = std::size_t{1} << 20;
}  // namespace

fs::path PendingManifestPath(const fs::path& rebuilt) {
  fs::path p = ManifestPath(rebuilt);
  p += ".pending";
  return p;
}

bool LoadManifest(const fs::path& path, Manifest& m, std::string& error) {
  File f;
  // Stays -1 when the open fails, so one test covers that and a failing Length(). The test must
  // come before the cast below, which would turn -1 into a huge size.
  std::int64_t len = -1;
  if (f.OpenRead(path)) len = f.Length();
  if (len < 0) {
    error = msg::ManifestUnreadable(f.error());
    return false;
  }
  if (static_cast<std::uint64_t>(len) > MANIFEST_LIMIT) {
    error = msg::ManifestTooLarge(len);
    return false;
  }
  std::string text(static_cast<std::size_t>(len), '\0');
  if (!f.ReadExact(text.data(), text.size())) {
    error = msg::ManifestUnreadable(f.error());
    return false;
  }
  std::string why;
  if (!ParseManifest(text, m, why)) {
    error = msg::ManifestMalformed(why);
    return false;
  }
  return true;
}

bool CrcOfRange(File& f, std::uint64_t at, std::uint64_t size, std::vector<std::uint8_t>& buffer,
                std::uint32_t& crc) {
  crc = 0;
  if (!f.Seek(at)) return false;
  // The minimum is taken in 64 bits before narrowing. A range of 2.5 MiB is read as 1, 1 and 0.5
  // MiB, each CRC continuing the last; size 0 reads nothing and leaves crc at 0.
  buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, CHUNK)));
  for (std::uint64_t done = 0; done < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, size - done));
    if (!f.ReadExact(buffer.data(), n)) return false;
    crc = Crc32(crc, ByteSpan(buffer.data(), n));
    done += n;
  }
  return true;
}

bool ManifestMatches(const Manifest& m, const fs::path& rebuilt) {
  File f;
  if (!f.OpenRead(rebuilt)) return false;
  const std::int64_t len = f.Length();
  if (len < 0 || static_cast<std::uint64_t>(len) != m.rebuilt_length) return false;
  std::vector<std::uint8_t> buffer;
  for (const ManifestRecord& r : m.records) {
    std::uint32_t crc = 0;
    // The first test keeps the subtraction from wrapping, where record_at + size could overflow.
    // With a length of 100, a record at 90 of size 20 is refused because 20 > 10.
    if (r.record_at > m.rebuilt_length || r.size > m.rebuilt_length - r.record_at ||
        !CrcOfRange(f, r.record_at, r.size, buffer, crc) || crc != r.crc32) {
      return false;
    }
  }
  return true;
}

ManifestFound FindManifest(const fs::path& rebuilt, Manifest& m, std::string& why) {
  m = Manifest{};
  std::error_code ec;
  const fs::path pending = PendingManifestPath(rebuilt);
  if (fs::exists(fs::symlink_status(pending, ec)) && LoadManifest(pending, m, why) &&
      ManifestMatches(m, rebuilt)) {
    return ManifestFound::pending;
  }
  // The pending attempt may have filled m or set why before it was turned down; neither may leak
  // into the answer about the ordinary manifest.
  m = Manifest{};
  why.clear();
  const fs::path manifest = ManifestPath(rebuilt);
  if (!fs::exists(fs::symlink_status(manifest, ec))) return ManifestFound::missing;
  // This manifest is parsed but not compared with the archive, so `current` promises only that it
  // could be read.
  return LoadManifest(manifest, m, why) ? ManifestFound::current : ManifestFound::damaged;
}

bool SettleRebuiltArchive(const fs::path& rebuilt, std::span<const FileId> keep, std::string& error) {
  const fs::path pending = PendingManifestPath(rebuilt);
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(pending, ec);
  if (st.type() == fs::file_type::not_found) return true;
  Manifest m;
  std::string why;
  // The status is that of the path itself, so a symbolic link is not a regular file and goes to
  // the removal below without being read.
  if (fs::is_regular_file(st) && LoadManifest(pending, m, why) && ManifestMatches(m, rebuilt)) {
    // The archive was put in place, its manifest not yet.
    if (ReplaceFile(pending, ManifestPath(rebuilt), why)) return true;
    error = msg::WithDetail(msg::MANIFEST_NOT_IN_PLACE, PathToUtf8(ManifestPath(rebuilt)), why);
    return false;
  }
  // The archive was not replaced: the pending manifest describes nothing.
  if (RemoveOwnedFile(pending, keep, why)) return true;
  error = msg::WithDetail(msg::CANNOT_REMOVE_TEMP, PathToUtf8(pending), why);
  return false;
}

}  // namespace rv2k
