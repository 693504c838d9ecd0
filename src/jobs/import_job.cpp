// The import: a rebuilt copy of the game's archive in which chosen entries point at new texture
// records appended at its end.
//
//   0 .. N-1          the game's archive, unchanged except the 8 bytes of each replaced entry
//                     row (entry fileID of link block dirID, at off + 32 + 8 * fileID), which
//                     become (seekl = A - off, new_dds_size)
//   N ..              the new records, one per replacement in the given order, each right after
//                     the one before it; A is where the entry's record starts
//
// A record is the 56 header bytes of the record that the export left for the entry (zero-filled
// when that file is shorter), then the new pixel data: a DDS file's bytes from byte 128 on, or a
// PNG picture encoded to the record's DXT kind. new_dds_size is 56 plus that data's length (L - 72
// for a DDS file of L bytes). N is the archive's length and off the offset of link block dirID.
// When an entry is replaced twice its row points at the later record, as two imports one on top of
// the other would leave it. The last record also goes to the staging file on drive D, which is left
// in place as before.
//
// Every input is checked before the first byte is written. The rebuilt archive is written to a
// temporary file beside it, put on disk, read back and checked (its header, every replaced row and
// every appended record), and only then moved over "res_grp_velmar.bin", so a failed or stopped
// import leaves an earlier rebuilt archive as it was. The unchanged stretches of the archive are
// copied by the system between the two files where it can; memory does not grow with the archive.
#include "jobs/import_job.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/dds_header.h"
#include "jobs/archive_io.h"
#include "jobs/manifest.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "jobs/platform.h"
#include "picture/dxt_encoder.h"
#include "picture/png_codec.h"

namespace rv2k {

namespace {

constexpr std::uint64_t DDS_PIXELS_OFFSET = DDS_HEADER_SIZE;  // the import takes all after it
constexpr std::uint64_t MAX_OFFSET = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t MAX_PNG_FILE = std::uint64_t{1} << 29;  // far beyond any 64 Mpixel picture
constexpr std::size_t VERIFY_CHUNK = std::size_t{256} << 10;    // records are read back in pieces
constexpr std::size_t COMPARE_CHUNK = std::size_t{64} << 10;    // the work tree's entry dump, compared

// Texts of the checks that the import adds; each names what is wrong.
constexpr const char* READ_ERROR = "无法读取文件：";
constexpr const char* WRITE_ERROR = "无法写入文件：";
constexpr const char* REPLACE_ERROR = "无法替换文件：";
constexpr const char* VERIFY_ERROR = "重建的存档校验失败，原有的 res_grp_velmar.bin 未被改动";

std::function<void(const fs::path&)>& WrittenHook() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

std::string Utf8(const fs::path& path) {
  return PathToUtf8(path);
}

// A fixed message followed by the path and the system's reason, each on a line of its own.
std::string WithDetail(const char* text, const fs::path& path, const std::string& reason) {
  std::string s = text;
  s += '\n';
  s += Utf8(path);
  if (!reason.empty()) {
    s += '\n';
    s += reason;
  }
  return s;
}

std::string FourCCText(std::uint32_t fourcc) {
  if (fourcc == 0) return "无 FourCC（未压缩）";
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    s += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return "\"" + s + "\"";
}

std::string SizeText(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + "×" + std::to_string(height);
}

// A path that names a PNG picture by its extension; only for wording a message about a file
// that could not be opened (an opened picture is told by its signature).
bool HasPngExtension(const fs::path& path) {
  std::string ext = Utf8(path.extension());
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return ext == ".png";
}

// Keeps the two job buttons hidden while the job runs and shows them again on every way out.
class ButtonsHidden {
 public:
  explicit ButtonsHidden(DialogOps& dlg) : dlg_(dlg) {
    dlg_.ShowControl(IDC_EXPORT, false);
    dlg_.ShowControl(IDC_IMPORT, false);
  }
  ~ButtonsHidden() {
    dlg_.ShowControl(IDC_EXPORT, true);
    dlg_.ShowControl(IDC_IMPORT, true);
  }
  ButtonsHidden(const ButtonsHidden&) = delete;
  ButtonsHidden& operator=(const ButtonsHidden&) = delete;

 private:
  DialogOps& dlg_;
};

// One replacement, checked, with what its writing needs.
struct PlannedRecord {
  std::string label;  // names the replacement in messages when there are several, else empty
  std::uint32_t dirID = 0;
  std::uint32_t fileID = 0;
  fs::path picture_path;
  bool png = false;
  std::uint64_t dds_length = 0;    // L, for a DDS picture
  FileStamp picture_stamp;         // the DDS picture as it was checked: it must be so when written
  std::vector<std::uint8_t> dxt;   // the encoded pixel data, for a PNG picture
  std::uint64_t row_at = 0;        // off + 32 + 8 * fileID
  std::uint64_t record_at = 0;     // where the new record starts in the rebuilt archive
  std::uint64_t new_dds_size = 0;  // 56 + the pixel data's length
  std::uint32_t crc32 = 0;         // of the record as it was read back from the rebuilt archive
  std::array<std::uint8_t, RECORD_HEADER_SIZE> new_dds_head{};
};

// Everything the writing needs, gathered and checked before anything is written.
struct ImportPlan {
  fs::path output;        // res_grp_velmar.bin
  fs::path temp;          // the rebuilt archive while it is written (a new name of its own)
  fs::path archive_path;  // res_grp.bin
  fs::path staging;       // 00.dat
  fs::path staging_temp;  // 00.dat while it is written
  FileLock lock;          // one import at a time into a game folder
  ArchiveReader archive;  // its size is N
  // Files that are only read: the game's archive and the pictures. No file the import writes may
  // be one of them.
  std::vector<FileId> keep;
  std::uint64_t total_length = 0;  // N and the records planned so far
  std::vector<PlannedRecord> records;
  // The final value of every byte of a replaced entry row; a later replacement overwrites what an
  // earlier one wrote, as it would on top of that one's output.
  std::map<std::uint64_t, std::uint8_t> patched;
};

// Reads a number box, or says what is wrong with it.
bool ReadId(DialogOps& dlg, int control, const char* name, std::uint32_t& value, std::string& error) {
  const std::string text = dlg.ControlText(control);
  const IdTextStatus status = ParseIdText(text, value);
  if (status == IdTextStatus::ok) return true;
  error = IdTextError(status, name, text);
  return false;
}

// Checks every input and opens the game's archive. On failure the message has been shown.
class Planner {
 public:
  Planner(DialogOps& dlg, ImportPlan& plan) : dlg_(dlg), plan_(plan) {}

