#include "jobs/png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "jobs/texture_image.h"

namespace rv2k {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Deflate symbols used: the 256 bytes, end of block, and the length codes of the copies.
constexpr unsigned END_OF_BLOCK = 256;
constexpr unsigned LITLEN_SYMBOLS = 286;
// Codes are kept to 14 bits, so four of them and the bits left from a flush fit in 64 bits.
constexpr unsigned MAX_CODE_BITS = 14;
constexpr unsigned MAX_CODE_LENGTH_CODE_BITS = 7;
constexpr std::size_t MAX_COPY = 258;
// Pictures of this many rows or more have their Huffman codes built from a sample of the rows.
constexpr std::size_t SAMPLE_FROM_HEIGHT = 64;
// The PNG is made in a buffer that is handed on whenever it holds this much.
constexpr std::size_t OUT_CHUNK = std::size_t{256} << 10;
// Bytes a PNG takes besides its image data: signature, IHDR, IDAT's own, IEND, the zlib header
// and end, the code tables.
constexpr std::size_t PNG_OVERHEAD = 8 + 25 + 12 + 12 + 2 + 4 + 1024;

struct RowPair {
  const std::uint8_t* row;
  const std::uint8_t* up;  // the row above, or none
};

// --- Huffman codes ---

// Code lengths for `freq` (zero frequency: no code), at most `limit` bits: minimum-redundancy
// lengths computed in place (Moffat and Katajainen), then the longest cut to `limit` and the code
// made complete again by lengthening the shortest codes that allow it. With one symbol in use a
// second code of one bit keeps the code complete, as inflaters expect.
void BuildLengths(const std::uint32_t* freq, unsigned n, unsigned limit, std::uint8_t* lengths) {
  std::fill(lengths, lengths + n, std::uint8_t{0});
  std::array<std::uint16_t, LITLEN_SYMBOLS> symbols{};
  unsigned m = 0;
  for (unsigned s = 0; s < n; ++s) {
    if (freq[s] != 0) symbols[m++] = static_cast<std::uint16_t>(s);
  }
  if (m == 0) return;
  if (m == 1) {
    lengths[symbols[0]] = 1;
    lengths[symbols[0] == 0 ? 1 : 0] = 1;
    return;
  }
  std::sort(symbols.begin(), symbols.begin() + m,
            [&](std::uint16_t a, std::uint16_t b) { return freq[a] != freq[b] ? freq[a] < freq[b] : a < b; });
  std::array<std::uint64_t, LITLEN_SYMBOLS> a{};
  for (unsigned i = 0; i < m; ++i) a[i] = freq[symbols[i]];
  // First pass, left to right: pair the two lightest of leaves and inner nodes; inner nodes keep
  // a link to their parent.
  a[0] += a[1];
  std::size_t root = 0, leaf = 2;
  for (std::size_t next = 1; next + 1 < m; ++next) {
    if (leaf >= m || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root++] = next;
    } else {
      a[next] = a[leaf++];
    }
    if (leaf >= m || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = next;
    } else {
      a[next] += a[leaf++];
    }
  }
  // Second pass, right to left: the depth of each inner node.
  a[m - 2] = 0;
  for (std::size_t next = m - 2; next-- > 0;) a[next] = a[a[next]] + 1;
  // Third pass: the depth of each leaf, the deepest first.
  std::size_t available = 1, used = 0, depth = 0;
  std::ptrdiff_t inner = static_cast<std::ptrdiff_t>(m) - 2;
  std::ptrdiff_t next = static_cast<std::ptrdiff_t>(m) - 1;
  while (available > 0) {
    while (inner >= 0 && a[static_cast<std::size_t>(inner)] == depth) {
      ++used;
      --inner;
    }
    while (available > used) {
      a[static_cast<std::size_t>(next--)] = depth;
      --available;
    }
    available = 2 * used;
    ++depth;
    used = 0;
  }
  // Count the codes of each length, the longest cut to `limit`, and restore a complete code.
  std::array<std::uint32_t, 17> count{};
  for (unsigned i = 0; i < m; ++i) ++count[std::min<std::uint64_t>(a[i], limit)];
  std::uint32_t total = 0;
  for (unsigned len = 1; len <= limit; ++len) total += count[len] << (limit - len);
  while (total != (1u << limit)) {
    --count[limit];
    for (unsigned len = limit - 1; len > 0; --len) {
      if (count[len] != 0) {
        --count[len];
        count[len + 1] += 2;
        break;
      }
    }
    --total;
  }
  // The least frequent symbols take the longest codes.
  unsigned i = 0;
  for (unsigned len = limit; len > 0; --len) {
    for (std::uint32_t k = 0; k < count[len]; ++k) lengths[symbols[i++]] = static_cast<std::uint8_t>(len);
  }
}

