// Every kind of DDS file an editor writes, imported in place of a 32×32 texture: its blocks taken
// bit for bit where they are the texture's kind, decoded and encoded to the texture's kind where
// they are another encoding, refused where they are no 2D picture; and TGA and BMP pictures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/byte_io.h"
#include "archive/dds_header.h"
#include "jobs/import_job.h"
#include "jobs/paths.h"
#include "picture/dxt_decoder.h"
#include "picture/dxt_encoder.h"
#include "support/archive_builder.h"
#include "support/import_support.h"
#include "support/recording_dialog.h"
#include "support/temp_dir.h"

namespace rv2k {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::PatternBytes;

// A DDS file's fields, as an editor may write them.
struct DdsSpec {
  // The defaults describe a plain 2D picture of 32×32, so that a case sets just the fields it is
  // about and can be refused or noted for nothing else.
  std::uint32_t width = 32;
  std::uint32_t height = 32;
  std::uint32_t pf_size = 32;
  std::uint32_t pf_flags = 0x4;  // FourCC present
  std::uint32_t fourcc = 0;
  std::uint32_t bit_count = 0;
  std::uint32_t masks[4] = {};
  std::uint32_t mipmaps = 0;
  std::uint32_t caps2 = 0;
  // When set, WriteDds puts the DX10 code where `fourcc` would go and appends the 20-byte
  // extension; dxgi, dimension, misc and array_size reach the file in that case alone.
  bool dx10 = false;
  std::uint32_t dxgi = 0;
  // The extension's resource dimension: 3 is a 2D texture, 4 a volume. Some cases write 0 and
  // expect the file to be taken all the same.
  std::uint32_t dimension = 3;
  std::uint32_t misc = 0;
  std::uint32_t array_size = 1;
  std::uint32_t gimp_variant = 0;
};

// The 128 bytes are the 4-byte magic and the 124-byte header. `data` follows as it is and is not
// checked against the fields, so a case can give a mip count that its data does not bear out.
Bytes WriteDds(const DdsSpec& s, const Bytes& data) {
  Bytes f(128, 0);
  StoreLe32(f.data(), DDS_MAGIC);
  StoreLe32(f.data() + 4, 124);
  // 0x1007 marks caps, height, width and pixel format as present; 0x20000 adds the mipmap count,
  // set just when there is a count to declare.
  StoreLe32(f.data() + 8, 0x1007 | (s.mipmaps ? 0x20000 : 0));
  StoreLe32(f.data() + 12, s.height);
  StoreLe32(f.data() + 16, s.width);
  StoreLe32(f.data() + 28, s.mipmaps);
  // GIMP's plugin leaves its mark in the header's reserved words: the two halves of its name at 32
  // and 36, and the variant's code at 44. The pixel format says nothing of it.
  if (s.gimp_variant) {
    StoreLe32(f.data() + 32, FourCC('G', 'I', 'M', 'P'));
    StoreLe32(f.data() + 36, FourCC('-', 'D', 'D', 'S'));
    StoreLe32(f.data() + 44, s.gimp_variant);
  }
  StoreLe32(f.data() + 76, s.pf_size);
  StoreLe32(f.data() + 80, s.pf_flags);
  StoreLe32(f.data() + 84, s.dx10 ? FourCC('D', 'X', '1', '0') : s.fourcc);
  StoreLe32(f.data() + 88, s.bit_count);
  for (int i = 0; i < 4; ++i) StoreLe32(f.data() + 92 + 4 * i, s.masks[i]);
  StoreLe32(f.data() + 108, 0x1000);
  StoreLe32(f.data() + 112, s.caps2);
  if (s.dx10) {
    // The fifth word of the extension stays zero, since no field of the spec stands for it.
    Bytes ext(20, 0);
    StoreLe32(ext.data(), s.dxgi);
    StoreLe32(ext.data() + 4, s.dimension);
    StoreLe32(ext.data() + 8, s.misc);
    StoreLe32(ext.data() + 12, s.array_size);
    f.insert(f.end(), ext.begin(), ext.end());
  }
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

DdsSpec Legacy(std::uint32_t fourcc) {
  DdsSpec s;
  s.fourcc = fourcc;
  return s;
}
DdsSpec Dx10(std::uint32_t dxgi, std::uint32_t dimension = 3) {
  DdsSpec s;
  s.dx10 = true;
  s.dxgi = dxgi;
  s.dimension = dimension;
  return s;
}
// 0x40 says that the masks describe RGB pixels, and 0x1 that there is alpha as well. A zero alpha
// mask leaves 0x1 out, which makes a picture without alpha, such as the 24-bit case.
DdsSpec Uncompressed(std::uint32_t bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  DdsSpec s;
  s.pf_flags = 0x40 | (a ? 0x1 : 0);
  s.bit_count = bits;
  s.masks[0] = r;
  s.masks[1] = g;
  s.masks[2] = b;
  s.masks[3] = a;
  return s;
}

// A 32×32 picture with colour and alpha that vary.
RgbaImage Picture() {
  // The largest factors keep every channel within a byte: at x = 31, y = 31 the pixel is 248, 248,
  // 131, 252. Alpha runs from 128 to 252 and never reaches 255, so a reader that drops it gives
  // other pixels than one that keeps it.
  RgbaImage image{32, 32, {}};
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      image.pixels.push_back(static_cast<std::uint8_t>(x * 8));
      image.pixels.push_back(static_cast<std::uint8_t>(y * 8));
      image.pixels.push_back(static_cast<std::uint8_t>(255 - x * 4));
      image.pixels.push_back(static_cast<std::uint8_t>(128 + y * 4));
    }
  }
  return image;
}

