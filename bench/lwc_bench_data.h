// DXT-like texture records for the LWC benchmarks when the sample game generator is not built:
// procedural pictures (gradients, shapes, noise) block-compressed to DXT1 or DXT5, each behind a
// 56-byte record header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rv2k::bench {

// Records of about `total_bytes` bytes altogether, drawn from `seed`.
std::vector<std::vector<std::uint8_t>> MakeDxtRecords(std::uint32_t seed, std::size_t total_bytes);

}  // namespace rv2k::bench