  bool Run(const std::vector<Replacement>& replacements) {
    if (!PrepareArchive()) return false;
    if (replacements.empty()) {
      dlg_.ShowMessage("没有要导入的图片");
      return false;
    }
    if (!TakeLock()) return false;
    std::vector<PictureCheck> checks;
    for (std::size_t i = 0; i < replacements.size(); ++i) {
      // Encoding PNG pictures takes a while: a front end that closes need not wait for all of them.
      if (dlg_.StopRequested()) {
        dlg_.Warn("导入已中止，" + Utf8(plan_.output) + " 保持不变");
        return false;
      }
      PlannedRecord record;
      if (replacements.size() > 1) {
        record.label = "第 " + std::to_string(i + 1) + " 个替换（目录 " +
                       std::to_string(replacements[i].dir_id) + "，文件 " +
                       std::to_string(replacements[i].file_id) + "）：";
      }
      if (!PrepareRecord(replacements[i], record, checks)) return false;
      plan_.records.push_back(std::move(record));
    }
    if (!CheckOutputs()) return false;
    // Where the game would show garbage, the user decides; nothing is written before the answer.
    std::string question;
    for (const PictureCheck& c : checks) {
      if (c.harmful) question += "\n" + c.text;
    }
    if (!question.empty() &&
        !dlg_.AskYesNo(msg::PICTURE_QUESTION + question + "\n\n" + msg::PICTURE_QUESTION_END)) {
      // The answer was the user's own: said in the status line, not in another box.
      dlg_.SetControlText(IDC_STATUS, msg::IMPORT_CANCELLED);
      dlg_.ShowControl(IDC_STATUS, true);
      return false;
    }
    // Only an import that goes ahead notes what the game will not use.
    for (const PictureCheck& c : checks) {
      if (!c.harmful) dlg_.Warn(c.text);
    }
    return true;
  }

 private:
  bool PrepareArchive() {
    const std::string game_text = dlg_.ControlText(IDC_GAME_DIR);
    if (game_text.empty()) {
      dlg_.ShowMessage(msg::GAME_DIR_ERROR);
      return false;
    }
    const fs::path game_dir = PathFromUtf8(game_text);
    plan_.archive_path = GameArchive(game_dir);
    plan_.output = RebuiltArchive(game_dir);
    plan_.staging = StagingFile();
    // The work tree and the staging file need their drive.
    if (const std::string missing = MissingDriveText(plan_.staging); !missing.empty()) {
      dlg_.ShowMessage(missing);
      return false;
    }

    // The game's archive: read only, it is never changed.
    switch (plan_.archive.Open(plan_.archive_path)) {
      case ArchiveReader::OpenStatus::ok:
        break;
      case ArchiveReader::OpenStatus::cannot_open:
        dlg_.ShowMessage(WithDetail(msg::GAME_DIR_ERROR, plan_.archive_path, plan_.archive.error()));
        return false;
      case ArchiveReader::OpenStatus::too_short:
        dlg_.ShowMessage("游戏存档已损坏：" + Utf8(plan_.archive_path) + "\n" +
                         Describe(LayoutStatus::archive_too_short));
        return false;
      case ArchiveReader::OpenStatus::cannot_read:
        dlg_.ShowMessage(WithDetail(READ_ERROR, plan_.archive_path, plan_.archive.error()));
        return false;
    }
    plan_.total_length = plan_.archive.size();
    plan_.keep.push_back(plan_.archive.id());
    return true;
  }

  // A second import into the same game folder would write the same files: it is told at once.
  bool TakeLock() {
    fs::path lock_path = plan_.output;
    lock_path += ".lock";
    switch (plan_.lock.Acquire(lock_path)) {
      case FileLock::Result::locked:
        return true;
      case FileLock::Result::busy:
        dlg_.ShowMessage(std::string(msg::IMPORT_BUSY) + "\n" + Utf8(plan_.output.parent_path()));
        return false;
      case FileLock::Result::failed:
        break;
    }
    dlg_.ShowMessage(WithDetail(msg::GAME_DIR_ERROR, lock_path, plan_.lock.error()));
    return false;
  }

  // The names the import will replace must be free for it: not a folder or other non-file, and not
  // the game's archive or a picture under another name (a hard link, or the archive's own name
  // reached through a link), which replacing would take from the user.
  bool CheckOutputs() {
    const fs::path manifest = ManifestPath(plan_.output);
    const std::pair<const fs::path*, const char*> outputs[] = {
        {&plan_.output, REPLACE_ERROR}, {&manifest, REPLACE_ERROR}, {&plan_.staging, WRITE_ERROR}};
    for (const auto& [path, lead] : outputs) {
      std::error_code ec;
      const fs::file_status st = fs::symlink_status(*path, ec);
      if (ec || !fs::exists(st)) continue;
      if (!fs::is_regular_file(st) && !fs::is_symlink(st)) {
        dlg_.ShowMessage(WithDetail(lead, *path, NOT_REGULAR_FILE));
        return false;
      }
      const FileId id = FileIdOf(*path, false);
      if (std::find(plan_.keep.begin(), plan_.keep.end(), id) != plan_.keep.end()) {
        dlg_.ShowMessage(std::string(msg::SAME_FILE) + "\n" + Utf8(*path));
        return false;
      }
    }
    return true;
  }