// Canonical codes for `lengths`, bit-reversed for deflate's least-significant-bit-first order.
void BuildCodes(const std::uint8_t* lengths, unsigned n, std::uint16_t* codes) {
  std::array<unsigned, 16> count{};
  for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;
  std::array<unsigned, 16> next{};
  unsigned code = 0;
  for (unsigned bits = 1; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  for (unsigned s = 0; s < n; ++s) {
    const unsigned len = lengths[s];
    if (len == 0) {
      codes[s] = 0;
      continue;
    }
    unsigned c = next[len]++;
    unsigned reversed = 0;
    for (unsigned i = 0; i < len; ++i) {
      reversed = (reversed << 1) | (c & 1u);
      c >>= 1;
    }
    codes[s] = static_cast<std::uint16_t>(reversed);
  }
}

// --- Bits out ---

class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : out_(out) {}
  // Adds `count` bits; at most 56 may be added between two flushes.
  void Put(std::uint64_t bits, unsigned count) {
    acc_ |= bits << used_;
    used_ += count;
  }
  // Writes the whole bytes; may store up to 8 bytes at the position (the buffer has room).
  void Flush() {
    std::memcpy(out_, &acc_, 8);
    const unsigned whole = used_ >> 3;
    out_ += whole;
    acc_ >>= whole * 8;  // at most 7 bytes: fewer than 64 bits are ever held
    used_ &= 7;
  }
  // Where the next whole byte goes; after a Flush, every byte before it is complete.
  std::uint8_t* position() const { return out_; }
  // Goes on writing at `out`, once the bytes before position() were taken away.
  void MoveTo(std::uint8_t* out) { out_ = out; }
  // Ends the stream on a byte boundary.
  std::uint8_t* Finish() {
    Flush();
    if (used_ != 0) {
      ++out_;
      used_ = 0;
      acc_ = 0;
    }
    return out_;
  }

 private:
  std::uint8_t* out_;
  std::uint64_t acc_ = 0;
  unsigned used_ = 0;
};

// --- Copies of length 3..258 (distance 1) ---

struct LengthCode {
  std::uint16_t symbol;
  std::uint8_t extra_bits;
  std::uint16_t extra;
};

constexpr std::array<LengthCode, MAX_COPY + 1> MakeLengthCodes() {
  constexpr std::uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  constexpr std::uint8_t extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  std::array<LengthCode, MAX_COPY + 1> table{};
  for (unsigned code = 0; code < 29; ++code) {
    const unsigned last = code + 1 < 29 ? base[code + 1] - 1u : 258u;
    for (unsigned len = base[code]; len <= last && len <= MAX_COPY; ++len) {
      table[len] = {static_cast<std::uint16_t>(257 + code), extra[code],
                    static_cast<std::uint16_t>(len - base[code])};
    }
  }
  return table;
}
constexpr std::array<LengthCode, MAX_COPY + 1> LENGTH_CODES = MakeLengthCodes();

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Index of the first byte (in memory order) where two 8-byte loads differ; they must differ.
inline unsigned FirstDifference(std::uint64_t a, std::uint64_t b) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<unsigned>(std::countr_zero(a ^ b)) >> 3;
  } else {
    return static_cast<unsigned>(std::countl_zero(a ^ b)) >> 3;
  }
}

