// What the import tests share: the archive an import must leave, a dialog that counts what the job
// reports and stops it at a chosen point, and a check of the start of a message.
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

// True when an import into the game folder `game` left a temporary file or its lock beside the
// archive or on drive D.
bool ImportLeftJobFiles(const std::filesystem::path& game);

// Dialog operations that also count the bytes the job says it wrote and its looks at
// StopRequested, and ask it to stop from the stop_at-th look on.
class CountingDialog : public RecordingDialog {
 public:
  std::uint64_t bytes = 0;
  int polls = 0;
  int stop_at = 0;  // 0: never
  void AddBytesWritten(std::uint64_t n) override { bytes += n; }
  bool StopRequested() override { return ++polls >= stop_at && stop_at > 0; }
};

}  // namespace rv2k::test