// The picture's pixels stored in `bits` per pixel with the channels at byte `order` (R, G, B, A).
Bytes Stored(const RgbaImage& image, unsigned bytes, std::array<int, 4> order) {
  // `bytes` is the size of a stored pixel, and order[c] the byte that channel c goes to; -1 leaves
  // the channel out. With 3 bytes and {2, 1, 0, -1}, the pixel 8, 0, 251, 128 is stored as 251, 0,
  // 8.
  Bytes out;
  for (std::size_t p = 0; p < image.pixels.size(); p += 4) {
    std::uint8_t px[4] = {};
    for (int c = 0; c < 4; ++c) {
      if (order[c] >= 0 && static_cast<unsigned>(order[c]) < bytes) px[order[c]] = image.pixels[p + c];
    }
    out.insert(out.end(), px, px + bytes);
  }
  return out;
}

// Works on its own copy, so the caller's picture keeps its alpha. It gives the expected picture
// for formats that store no alpha or say that theirs is unused.
RgbaImage Opaque(RgbaImage image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  return image;
}

// BC7 blocks of mode 6 in which every pixel is the first endpoint: a solid colour of 8-bit
// channels (each even value, its P-bit 0).
Bytes Bc7Solid(std::size_t blocks, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  Bytes block(16, 0);
  unsigned at = 0;
  // Appends the low n bits of v, lowest bit first, filling each byte from its lowest bit as BC7
  // lays out its fields; `at` is the next free bit of the block.
  const auto put = [&](unsigned v, unsigned n) {
    for (unsigned i = 0; i < n; ++i, ++at) {
      if ((v >> i) & 1) block[at / 8] = static_cast<std::uint8_t>(block[at / 8] | (1u << (at % 8)));
    }
  };
  // Mode 6 is written as six zero bits and then a one, which is 64 in seven bits read from the
  // lowest.
  put(64, 7);
  for (std::uint8_t c : {r, g, b, a}) {
    // Both endpoints of a channel are stored side by side, seven bits each: 200 is stored as 100,
    // and with the P-bit 0 it decodes to 100 * 2 = 200. The fields end at bit 63; the P-bits and
    // the indices after them stay zero. An odd value would come back one lower.
    put(c >> 1u, 7);
    put(c >> 1u, 7);
  }
  Bytes out;
  for (std::size_t i = 0; i < blocks; ++i) out.insert(out.end(), block.begin(), block.end());
  return out;
}