  // The work tree must come from this archive: the raw dump the export left for the entry equals
  // the entry's bytes here. A record from another game's (or an older) export would put a header
  // of another texture in front of the user's picture.
  bool CheckWorkTree(PlannedRecord& r, const InfoRow& block) {
    std::array<std::uint8_t, ENTRY_ROW_SIZE> raw{};
    if (!plan_.archive.ReadBlockBytes(block, r.row_at - block.offset, raw.data(), raw.size())) {
      return Refuse(r, WithDetail(READ_ERROR, plan_.archive_path, plan_.archive.error()));
    }
    const std::uint32_t entry_offset = LoadLe32(raw.data());
    const std::uint32_t entry_size = LoadLe32(raw.data() + 4);
    const fs::path dump_path = EntryDump(r.dirID, r.fileID);
    File dump;
    if (!dump.OpenRead(dump_path))
      return Refuse(r, WithDetail(msg::NO_RECORD_ERROR, dump_path, dump.error()));
    const std::int64_t dump_length = dump.Length();
    if (dump_length < 0) return Refuse(r, WithDetail(READ_ERROR, dump_path, dump.error()));
    const auto foreign = [&] {
      return Refuse(r, std::string(msg::FOREIGN_WORK_TREE) + "\n" + Utf8(dump_path));
    };
    // The export dumps an entry from the loaded block: its bytes and the 4 after it, zero where the
    // archive ends.
    if (!FitsIn(entry_offset, entry_size, std::uint64_t{block.size} + LINK_TRAILER_SIZE) ||
        static_cast<std::uint64_t>(dump_length) != entry_size) {
      return foreign();
    }
    std::vector<std::uint8_t> want(COMPARE_CHUNK), got(COMPARE_CHUNK);
    for (std::uint64_t done = 0; done < entry_size;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(entry_size - done, COMPARE_CHUNK));
      if (!plan_.archive.ReadBlockBytes(block, entry_offset + done, want.data(), n)) {
        return Refuse(r, WithDetail(READ_ERROR, plan_.archive_path, plan_.archive.error()));
      }
      if (!dump.ReadExact(got.data(), n)) return Refuse(r, WithDetail(READ_ERROR, dump_path, dump.error()));
      if (std::memcmp(want.data(), got.data(), n) != 0) return foreign();
      done += n;
    }
    return true;
  }

  bool Refuse(const PlannedRecord& r, const std::string& text) {
    dlg_.ShowMessage(r.label + text);
    return false;
  }

