// BC7 blocks (BPTC: 16 bytes for 4×4 pixels, eight modes) decoded to 8-bit RGBA, as the format
// defines them; the import reads DDS pictures of this format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rv2k {

constexpr std::size_t BC7_BLOCK_BYTES = 16;

// Decodes one block into 16 RGBA pixels (64 bytes, rows of four, top row first). A block with no
// mode (its first byte 0) is reserved: every pixel is 0, as the format prescribes.
void DecodeBc7Block(const std::uint8_t* block, std::uint8_t* rgba);

}  // namespace rv2k