RgbaImage Solid(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  RgbaImage image{32, 32, {}};
  for (int i = 0; i < 32 * 32; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, a});
  return image;
}

// BC2 blocks: alpha 0x9 (153) everywhere and the colour half of `dxt5`'s blocks.
Bytes Bc2From(const Bytes& dxt5) {
  // BC2 and BC3 blocks are both 16 bytes, alpha in the first eight and colour in the last eight,
  // so overwriting the first half turns one into the other. BC2 holds four bits of alpha for a
  // pixel, hence two pixels in every 0x99.
  Bytes out = dxt5;
  for (std::size_t b = 0; b < out.size(); b += 16) {
    for (int i = 0; i < 8; ++i) out[b + i] = 0x99;
  }
  return out;
}

// A failed decode is reported but does not stop the test; the case then goes on with whatever
// `image` holds. The size is fixed at 32×32, so `dxt` must hold 64 blocks.
RgbaImage Decoded(const Bytes& dxt, DxtKind kind) {
  RgbaImage image;
  std::string why;
  EXPECT_TRUE(DecodeDxt(ByteSpan(dxt), 32, 32, kind, image, why)) << why;
  return image;
}

// One import from start to end in a folder of its own. `tmp` has to stay the first member: the
// drive, the game folder and the picture's path are built from it, and it is destroyed after them.
struct Scene {
  test::TempDir tmp;
  test::ScopedDriveD scoped_drive{tmp.path() / "D"};
  fs::path game = tmp.path() / "game";
  fs::path picture;
  Bytes archive;
  Bytes record;
  test::RecordingDialog dlg;

  // Sets up the archive, its dumps and the texture record to be replaced, but only names the
  // picture: the test must write that file before it calls Import.
  explicit Scene(DxtKind kind, const std::string& name) : picture(tmp.path() / PathFromUtf8(name)) {
    test::TestArchive a;
    a.rows[2] = test::TestBlock{{{PatternBytes(300, 1)}, {PatternBytes(200, 2)}}};
    archive = test::BuildArchive(a);
    test::WriteFileBytes(GameArchive(game), archive);
    test::WriteEntryDumps(archive);
    // 32×32 pixels are 64 blocks of 4×4: 64 * 16 = 1024 bytes for DXT5, 64 * 8 = 512 for DXT1. The
    // pattern differs from those the cases import, so old pixels left in place would show.
    record = test::MakeTextureRecord(0x55, PatternBytes(kind == DxtKind::dxt5 ? 1024 : 512, 7));
    // Written after the dumps, so that this texture record is what stands at the path when the
    // import runs.
    test::WriteFileBytes(RecordFile(2, 1), record);
    dlg.inputs = {{IDC_GAME_DIR, PathToUtf8(game)}};
  }
  JobResult Import() { return ImportReplacements(dlg, {{2, 1, PathToUtf8(picture)}}); }
  // The new record's pixel data in the rebuilt archive.
  Bytes NewPixels() const {
    const Bytes out = test::ReadFileBytes(RebuiltArchive(game));
    // The new record is looked for right after the old archive's bytes, its pixels 56 bytes
    // further on. A shorter file gives no pixels, which fails the comparison instead of reading
    // past the end. Everything up to the end of the file counts, so stray bytes after the pixels
    // fail it too.
    if (out.size() < archive.size() + 56) return {};
    return Bytes(out.begin() + static_cast<std::ptrdiff_t>(archive.size() + 56), out.end());
  }
};

