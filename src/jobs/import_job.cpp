// The import: a rebuilt copy of the game's archive in which one entry points at a new texture
// record appended at its end.
//
//   0 .. N-1          the game's archive, unchanged except the 8 bytes of entry row fileID of
//                     link block dirID (at off + 32 + 8 * fileID), which become
//                     (seekl = N - off, new_dds_size = L - 72)
//   N .. N+L-73       the new record: the 56 header bytes of the record that the export left for
//                     the entry (zero-filled when that file is shorter), then the DDS file from
//                     byte 128 on
//
// N is the archive's length, off the offset of link block dirID and L the DDS file's length. The
// new record also goes to the staging file on drive D, which is left in place as before.
//
// Every input is checked before the first byte is written. The rebuilt archive is written to a
// temporary file beside it and moved over "res_grp_velmar.bin" only once it is complete and on
// disk, so a failed or stopped import leaves an earlier rebuilt archive as it was. The archive is
// streamed through one buffer of a few MiB: memory does not grow with the archive.
#include "jobs/import_job.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <system_error>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/dds_header.h"
#include "jobs/jobs.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "jobs/platform.h"

namespace rv2k {

namespace {

constexpr std::uint64_t DDS_PIXELS_OFFSET = DDS_HEADER_SIZE;  // the import takes all after it
constexpr std::uint64_t MAX_OFFSET = std::numeric_limits<std::uint32_t>::max();
constexpr const char* TEMP_SUFFIX = ".tmp";

// Texts of the checks that the import adds; each names what is wrong.
constexpr const char* DIR_ID_NAME = "目录的ID";
constexpr const char* FILE_ID_NAME = "文件的ID";
constexpr const char* READ_ERROR = "无法读取文件：";
constexpr const char* WRITE_ERROR = "无法写入文件：";
constexpr const char* REPLACE_ERROR = "无法替换文件：";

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

const char* KindText(DxtKind kind) {
  return kind == DxtKind::dxt5 ? "DXT5" : "DXT1";
}

std::string SizeText(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + "×" + std::to_string(height);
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

// Everything the writing needs, gathered and checked before anything is written.
struct ImportPlan {
  fs::path output;        // res_grp_velmar.bin
  fs::path temp;          // the rebuilt archive while it is written
  fs::path archive_path;  // res_grp.bin
  fs::path dds_path;
  fs::path staging;  // 00.dat
  File archive;
  File dds;
  std::uint64_t archive_length = 0;                    // N
  std::uint64_t dds_length = 0;                        // L
  std::uint64_t row_at = 0;                            // off + 32 + 8 * fileID
  std::array<std::uint8_t, ENTRY_ROW_SIZE> new_row{};  // (seekl, new_dds_size)
  std::array<std::uint8_t, RECORD_HEADER_SIZE> new_dds_head{};
};

// Reads a number box, or says what is wrong with it.
bool ReadId(DialogOps& dlg, int control, const char* name, std::uint32_t& value, std::string& error) {
  const std::string text = dlg.ControlText(control);
  switch (ParseIdText(text, value)) {
    case IdTextStatus::ok:
      return true;
    case IdTextStatus::not_a_number:
      error = std::string(name) + "不是数字：“" + text + "”";
      return false;
    case IdTextStatus::negative:
      error = std::string(name) + "不能是负数：“" + text + "”";
      return false;
    case IdTextStatus::too_large:
      error = std::string(name) + "太大：“" + text + "”（最多 9 位数字）";
      return false;
  }
  return false;
}

// Checks every input and opens the files to read. On failure the message has been shown.
bool Prepare(DialogOps& dlg, ImportPlan& plan) {
  const std::string game_text = dlg.ControlText(IDC_GAME_DIR);
  if (game_text.empty()) {
    dlg.ShowMessage(msg::GAME_DIR_ERROR);
    return false;
  }
  std::uint32_t dirID = 0;
  std::uint32_t fileID = 0;
  std::string error;
  if (!ReadId(dlg, IDC_DIR_ID, DIR_ID_NAME, dirID, error) ||
      !ReadId(dlg, IDC_FILE_ID, FILE_ID_NAME, fileID, error)) {
    dlg.ShowMessage(error);
    return false;
  }

  const fs::path game_dir = PathFromUtf8(game_text);
  plan.archive_path = GameArchive(game_dir);
  plan.output = RebuiltArchive(game_dir);
  plan.temp = plan.output;
  plan.temp += TEMP_SUFFIX;
  plan.staging = StagingFile();

  // The game's archive: read only, it is never changed.
  if (!plan.archive.OpenRead(plan.archive_path)) {
    dlg.ShowMessage(WithDetail(msg::GAME_DIR_ERROR, plan.archive_path, plan.archive.error()));
    return false;
  }
  const std::int64_t archive_length = plan.archive.Length();
  if (archive_length < 0) {
    dlg.ShowMessage(WithDetail(msg::GAME_DIR_ERROR, plan.archive_path, plan.archive.error()));
    return false;
  }
  plan.archive_length = static_cast<std::uint64_t>(archive_length);
  const std::string archive_name = Utf8(plan.archive_path);

  std::array<std::uint8_t, ARCHIVE_HEADER_SIZE> head{};
  InfoTable info_table;
  if (plan.archive_length < ARCHIVE_HEADER_SIZE) {
    dlg.ShowMessage("游戏存档已损坏：" + archive_name + "\n" + Describe(LayoutStatus::archive_too_short));
    return false;
  }
  if (!plan.archive.ReadExact(head.data(), head.size())) {
    dlg.ShowMessage(WithDetail(READ_ERROR, plan.archive_path, plan.archive.error()));
    return false;
  }
  if (const LayoutStatus status = ParseInfoTable(head, info_table); status != LayoutStatus::ok) {
    dlg.ShowMessage("游戏存档已损坏：" + archive_name + "\n" + Describe(status));
    return false;
  }

  // The link block: a row that holds one, inside the archive and after its header, starting with
  // "LINK", with the entry row inside the block.
  if (dirID >= INFO_TABLE_ROWS) {
    dlg.ShowMessage(std::string(DIR_ID_NAME) + "超出范围：" + std::to_string(dirID) + "（应为 0 到 48）");
    return false;
  }
  const InfoRow row = info_table[dirID];
  const std::string block_name = "目录 " + std::to_string(dirID);
  if (row.size == 0) {
    dlg.ShowMessage(block_name + " 没有链接块（它在存档表中的大小为 0）");
    return false;
  }
  if (CheckBlockInArchive(row, plan.archive_length) != LayoutStatus::ok) {
    dlg.ShowMessage(block_name + " 的链接块超出了存档的末尾（偏移 " + std::to_string(row.offset) + "，大小 " +
                    std::to_string(row.size) + "，存档长度 " + std::to_string(plan.archive_length) + "）：" +
                    archive_name);
    return false;
  }
  if (row.offset < ARCHIVE_HEADER_SIZE) {
    // Its entry rows would overlap the archive's own table.
    dlg.ShowMessage(block_name + " 的链接块位于存档头之内（偏移 " + std::to_string(row.offset) + "）：" +
                    archive_name);
    return false;
  }
  if (row.size < LINK_HEADER_SIZE) {
    dlg.ShowMessage(block_name + " 的链接块太短（" + std::to_string(row.size) + " 字节），放不下它的表头");
    return false;
  }
  std::array<std::uint8_t, LINK_HEADER_SIZE> block_head{};
  if (!plan.archive.Seek(row.offset) || !plan.archive.ReadExact(block_head.data(), block_head.size())) {
    dlg.ShowMessage(WithDetail(READ_ERROR, plan.archive_path, plan.archive.error()));
    return false;
  }
  const LinkBlockView block(block_head);
  if (!block.HasLinkMagic()) {
    dlg.ShowMessage(block_name + " 的数据不是链接块（开头不是 \"LINK\"）");
    return false;
  }
  if (fileID >= block.Count()) {
    dlg.ShowMessage(std::string(FILE_ID_NAME) + "超出范围：" + std::to_string(fileID) + "（" + block_name +
                    " 只有 " + std::to_string(block.Count()) + " 个文件）");
    return false;
  }
  const std::uint64_t row_in_block = LINK_HEADER_SIZE + std::uint64_t{ENTRY_ROW_SIZE} * fileID;
  if (!FitsIn(row_in_block, ENTRY_ROW_SIZE, row.size)) {
    dlg.ShowMessage("文件 " + std::to_string(fileID) + " 的表项超出了" + block_name + " 的链接块（大小 " +
                    std::to_string(row.size) + " 字节）");
    return false;
  }
  plan.row_at = row.offset + row_in_block;

  // The record that the export left for the entry: its header heads the new record.
  const fs::path record_path = RecordFile(dirID, fileID);
  File record;
  if (!record.OpenRead(record_path)) {
    dlg.ShowMessage(WithDetail(msg::NO_RECORD_ERROR, record_path, record.error()));
    return false;
  }
  const std::int64_t record_length = record.Length();
  const std::size_t head_got =
      record_length < 0 ? 0 : record.Read(plan.new_dds_head.data(), RECORD_HEADER_SIZE);
  if (record_length < 0 || !record.error().empty()) {
    dlg.ShowMessage(WithDetail(READ_ERROR, record_path, record.error()));
    return false;
  }
  (void)record.Close();

  // The user's DDS file: everything after its first 128 bytes is the new pixel data.
  const std::string dds_text = dlg.ControlText(IDC_DDS_FILE);
  if (dds_text.empty()) {
    dlg.ShowMessage("没有选择 DDS 文件");
    return false;
  }
  plan.dds_path = PathFromUtf8(dds_text);
  if (!plan.dds.OpenRead(plan.dds_path)) {
    dlg.ShowMessage(WithDetail("无法打开 DDS 文件：", plan.dds_path, plan.dds.error()));
    return false;
  }
  const std::int64_t dds_length = plan.dds.Length();
  if (dds_length < 0) {
    dlg.ShowMessage(WithDetail(READ_ERROR, plan.dds_path, plan.dds.error()));
    return false;
  }
  plan.dds_length = static_cast<std::uint64_t>(dds_length);
  if (plan.dds_length < DDS_PIXELS_OFFSET) {
    dlg.ShowMessage("DDS 文件太短：" + dds_text + "\n只有 " + std::to_string(plan.dds_length) +
                    " 字节，至少需要 128 字节的文件头");
    return false;
  }
  std::error_code ec;
  if (fs::equivalent(plan.dds_path, plan.staging, ec) || fs::equivalent(plan.dds_path, plan.temp, ec)) {
    // Both are rewritten from the DDS file: neither can be its own source.
    dlg.ShowMessage("DDS 文件不能是导入时写入的临时文件：" + dds_text);
    return false;
  }
  std::array<std::uint8_t, DDS_HEADER_SIZE> dds_head{};
  if (!plan.dds.ReadExact(dds_head.data(), dds_head.size())) {
    dlg.ShowMessage(WithDetail(READ_ERROR, plan.dds_path, plan.dds.error()));
    return false;
  }

  // Every offset of the rebuilt archive must still fit the format's 32 bits.
  const std::uint64_t seekl = plan.archive_length - row.offset;
  const std::uint64_t new_dds_size = plan.dds_length - (DDS_PIXELS_OFFSET - RECORD_HEADER_SIZE);
  if (seekl > MAX_OFFSET || new_dds_size > MAX_OFFSET || plan.archive_length + new_dds_size > MAX_OFFSET) {
    dlg.ShowMessage("重建的存档会超过 4 GB（存档 " + std::to_string(plan.archive_length) + " 字节，新记录 " +
                    std::to_string(new_dds_size) + " 字节），存档的 32 位偏移放不下");
    return false;
  }
  StoreLe32(plan.new_row.data(), static_cast<std::uint32_t>(seekl));
  StoreLe32(plan.new_row.data() + 4, static_cast<std::uint32_t>(new_dds_size));

  for (const std::string& line :
       CheckDdsAgainstRecord(dds_head, plan.dds_length, ByteSpan(plan.new_dds_head.data(), head_got),
                             static_cast<std::uint64_t>(record_length))) {
    dlg.Warn(Utf8(plan.dds_path) + "：" + line);
  }
  return true;
}

enum class WriteEnd { done, failed, stopped };

// Writes the rebuilt archive to its temporary file and the new record to the staging file, then
// moves the archive into place. Removes what it wrote when it does not finish.
class Writer {
 public:
  Writer(DialogOps& dlg, ImportPlan& plan) : dlg_(dlg), plan_(plan), buffer_(IMPORT_COPY_CHUNK) {}

  WriteEnd Run() {
    const WriteEnd end = Write();
    if (end != WriteEnd::done) Discard();
    return end;
  }

 private:
  WriteEnd Write() {
    if (!out_.Create(plan_.temp)) {
      dlg_.ShowMessage(WithDetail(msg::GAME_DIR_ERROR, plan_.temp, out_.error()));
      return WriteEnd::failed;
    }
    temp_created_ = true;

    // The archive, with the entry row replaced on its way through.
    if (!plan_.archive.Seek(0)) return ReadFailed(plan_.archive_path, plan_.archive);
    for (std::uint64_t pos = 0; pos < plan_.archive_length;) {
      if (dlg_.StopRequested()) return Stopped();
      const std::size_t n = ChunkSize(plan_.archive_length - pos);
      if (!plan_.archive.ReadExact(buffer_.data(), n)) return ReadFailed(plan_.archive_path, plan_.archive);
      for (std::uint64_t i = 0; i < ENTRY_ROW_SIZE; ++i) {
        const std::uint64_t at = plan_.row_at + i;
        if (at >= pos && at < pos + n) buffer_[at - pos] = plan_.new_row[i];
      }
      if (!out_.Write(buffer_.data(), n)) return WriteFailed(plan_.temp, out_);
      dlg_.AddBytesWritten(n);
      pos += n;
    }

    // The new record, to the staging file and after the archive.
    if (!staging_.Create(plan_.staging)) return WriteFailed(plan_.staging, staging_);
    staging_created_ = true;
    if (!staging_.Write(plan_.new_dds_head.data(), plan_.new_dds_head.size())) {
      return WriteFailed(plan_.staging, staging_);
    }
    if (!out_.Write(plan_.new_dds_head.data(), plan_.new_dds_head.size()))
      return WriteFailed(plan_.temp, out_);
    dlg_.AddBytesWritten(plan_.new_dds_head.size());
    if (!plan_.dds.Seek(DDS_PIXELS_OFFSET)) return ReadFailed(plan_.dds_path, plan_.dds);
    for (std::uint64_t left = plan_.dds_length - DDS_PIXELS_OFFSET; left > 0;) {
      if (dlg_.StopRequested()) return Stopped();
      const std::size_t n = ChunkSize(left);
      if (!plan_.dds.ReadExact(buffer_.data(), n)) return ReadFailed(plan_.dds_path, plan_.dds);
      if (!staging_.Write(buffer_.data(), n)) return WriteFailed(plan_.staging, staging_);
      if (!out_.Write(buffer_.data(), n)) return WriteFailed(plan_.temp, out_);
      dlg_.AddBytesWritten(n);
      left -= n;
    }

    if (!staging_.Close()) return WriteFailed(plan_.staging, staging_);
    if (!out_.Sync()) return WriteFailed(plan_.temp, out_);
    if (!out_.Close()) return WriteFailed(plan_.temp, out_);
    (void)plan_.archive.Close();
    (void)plan_.dds.Close();
    if (dlg_.StopRequested()) return Stopped();

    std::string error;
    if (!ReplaceFile(plan_.temp, plan_.output, error)) {
      dlg_.ShowMessage(WithDetail(REPLACE_ERROR, plan_.output, error));
      return WriteEnd::failed;
    }
    temp_created_ = false;
    return WriteEnd::done;
  }

  std::size_t ChunkSize(std::uint64_t left) const {
    return left < buffer_.size() ? static_cast<std::size_t>(left) : buffer_.size();
  }

  WriteEnd ReadFailed(const fs::path& path, const File& file) {
    dlg_.ShowMessage(WithDetail(READ_ERROR, path, file.error()));
    return WriteEnd::failed;
  }

  WriteEnd WriteFailed(const fs::path& path, const File& file) {
    dlg_.ShowMessage(WithDetail(WRITE_ERROR, path, file.error()));
    return WriteEnd::failed;
  }

  WriteEnd Stopped() {
    dlg_.Warn("导入已中止，" + Utf8(plan_.output) + " 保持不变");
    return WriteEnd::stopped;
  }

  // Closes and removes the files of an import that did not finish: the staging file is only
  // kept whole, and the temporary archive never.
  void Discard() {
    (void)out_.Close();
    (void)staging_.Close();
    std::error_code ec;
    if (temp_created_ && !fs::remove(plan_.temp, ec) && ec) {
      dlg_.Warn(WithDetail("无法删除临时文件：", plan_.temp, ec.message()));
    }
    if (staging_created_ && !fs::remove(plan_.staging, ec) && ec) {
      dlg_.Warn(WithDetail("无法删除临时文件：", plan_.staging, ec.message()));
    }
  }

  DialogOps& dlg_;
  ImportPlan& plan_;
  std::vector<std::uint8_t> buffer_;
  File out_;
  File staging_;
  bool temp_created_ = false;
  bool staging_created_ = false;
};

}  // namespace

IdTextStatus ParseIdText(const std::string& text, std::uint32_t& value) {
  constexpr std::uint64_t MAX_ID = 999'999'999;  // 9 digits
  const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  value = 0;
  if (i == text.size()) return IdTextStatus::ok;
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

std::vector<std::string> CheckDdsAgainstRecord(ByteSpan dds_head, std::uint64_t dds_length,
                                               ByteSpan record_head, std::uint64_t record_length) {
  std::vector<std::string> lines;
  const DdsFileInfo dds = ParseDdsHeader(dds_head);
  if (!dds.valid) {
    lines.push_back("没有 DDS 文件头（开头不是 \"DDS \"）：仍把第 128 字节之后的全部内容当作像素数据导入");
  }

  // The old record's header, as the game will read it for the new data. Only the header is
  // needed: the record size is checked against the record file's length.
  if (record_length < RECORD_HEADER_SIZE || record_head.size() < RECORD_HEADER_SIZE) {
    lines.push_back(
        "导出的记录只有 " + std::to_string(record_length) +
        " 字节，不足 56 字节的记录头：新记录的记录头缺少的部分以 0 填充，游戏很可能无法显示这张图片");
    return lines;
  }
  const std::uint32_t record_size = LoadLe32(record_head.data() + RECORD_SIZE_OFFSET);
  if (record_size < RECORD_HEADER_SIZE || record_size > record_length) {
    lines.push_back("导出的记录的大小字段（" + std::to_string(record_size) + "）与记录文件的长度（" +
                    std::to_string(record_length) + " 字节）不符，无法与 DDS 文件比较");
    return lines;
  }
  const std::uint8_t exponents = record_head[RECORD_EXPONENT_OFFSET];
  const std::uint32_t height = DimensionFromNibble(exponents >> 4);
  const std::uint32_t width = DimensionFromNibble(exponents & 0x0F);
  const std::uint32_t pixel_size = record_size - RECORD_HEADER_SIZE;
  const DxtKind kind = (height * width == pixel_size) ? DxtKind::dxt5 : DxtKind::dxt1;
  const std::string old_form = SizeText(width, height) + " " + KindText(kind);
  const std::string keeps_header = "新记录沿用原记录的记录头，游戏会按 " + old_form + " 读取新的像素数据";

  const std::size_t before = lines.size();
  if (dds.valid) {
    if (dds.width != width || dds.height != height) {
      lines.push_back("图片尺寸 " + SizeText(dds.width, dds.height) + " 与原记录的 " +
                      SizeText(width, height) + " 不同：" + keeps_header + "，图片会显示错乱");
    }
    if (dds.dx10) {
      lines.push_back("DDS 文件带有 DX10 扩展头：紧跟文件头的 20 字节扩展头会被当作像素数据写入，" +
                      keeps_header + "，图片会错位");
    } else if (dds.fourcc != FourCC('D', 'X', 'T', '1') && dds.fourcc != FourCC('D', 'X', 'T', '5')) {
      lines.push_back("像素格式 " + FourCCText(dds.fourcc) + " 不是 DXT1 或 DXT5：" + keeps_header +
                      "，图片会显示错乱");
    } else if ((dds.fourcc == FourCC('D', 'X', 'T', '5')) != (kind == DxtKind::dxt5)) {
      lines.push_back(std::string("像素格式 ") + (kind == DxtKind::dxt5 ? "DXT1" : "DXT5") + " 与原记录的 " +
                      KindText(kind) + " 不同：" + keeps_header + "，图片会显示错乱");
    }
    if (dds.mipmaps > 1) {
      lines.push_back("DDS 文件有 " + std::to_string(dds.mipmaps) +
                      " 级 mipmap：所有级别都会写入新记录，游戏只按原记录的大小读取前 " +
                      std::to_string(pixel_size) + " 字节，其余不会被使用");
    }
  }
  const std::uint64_t new_pixels = dds_length - std::min<std::uint64_t>(dds_length, DDS_HEADER_SIZE);
  if (lines.size() == before && new_pixels != pixel_size) {
    lines.push_back("像素数据有 " + std::to_string(new_pixels) + " 字节，原记录有 " +
                    std::to_string(pixel_size) + " 字节：" + keeps_header +
                    (new_pixels < pixel_size ? "，会读到新记录之外" : "，多出的部分不会被使用"));
  }
  return lines;
}

JobResult ImportWorker(DialogOps& dlg) {
  const ButtonsHidden buttons(dlg);
  ImportPlan plan;
  if (!Prepare(dlg, plan)) return {JobOutcome::failed, {}};
  if (Writer(dlg, plan).Run() != WriteEnd::done) return {JobOutcome::failed, {}};
  dlg.SetControlText(IDC_STATUS, msg::IMPORT_DONE);
  return {JobOutcome::ok, {}};
}

}  // namespace rv2k
