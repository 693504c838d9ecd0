// LWC encoder: hash-chain match search with a lazy, cost-aware choice between literals and copies.
//
// The format has no entropy coder: every number x costs 2 * floor(log2(x + 2)) bits, so a literal
// costs what its place in the literal table makes it cost, and a copy costs its distance code
// (at least 16 bits, since it starts at 256) plus its length code. The parse measures each choice
// in those bits: a match is worth taking when the literals it replaces cost more than its codes.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <numeric>

#include "archive/archive_layout.h"
#include "archive/lwc_codec.h"
#include "archive/lwc_encoder.h"

namespace rv2k {

namespace {

constexpr std::uint32_t MIN_MATCH = 3;  // a copy is at least 3 bytes long (length code 0)
// Hash table sizes: about one slot per four input bytes, within these bounds.
constexpr unsigned MIN_HASH_BITS = 10;
constexpr unsigned MAX_HASH_BITS = 16;
// A match this long ends the search; once one this long is found, the search goes a quarter as
// deep. Data that repeats a lot has long hash chains, and walking them is most of the time.
constexpr std::uint32_t NICE_LENGTH = 128;
constexpr std::uint32_t GOOD_LENGTH = 16;
constexpr std::uint32_t LAZY_LENGTH = 32;
constexpr std::uint32_t NO_POS = 0xFFFFFFFFu;

// Bits of the number x in the stream: a prefix of n bits and n value bits, n = floor(log2(x + 2)).
inline std::uint32_t NumberBits(std::uint64_t x) {
  return 2u * static_cast<std::uint32_t>(std::bit_width(x + 2) - 1);
}

inline std::uint32_t CopyBits(std::uint32_t distance, std::uint32_t length) {
  return NumberBits(std::uint64_t{distance} + 256) + NumberBits(length - MIN_MATCH);
}

inline std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline std::uint32_t Hash4(const std::uint8_t* p, unsigned bits) {
  return (Load32(p) * 2654435761u) >> (32 - bits);
}

// Length of the common run of a and b, at most `limit` bytes.
inline std::uint32_t MatchLength(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t limit) {
  std::uint32_t n = 0;
  while (n + 8 <= limit) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        return n + static_cast<std::uint32_t>(std::countr_zero(x ^ y) / 8);
      } else {
        return n + static_cast<std::uint32_t>(std::countl_zero(x ^ y) / 8);
      }
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

struct BitWriter {
  std::vector<std::uint8_t>& out;
  std::uint64_t acc = 0;  // pending bits, the oldest highest
  unsigned count = 0;     // number of pending bits, below 8 between calls

  // `bits` is at most 32 here; pending bits stay below 8, so the accumulator never overflows.
  void Put(std::uint64_t value, unsigned bits) {
    acc = (acc << bits) | value;
    count += bits;
    while (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> count));
    }
  }
  void Number(std::uint32_t x) {
    const std::uint64_t biased = std::uint64_t{x} + 2;
    const unsigned n = static_cast<unsigned>(std::bit_width(biased) - 1);
    // n - 1 one-bits, a zero bit, then the n low bits of x + 2 (its top bit is the implied 1).
    const std::uint64_t prefix = ((std::uint64_t{1} << (n - 1)) - 1) << 1;
    Put(prefix, n);
    Put(biased - (std::uint64_t{1} << n), n);
  }
  void Flush() {
    if (count) out.push_back(static_cast<std::uint8_t>(acc << (8 - count)));
    count = 0;
  }
};

struct Command {
  std::uint32_t literals;  // literal bytes before the copy
  std::uint32_t distance;  // 0 when there is no copy (the tail of the data)
  std::uint32_t length;
};

class MatchFinder {
 public:
  MatchFinder(ByteSpan data, int max_chain)
      : data_(data.data()),
        size_(static_cast<std::uint32_t>(data.size())),
        max_chain_(max_chain < 1 ? 1 : max_chain),
        hash_bits_(
            std::clamp(static_cast<unsigned>(std::bit_width(data.size() / 4)), MIN_HASH_BITS, MAX_HASH_BITS)),
        head_(std::size_t{1} << hash_bits_, NO_POS),
        // Every position is linked when it is inserted, before any chain reaches it.
        prev_(std::make_unique_for_overwrite<std::uint32_t[]>(data.size())) {}

  // Inserts every position below `end` that has not been inserted yet.
  void InsertUpTo(std::uint32_t end) {
    const std::uint32_t last = size_ >= 4 ? size_ - 3 : 0;  // positions with 4 bytes to hash
    if (end > last) end = last;
    for (; next_insert_ < end; ++next_insert_) {
      const std::uint32_t h = Hash4(data_ + next_insert_, hash_bits_);
      prev_[next_insert_] = head_[h];
      head_[h] = next_insert_;
    }
  }

  struct Match {
    std::uint32_t distance = 0;
    std::uint32_t length = 0;
    std::int32_t saving = 0;  // bits saved against coding the same bytes as literals
  };