struct VariantCase {
  const char* name;
  DxtKind slot;
  // Called when the case's turn comes. The functions refer to pictures and helpers local to the
  // test, so the cases must not outlive it.
  std::function<Bytes()> file;
  std::function<Bytes()> pixels;   // what the new record holds; none: refused
  // The number counts as well: the import must give exactly as many warnings as there are entries,
  // and an empty list means none at all.
  std::vector<std::string> notes;  // each note holds one of these, in order
  std::string refusal;             // part of the message when refused
};

TEST(ImportDdsVariants, each_is_taken_as_it_is_encoded_or_refused) {
  // Any bytes will do as blocks, since the matching kinds are copied without being decoded, and
  // every bit pattern is a valid DXT1 block.
  const Bytes dxt5 = PatternBytes(1024, 31);
  const Bytes dxt1 = PatternBytes(512, 32);
  const RgbaImage picture = Picture();
  const auto encoded = [](const RgbaImage& image, DxtKind kind) {
    // Captured by value: the parameters are gone by the time the case calls the function.
    return [=] { return EncodeDxt(image, kind); };
  };
  const auto same = [](const Bytes& b) { return [=] { return b; }; };
  const char* reencoded = "已解码并重新压缩成";
  // Appends the five levels below 32×32 as 16 + 4 + 1 + 1 + 1 = 23 blocks, a level smaller than a
  // block still taking a whole one. For DXT5 that is 368 bytes after the 1024, and if they were
  // taken along the new record would be too long.
  const auto mip_chain = [](const Bytes& top, std::size_t block) {
    Bytes d = top;
    for (std::size_t n : {16, 4, 1, 1, 1}) d.insert(d.end(), n * block, 0x5A);  // 16×16 down to 1×1
    return d;
  };
  const std::vector<VariantCase> cases = {
      {"legacy DXT5, its flag set",
       DxtKind::dxt5,
       [&] { return WriteDds(Legacy(DDS_FOURCC_DXT5), dxt5); },
       same(dxt5),
       {},
       {}},
      {"legacy DXT5 without its FourCC flag, pixel format size 0",
       DxtKind::dxt5,
       [&] {
         DdsSpec s = Legacy(DDS_FOURCC_DXT5);
         s.pf_flags = 0;
         s.pf_size = 0;
         return WriteDds(s, dxt5);
       },
       same(dxt5),
       {},
       {}},
      {"legacy DXT1, pixel format size 24",
       DxtKind::dxt1,
       [&] {
         DdsSpec s = Legacy(DDS_FOURCC_DXT1);
         s.pf_size = 24;
         return WriteDds(s, dxt1);
       },
       same(dxt1),
       {},
       {}},
      {"DX10 BC3, dimension 0",
       DxtKind::dxt5,
       [&] { return WriteDds(Dx10(77, 0), dxt5); },
       same(dxt5),
       {},
       {}},
      {"DX10 BC1, dimension 3",
       DxtKind::dxt1,
       [&] { return WriteDds(Dx10(71, 3), dxt1); },
       same(dxt1),
       {},
       {}},
      {"DX10 BC3 sRGB",
       DxtKind::dxt5,
       [&] { return WriteDds(Dx10(78), dxt5); },
       same(dxt5),
       {"sRGB（BC3_UNORM_SRGB）"},
       {}},
      {"DX10 BC3 typeless", DxtKind::dxt5, [&] { return WriteDds(Dx10(76), dxt5); }, same(dxt5), {}, {}},
      {"legacy DXT5 with a mip chain: the top level only",
       DxtKind::dxt5,
       [&] {
         DdsSpec s = Legacy(DDS_FOURCC_DXT5);
         s.mipmaps = 6;
         return WriteDds(s, mip_chain(dxt5, 16));
       },
       same(dxt5),
       {"6 级 mipmap"},
       {}},
      {"DX10 BC1 with a mip count larger than its levels",
       DxtKind::dxt1,
       [&] {
         // The header claims 9 levels while the data holds the top one and five more. Two warnings
         // are expected, the first with the claimed count and the second with the 6 levels found.
         DdsSpec s = Dx10(71);
         s.mipmaps = 9;
         return WriteDds(s, mip_chain(dxt1, 8));
       },
       same(dxt1),
       {"9 级 mipmap", "文件里却有 6 级"},
       {}},
      {"DXT1 into a DXT5 texture",
       DxtKind::dxt5,
       [&] { return WriteDds(Legacy(DDS_FOURCC_DXT1), dxt1); },
       encoded(Decoded(dxt1, DxtKind::dxt1), DxtKind::dxt5),
       {reencoded},
       {}},
      {"DXT5 into a DXT1 texture: alpha keeps one bit",
       DxtKind::dxt1,
       [&] { return WriteDds(Legacy(DDS_FOURCC_DXT5), EncodeDxt(picture, DxtKind::dxt5)); },
       encoded(Decoded(EncodeDxt(picture, DxtKind::dxt5), DxtKind::dxt5), DxtKind::dxt1),
       {reencoded, "只保留一位"},
       {}},
      {"DXT3 (BC2)",
       DxtKind::dxt5,
       [&] {
         return WriteDds(Legacy(FourCC('D', 'X', 'T', '3')), Bc2From(EncodeDxt(picture, DxtKind::dxt5)));
       },
       [&] {
         // The expected colours are those of the DXT5 blocks that Bc2From started from; the alpha
         // is its 0x9 widened to eight bits, 9 * 17 = 153.
         RgbaImage image = Decoded(EncodeDxt(picture, DxtKind::dxt5), DxtKind::dxt5);
         for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 153;
         return EncodeDxt(image, DxtKind::dxt5);
       },
       {reencoded},
       {}},
      {"DX10 BC7",
       DxtKind::dxt5,
       [&] { return WriteDds(Dx10(98), Bc7Solid(64, 200, 100, 50, 128)); },
       encoded(Solid(200, 100, 50, 128), DxtKind::dxt5),
       {reencoded},
       {}},
      {"DX10 BC7 sRGB",
       DxtKind::dxt1,
       [&] { return WriteDds(Dx10(99, 0), Bc7Solid(64, 20, 40, 60, 254)); },
       encoded(Solid(20, 40, 60, 254), DxtKind::dxt1),
       {"sRGB", reencoded, "只保留一位"},
       {}},
      {"legacy 32-bit BGRA by its masks",
       DxtKind::dxt5,
       [&] {
         // The masks apply to a little-endian word: red at 0xFF0000 is byte 2 and blue at 0xFF is
         // byte 0, which is the order {2, 1, 0, 3}.
         return WriteDds(Uncompressed(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
                         Stored(picture, 4, {2, 1, 0, 3}));
       },
       encoded(picture, DxtKind::dxt5),
       {reencoded},
       {}},
      {"legacy 24-bit RGB",
       DxtKind::dxt1,
       [&] {
         return WriteDds(Uncompressed(24, 0xFF0000, 0xFF00, 0xFF, 0), Stored(picture, 3, {2, 1, 0, -1}));
       },
       encoded(Opaque(picture), DxtKind::dxt1),
       {reencoded},
       {}},
      {"DX10 R8G8B8A8",
       DxtKind::dxt5,
       [&] {
         return WriteDds(Dx10(28), Stored(picture, 4, {0, 1, 2, 3}));
       },
       encoded(picture, DxtKind::dxt5),
       {reencoded},
       {}},
      {"DX10 B8G8R8X8",
       DxtKind::dxt5,
       [&] {
         // The fourth byte is filled with the picture's alpha although the format calls it unused.
         // The expected picture is opaque, so an import that took that byte for alpha would fail
         // here.
         return WriteDds(Dx10(88), Stored(picture, 4, {2, 1, 0, 3}));
       },
       encoded(Opaque(picture), DxtKind::dxt5),
       {reencoded},
       {}},
      {"BC5",
       DxtKind::dxt5,
       [&] { return WriteDds(Legacy(FourCC('A', 'T', 'I', '2')), dxt5); },
       nullptr,
       {},
       "ATI2"},
      {"DX10 BC6H", DxtKind::dxt5, [&] { return WriteDds(Dx10(95), dxt5); }, nullptr, {}, "BC6H_UF16"},
      {"legacy cube map",
       DxtKind::dxt5,
       [&] {
         DdsSpec s = Legacy(DDS_FOURCC_DXT5);
         // 0x200 marks a cube map and 0xFC00 all six of its faces. The data holds six faces of
         // 1024 bytes, so the file is complete and the refusal is due to its kind.
         s.caps2 = 0x200 | 0xFC00;
         return WriteDds(s, PatternBytes(6 * 1024, 3));
       },
       nullptr,
       {},
       "立方体贴图"},
      {"DX10 cube map",
       DxtKind::dxt5,
       [&] {
         DdsSpec s = Dx10(77);
         s.misc = 0x4;
         return WriteDds(s, PatternBytes(6 * 1024, 3));
       },
       nullptr,
       {},
       "立方体贴图"},
      {"DX10 array",
       DxtKind::dxt5,
       [&] {
         DdsSpec s = Dx10(77);
         s.array_size = 2;
         return WriteDds(s, PatternBytes(2 * 1024, 3));
       },
       nullptr,
       {},
       "纹理数组"},
      {"DX10 volume", DxtKind::dxt5, [&] { return WriteDds(Dx10(77, 4), dxt5); }, nullptr, {}, "3D"},
      {"GIMP's YCoCg",
       DxtKind::dxt5,
       [&] {
         DdsSpec s = Legacy(DDS_FOURCC_DXT5);
         // Apart from this mark the file is the same as the plain DXT5 one that is accepted; the
         // refusal has to name the code.
         s.gimp_variant = FourCC('Y', 'C', 'G', '2');
         return WriteDds(s, dxt5);
       },
       nullptr,
       {},
       "YCG2"},
  };
  for (const VariantCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scene for every case, so that no archive or message is left over from the one before.
    // The name is not ASCII, and a refusal must still give the whole path.
    Scene s(c.slot, "图片.dds");
    test::WriteFileBytes(s.picture, c.file());
    const JobResult result = s.Import();
    EXPECT_TRUE(s.dlg.questions.empty());
    if (!c.pixels) {
      EXPECT_EQ(result.outcome, JobOutcome::failed);
      // Has to stop the test when it fails, since the next lines read messages[0].
      ASSERT_EQ(s.dlg.messages.size(), 1u);
      EXPECT_NE(s.dlg.messages[0].find(c.refusal), std::string::npos) << s.dlg.messages[0];
      EXPECT_NE(s.dlg.messages[0].find(PathToUtf8(s.picture)), std::string::npos) << s.dlg.messages[0];
      // A refused picture must leave no rebuilt archive behind.
      EXPECT_FALSE(fs::exists(RebuiltArchive(s.game)));
      continue;
    }
    ASSERT_EQ(result.outcome, JobOutcome::ok) << (s.dlg.messages.empty() ? "" : s.dlg.messages[0]);
    EXPECT_TRUE(s.NewPixels() == c.pixels());
    ASSERT_EQ(s.dlg.warnings.size(), c.notes.size());
    for (std::size_t i = 0; i < c.notes.size(); ++i) {
      EXPECT_NE(s.dlg.warnings[i].find(c.notes[i]), std::string::npos) << s.dlg.warnings[i];
    }
  }
}

// TGA and BMP pictures, written here as the format lays them out: of the texture's size they are
// encoded to its kind as a PNG picture is; of another size they are refused.
Bytes Tga(const RgbaImage& image) {
  // The 18-byte header, with no picture ID and no colour map, so the pixels follow at once. Sizes
  // are two bytes each, low byte first.
  Bytes f(18, 0);
  f[2] = 2;  // uncompressed true colour
  f[12] = static_cast<std::uint8_t>(image.width);
  f[13] = static_cast<std::uint8_t>(image.width >> 8);
  f[14] = static_cast<std::uint8_t>(image.height);
  f[15] = static_cast<std::uint8_t>(image.height >> 8);
  f[16] = 32;
  f[17] = 0x28;  // 8 alpha bits, rows top to bottom
  const Bytes pixels = Stored(image, 4, {2, 1, 0, 3});
  f.insert(f.end(), pixels.begin(), pixels.end());
  return f;
}

// Writes 24-bit pixels without alpha, which is why the BMP case expects the opaque picture.
Bytes Bmp(const RgbaImage& image) {
  const std::uint32_t row = image.width * 3;  // a multiple of 4 for the widths used here
  Bytes f(54, 0);
  f[0] = 'B';
  f[1] = 'M';
  // 54 is the 14-byte file header and the 40-byte info header. A 32×32 picture has rows of 96
  // bytes, so its file size is 54 + 96 * 32 = 3126.
  StoreLe32(f.data() + 2, 54 + row * image.height);
  StoreLe32(f.data() + 10, 54);
  StoreLe32(f.data() + 14, 40);
  StoreLe32(f.data() + 18, image.width);
  StoreLe32(f.data() + 22, image.height);
  f[26] = 1;
  f[28] = 24;
  // The height is stored as a positive number, which means rows from bottom to top. The test comes
  // before the decrement, so y runs from height - 1 to 0 and the unsigned count does not wrap
  // inside the loop.
  for (std::uint32_t y = image.height; y-- > 0;) {  // bottom row first
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
      f.insert(f.end(), {p[2], p[1], p[0]});
    }
  }
  return f;
}

