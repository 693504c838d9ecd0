// A small game whose entries are of every kind the export meets: LWC textures of both DXT kinds in
// an ordinary and a portrait block, raw entries, an LWC entry that unpacks to nothing and one whose
// record is no texture. For the tests of the jobs that write single entries.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "support/archive_builder.h"

namespace rv2k::test {

using Key = std::pair<std::uint32_t, std::uint32_t>;  // (block, entry)

struct TextureGame {
  Bytes archive;
  std::map<Key, Bytes> textures;  // the record of every texture
};

// Block 3: 0 raw, 1 a 32×32 DXT5 texture, 2 a 16×16 DXT1 texture, 3 LWC of an empty record, 4 LWC
// of a record shorter than its header. Block 33 (a portrait block): 0 a 32×32 DXT1 texture, 1 raw.
// Block 40: 0 an 8×8 DXT5 texture.
// `other`: another game of the same layout (or the same game updated), whose textures 3:1 and 3:2
// trade their sizes and kinds and hold other pixels; the rest is the same.
TextureGame MakeTextureGame(bool other = false);

inline constexpr Key RAW_ENTRY{3, 0};
inline constexpr Key EMPTY_RECORD_ENTRY{3, 3};
inline constexpr Key SHORT_RECORD_ENTRY{3, 4};

}  // namespace rv2k::test