  // The most profitable copy at `pos`, among candidates that share its first 4 bytes.
  Match Best(std::uint32_t pos, const std::uint32_t* literal_prefix) {
    Match best;
    if (pos + 4 > size_) return best;
    InsertUpTo(pos);
    const std::uint32_t limit = std::min<std::uint32_t>(size_ - pos, LWC_MAX_MATCH_LENGTH);
    const std::uint8_t* here = data_ + pos;
    std::uint32_t cand = head_[Hash4(here, hash_bits_)];
    std::uint32_t best_len = MIN_MATCH;
    int chain = max_chain_;
    for (; cand != NO_POS && chain > 0; cand = prev_[cand], --chain) {
      const std::uint8_t* there = data_ + cand;
      // Candidates come nearest first and a farther copy costs at least as many bits, so only a
      // longer one can be better: it must agree on the 4 bytes that end just past the best
      // length (at first, on the 4 bytes hashed, which also passes over hash collisions).
      if (Load32(there + best_len - 3) != Load32(here + best_len - 3)) continue;
      const std::uint32_t len = MatchLength(there, here, limit);
      if (len <= best_len) continue;
      const std::uint32_t distance = pos - cand;
      const std::int32_t saving = static_cast<std::int32_t>(literal_prefix[pos + len] - literal_prefix[pos]) -
                                  static_cast<std::int32_t>(CopyBits(distance, len));
      if (saving > best.saving) {
        best = {distance, len, saving};
        best_len = len;
        if (len >= NICE_LENGTH || len == limit) break;
        if (len >= GOOD_LENGTH && chain > max_chain_ / 4) chain = max_chain_ / 4;
      }
    }
    return best;
  }

 private:
  const std::uint8_t* data_;
  std::uint32_t size_;
  int max_chain_;
  unsigned hash_bits_;
  std::uint32_t next_insert_ = 0;
  std::vector<std::uint32_t> head_;
  std::unique_ptr<std::uint32_t[]> prev_;
};

// Literal table order: most frequent byte first, so it gets the shortest code. Ties keep byte
// order, which makes the output deterministic.
std::array<std::uint8_t, 256> TableByFrequency(const std::array<std::uint64_t, 256>& freq) {
  std::array<std::uint8_t, 256> table{};
  std::iota(table.begin(), table.end(), 0);
  std::stable_sort(table.begin(), table.end(), [&](auto a, auto b) { return freq[a] > freq[b]; });
  return table;
}

std::array<std::uint32_t, 256> LiteralBits(const std::array<std::uint8_t, 256>& table) {
  std::array<std::uint32_t, 256> bits{};
  for (std::uint32_t c = 0; c < 256; ++c) bits[table[c]] = NumberBits(c);
  return bits;
}

std::vector<Command> Parse(ByteSpan data, const std::array<std::uint32_t, 256>& literal_bits,
                           const LwcEncodeOptions& options) {
  const auto size = static_cast<std::uint32_t>(data.size());
  // literal_prefix[i]: bits of bytes 0..i-1 as literals, so any run's literal cost is a difference.
  auto literal_prefix = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t{size} + 1);
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < size; ++i) {
    literal_prefix[i] = static_cast<std::uint32_t>(total);
    total += literal_bits[data[i]];
  }
  literal_prefix[size] = static_cast<std::uint32_t>(total);
  // The prefix sums wrap for inputs beyond 256 MB of 16-bit literals; differences of nearby
  // positions stay right modulo 2^32, which is all Best() takes from them.

  MatchFinder finder(data, options.max_chain);
  std::vector<Command> commands;
  std::uint32_t pos = 0;
  std::uint32_t literal_start = 0;
  MatchFinder::Match pending = finder.Best(0, literal_prefix.get());
  while (pos < size) {
    MatchFinder::Match current = pending;
    if (current.saving <= 0) {
      ++pos;
      pending = finder.Best(pos, literal_prefix.get());
      continue;
    }
    // Lazy step: a literal here and a copy from the next byte may save more than this copy.
    // A long copy is kept as it is; looking one byte on would rarely beat it.
    if (current.length < LAZY_LENGTH) {
      MatchFinder::Match next = finder.Best(pos + 1, literal_prefix.get());
      if (next.saving > current.saving) {
        ++pos;
        pending = next;
        continue;
      }
    }
    commands.push_back({pos - literal_start, current.distance, current.length});
    pos += current.length;
    literal_start = pos;
    pending = finder.Best(pos, literal_prefix.get());
  }
  commands.push_back({pos - literal_start, 0, 0});
  return commands;
}

}  // namespace

std::vector<std::uint8_t> EncodeLwcBlock(ByteSpan data, const LwcEncodeOptions& options) {
  // The match search itself depends on the table only through the costs; the table that is
  // written is the frequency order of the bytes that end up as literals.
  std::array<std::uint64_t, 256> freq{};
  for (auto b : data) ++freq[b];
  const std::vector<Command> commands = Parse(data, LiteralBits(TableByFrequency(freq)), options);

  std::array<std::uint64_t, 256> literal_freq{};
  std::size_t at = 0;
  for (const Command& c : commands) {
    for (std::uint32_t i = 0; i < c.literals; ++i) ++literal_freq[data[at + i]];
    at += c.literals + c.length;
  }
  const std::array<std::uint8_t, 256> table = TableByFrequency(literal_freq);
  std::array<std::uint32_t, 256> code_of{};
  for (std::uint32_t c = 0; c < 256; ++c) code_of[table[c]] = c;

  std::vector<std::uint8_t> out(LWC_HEADER_SIZE);
  out.reserve(LWC_HEADER_SIZE + data.size() / 2 + 64);
  StoreLe32(out.data(), LWC_MAGIC);
  StoreLe32(out.data() + 4, static_cast<std::uint32_t>(data.size()));
  std::copy(table.begin(), table.end(), out.begin() + LWC_LITERAL_TABLE_OFFSET);
  BitWriter bw{out};
  at = 0;
  for (const Command& c : commands) {
    for (std::uint32_t i = 0; i < c.literals; ++i) bw.Number(code_of[data[at + i]]);
    at += c.literals;
    if (c.length) {
      bw.Number(c.distance + 256);
      bw.Number(c.length - MIN_MATCH);
      at += c.length;
    }
  }
  bw.Flush();
  StoreLe32(out.data() + 8, static_cast<std::uint32_t>(out.size() - LWC_HEADER_SIZE));
  return out;
}

}  // namespace rv2k
