// Whatever the encoder is given, the block it writes decodes back to exactly that.
//
// The first input byte chooses the match search depth, so short and long searches are both
// exercised; the rest is the data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/lwc_codec.h"
#include "archive/lwc_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  rv2k::LwcEncodeOptions options;
  options.max_chain = 1 + data[0] % 80;
  const rv2k::ByteSpan input(data + 1, size - 1);
  const std::vector<std::uint8_t> block = rv2k::EncodeLwcBlock(input, options);

  rv2k::LwcHeader header;
  if (rv2k::ParseLwcHeader(block, header) != rv2k::LwcStatus::ok) std::abort();
  if (header.unpacked_size != input.size()) std::abort();
  std::vector<std::uint8_t> out(rv2k::LwcOutputBufferSize(header.unpacked_size));
  if (rv2k::DecodeLwcBlock(block, out) != rv2k::LwcStatus::ok) std::abort();
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (out[i] != input[i]) std::abort();
  }
  return 0;
}