  bool PrepareRecord(const Replacement& rep, PlannedRecord& r, std::vector<PictureCheck>& checks) {
    r.dirID = rep.dir_id;
    r.fileID = rep.file_id;
    const std::uint32_t dirID = rep.dir_id;
    const std::uint32_t fileID = rep.file_id;
    const std::string archive_name = Utf8(plan_.archive_path);

    // The link block: a row that holds one, inside the archive and after its header, starting
    // with "LINK", with the entry row inside the block.
    if (dirID >= INFO_TABLE_ROWS) {
      return Refuse(
          r, std::string(msg::DIR_ID_NAME) + "超出范围：" + std::to_string(dirID) + "（应为 0 到 48）");
    }
    const InfoRow row = plan_.archive.row(dirID);
    const std::string block_name = "目录 " + std::to_string(dirID);
    if (row.size == 0) return Refuse(r, block_name + " 没有链接块（它在存档表中的大小为 0）");
    if (plan_.archive.CheckBlock(dirID) != LayoutStatus::ok) {
      return Refuse(r, block_name + " 的链接块超出了存档的末尾（偏移 " + std::to_string(row.offset) +
                           "，大小 " + std::to_string(row.size) + "，存档长度 " +
                           std::to_string(plan_.archive.size()) + "）：" + archive_name);
    }
    if (row.offset < ARCHIVE_HEADER_SIZE) {
      // Its entry rows would overlap the archive's own table.
      return Refuse(r, block_name + " 的链接块位于存档头之内（偏移 " + std::to_string(row.offset) + "）：" +
                           archive_name);
    }
    if (row.size < LINK_HEADER_SIZE) {
      return Refuse(r, block_name + " 的链接块太短（" + std::to_string(row.size) + " 字节），放不下它的表头");
    }
    std::array<std::uint8_t, LINK_HEADER_SIZE> block_head{};
    if (!plan_.archive.ReadBlockBytes(row, 0, block_head.data(), block_head.size())) {
      return Refuse(r, WithDetail(READ_ERROR, plan_.archive_path, plan_.archive.error()));
    }
    // Seen as the import before this one left it: blocks of a damaged archive may overlap.
    for (std::uint64_t i = 0; i < block_head.size(); ++i) {
      const auto it = plan_.patched.find(row.offset + i);
      if (it != plan_.patched.end()) block_head[i] = it->second;
    }
    const LinkBlockView block(block_head);
    if (!block.HasLinkMagic()) return Refuse(r, block_name + " 的数据不是链接块（开头不是 \"LINK\"）");
    if (fileID >= block.Count()) {
      return Refuse(r, std::string(msg::FILE_ID_NAME) + "超出范围：" + std::to_string(fileID) + "（" +
                           block_name + " 只有 " + std::to_string(block.Count()) + " 个文件）");
    }
    const std::uint64_t row_in_block = LINK_HEADER_SIZE + std::uint64_t{ENTRY_ROW_SIZE} * fileID;
    if (!FitsIn(row_in_block, ENTRY_ROW_SIZE, row.size)) {
      return Refuse(r, "文件 " + std::to_string(fileID) + " 的表项超出了" + block_name + " 的链接块（大小 " +
                           std::to_string(row.size) + " 字节）");
    }
    r.row_at = row.offset + row_in_block;
    if (!CheckWorkTree(r, row)) return false;

    // The record that the export left for the entry: its header heads the new record.
    const fs::path record_path = RecordFile(dirID, fileID);
    File record;
    if (!record.OpenRead(record_path)) {
      return Refuse(r, WithDetail(msg::NO_RECORD_ERROR, record_path, record.error()));
    }
    const std::int64_t record_length = record.Length();
    const std::size_t head_got =
        record_length < 0 ? 0 : record.Read(r.new_dds_head.data(), RECORD_HEADER_SIZE);
    if (record_length < 0 || !record.error().empty()) {
      return Refuse(r, WithDetail(READ_ERROR, record_path, record.error()));
    }
    (void)record.Close();
    const ByteSpan record_head(r.new_dds_head.data(), head_got);

    // The user's picture.
    if (rep.picture.empty()) return Refuse(r, "没有选择 DDS 文件");
    r.picture_path = PathFromUtf8(rep.picture);
    File picture;
    if (!picture.OpenRead(r.picture_path)) {
      return Refuse(
          r, WithDetail(HasPngExtension(r.picture_path) ? "无法打开 PNG 文件：" : "无法打开 DDS 文件：",
                        r.picture_path, picture.error()));
    }
    plan_.keep.push_back(picture.id());
    r.picture_stamp = picture.Stamp();
    const std::int64_t picture_length = picture.Length();
    if (picture_length < 0) return Refuse(r, WithDetail(READ_ERROR, r.picture_path, picture.error()));
    const auto length = static_cast<std::uint64_t>(picture_length);
    std::array<std::uint8_t, DDS_HEADER_SIZE> picture_head{};
    const std::size_t picture_head_got = picture.Read(
        picture_head.data(), static_cast<std::size_t>(std::min<std::uint64_t>(length, DDS_HEADER_SIZE)));
    if (!picture.error().empty()) return Refuse(r, WithDetail(READ_ERROR, r.picture_path, picture.error()));

    if (LooksLikePng(ByteSpan(picture_head.data(), picture_head_got))) {
      r.png = true;
      if (!PreparePng(r, picture, length, record_head, static_cast<std::uint64_t>(record_length)))
        return false;
    } else {
      // Everything after the DDS file's first 128 bytes is the new pixel data.
      if (length < DDS_PIXELS_OFFSET) {
        return Refuse(r, "DDS 文件太短：" + rep.picture + "\n只有 " + std::to_string(length) +
                             " 字节，至少需要 128 字节的文件头");
      }
      r.dds_length = length;
      r.new_dds_size = length - (DDS_PIXELS_OFFSET - RECORD_HEADER_SIZE);
    }
    (void)picture.Close();

    // Every offset of the rebuilt archive must still fit the format's 32 bits.
    const std::uint64_t base = plan_.total_length;
    const std::uint64_t seekl = base - row.offset;
    if (seekl > MAX_OFFSET || r.new_dds_size > MAX_OFFSET || base + r.new_dds_size > MAX_OFFSET) {
      return Refuse(r, "重建的存档会超过 4 GB（存档 " + std::to_string(base) + " 字节，新记录 " +
                           std::to_string(r.new_dds_size) + " 字节），存档的 32 位偏移放不下");
    }
    r.record_at = base;
    plan_.total_length = base + r.new_dds_size;
    std::array<std::uint8_t, ENTRY_ROW_SIZE> new_row{};
    StoreLe32(new_row.data(), static_cast<std::uint32_t>(seekl));
    StoreLe32(new_row.data() + 4, static_cast<std::uint32_t>(r.new_dds_size));
    for (std::uint64_t i = 0; i < ENTRY_ROW_SIZE; ++i) plan_.patched[r.row_at + i] = new_row[i];

    if (!r.png) {
      for (PictureCheck& c : CheckDdsAgainstRecord(ByteSpan(picture_head.data(), picture_head_got), length,
                                                   record_head, static_cast<std::uint64_t>(record_length))) {
        c.text = r.label + Utf8(r.picture_path) + "：" + c.text;
        checks.push_back(std::move(c));
      }
    }
    return true;
  }

  // A PNG picture: of the record's size, encoded to the record's DXT kind.
  bool PreparePng(PlannedRecord& r, File& picture, std::uint64_t length, ByteSpan record_head,
                  std::uint64_t record_length) {
    const std::string name = Utf8(r.picture_path);
    // The record's header says what the game will read: its size and kind, by the rules the export
    // used to write the picture.
    RecordHeader header;
    const LayoutStatus status = ParseRecordHeader(record_head, record_length, header);
    if (status == LayoutStatus::record_too_short) {
      return Refuse(r, "导出的记录只有 " + std::to_string(record_length) +
                           " 字节，不足 56 字节的记录头，无法知道 PNG 图片应有的尺寸：" + name);
    }
    if (status != LayoutStatus::ok) {
      return Refuse(r, "导出的记录的大小字段（" + std::to_string(header.record_size) +
                           "）与记录文件的长度（" + std::to_string(record_length) +
                           " 字节）不符，无法知道 PNG 图片应有的格式：" + name);
    }
    const std::uint32_t height = header.height;
    const std::uint32_t width = header.width;
    const DxtKind kind = header.kind;

    // The size from the header first: a picture of the wrong size is refused without decoding it.
    std::array<std::uint8_t, 24> head{};
    std::uint32_t png_width = 0, png_height = 0;
    if (!picture.Seek(0) || picture.Read(head.data(), head.size()) != head.size() ||
        !PngSize(ByteSpan(head), png_width, png_height)) {
      return Refuse(r, "无法解码 PNG 文件：" + name + "\n" +
                           (picture.error().empty() ? std::string("no PNG header") : picture.error()));
    }
    if (png_width != width || png_height != height) {
      return Refuse(r, "PNG 图片的尺寸 " + SizeText(png_width, png_height) + " 与原记录的 " +
                           SizeText(width, height) + " 不同，图片没有导入：" + name);
    }
    if (length > MAX_PNG_FILE) {
      return Refuse(r, "PNG 文件太大（" + std::to_string(length) + " 字节）：" + name);
    }
    // Read as it is decoded: only the picture is held, not the file too.
    if (!picture.Seek(0)) return Refuse(r, WithDetail(READ_ERROR, r.picture_path, picture.error()));
    std::string why;
    const PngReader read = [&picture](void* data, std::size_t size) { return picture.ReadExact(data, size); };
    if (!EncodePngToDxt(read, kind, r.dxt, why)) {
      return Refuse(r, "无法解码 PNG 文件：" + name + "\n" + why);
    }
    r.new_dds_size = RECORD_HEADER_SIZE + r.dxt.size();
    return true;
  }

