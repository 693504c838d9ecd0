// The LWC decoder as the format describes it step by step: the stream expanded to one byte per bit,
// every number read bit by bit, every copy byte by byte. Kept only as the yardstick of the
// benchmarks; it checks just enough to stay inside its buffers on the well-formed blocks it is
// given.
#pragma once

#include "archive/lwc_codec.h"

namespace rv2k::bench {

[[nodiscard]] LwcStatus DecodeLwcBlockLiterally(ByteSpan block, MutableByteSpan out);

}  // namespace rv2k::bench