// Length of the run of bytes equal to data[i - 1] starting at i, up to `limit`.
inline std::size_t RunLength(const std::uint8_t* data, std::size_t i, std::size_t limit) {
  const std::uint64_t pattern = 0x0101010101010101ull * data[i - 1];
  std::size_t n = 0;
  while (n + 8 <= limit) {
    const std::uint64_t w = Load64(data + i + n);
    if (w != pattern) return n + FirstDifference(w, pattern);
    n += 8;
  }
  while (n < limit && data[i + n] == data[i - 1]) ++n;
  return n;
}

// Walks filtered bytes as deflate codes: bytes are literals, eight at a time (`literal8`) where
// they can be, else one by one; where the eight bytes at hand all equal the byte before them, the
// run they begin becomes copies at distance 1. A run that begins inside a group of eight loses
// those first bytes to literals; the speed is worth more than the few bytes.
template <typename Literal, typename Literal8, typename Copy>
void Tokenize(const std::uint8_t* data, std::size_t size, Literal&& literal, Literal8&& literal8,
              Copy&& copy) {
  std::size_t i = 0;
  if (size > 0) literal(data[i++]);
  while (i + 8 <= size) {
    const std::uint64_t w = Load64(data + i);
    if (w != 0x0101010101010101ull * data[i - 1]) {
      literal8(data + i);
      i += 8;
      continue;
    }
    std::size_t run = 8 + RunLength(data, i + 8, size - i - 8);
    while (run >= 3) {
      std::size_t take = std::min(run, MAX_COPY);
      // Leave at least 3 for a last copy, or none.
      if (run - take != 0 && run - take < 3) take -= 3;
      copy(take);
      i += take;
      run -= take;
    }
    for (; run > 0; --run) literal(data[i++]);
  }
  for (; i < size; ++i) literal(data[i]);
}

// Whether every pixel's alpha is 255; looks at the pixels a few thousand at a time.
bool IsOpaque(const RgbaImage& image) {
  const std::uint8_t* px = image.pixels.data();
  const std::size_t words = image.pixels.size() / 8;
  constexpr std::uint64_t ALPHA = 0xFF000000FF000000ull;  // the same bytes in either byte order
  constexpr std::size_t CHUNK = 1024;
  for (std::size_t w = 0; w < words; w += CHUNK) {
    std::uint64_t all = ~std::uint64_t{0};
    const std::size_t end = std::min(words, w + CHUNK);
    for (std::size_t k = w; k < end; ++k) all &= Load64(px + 8 * k);
    if ((all & ALPHA) != ALPHA) return false;
  }
  for (std::size_t i = words * 8 + 3; i < image.pixels.size(); i += 4) {
    if (px[i] != 255) return false;
  }
  return true;
}