  DialogOps& dlg_;
  ImportPlan& plan_;
};

enum class WriteEnd { done, failed, stopped };

// Writes the rebuilt archive to its temporary file and the last new record to the staging file,
// checks the archive as it lies on disk, then moves it into place. Removes what it wrote when it
// does not finish.
class Writer {
 public:
  Writer(DialogOps& dlg, ImportPlan& plan) : dlg_(dlg), plan_(plan) {}

  WriteEnd Run() {
    WriteEnd end = WriteEnd::failed;
    try {
      end = Write();
    } catch (const std::bad_alloc&) {
      dlg_.ShowMessage(std::string(msg::OUT_OF_MEMORY) + "\n" + Utf8(plan_.output));
    } catch (...) {
      Discard();  // no temporary file outlives the import, whatever ended it
      throw;
    }
    Discard();
    return end;
  }

 private:
  WriteEnd Write() {
    // The pictures were checked (and the question answered) on what they held then: one that has
    // been saved again since is not written unchecked.
    if (const WriteEnd end = CheckPicturesUnchanged(); end != WriteEnd::done) return end;
    if (!out_.CreateTemp(plan_.output, plan_.temp)) {
      dlg_.ShowMessage(WithDetail(msg::GAME_DIR_ERROR, plan_.temp, out_.error()));
      return WriteEnd::failed;
    }
    temp_created_ = true;

    // The archive, stretch by stretch around the replaced rows.
    std::uint64_t pos = 0;
    for (auto it = plan_.patched.begin(); it != plan_.patched.end();) {
      if (const WriteEnd end = CopyArchive(pos, it->first); end != WriteEnd::done) return end;
      std::vector<std::uint8_t> run;
      pos = it->first;
      for (; it != plan_.patched.end() && it->first == pos + run.size(); ++it) run.push_back(it->second);
      if (!out_.Write(run.data(), run.size())) return WriteFailed(plan_.temp, out_.error());
      dlg_.AddBytesWritten(run.size());
      pos += run.size();
    }
    if (const WriteEnd end = CopyArchive(pos, plan_.archive.size()); end != WriteEnd::done) return end;

    // The new records after it; the last one to the staging file too.
    for (std::size_t i = 0; i < plan_.records.size(); ++i) {
      const bool last = i + 1 == plan_.records.size();
      if (last) {
        // A staging file of its own, put in place of 00.dat only when the import has succeeded.
        if (!staging_.CreateTemp(plan_.staging, plan_.staging_temp)) {
          return WriteFailed(plan_.staging_temp, staging_.error());
        }
        staging_created_ = true;
      }
      if (const WriteEnd end = WriteRecord(plan_.records[i], last); end != WriteEnd::done) return end;
    }

    if (!staging_.Sync() || !staging_.Close()) return WriteFailed(plan_.staging_temp, staging_.error());
    if (!out_.Sync()) return WriteFailed(plan_.temp, out_.error());
    if (!out_.Close()) return WriteFailed(plan_.temp, out_.error());
    (void)plan_.archive.Close();

    if (WrittenHook()) WrittenHook()(plan_.temp);
    if (const WriteEnd end = CheckWritten(); end != WriteEnd::done) return end;
    if (const WriteEnd end = CheckPicturesUnchanged(); end != WriteEnd::done) return end;
    if (const WriteEnd end = WriteManifest(); end != WriteEnd::done) return end;
    if (dlg_.StopRequested()) return Stopped();

    std::string error;
    if (!ReplaceFile(plan_.temp, plan_.output, error)) {
      dlg_.ShowMessage(WithDetail(REPLACE_ERROR, plan_.output, error));
      return WriteEnd::failed;
    }
    temp_created_ = false;
    // The rebuilt archive is in place: a manifest or staging file that cannot follow it is only a
    // note (verify then says the manifest does not describe the archive); Discard removes it.
    const auto follow = [&](const fs::path& temp, const fs::path& target, bool& created) {
      if (ReplaceFile(temp, target, error)) {
        created = false;
      } else {
        dlg_.Warn(WithDetail(REPLACE_ERROR, target, error));
      }
    };
    follow(manifest_temp_, ManifestPath(plan_.output), manifest_created_);
    follow(plan_.staging_temp, plan_.staging, staging_created_);
    return WriteEnd::done;
  }

  // The manifest of the rebuilt archive, beside it under a temporary name until the archive is in
  // place: which record was appended for which entry, and the CRC of each as it was read back.
  WriteEnd WriteManifest() {
    Manifest m;
    m.game_length = plan_.archive.size();
    m.rebuilt_length = plan_.total_length;
    for (const PlannedRecord& r : plan_.records) {
      m.records.push_back(
          {r.dirID, r.fileID, r.row_at, r.record_at, r.new_dds_size, r.crc32, Utf8(r.picture_path)});
    }
    const std::string text = FormatManifest(m);
    File f;
    if (!f.CreateTemp(ManifestPath(plan_.output), manifest_temp_))
      return WriteFailed(manifest_temp_, f.error());
    manifest_created_ = true;
    if (!f.Write(text.data(), text.size()) || !f.Sync() || !f.Close()) {
      return WriteFailed(manifest_temp_, f.error());
    }
    return WriteEnd::done;
  }

  // Copies the game's archive from `from` to `to` into the rebuilt one, in pieces; a piece that has
  // reached the system starts on its way to disk at once, so the sync at the end waits less.
  WriteEnd CopyArchive(std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t pos = from; pos < to;) {
      if (dlg_.StopRequested()) return Stopped();
      const std::size_t n = ChunkSize(to - pos);
      std::string error;
      switch (CopyFileRange(plan_.archive.file(), pos, n, out_, buffer_, error)) {
        case CopyStatus::ok:
          break;
        case CopyStatus::read_failed:
          return ReadFailed(plan_.archive_path, error);
        case CopyStatus::write_failed:
          return WriteFailed(plan_.temp, error);
      }
      out_.StartWriteback(pos, n);
      dlg_.AddBytesWritten(n);
      pos += n;
    }
    return WriteEnd::done;
  }

