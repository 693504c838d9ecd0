// What the import tests share: the archive an import must leave, and a check of the start of a
// message. (The dialog that counts what the job reports and stops it is in recording_dialog.h.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/archive_builder.h"
#include "support/recording_dialog.h"

namespace rv2k::test {

bool StartsWith(const std::string& s, const std::string& prefix);

// One import as it must come out on top of `base`: entry row `file` of block `dir` points past
// base's end, where the record's first 56 bytes (zero-filled) and the new pixel data are appended.
Bytes ImportedOnTop(const Bytes& base, std::uint32_t dir, std::uint32_t file, const Bytes& record,
                    const Bytes& pixels);
// The pixel data an import takes from a DDS file: every byte after its 128-byte header.
Bytes DdsPixels(const Bytes& dds);

// Writes an earlier rebuilt archive beside the game's archive at `rebuilt` that holds no
// replacement (the game's bytes) with its manifest, as an import that was then undone leaves it;
// returns its bytes.
Bytes WriteEarlierMod(const std::filesystem::path& rebuilt);

// True when an import into the game folder `game` left a temporary file or its lock beside the
// archive or on drive D.
bool ImportLeftJobFiles(const std::filesystem::path& game);

}  // namespace rv2k::test