// One row Up-filtered: each byte less the byte above it (none above the first row). RGBA pixels
// are taken as RGB when `rgb`, unless the rows are RGB already (`rgb_rows`). `out` has 8 bytes of
// room past the row.
void FilterRow(const std::uint8_t* row, const std::uint8_t* up, std::size_t width, bool rgb, bool rgb_rows,
               std::uint8_t* out) {
  if (rgb && !rgb_rows) {
    if (up == nullptr) {
      for (std::size_t x = 0; x < width; ++x) {
        out[3 * x] = row[4 * x];
        out[3 * x + 1] = row[4 * x + 1];
        out[3 * x + 2] = row[4 * x + 2];
      }
      return;
    }
    std::size_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // Two pixels at a time: their bytes less the bytes above, packed from RGBA to RGB, stored
      // as eight bytes of which the last two are overwritten next (the line has room past it).
      constexpr std::uint64_t HIGH = 0x8080808080808080ull;
      for (; x + 2 <= width; x += 2) {
        const std::uint64_t a = Load64(row + 4 * x), b = Load64(up + 4 * x);
        const std::uint64_t d = ((a | HIGH) - (b & ~HIGH)) ^ ((a ^ ~b) & HIGH);
        const std::uint64_t packed = (d & 0xFFFFFFull) | ((d >> 8) & 0xFFFFFF000000ull);
        std::memcpy(out + 3 * x, &packed, 8);
      }
    }
    for (; x < width; ++x) {
      out[3 * x] = static_cast<std::uint8_t>(row[4 * x] - up[4 * x]);
      out[3 * x + 1] = static_cast<std::uint8_t>(row[4 * x + 1] - up[4 * x + 1]);
      out[3 * x + 2] = static_cast<std::uint8_t>(row[4 * x + 2] - up[4 * x + 2]);
    }
    return;
  }
  const std::size_t bytes = width * (rgb ? 3 : 4);
  if (up == nullptr) {
    std::memcpy(out, row, bytes);
    return;
  }
  for (std::size_t x = 0; x < bytes; ++x) out[x] = static_cast<std::uint8_t>(row[x] - up[x]);
}