  WriteEnd WriteRecord(const PlannedRecord& r, bool to_staging) {
    if (to_staging && !staging_.Write(r.new_dds_head.data(), r.new_dds_head.size())) {
      return WriteFailed(plan_.staging_temp, staging_.error());
    }
    if (!out_.Write(r.new_dds_head.data(), r.new_dds_head.size()))
      return WriteFailed(plan_.temp, out_.error());
    dlg_.AddBytesWritten(r.new_dds_head.size());

    if (r.png) {
      for (std::size_t at = 0; at < r.dxt.size();) {
        if (dlg_.StopRequested()) return Stopped();
        const std::size_t n = ChunkSize(r.dxt.size() - at);
        if (to_staging && !staging_.Write(r.dxt.data() + at, n))
          return WriteFailed(plan_.staging_temp, staging_.error());
        if (!out_.Write(r.dxt.data() + at, n)) return WriteFailed(plan_.temp, out_.error());
        dlg_.AddBytesWritten(n);
        at += n;
      }
      return WriteEnd::done;
    }

    File dds;
    if (!dds.OpenRead(r.picture_path)) return ReadFailed(r.picture_path, dds.error());
    if (!(dds.Stamp() == r.picture_stamp)) return PictureChanged(r);
    for (std::uint64_t at = DDS_PIXELS_OFFSET; at < r.dds_length;) {
      if (dlg_.StopRequested()) return Stopped();
      const std::size_t n = ChunkSize(r.dds_length - at);
      std::string error;
      if (to_staging) {
        const CopyStatus status = CopyFileRange(dds, at, n, staging_, buffer_, error);
        if (status == CopyStatus::read_failed) return ReadFailed(r.picture_path, error);
        if (status == CopyStatus::write_failed) return WriteFailed(plan_.staging_temp, error);
      }
      const CopyStatus status = CopyFileRange(dds, at, n, out_, buffer_, error);
      if (status == CopyStatus::read_failed) return ReadFailed(r.picture_path, error);
      if (status == CopyStatus::write_failed) return WriteFailed(plan_.temp, error);
      dlg_.AddBytesWritten(n);
      at += n;
    }
    return WriteEnd::done;
  }

  // Reads the rebuilt archive back from its file and compares what must have changed or been
  // added: its length, the archive header with info_table, every replaced row and every new record.
  WriteEnd CheckWritten() {
    std::vector<std::string> problems;
    File in;
    if (!in.OpenRead(plan_.temp)) return ReadFailed(plan_.temp, in.error());
    const std::int64_t length = in.Length();
    if (length < 0) return ReadFailed(plan_.temp, in.error());
    if (static_cast<std::uint64_t>(length) != plan_.total_length) {
      problems.push_back("文件长度为 " + std::to_string(length) + " 字节，应为 " +
                         std::to_string(plan_.total_length) + " 字节");
    }

    std::array<std::uint8_t, ARCHIVE_HEADER_SIZE> head{};
    const auto& game_head = plan_.archive.head();
    if (!in.Seek(0) || in.Read(head.data(), head.size()) != head.size() || head != game_head) {
      problems.push_back("存档头和 info_table（前 408 字节）与游戏存档的不同" +
                         FirstDifference(head.data(), game_head.data(), head.size(), 0));
    }

    for (const PlannedRecord& r : plan_.records) {
      std::array<std::uint8_t, ENTRY_ROW_SIZE> want{};
      for (std::uint64_t i = 0; i < ENTRY_ROW_SIZE; ++i) want[i] = plan_.patched.at(r.row_at + i);
      std::array<std::uint8_t, ENTRY_ROW_SIZE> got{};
      if (!in.Seek(r.row_at) || in.Read(got.data(), got.size()) != got.size() || got != want) {
        problems.push_back(Name(r) + " 的表项（偏移 " + std::to_string(r.row_at) + "）应为 (" +
                           std::to_string(LoadLe32(want.data())) + ", " +
                           std::to_string(LoadLe32(want.data() + 4)) + ")，读回的是 (" +
                           std::to_string(LoadLe32(got.data())) + ", " +
                           std::to_string(LoadLe32(got.data() + 4)) + ")");
      }
    }

    for (PlannedRecord& r : plan_.records) {
      std::string problem;
      if (!CheckRecord(in, r, problem)) return WriteEnd::failed;
      if (!problem.empty()) {
        problems.push_back(Name(r) + " 的新记录（偏移 " + std::to_string(r.record_at) + "）：" + problem);
      }
    }

    if (problems.empty()) return WriteEnd::done;
    std::string text = VERIFY_ERROR;
    for (const std::string& p : problems) text += "\n" + p;
    dlg_.ShowMessage(text);
    return WriteEnd::failed;
  }

