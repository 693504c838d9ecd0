/*
 * Builds the small archive and, as each texture is made, files its uncompressed record under its
 * block and entry, so tests can compare what a job unpacks with what went in.
 */
#include "support/texture_game.h"

#include "archive/lwc_encoder.h"

namespace rv2k::test {

TextureGame MakeTextureGame(bool other) {
  TextureGame game;
  // A record told from the others by its first two bytes, compressed as the game stores it.
  const auto texture = [&game, other](std::uint32_t n, std::uint32_t e, std::uint8_t exponents,
                                      std::size_t pixels) {
    // The pattern's seed comes from the key: entry 3:1 uses 3 * 16 + 1 = 49, or 56 in the other
    // game, so its pixels differ there.
    Bytes record = MakeTextureRecord(exponents, PatternBytes(pixels, n * 16 + e + (other && n == 3 ? 7 : 0)));
    record[0] = static_cast<std::uint8_t>(n);
    record[1] = static_cast<std::uint8_t>(e);
    // Stored after the two bytes are stamped, so the map holds exactly what is compressed.
    game.textures[{n, e}] = record;
    return TestEntry{EncodeLwcBlock(ByteSpan(record))};
  };
  TestArchive a;
  a.rows[3] = TestBlock{
      {TestEntry{PatternBytes(300, 1)}, other ? texture(3, 1, 0x44, 128) : texture(3, 1, 0x55, 1024),
       other ? texture(3, 2, 0x55, 1024) : texture(3, 2, 0x44, 128), TestEntry{EncodeLwcBlock(ByteSpan())},
       TestEntry{EncodeLwcBlock(ByteSpan(PatternBytes(40, 2)))}}};
  a.rows[33] = TestBlock{{texture(33, 0, 0x55, 512), TestEntry{PatternBytes(100, 3)}}};
  a.rows[40] = TestBlock{{texture(40, 0, 0x33, 64)}};
  a.trailer = PatternBytes(50, 4);
  game.archive = BuildArchive(a);
  return game;
}

}  // namespace rv2k::test
