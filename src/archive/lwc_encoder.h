// The LWC encoder (rv2k_archive_making): blocks that the decoder of lwc_codec.h reads back exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/byte_io.h"
#include "archive/lwc_codec.h"

namespace rv2k {

struct LwcEncodeOptions {
  // Match candidates examined per position. On the sample game's block-compressed pictures, 64
  // rather than 16 makes the blocks about 1.3% smaller with 2.5% fewer copies, for about a quarter
  // more encoding time; 128 gains another 0.6% at half again the time.
  int max_chain = 64;
};

// Compresses `data` into a complete LWC block that DecodeLwcBlock reads back exactly. The literal
// table lists bytes by how often they remain literals, so frequent ones get the short codes; copies
// are chosen where they take fewer bits than the literals they replace. `data` must not be larger
// than LWC_MAX_UNPACKED_SIZE, which no decoder accepts.
std::vector<std::uint8_t> EncodeLwcBlock(ByteSpan data, const LwcEncodeOptions& options = {});

}  // namespace rv2k
