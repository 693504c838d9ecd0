/*
 * Turns a Manifest into text and back, names its file and picks out the records still in use.
 * FormatManifest and ParseManifest are a pair: the small parsers accept just the spelling the
 * formatter produces, so a change to a field, its order or its escaping belongs on both sides.
 * Parsing moves a view over the text line by line, then over a record line field by field, and
 * checks each record against the two lengths read before it. The first error empties the result
 * and leaves a message with the line number.
 */
#include "jobs/manifest.h"

#include <libdeflate.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <string_view>
#include <utility>

#include "archive/archive_layout.h"
#include "jobs/messages.h"

namespace rv2k {

namespace {

constexpr std::string_view VERSION_LINE = "rv2k manifest 2";
constexpr std::string_view VERSION_1_LINE = "rv2k manifest 1";
constexpr std::string_view VERSION_PREFIX = "rv2k manifest ";

// "%" itself has to be escaped, or a path that really holds "%0A" would come back with a line feed
// in it. "50%" followed by a line feed becomes "50%25%0A", which UnescapePicture turns back
// exactly.
std::string EscapePicture(const std::string& picture) {
  std::string out;
  out.reserve(picture.size());
  for (const char c : picture) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\n') {
      out += "%0A";
    } else if (c == '\r') {
      out += "%0D";
    } else {
      out += c;
    }
  }
  return out;
}

// Inverse of EscapePicture, and strict: a raw carriage return, an unknown code or a lowercase
// "%0a" makes it return false, and `picture` may then hold the part already decoded.
bool UnescapePicture(std::string_view text, std::string& picture) {
  picture.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') return false;
    if (text[i] != '%') {
      picture += text[i];
      continue;
    }
    // i + 1 is at most text.size(), so substr cannot throw; a "%" in one of the last two places
    // yields a view shorter than two characters, which matches no code and is refused.
    const std::string_view code = text.substr(i + 1, 2);
    if (code == "25") {
      picture += '%';
    } else if (code == "0A") {
      picture += '\n';
    } else if (code == "0D") {
      picture += '\r';
    } else {
      return false;
    }
    i += 2;
  }
  return true;
}

// A decimal number as FormatManifest writes it: digits only, no leading zero, within T.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // from_chars reports a value too large for T as an error, so 4294967296 in a 32-bit field is
  // refused, not wrapped.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseCrc(std::string_view text, std::uint32_t& value) {
  if (text.size() != 8) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return std::from_chars(text.data(), text.data() + 8, value, 16).ec == std::errc();
}

// Cuts the next field and the single space after it off the front of `rest`; the picture, the last
// field, is all that is left after the space that ends the CRC.
bool TakeField(std::string_view& rest, std::string_view& field) {
  const std::size_t space = rest.find(' ');
  if (space == std::string_view::npos) return false;
  field = rest.substr(0, space);
  rest.remove_prefix(space + 1);
  return true;
}

// The length test comes before line[key.size()] so that the index stays inside the view. For
// "records 3" the key takes 7 characters, line[7] is the space and "3" goes to ParseNumber.
bool ParseKeyLine(std::string_view line, std::string_view key, std::uint64_t& value) {
  if (line.substr(0, key.size()) != key || line.size() <= key.size() || line[key.size()] != ' ') {
    return false;
  }
  return ParseNumber(line.substr(key.size() + 1), value);
}

// Checks a parsed record against the archive the manifest describes.
const char* RecordDisagreement(const ManifestRecord& r, const Manifest& m) {
  if (r.size < RECORD_HEADER_SIZE) return msg::MANIFEST_RECORD_SHORT;
  // Records are appended, so one may not start before the end of the game's archive: with
  // game_length 1000 and rebuilt_length 1500, a record at 900 is refused, and so is one at 1400
  // with size 200.
  if (r.record_at < m.game_length || !FitsIn(r.record_at, r.size, m.rebuilt_length)) {
    return msg::MANIFEST_RECORD_OUTSIDE;
  }
  if (!FitsIn(r.row_at, ENTRY_ROW_SIZE, m.game_length)) return msg::MANIFEST_ROW_OUTSIDE;
  return nullptr;
}

}  // namespace

std::filesystem::path ManifestPath(const std::filesystem::path& rebuilt) {
  std::filesystem::path p = rebuilt;
  p += ".manifest";
  return p;
}

