// Pieces of the import that can be checked on their own: reading the number boxes, and comparing
// the user's DDS file with the texture record it replaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/byte_io.h"

namespace rv2k {

// The archive and the DDS file are copied through one buffer of this size, reused: the import's
// memory does not grow with the archive.
constexpr std::size_t IMPORT_COPY_CHUNK = std::size_t{8} << 20;

enum class IdTextStatus {
  ok,
  not_a_number,  // neither empty nor an optionally signed run of digits
  negative,      // a minus sign before a value above 0
  too_large,     // more than 9 significant digits
};

// Reads the text of a number box the way the dialog's boxes are meant to be read: leading and
// trailing white space are ignored, an optional sign, then decimal digits. Empty (or blank) text
// gives 0.
[[nodiscard]] IdTextStatus ParseIdText(const std::string& text, std::uint32_t& value);

// What the game will make of the imported record, compared with the record it replaces. The
// rebuilt archive keeps the old record's header, so the game reads the new pixel data with the
// old size and format; every way in which the DDS file disagrees with that header gives one line.
// `dds_head` is the start of the DDS file (at least its first 128 bytes when it has them),
// `record_head` the first bytes of the exported record (up to 56) and `record_length` that
// file's length. Returns no line when the DDS file matches.
std::vector<std::string> CheckDdsAgainstRecord(ByteSpan dds_head, std::uint64_t dds_length,
                                               ByteSpan record_head, std::uint64_t record_length);

}  // namespace rv2k
