// Placeholder LWC encoder: literals only (to be replaced by the matching encoder).
#include <algorithm>
#include <array>
#include <numeric>

#include "archive/archive_layout.h"
#include "archive/lwc_codec.h"

namespace rv2k {

namespace {
struct BitWriter {
  std::vector<std::uint8_t>& out;
  std::uint64_t acc = 0;
  int bits = 0;
  void Put(std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc = (acc << 1) | ((value >> i) & 1);
      if (++bits == 8) {
        out.push_back(static_cast<std::uint8_t>(acc));
        acc = 0;
        bits = 0;
      }
    }
  }
  void Number(std::uint32_t x) {
    unsigned n = 1;
    while ((std::uint64_t{1} << (n + 1)) - 2 <= x) ++n;
    Put((std::uint64_t{1} << (n - 1)) - 1, static_cast<int>(n - 1));
    Put(0, 1);
    Put(x - ((std::uint64_t{1} << n) - 2), static_cast<int>(n));
  }
  void Flush() {
    if (bits) out.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
  }
};
}  // namespace

std::vector<std::uint8_t> EncodeLwcBlock(ByteSpan data, const LwcEncodeOptions&) {
  std::array<std::uint64_t, 256> freq{};
  for (auto b : data) ++freq[b];
  std::array<std::uint8_t, 256> table{};
  std::iota(table.begin(), table.end(), 0);
  std::stable_sort(table.begin(), table.end(), [&](auto a, auto b) { return freq[a] > freq[b]; });
  std::array<std::uint32_t, 256> code_of{};
  for (std::uint32_t c = 0; c < 256; ++c) code_of[table[c]] = c;
  std::vector<std::uint8_t> out(LWC_HEADER_SIZE);
  StoreLe32(out.data(), LWC_MAGIC);
  StoreLe32(out.data() + 4, static_cast<std::uint32_t>(data.size()));
  std::copy(table.begin(), table.end(), out.begin() + LWC_LITERAL_TABLE_OFFSET);
  BitWriter bw{out};
  for (auto b : data) bw.Number(code_of[b]);
  bw.Flush();
  StoreLe32(out.data() + 8, static_cast<std::uint32_t>(out.size() - LWC_HEADER_SIZE));
  return out;
}

}  // namespace rv2k