// Writes the PNG of a picture whose rows come from `rows`: rows(y) gives row y and the row above
// it (none for the first), valid until the next call; rows are asked for in increasing order in
// each of two passes. The rows are RGBA, or RGB when `rgb_rows` (opaque pictures only). The bytes
// go to `out` in order; the IDAT length is then written over bytes given before, when they left
// before it was known. False when `out` failed.
template <typename Rows>
bool WritePng(std::size_t width, std::size_t height, bool opaque, bool rgb_rows, Rows&& rows,
              PngOutput& out) {
  const std::size_t channels = opaque ? 3 : 4;
  const std::size_t stride = width * channels;

  // Rows are filtered one at a time into `line`, which begins with the row's filter byte, 2
  // (Up). Each row is coded on its own: runs do not cross rows.
  thread_local Bytes line;
  if (line.size() < stride + 1 + 8) line.resize(stride + 1 + 8);
  std::uint8_t* const data = line.data();
  data[0] = 2;
  auto filter = [&](std::size_t y) {
    const RowPair pair = rows(y);
    FilterRow(pair.row, pair.up, width, opaque, rgb_rows, data + 1);
  };

  // Symbol frequencies from a sample of the rows; every symbol keeps a count of at least one, so
  // that rows left out of the sample can still be coded. Literals are counted in four tables, so
  // that repeated bytes do not wait on each other's counts.
  std::array<std::uint32_t, LITLEN_SYMBOLS> freq{};
  std::array<std::array<std::uint32_t, 256>, 4> lit_freq{};
  // The sample: rows 1 to 3 of every eighth band of four rows, so that a band decoded for it
  // holds each sampled row and the row above it.
  const bool sample = height >= SAMPLE_FROM_HEIGHT;
  for (std::size_t y = sample ? 1 : 0; y < height; y += sample && y % 4 == 3 ? 30 : 1) {
    filter(y);
    Tokenize(
        data, stride + 1, [&](std::uint8_t b) { ++lit_freq[0][b]; },
        [&](const std::uint8_t* b8) {
          for (unsigned k = 0; k < 8; ++k) ++lit_freq[k & 3][b8[k]];
        },
        [&](std::size_t len) { ++freq[LENGTH_CODES[len].symbol]; });
  }
  for (unsigned b = 0; b < 256; ++b)
    freq[b] = lit_freq[0][b] + lit_freq[1][b] + lit_freq[2][b] + lit_freq[3][b];
  for (auto& f : freq) ++f;

  std::array<std::uint8_t, LITLEN_SYMBOLS> lengths{};
  BuildLengths(freq.data(), LITLEN_SYMBOLS, MAX_CODE_BITS, lengths.data());
  std::array<std::uint16_t, LITLEN_SYMBOLS> codes{};
  BuildCodes(lengths.data(), LITLEN_SYMBOLS, codes.data());
  unsigned hlit = LITLEN_SYMBOLS;
  while (hlit > 257 && lengths[hlit - 1] == 0) --hlit;

  // The code lengths of both alphabets, in the code-length alphabet (0-15, no repeat codes).
  // The distance alphabet is one code of one bit: distance 1.
  std::array<std::uint8_t, LITLEN_SYMBOLS + 1> all_lengths{};
  std::copy(lengths.begin(), lengths.begin() + hlit, all_lengths.begin());
  all_lengths[hlit] = 1;
  const unsigned all_count = hlit + 1;
  std::array<std::uint32_t, 19> cl_freq{};
  for (unsigned i = 0; i < all_count; ++i) ++cl_freq[all_lengths[i]];
  std::array<std::uint8_t, 19> cl_lengths{};
  BuildLengths(cl_freq.data(), 19, MAX_CODE_LENGTH_CODE_BITS, cl_lengths.data());
  std::array<std::uint16_t, 19> cl_codes{};
  BuildCodes(cl_lengths.data(), 19, cl_codes.data());
  static constexpr std::uint8_t CL_ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                11, 4,  12, 3, 13, 2, 14, 1, 15};
  unsigned hclen = 19;
  while (hclen > 4 && cl_lengths[CL_ORDER[hclen - 1]] == 0) --hclen;

  // Output: signature, IHDR, IDAT (zlib stream), IEND, made in a buffer of a few hundred KiB that
  // goes to `out` whenever a row leaves it past OUT_CHUNK. Huffman codes are at most 14 bits a
  // byte, so a row takes at most twice its bytes. The IDAT length is known only at the end: it is
  // written over the 4 bytes kept for it.
  const std::size_t row_bound = 2 * (stride + 1) + 64;
  thread_local Bytes buffer;
  if (buffer.size() < OUT_CHUNK + row_bound + 2048) buffer.resize(OUT_CHUNK + row_bound + 2048);
  std::uint8_t* const base = buffer.data();
  std::uint8_t* p = base;
  auto be32 = [](std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v >> 24);
    at[1] = static_cast<std::uint8_t>(v >> 16);
    at[2] = static_cast<std::uint8_t>(v >> 8);
    at[3] = static_cast<std::uint8_t>(v);
  };
  static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::memcpy(p, SIGNATURE, 8);
  p += 8;
  be32(p, 13);
  std::memcpy(p + 4, "IHDR", 4);
  be32(p + 8, static_cast<std::uint32_t>(width));
  be32(p + 12, static_cast<std::uint32_t>(height));
  p[16] = 8;                  // bit depth
  p[17] = opaque ? 2 : 6;     // truecolour, with alpha or not
  p[18] = p[19] = p[20] = 0;  // deflate, adaptive filtering, no interlace
  be32(p + 21, static_cast<std::uint32_t>(libdeflate_crc32(0, p + 4, 17)));
  p += 25;

  std::uint8_t* const idat = p;
  const std::size_t idat_at = static_cast<std::size_t>(idat - base);
  std::memcpy(idat + 4, "IDAT", 4);
  std::uint8_t* z = idat + 8;
  z[0] = 0x78;  // deflate, 32 KiB window
  z[1] = 0x01;  // fastest, no dictionary
  BitWriter bits(z + 2);
  // The IDAT chunk's CRC covers its type and data; `crc_from` is where the buffer's part of them
  // begins, `idat_bytes` counts its data.
  std::uint32_t crc = 0;
  const std::uint8_t* crc_from = idat + 4;
  std::uint64_t idat_bytes = 0;
  bool ok = true;
  auto drain = [&](std::uint8_t* until) {
    crc = static_cast<std::uint32_t>(
        libdeflate_crc32(crc, crc_from, static_cast<std::size_t>(until - crc_from)));
    idat_bytes += static_cast<std::size_t>(until - crc_from);
    ok = ok && out.Append(base, static_cast<std::size_t>(until - base));
    crc_from = base;
  };
  bits.Put(1 | (2 << 1), 3);  // last block, dynamic Huffman codes
  bits.Put(hlit - 257, 5);
  bits.Put(0, 5);  // one distance code
  bits.Put(hclen - 4, 4);
  bits.Flush();
  for (unsigned i = 0; i < hclen; ++i) {
    bits.Put(cl_lengths[CL_ORDER[i]], 3);
    bits.Flush();
  }
  for (unsigned i = 0; i < all_count; ++i) {
    bits.Put(cl_codes[all_lengths[i]], cl_lengths[all_lengths[i]]);
    bits.Flush();
  }
  // The data. A literal's code and length packed in one table entry.
  std::array<std::uint32_t, 256> lit{};
  for (unsigned b = 0; b < 256; ++b) lit[b] = codes[b] | (std::uint32_t{lengths[b]} << 16);
  unsigned pending = 0;
  std::uint32_t adler = 1;
  for (std::size_t y = 0; y < height && ok; ++y) {
    filter(y);
    adler = libdeflate_adler32(adler, data, stride + 1);
    Tokenize(
        data, stride + 1,
        [&](std::uint8_t b) {
          bits.Put(lit[b] & 0xFFFF, lit[b] >> 16);
          if (++pending == 4) {
            bits.Flush();
            pending = 0;
          }
        },
        [&](const std::uint8_t* b8) {
          if (pending != 0) bits.Flush();
          for (unsigned k = 0; k < 4; ++k) bits.Put(lit[b8[k]] & 0xFFFF, lit[b8[k]] >> 16);
          bits.Flush();
          for (unsigned k = 4; k < 8; ++k) bits.Put(lit[b8[k]] & 0xFFFF, lit[b8[k]] >> 16);
          bits.Flush();
          pending = 0;
        },
        [&](std::size_t len) {
          const LengthCode& lc = LENGTH_CODES[len];
          bits.Flush();
          bits.Put(codes[lc.symbol], lengths[lc.symbol]);
          bits.Put(lc.extra, lc.extra_bits);
          bits.Put(0, 1);  // distance 1
          bits.Flush();
          pending = 0;
        });
    if (static_cast<std::size_t>(bits.position() - base) >= OUT_CHUNK) {
      bits.Flush();
      pending = 0;
      drain(bits.position());
      bits.MoveTo(base);
    }
  }
  bits.Flush();
  bits.Put(codes[END_OF_BLOCK], lengths[END_OF_BLOCK]);
  std::uint8_t* end = bits.Finish();
  be32(end, adler);
  end += 4;
  crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, crc_from, static_cast<std::size_t>(end - crc_from)));
  idat_bytes += static_cast<std::size_t>(end - crc_from);
  be32(end, crc);
  end += 4;
  be32(end, 0);
  std::memcpy(end + 4, "IEND", 4);
  be32(end + 8, 0xAE426082u);
  end += 12;
  // The type's 4 bytes are not part of the length.
  const auto idat_len = static_cast<std::uint32_t>(idat_bytes - 4);
  if (crc_from == idat + 4) {
    be32(idat, idat_len);  // still in the buffer
    return ok && out.Append(base, static_cast<std::size_t>(end - base));
  }
  std::uint8_t length[4];
  be32(length, idat_len);
  return ok && out.Append(base, static_cast<std::size_t>(end - base)) && out.Overwrite(idat_at, length, 4);
}

}  // namespace