  // Compares the record of `r` in the rebuilt archive with its header and its source, re-read.
  // Returns false when a source cannot be read (the message has been shown); `problem` says how the
  // record differs, if it does.
  bool CheckRecord(File& in, PlannedRecord& r, std::string& problem) {
    const auto ended_at = [](std::uint64_t pos) { return "在偏移 " + std::to_string(pos) + " 处提前结束"; };
    std::array<std::uint8_t, RECORD_HEADER_SIZE> head{};
    if (!in.Seek(r.record_at)) {
      ReadFailed(plan_.temp, in.error());
      return false;
    }
    if (const std::size_t read = in.Read(head.data(), head.size()); read != head.size()) {
      problem = ended_at(r.record_at + read);
      return true;
    }
    if (head != r.new_dds_head) {
      problem = "记录头不同" + FirstDifference(head.data(), r.new_dds_head.data(), head.size(), r.record_at);
      return true;
    }
    r.crc32 = Crc32(0, ByteSpan(head));
    std::vector<std::uint8_t> got(VERIFY_CHUNK);
    std::vector<std::uint8_t> want(r.png ? 0 : VERIFY_CHUNK);
    File dds;
    if (!r.png && (!dds.OpenRead(r.picture_path) || !dds.Seek(DDS_PIXELS_OFFSET))) {
      ReadFailed(r.picture_path, dds.error());
      return false;
    }
    const std::uint64_t pixels = r.new_dds_size - RECORD_HEADER_SIZE;
    for (std::uint64_t at = 0; at < pixels;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(pixels - at, VERIFY_CHUNK));
      const std::uint8_t* expected = r.png ? r.dxt.data() + at : want.data();
      if (!r.png && !dds.ReadExact(want.data(), n)) {
        ReadFailed(r.picture_path, dds.error());
        return false;
      }
      const std::uint64_t pos = r.record_at + RECORD_HEADER_SIZE + at;
      if (const std::size_t read = in.Read(got.data(), n); read != n) {
        problem = ended_at(pos + read);
        return true;
      }
      if (std::memcmp(got.data(), expected, n) != 0) {
        problem = std::string("像素数据与") + (r.png ? "编码后的 PNG 图片" : " DDS 文件") + "不同" +
                  FirstDifference(got.data(), expected, n, pos);
        return true;
      }
      r.crc32 = Crc32(r.crc32, ByteSpan(got.data(), n));
      at += n;
    }
    return true;
  }

  static std::string Name(const PlannedRecord& r) {
    return "目录 " + std::to_string(r.dirID) + " 文件 " + std::to_string(r.fileID);
  }

  // "（第一处在偏移 X）" for the first byte in which two stretches differ; `base` is the offset of
  // their first byte in the archive.
  static std::string FirstDifference(const std::uint8_t* got, const std::uint8_t* want, std::size_t n,
                                     std::uint64_t base) {
    const std::size_t i = static_cast<std::size_t>(std::mismatch(got, got + n, want).first - got);
    if (i == n) return "（读回时提前结束）";
    return "（第一处在偏移 " + std::to_string(base + i) + "）";
  }

  static std::size_t ChunkSize(std::uint64_t left) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(left, IMPORT_COPY_CHUNK));
  }

  WriteEnd CheckPicturesUnchanged() {
    for (const PlannedRecord& r : plan_.records) {
      if (r.png) continue;  // encoded while it was checked: its pixels are in memory
      File dds;
      if (!dds.OpenRead(r.picture_path)) return ReadFailed(r.picture_path, dds.error());
      if (!(dds.Stamp() == r.picture_stamp)) return PictureChanged(r);
    }
    return WriteEnd::done;
  }

  WriteEnd PictureChanged(const PlannedRecord& r) {
    dlg_.ShowMessage(std::string(msg::PICTURE_CHANGED) + "\n" + Utf8(r.picture_path));
    return WriteEnd::failed;
  }

  WriteEnd ReadFailed(const fs::path& path, const std::string& error) {
    dlg_.ShowMessage(WithDetail(READ_ERROR, path, error));
    return WriteEnd::failed;
  }

  WriteEnd WriteFailed(const fs::path& path, const std::string& error) {
    dlg_.ShowMessage(WithDetail(WRITE_ERROR, path, error));
    return WriteEnd::failed;
  }

  WriteEnd Stopped() {
    dlg_.Warn("导入已中止，" + Utf8(plan_.output) + " 保持不变");
    return WriteEnd::stopped;
  }

  // Closes and removes the temporary files that were not put in place: an import that did not
  // finish leaves the earlier rebuilt archive and the earlier 00.dat as they were.
  void Discard() {
    (void)out_.Close();
    (void)staging_.Close();
    std::error_code ec;
    if (temp_created_ && !fs::remove(plan_.temp, ec) && ec) {
      dlg_.Warn(WithDetail("无法删除临时文件：", plan_.temp, ec.message()));
    }
    if (manifest_created_ && !fs::remove(manifest_temp_, ec) && ec) {
      dlg_.Warn(WithDetail("无法删除临时文件：", manifest_temp_, ec.message()));
    }
    if (staging_created_ && !fs::remove(plan_.staging_temp, ec) && ec) {
      dlg_.Warn(WithDetail("无法删除临时文件：", plan_.staging_temp, ec.message()));
    }
  }

  DialogOps& dlg_;
  ImportPlan& plan_;
  std::vector<std::uint8_t> buffer_;  // only taken where the system cannot copy between the files
  File out_;
  File staging_;
  bool temp_created_ = false;
  fs::path manifest_temp_;
  bool manifest_created_ = false;
  bool staging_created_ = false;
};

// The import of checked-for replacements, with the buttons already hidden.
JobResult Import(DialogOps& dlg, const std::vector<Replacement>& replacements) {
  IgnoreFileSizeSignal();
  ImportPlan plan;
  try {
    if (!Planner(dlg, plan).Run(replacements)) return {JobOutcome::failed, {}};
  } catch (const std::bad_alloc&) {
    // Decoding and encoding a PNG picture take the most memory.
    dlg.ShowMessage(std::string(msg::OUT_OF_MEMORY) + "\n" + Utf8(plan.output));
    return {JobOutcome::failed, {}};
  }
  if (Writer(dlg, plan).Run() != WriteEnd::done) return {JobOutcome::failed, {}};
  dlg.SetControlText(IDC_STATUS, msg::IMPORT_DONE);
  return {JobOutcome::ok, {}};
}

}  // namespace

IdTextStatus ParseIdText(const std::string& text, std::uint32_t& value) {
  constexpr std::uint64_t MAX_ID = 999'999'999;  // 9 digits
  const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  value = 0;
  if (i == text.size()) return IdTextStatus::empty;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  std::uint64_t v = 0;
  const std::size_t first_digit = i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (v <= MAX_ID) v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  const bool has_digits = i > first_digit;
  while (i < text.size() && is_space(text[i])) ++i;
  if (!has_digits || i != text.size()) return IdTextStatus::not_a_number;
  if (negative && v != 0) return IdTextStatus::negative;
  if (v > MAX_ID) return IdTextStatus::too_large;
  value = static_cast<std::uint32_t>(v);
  return IdTextStatus::ok;
}

