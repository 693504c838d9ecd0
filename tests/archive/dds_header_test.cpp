// The 128-byte DDS header that the export writes in front of a texture record's pixel data, checked
// byte for byte, and the reading of a DDS file's header that the import relies on.
#include "archive/dds_header.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/archive_layout.h"
#include "archive/byte_io.h"
#include "support/archive_builder.h"

namespace rv2k {
namespace {

using test::Bytes;

// The header of a DXT5 texture 0 x 0; a case fills in its height (12), width (16) and the last
// character of its FourCC (87).
// clang-format off
constexpr DdsHeader TEMPLATE = {
    'D', 'D', 'S', ' ', 124, 0, 0, 0, 0x07, 0x10, 0x08, 0x00, 0, 0, 0, 0,  // 0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 16
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 32
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 48
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0,  // 64
    4, 0, 0, 0, 'D', 'X', 'T', '5', 0, 0, 0, 0, 0, 0, 0, 0,  // 80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0,  // 96
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 112
};
// clang-format on

struct HeaderCase {
  const char* name;
  std::uint8_t exponents;
  std::uint32_t pixel_bytes;
  std::uint32_t height;  // written at 12
  std::uint32_t width;   // written at 16
  char dxt;              // '1' or '5'
};

class DdsHeaderOfRecord : public testing::TestWithParam<HeaderCase> {};

TEST_P(DdsHeaderOfRecord, all_128_bytes) {
  const HeaderCase& c = GetParam();
  const Bytes record = test::MakeTextureRecord(c.exponents, test::PatternBytes(c.pixel_bytes, 11));
  TextureRecordInfo info;
  ASSERT_EQ(ParseTextureRecord(record, info), LayoutStatus::ok);
  const DdsHeader header = BuildDdsHeader(info.height, info.width, info.kind);

  DdsHeader expected = TEMPLATE;
  StoreLe32(expected.data() + 12, c.height);
  StoreLe32(expected.data() + 16, c.width);
  expected[87] = static_cast<std::uint8_t>(c.dxt);
  for (std::size_t i = 0; i < DDS_HEADER_SIZE; ++i) {
    EXPECT_EQ(header[i], expected[i]) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Dds, DdsHeaderOfRecord,
    testing::Values(HeaderCase{"e77_16384_bytes_dxt5_128x128", 0x77, 16384, 128, 128, '5'},
                    HeaderCase{"e77_8192_bytes_dxt1_128x128", 0x77, 8192, 128, 128, '1'},
                    // The high nibble gives the height field, the low one the width field.
                    HeaderCase{"e76_8192_bytes_dxt5_height_128_width_64", 0x76, 8192, 128, 64, '5'},
                    HeaderCase{"e76_4096_bytes_dxt1_height_128_width_64", 0x76, 4096, 128, 64, '1'},
                    HeaderCase{"e07_8192_bytes_dxt1_height_0_width_128", 0x07, 8192, 0, 128, '1'},
                    HeaderCase{"eaa_1048576_bytes_dxt5_1024x1024", 0xAA, 1048576, 1024, 1024, '5'}),
    [](const testing::TestParamInfo<HeaderCase>& p) { return std::string(p.param.name); });

struct ParseCase {
  const char* name;
  std::size_t size;  // bytes given to the parser
  int at;            // where to store `value`, or -1 for nothing
  std::uint32_t value;
  bool valid;
  std::uint32_t fourcc;
  bool dx10;
  std::uint32_t mipmaps;
};

class DdsHeaderParse : public testing::TestWithParam<ParseCase> {};

TEST_P(DdsHeaderParse, reads_what_an_import_needs) {
  const ParseCase& c = GetParam();
  DdsHeader built = BuildDdsHeader(64, 32, DxtKind::dxt1);
  Bytes file(built.begin(), built.end());
  file.resize(DDS_HEADER_SIZE + 256, 0x77);  // pixel data
  if (c.at >= 0) StoreLe32(file.data() + c.at, c.value);
  const DdsFileInfo info = ParseDdsHeader(ByteSpan(file).first(c.size));
  EXPECT_EQ(info.valid, c.valid);
  if (!c.valid) return;
  EXPECT_EQ(info.height, 64u);
  EXPECT_EQ(info.width, 32u);
  EXPECT_EQ(info.fourcc, c.fourcc);
  EXPECT_EQ(info.dx10, c.dx10);
  EXPECT_EQ(info.mipmaps, c.mipmaps);
}

constexpr std::uint32_t DXT1 = FourCC('D', 'X', 'T', '1');

INSTANTIATE_TEST_SUITE_P(
    Dds, DdsHeaderParse,
    testing::Values(ParseCase{"as_written", 384, -1, 0, true, DXT1, false, 0},
                    ParseCase{"header_alone", 128, -1, 0, true, DXT1, false, 0},
                    ParseCase{"cut_at_127_bytes", 127, -1, 0, false, 0, false, 0},
                    ParseCase{"empty", 0, -1, 0, false, 0, false, 0},
                    ParseCase{"bad_magic", 384, 0, FourCC('D', 'D', 'S', '!'), false, 0, false, 0},
                    ParseCase{"header_size_123", 384, 4, 123, false, 0, false, 0},
                    ParseCase{"pixel_format_without_fourcc_flag", 384, 80, 0x40, true, 0, false, 0},
                    ParseCase{"dx10_extension", 384, 84, FourCC('D', 'X', '1', '0'), true,
                              FourCC('D', 'X', '1', '0'), true, 0},
                    ParseCase{"with_mipmaps", 384, 28, 7, true, DXT1, false, 7}),
    [](const testing::TestParamInfo<ParseCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace rv2k