std::uint64_t PreviewPngBound(std::uint32_t width, std::uint32_t height) {
  return PNG_OVERHEAD + 2 * (std::uint64_t{width} * 4 + 1) * height;
}

namespace {

// The PNG into a vector of its own size. It is put together in a buffer kept by the thread, as
// large as the PNG can be, so that its pages are mapped once rather than for every picture; a
// buffer grown past SCRATCH_KEPT is given back afterwards.
class VectorOutput final : public PngOutput {
 public:
  VectorOutput(Bytes& png, std::uint32_t width, std::uint32_t height) : png_(png) {
    const auto bound = static_cast<std::size_t>(PreviewPngBound(width, height));
    if (scratch_.size() < bound) scratch_.resize(bound);
  }
  ~VectorOutput() override {
    if (scratch_.size() > SCRATCH_KEPT) Bytes().swap(scratch_);
  }
  VectorOutput(const VectorOutput&) = delete;
  VectorOutput& operator=(const VectorOutput&) = delete;

  bool Append(const std::uint8_t* data, std::size_t size) override {
    std::memcpy(scratch_.data() + used_, data, size);
    used_ += size;
    return true;
  }
  bool Overwrite(std::size_t offset, const std::uint8_t* data, std::size_t size) override {
    std::memcpy(scratch_.data() + offset, data, size);
    return true;
  }
  void Finish() { png_.assign(scratch_.data(), scratch_.data() + used_); }

