// The user's DDS picture compared with the texture record it replaces: what the game will make of
// the new pixel data under the old record's header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/byte_io.h"

namespace rv2k {

// One way in which a DDS picture disagrees with the record it replaces.
struct PictureCheck {
  // The game would show garbage (another size or kind, too few pixel bytes, no DDS header, a
  // header longer than 128 bytes): the import asks before it writes. Otherwise only a note (extra
  // mipmap levels, bytes the game will not read).
  bool harmful = false;
  std::string text;
};

// What the game will make of the imported record, compared with the record it replaces. The
// rebuilt archive keeps the old record's header, so the game reads the new pixel data with the
// old size and format; every way in which the DDS file disagrees with that header gives one line.
// `dds_head` is the start of the DDS file (at least its first 128 bytes when it has them),
// `record_head` the first bytes of the exported record (up to 56) and `record_length` that
// file's length. Returns nothing when the DDS file matches.
std::vector<PictureCheck> CheckDdsAgainstRecord(ByteSpan dds_head, std::uint64_t dds_length,
                                                ByteSpan record_head, std::uint64_t record_length);

}  // namespace rv2k