TEST(ImportOtherPictures, tga_and_bmp_of_the_textures_size_are_encoded_and_of_another_refused) {
  const RgbaImage picture = Picture();
  // Both sides differ from the texture's; the refusal must name the format and both sizes.
  RgbaImage small{16, 16, Bytes(16 * 16 * 4, 200)};
  const struct {
    const char* name;
    std::string file_name;
    Bytes file;
    std::function<Bytes()> pixels;
    std::string refusal;
  } cases[] = {
      {"TGA", "a.tga", Tga(picture), [&] { return EncodeDxt(picture, DxtKind::dxt5); }, {}},
      {"TGA, its extension in capitals",
       "a.TGA",
       Tga(picture),
       [&] { return EncodeDxt(picture, DxtKind::dxt5); },
       {}},
      {"BMP", "a.bmp", Bmp(picture), [&] { return EncodeDxt(Opaque(picture), DxtKind::dxt5); }, {}},
      {"TGA of another size", "b.tga", Tga(small), nullptr, "TGA 图片的尺寸 16×16 与贴图的 32×32 不同"},
      {"BMP of another size", "b.bmp", Bmp(small), nullptr, "BMP 图片的尺寸 16×16 与贴图的 32×32 不同"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(DxtKind::dxt5, c.file_name);
    test::WriteFileBytes(s.picture, c.file);
    const JobResult result = s.Import();
    EXPECT_TRUE(s.dlg.questions.empty());
    // These pictures are encoded without a note, unlike a DDS file in another encoding, which
    // gives a warning.
    EXPECT_TRUE(s.dlg.warnings.empty());
    if (!c.pixels) {
      EXPECT_EQ(result.outcome, JobOutcome::failed);
      ASSERT_EQ(s.dlg.messages.size(), 1u);
      EXPECT_NE(s.dlg.messages[0].find(c.refusal), std::string::npos) << s.dlg.messages[0];
      continue;
    }
    ASSERT_EQ(result.outcome, JobOutcome::ok) << (s.dlg.messages.empty() ? "" : s.dlg.messages[0]);
    EXPECT_TRUE(s.NewPixels() == c.pixels());
  }
}

}  // namespace
}  // namespace rv2k