std::string IdTextError(IdTextStatus status, const std::string& name, const std::string& text) {
  const std::string quoted = "“" + text + "”";
  switch (status) {
    case IdTextStatus::ok:
      break;
    case IdTextStatus::empty:
      return "请填写" + name + "！";
    case IdTextStatus::not_a_number:
      return name + "不是数字：" + quoted;
    case IdTextStatus::negative:
      return name + "不能是负数：" + quoted;
    case IdTextStatus::too_large:
      return name + "太大：" + quoted + "（最多 9 位数字）";
  }
  return {};
}

std::vector<PictureCheck> CheckDdsAgainstRecord(ByteSpan dds_head, std::uint64_t dds_length,
                                                ByteSpan record_head, std::uint64_t record_length) {
  std::vector<PictureCheck> lines;
  const auto harm = [&](std::string text) { lines.push_back({true, std::move(text)}); };
  const auto note = [&](std::string text) { lines.push_back({false, std::move(text)}); };
  const DdsFileInfo dds = ParseDdsHeader(dds_head);
  if (!dds.valid) {
    harm("没有 DDS 文件头（开头不是 \"DDS \"）：第 128 字节之后的全部内容会被当作像素数据");
  }

  // The old record's header, as the game will read it for the new data. Only the header is
  // needed: the record size is checked against the record file's length.
  RecordHeader header;
  const LayoutStatus status = ParseRecordHeader(record_head, record_length, header);
  if (record_length < RECORD_HEADER_SIZE || status == LayoutStatus::record_too_short) {
    harm("导出的记录只有 " + std::to_string(record_length) +
         " 字节，不足 56 字节的记录头：新记录的记录头缺少的部分以 0 填充，游戏很可能无法显示这张图片");
    return lines;
  }
  if (status != LayoutStatus::ok) {
    harm("导出的记录的大小字段（" + std::to_string(header.record_size) + "）与记录文件的长度（" +
         std::to_string(record_length) + " 字节）不符，无法与 DDS 文件比较");
    return lines;
  }
  const std::uint32_t height = header.height;
  const std::uint32_t width = header.width;
  const std::uint32_t pixel_size = header.pixel_size();
  const DxtKind kind = header.kind;
  const std::string old_form = SizeText(width, height) + " " + DxtKindName(kind);
  const std::string keeps_header = "新记录沿用原记录的记录头，游戏会按 " + old_form + " 读取新的像素数据";

  if (dds.valid) {
    if (dds.width != width || dds.height != height) {
      harm("图片尺寸 " + SizeText(dds.width, dds.height) + " 与原记录的 " + SizeText(width, height) +
           " 不同：" + keeps_header + "，图片会显示错乱");
    }
    if (dds.dx10) {
      harm("DDS 文件带有 DX10 扩展头：紧跟文件头的 20 字节扩展头会被当作像素数据写入，" + keeps_header +
           "，图片会错位");
    } else if (dds.fourcc != FourCC('D', 'X', 'T', '1') && dds.fourcc != FourCC('D', 'X', 'T', '5')) {
      harm("像素格式 " + FourCCText(dds.fourcc) + " 不是 DXT1 或 DXT5：" + keeps_header + "，图片会显示错乱");
    } else if ((dds.fourcc == FourCC('D', 'X', 'T', '5')) != (kind == DxtKind::dxt5)) {
      harm(std::string("像素格式 ") + DxtKindName(kind == DxtKind::dxt5 ? DxtKind::dxt1 : DxtKind::dxt5) +
           " 与原记录的 " + DxtKindName(kind) + " 不同：" + keeps_header + "，图片会显示错乱");
    }
    if (dds.mipmaps > 1) {
      note("DDS 文件有 " + std::to_string(dds.mipmaps) +
           " 级 mipmap：所有级别都会写入新记录，游戏只按原记录的大小读取前 " + std::to_string(pixel_size) +
           " 字节，其余不会被使用");
    }
  }
  const std::uint64_t new_pixels = dds_length - std::min<std::uint64_t>(dds_length, DDS_HEADER_SIZE);
  if (new_pixels < pixel_size) {
    harm("像素数据有 " + std::to_string(new_pixels) + " 字节，原记录有 " + std::to_string(pixel_size) +
         " 字节：" + keeps_header + "，会读到新记录之外");
  } else if (lines.empty() && new_pixels > pixel_size) {
    note("像素数据有 " + std::to_string(new_pixels) + " 字节，原记录有 " + std::to_string(pixel_size) +
         " 字节：" + keeps_header + "，多出的部分不会被使用");
  }
  return lines;
}

JobResult ImportReplacements(DialogOps& dlg, const std::vector<Replacement>& replacements) {
  const ButtonsHidden buttons(dlg);
  return Import(dlg, replacements);
}

JobResult ImportWorker(DialogOps& dlg) {
  const ButtonsHidden buttons(dlg);
  // The game folder is looked at before the number boxes, as the import always has.
  if (dlg.ControlText(IDC_GAME_DIR).empty()) {
    dlg.ShowMessage(msg::GAME_DIR_ERROR);
    return {JobOutcome::failed, {}};
  }
  Replacement replacement;
  std::string error;
  if (!ReadId(dlg, IDC_DIR_ID, msg::DIR_ID_NAME, replacement.dir_id, error) ||
      !ReadId(dlg, IDC_FILE_ID, msg::FILE_ID_NAME, replacement.file_id, error)) {
    dlg.ShowMessage(error);
    return {JobOutcome::failed, {}};
  }
  replacement.picture = dlg.ControlText(IDC_DDS_FILE);
  return Import(dlg, {replacement});
}

void SetImportWrittenHookForTesting(std::function<void(const std::filesystem::path& temp)> hook) {
  WrittenHook() = std::move(hook);
}

}  // namespace rv2k
