// A fast zlib stream (RFC 1950 around one RFC 1951 block) for data given in pieces, such as the
// filtered rows of a PNG picture.
//
// Speed matters more than size: the stream is one dynamic Huffman block whose codes are built from
// symbol counts made in a first pass (over all the pieces or a sample of them), and runs of a
// repeated byte are coded as copies at distance 1. No other match search is made, and a copy never
// reaches back into an earlier piece.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rv2k {

class FastDeflater {
 public:
  // Deflate symbols used: the 256 bytes, end of block, and the length codes of the copies.
  static constexpr unsigned LITLEN_SYMBOLS = 286;
  // Bytes the stream takes besides its pieces' codes: zlib header and Adler-32, the code tables.
  static constexpr std::size_t OVERHEAD = 2 + 4 + 1024;

  // The most bytes a piece of `size` bytes is coded into (codes are at most 14 bits a byte), with
  // the room that writing it needs past its end.
  static constexpr std::size_t PieceBound(std::size_t size) { return 2 * size + 64; }

  // First pass: counts the symbols of a piece. Pieces left out of the count can still be coded:
  // every symbol keeps a code.
  void Count(const std::uint8_t* data, std::size_t size);
  // Builds the codes from the counts and writes the zlib header and the block's header from `out`
  // on (at most 1024 bytes besides the 2 of the zlib header).
  void Start(std::uint8_t* out);
  // Codes a piece after those coded before it, writing at most PieceBound(size) bytes.
  void Code(const std::uint8_t* data, std::size_t size);
  // Where the next whole byte goes.
  std::uint8_t* position() const { return bits_.position(); }
  // Completes every whole byte written so far and says where the next one goes: the bytes before
  // it may be taken away, and writing go on with MoveTo.
  std::uint8_t* Flush();
  // Goes on writing at `out`, once the bytes before Flush() were taken away.
  void MoveTo(std::uint8_t* out) { bits_.MoveTo(out); }
  // Ends the block and the stream (the Adler-32 of every piece coded) and returns where it ends:
  // at most 12 bytes past position().
  std::uint8_t* Finish();

 private:
  class BitWriter {
   public:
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
    std::uint8_t* out_ = nullptr;
    std::uint64_t acc_ = 0;
    unsigned used_ = 0;
  };

  std::array<std::uint32_t, LITLEN_SYMBOLS> freq_{};
  // Literals are counted in four tables, so that repeated bytes do not wait on each other's counts.
  std::array<std::array<std::uint32_t, 256>, 4> lit_freq_{};
  std::array<std::uint8_t, LITLEN_SYMBOLS> lengths_{};
  std::array<std::uint16_t, LITLEN_SYMBOLS> codes_{};
  // A literal's code and length packed in one entry.
  std::array<std::uint32_t, 256> lit_{};
  BitWriter bits_;
  unsigned pending_ = 0;  // literals put since the last flush
  std::uint32_t adler_ = 1;
};

}  // namespace rv2k
