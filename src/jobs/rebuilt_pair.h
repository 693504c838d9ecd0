// The rebuilt archive and its manifest change together. An import puts them in place in three
// steps: its new manifest becomes "res_grp_velmar.bin.manifest.pending", the new archive takes the
// place of "res_grp_velmar.bin", and the pending manifest that of the manifest. Whatever moment ends
// an import (a kill, a failing rename), the archive is described either by the manifest or by the
// pending one: the pending manifest is used where it describes the archive (verify reads it so;
// the next import puts it in place) and removed where it does not (the archive was not replaced).
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "jobs/manifest.h"
#include "jobs/platform.h"

namespace rv2k {

// rebuilt + ".manifest.pending"
std::filesystem::path PendingManifestPath(const std::filesystem::path& rebuilt);

// Reads and parses a manifest file (of a bounded size); false with `error` saying why.
[[nodiscard]] bool LoadManifest(const std::filesystem::path& path, Manifest& m, std::string& error);

// The CRC-32 of `size` bytes of `f` from `at`, read through `buffer` (resized as needed); false
// when they cannot all be read (f.error() says why).
[[nodiscard]] bool CrcOfRange(File& f, std::uint64_t at, std::uint64_t size,
                              std::vector<std::uint8_t>& buffer, std::uint32_t& crc);

// Whether `m` describes the file `rebuilt` as it is: its length, and every record's CRC-32.
bool ManifestMatches(const Manifest& m, const std::filesystem::path& rebuilt);

// Which manifest describes the rebuilt archive `rebuilt`, read into `m`.
enum class ManifestFound {
  pending,  // the pending manifest: an import ended between its renames, and it describes the archive
  current,  // the manifest
  missing,  // there is no manifest (nor a pending one that describes the archive)
  damaged,  // the manifest cannot be read or is malformed; `why` says how
};
ManifestFound FindManifest(const std::filesystem::path& rebuilt, Manifest& m, std::string& why);

// Finishes what an import that ended between its renames left: a pending manifest that describes
// the rebuilt archive takes the manifest's place; one that does not is removed. False, with `error`
// a message for the user, when that cannot be done.
// Files in `keep` are never removed.
[[nodiscard]] bool SettleRebuiltArchive(const std::filesystem::path& rebuilt, std::span<const FileId> keep,
                                        std::string& error);

}  // namespace rv2k