 private:
  static constexpr std::size_t SCRATCH_KEPT = std::size_t{16} << 20;
  static thread_local Bytes scratch_;
  Bytes& png_;
  std::size_t used_ = 0;
};

thread_local Bytes VectorOutput::scratch_;

}  // namespace

void WritePreviewPng(const RgbaImage& image, Bytes& png) {
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  const std::uint8_t* px = image.pixels.data();
  VectorOutput out(png, image.width, image.height);
  (void)WritePng(
      image.width, image.height, IsOpaque(image), /*rgb_rows=*/false,
      [&](std::size_t y) {
        const std::uint8_t* row = px + y * row_bytes;
        return RowPair{row, y > 0 ? row - row_bytes : nullptr};
      },
      out);
  out.Finish();
}

bool WriteDxtPreviewPng(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, DxtKind kind,
                        PngOutput& out) {
  // Two bands of four rows, each decoded from one row of blocks: band b in buffer b % 2, so the
  // row above a band's first row is the last row of the other buffer. Opaque pictures are decoded
  // as RGB, with a byte of room past each row.
  const bool opaque = DxtIsOpaque(data, width, height, kind);
  const unsigned channels = opaque ? 3 : 4;
  const std::size_t row_bytes = std::size_t{width} * channels + 1;
  thread_local Bytes bands;
  if (bands.size() < 8 * row_bytes) bands.resize(8 * row_bytes);
  std::uint8_t* const buffers[2] = {bands.data(), bands.data() + 4 * row_bytes};
  std::size_t held[2] = {~std::size_t{0}, ~std::size_t{0}};  // the band in each buffer
  auto band = [&](std::size_t b) {
    if (held[b % 2] != b) {
      DecodeDxtBlockRow(data, width, height, kind, static_cast<std::uint32_t>(b), buffers[b % 2], row_bytes,
                        channels);
      held[b % 2] = b;
    }
    return buffers[b % 2];
  };
  return WritePng(
      width, height, opaque, /*rgb_rows=*/opaque,
      [&](std::size_t y) {
        const std::size_t b = y / 4, r = y % 4;
        const std::uint8_t* up = nullptr;
        if (r > 0) {
          up = band(b) + (r - 1) * row_bytes;
        } else if (b > 0) {
          up = band(b - 1) + 3 * row_bytes;
        }
        return RowPair{band(b) + r * row_bytes, up};
      },
      out);
}

void WriteDxtPreviewPng(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, DxtKind kind,
                        Bytes& png) {
  VectorOutput out(png, width, height);
  (void)WriteDxtPreviewPng(data, width, height, kind, out);
  out.Finish();
}

}  // namespace rv2k