std::string FormatManifest(const Manifest& m) {
  std::string out(VERSION_LINE);
  out += "\ngame_length " + std::to_string(m.game_length) + "\nrebuilt_length " +
         std::to_string(m.rebuilt_length) + "\nrecords " + std::to_string(m.records.size()) + "\n";
  for (const ManifestRecord& r : m.records) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(r.crc32));
    char original[9];
    std::snprintf(original, sizeof original, "%08x", static_cast<unsigned>(r.original_crc32));
    // A negative time is written as 0, because ParseNumber takes no minus sign and would refuse
    // the whole manifest.
    out += "record " + std::to_string(r.key.block) + " " + std::to_string(r.key.entry) + " " +
           std::to_string(r.row_at) + " " + std::to_string(r.record_at) + " " + std::to_string(r.size) + " " +
           crc + " " + std::to_string(r.original_size) + " " + original + " " +
           std::to_string(r.time < 0 ? 0 : r.time) + " " + EscapePicture(r.picture) + "\n";
  }
  return out;
}

bool ParseManifest(const std::string& text, Manifest& m, std::string& error) {
  m = Manifest{};
  std::string_view rest(text);
  std::size_t line_number = 0;
  std::string_view line;
  const auto next_line = [&]() {
    // Counted before the search, so that a missing line is reported under the number it would have
    // had.
    ++line_number;
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return false;  // every line, the last too, ends in "\n"
    line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return true;
  };
  const auto fail = [&](const std::string& what) {
    error = msg::ManifestLine(line_number, what);
    m = Manifest{};
    return false;
  };

  if (!next_line()) return fail(msg::MANIFEST_NO_VERSION);
  const bool version_1 = line == VERSION_1_LINE;
  if (line != VERSION_LINE && !version_1) {
    if (line.substr(0, VERSION_PREFIX.size()) == VERSION_PREFIX) {
      return fail(msg::ManifestUnknownVersion(std::string(line.substr(VERSION_PREFIX.size()))));
    }
    return fail(msg::MANIFEST_NOT_A_MANIFEST);
  }
  std::uint64_t count = 0;
  if (!next_line() || !ParseKeyLine(line, "game_length", m.game_length))
    return fail(msg::ManifestExpected("game_length N"));
  if (!next_line() || !ParseKeyLine(line, "rebuilt_length", m.rebuilt_length)) {
    return fail(msg::ManifestExpected("rebuilt_length M"));
  }
  if (m.rebuilt_length < m.game_length) return fail(msg::MANIFEST_LENGTHS_WRONG);
  if (!next_line() || !ParseKeyLine(line, "records", count)) return fail(msg::ManifestExpected("records K"));

  // `count` comes from the text, so nothing is reserved for it; a huge count ends with an error at
  // the first absent line.
  for (std::uint64_t k = 0; k < count; ++k) {
    if (!next_line()) {
      return fail(msg::ManifestEndsEarly(k, count));
    }
    std::string_view fields = line;
    std::string_view f[10];
    ManifestRecord r;
    bool ok = true;
    const std::size_t count_fields = version_1 ? 7 : 10;
    for (std::size_t i = 0; i < count_fields; ++i) ok = ok && TakeField(fields, f[i]);
    if (!ok || f[0] != "record" || !ParseNumber(f[1], r.key.block) || !ParseNumber(f[2], r.key.entry) ||
        !ParseNumber(f[3], r.row_at) || !ParseNumber(f[4], r.record_at) || !ParseNumber(f[5], r.size) ||
        !ParseCrc(f[6], r.crc32)) {
      return fail(msg::ManifestExpected(
          version_1 ? "record DIR FILE ROW AT SIZE CRC PICTURE"
                    : "record DIR FILE ROW AT SIZE CRC ORIG_SIZE ORIG_CRC TIME PICTURE"));
    }
    if (!version_1) {
      if (!ParseNumber(f[7], r.original_size) || !ParseCrc(f[8], r.original_crc32) ||
          !ParseNumber(f[9], r.time))
        return fail(msg::ManifestExpected("record DIR FILE ROW AT SIZE CRC ORIG_SIZE ORIG_CRC TIME PICTURE"));
      r.has_original = true;
    }
    if (!UnescapePicture(fields, r.picture)) return fail(msg::MANIFEST_BAD_PICTURE);
    if (const char* why = RecordDisagreement(r, m)) return fail(why);
    m.records.push_back(std::move(r));
  }
  if (!rest.empty()) {
    ++line_number;
    return fail(msg::ManifestExtraLines(count));
  }
  return true;
}

// The first pass leaves in `last` the highest index of each key; the second keeps a record where
// its own index is that one. For entries A, B, A the result is records 1 and 2, counted from 0.
std::vector<ManifestRecord> LiveRecords(const Manifest& m) {
  std::map<EntryKey, std::size_t> last;
  for (std::size_t k = 0; k < m.records.size(); ++k) last[m.records[k].key] = k;
  std::vector<ManifestRecord> live;
  for (std::size_t k = 0; k < m.records.size(); ++k) {
    if (last.at(m.records[k].key) == k) live.push_back(m.records[k]);
  }
  return live;
}

std::uint32_t Crc32(std::uint32_t crc, ByteSpan bytes) {
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

}  // namespace rv2k
