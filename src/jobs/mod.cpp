/*
 * Reads the pictures recorded in a rebuilt archive's manifest and prints them as a text table or
 * as JSON. ReadMod takes the manifest through ReadModManifest, then fetches each live record's
 * header from the archive to fill in width, height and kind. The resulting entries go to ModText
 * or ModJson, or one of them goes to ReadModRecord to load its full bytes. Failures come back as
 * false with a message in error, while an archive that does not exist counts as success with
 * nothing in it.
 */
#include "jobs/mod.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "jobs/manifest.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "jobs/platform.h"
#include "jobs/rebuilt_pair.h"

namespace rv2k {

namespace fs = std::filesystem;

namespace {

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string TimeText(std::int64_t t) {
  // Zero and negative times print as a dash; 86400 prints as 1970-01-02 00:00:00 UTC.
  if (t <= 0) return "-";
  const auto tt = static_cast<std::time_t>(t);
  const std::tm* tm = std::gmtime(&tt);  // NOLINT(concurrency-mt-unsafe): the listing's one thread
  if (!tm) return "-";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", tm);
  return std::string(text) + " UTC";
}

}  // namespace

bool ReadModManifest(const fs::path& rebuilt, Manifest& m, bool& exists, std::string& error) {
  m = Manifest{};
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as existing. So does a
  // path whose status can't be read, which leaves the later steps to report the error.
  exists = fs::symlink_status(rebuilt, ec).type() != fs::file_type::not_found;
  if (!exists) return true;
  std::string why;
  switch (FindManifest(rebuilt, m, why)) {
    case ManifestFound::pending:
    case ManifestFound::current:
      break;
    case ManifestFound::missing:
      error = msg::EarlierWithoutManifest(PathToUtf8(rebuilt));
      return false;
    case ManifestFound::damaged:
      error = msg::EarlierDamaged(PathToUtf8(ManifestPath(rebuilt)), why);
      return false;
  }
  File f;
  if (!f.OpenRead(rebuilt)) {
    error = msg::WithDetail(msg::READ_ERROR, PathToUtf8(rebuilt), f.error());
    return false;
  }
  // The manifest's offsets are used only if the archive has exactly the length it records. A
  // negative Length() is shown as 0 in the message, since the cast would turn -1 into a huge
  // number.
  if (f.Length() != static_cast<std::int64_t>(m.rebuilt_length)) {
    error = msg::EarlierDamaged(
        PathToUtf8(rebuilt),
        msg::ManifestLengthWrong("rebuilt_length", m.rebuilt_length,
                                 static_cast<std::uint64_t>(std::max<std::int64_t>(f.Length(), 0)), false));
    return false;
  }
  return true;
}

bool ReadMod(const fs::path& rebuilt, std::vector<ModEntry>& entries, std::string& error) {
  entries.clear();
  Manifest m;
  bool exists = false;
  if (!ReadModManifest(rebuilt, m, exists, error)) return false;
  if (!exists) return true;
  File f;
  if (!f.OpenRead(rebuilt)) {
    error = msg::WithDetail(msg::READ_ERROR, PathToUtf8(rebuilt), f.error());
    return false;
  }
  std::vector<std::uint8_t> head;
  for (const ManifestRecord& r : LiveRecords(m)) {
    // Only the header is read, so listing does not load the pictures. If a read fails, entries
    // keeps the ones added so far.
    if (!ReadAppendedRecord(f, rebuilt, r.record_at, RECORD_HEADER_SIZE, head, error)) {
      return false;
    }
    RecordHeader header;
    (void)ParseRecordHeader(ByteSpan(head), r.size, header);
    entries.push_back(
        {r.key, r.size, header.width, header.height, header.kind, r.picture, r.time, r.record_at});
  }
  return true;
}

bool ReadAppendedRecord(File& file, const fs::path& path, std::uint64_t at, std::uint64_t size,
                        std::vector<std::uint8_t>& record, std::string& error) {
  const std::int64_t length = file.Length();
  // The order matters: once at is known to be within length, length - at can't wrap, whereas at +
  // size could. With length 100, at 90 and size 20, 20 > 10 fails. Checking before the resize also
  // keeps a wrong size from causing a huge allocation.
  if (length < 0 || at > static_cast<std::uint64_t>(length) ||
      size > static_cast<std::uint64_t>(length) - at) {
    error =
        msg::WithDetail(msg::READ_ERROR, PathToUtf8(path), msg::Describe(LayoutStatus::archive_too_short));
    return false;
  }
  record.resize(static_cast<std::size_t>(size));
  if (!file.Seek(at) || !file.ReadExact(record.data(), record.size())) {
    error = msg::WithDetail(msg::READ_ERROR, PathToUtf8(path), file.error());
    return false;
  }
  return true;
}

bool ReadModRecord(const fs::path& rebuilt, const ModEntry& entry, std::vector<std::uint8_t>& record,
                   std::string& error) {
  File f;
  if (!f.OpenRead(rebuilt)) {
    error = msg::WithDetail(msg::READ_ERROR, PathToUtf8(rebuilt), f.error());
    return false;
  }
  // The range is checked again against the file as it is now, so an entry from an earlier listing
  // fails if it reaches past the end.
  return ReadAppendedRecord(f, rebuilt, entry.record_at, entry.size, record, error);
}

std::string ModText(const std::vector<ModEntry>& entries) {
  std::string out = msg::ModHead(entries.size());
  for (const ModEntry& e : entries) {
    char line[160];
    std::snprintf(line, sizeof line, "%3u:%-5u  %5u×%-5u %s  %10llu  %s  ", e.key.block, e.key.entry, e.width,
                  e.height, DxtKindName(e.kind), static_cast<unsigned long long>(e.size),
                  TimeText(e.time).c_str());
    // The picture name is appended outside the fixed buffer, so a long one is not cut off.
    out += line + e.picture + "\n";
  }
  return out;
}

std::string ModJson(const std::vector<ModEntry>& entries) {
  std::string out = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ModEntry& e = entries[i];
    out += i ? ",\n " : "\n ";
    out += "{\"block\": " + std::to_string(e.key.block) + ", \"entry\": " + std::to_string(e.key.entry) +
           ", \"width\": " + std::to_string(e.width) + ", \"height\": " + std::to_string(e.height) +
           ", \"kind\": \"" + DxtKindName(e.kind) + "\", \"record_size\": " + std::to_string(e.size) +
           ", \"picture\": " + JsonString(e.picture) + ", \"time\": " + std::to_string(e.time) + "}";
  }
  // An empty list gives [] on one line; otherwise the closing bracket gets its own line.
  return out + (entries.empty() ? "]\n" : "\n]\n");
}

}  // namespace rv2k
