#include "jobs/export_room.h"

#include <algorithm>
#include <array>
#include <new>
#include <set>
#include <string_view>
#include <system_error>

#include "archive/byte_io.h"
#include "jobs/disk_space.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "jobs/picture_records.h"

namespace rv2k {

namespace {

constexpr std::uint64_t ROWS_PER_PIECE = std::uint64_t{1} << 16;  // 512 KiB of entry rows at a time

struct Count {
  std::uint64_t files = 0;  // files and folders: each takes one of the disk's files
  std::uint64_t bytes = 0;
};

bool IsNumber(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool NamedAfter(std::string_view name, std::string_view stem) {
  return name.size() > stem.size() && name.substr(0, stem.size()) == stem &&
         IsNumber(name.substr(stem.size()));
}

// The folders of `folder`'s path that are not there yet, which making it makes.
std::uint64_t MissingFolders(const fs::path& folder) {
  std::uint64_t missing = 0;
  std::error_code ec;
  for (fs::path p = fs::absolute(folder, ec); p.has_relative_path(); p = p.parent_path()) {
    if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) break;
    ++missing;
  }
  return missing;
}

std::uint64_t LengthOf(const fs::directory_entry& entry) {
  std::error_code ec;
  const std::uintmax_t length = entry.file_size(ec);
  return ec ? 0 : static_cast<std::uint64_t>(length);
}

// What of the work tree the export writes again: its block dumps ("LinkN"), block folders
// ("Link_N") and entry dumps ("Link_N/DATA_E") that are there. A file written at a name that is
// taken takes no new file of the disk, and frees the bytes it held.
Count ExistingWorkFiles(const fs::path& work_tree) {
  Count c;
  const auto options = fs::directory_options::skip_permission_denied;
  std::error_code ec;
  for (fs::directory_iterator it(work_tree, options, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = PathToUtf8(it->path().filename());
    std::error_code st_ec;
    const fs::file_status st = it->symlink_status(st_ec);
    if (st_ec) continue;
    if (fs::is_regular_file(st) && NamedAfter(name, "Link")) {
      ++c.files;
      c.bytes += LengthOf(*it);
    } else if (fs::is_directory(st) && NamedAfter(name, "Link_")) {
      ++c.files;
      std::error_code in_ec;
      for (fs::directory_iterator in(it->path(), options, in_ec); !in_ec && in != end; in.increment(in_ec)) {
        std::error_code entry_ec;
        if (fs::is_regular_file(in->symlink_status(entry_ec)) && !entry_ec &&
            NamedAfter(PathToUtf8(in->path().filename()), "DATA_")) {
          ++c.files;
          c.bytes += LengthOf(*in);
        }
      }
    }
  }
  return c;
}

// One disk the export writes to: what the system says it can take, and what the export will
// certainly make there.
struct Disk {
  fs::path folder;     // named in the message: the work tree or the picture tree
  bool known = false;  // the system told its free space
  DiskSpace space;
  Count need;
  Count credit;  // what the need replaces there rather than adds

  bool FilesOver() const {
    return known && space.counts_files && need.files > space.free_files + credit.files;
  }
  bool BytesOver() const { return known && need.bytes > space.free_bytes + credit.bytes; }
  bool Over() const { return FilesOver() || BytesOver(); }
  Count Net() const {
    return {need.files - std::min(need.files, credit.files), need.bytes - std::min(need.bytes, credit.bytes)};
  }
};

// What a link block claims, and what of the need it makes.
struct BlockShare {
  std::uint32_t count = 0;  // its count field
  std::uint32_t rows = 0;   // the rows the block holds
  Count share;
};

class Survey {
 public:
  Survey(const fs::path& work_tree, const fs::path& picture_root) {
    std::string error;
    work_.folder = work_tree;
    work_.known = QueryDiskSpace(work_tree, work_.space, error);
    if (!picture_root.empty()) {
      pictures_.folder = picture_root;
      pictures_.known = QueryDiskSpace(picture_root, pictures_.space, error);
      same_disk_ = work_.known && pictures_.known && work_.space.device == pictures_.space.device;
    }
  }

  bool AnyKnown() const { return work_.known || pictures_.known; }

  // Adds to what the export makes in the work tree (for `block`, when it is one); false once that
  // is more than its disk takes.
  [[nodiscard]] bool AddWork(Count add, std::uint32_t block = INFO_TABLE_ROWS) {
    work_.need.files += add.files;
    work_.need.bytes += add.bytes;
    if (block < INFO_TABLE_ROWS) {
      blocks_[block].share.files += add.files;
      blocks_[block].share.bytes += add.bytes;
    }
    return Fits(work_);
  }
  [[nodiscard]] bool AddPictures(Count add) {
    Disk& d = same_disk_ ? work_ : pictures_;
    d.need.files += add.files;
    d.need.bytes += add.bytes;
    return Fits(d);
  }

  void Claim(std::uint32_t block, std::uint32_t count, std::uint32_t rows) {
    blocks_[block].count = count;
    blocks_[block].rows = rows;
  }

  // The refusal: the disk that is short, and the block that asks the most of what it lacks, or the
  // largest chosen entry.
  RoomVerdict NoRoom(const std::string& largest_entry = {}) const {
    const Disk& d = work_.Over() ? work_ : pictures_;
    const Count net = d.Net();
    std::string text = msg::NO_ROOM_FOR_EXPORT;
    text += '\n';
    text += msg::ExportNeedsRoom(PathToUtf8(d.folder), d.FilesOver(), net.files, d.space.free_files,
                                 d.BytesOver(), net.bytes, d.space.free_bytes);
    if (&d == &work_) {
      const bool by_files = d.FilesOver();
      const auto most = std::max_element(blocks_.begin(), blocks_.end(), [&](const auto& a, const auto& b) {
        return by_files ? a.share.files < b.share.files : a.share.bytes < b.share.bytes;
      });
      if (!largest_entry.empty()) {
        text += '\n';
        text += largest_entry;
      } else if (most->share.files != 0) {
        const auto n = static_cast<std::uint32_t>(most - blocks_.begin());
        text += '\n';
        text += msg::AtBlock(n);
        text += msg::BlockClaims(most->count, most->rows, most->share.files, most->share.bytes);
      }
    }
    return {RoomEnd::no_room, text};
  }

 private:
  // Whether `d` takes its need; the first time the work tree's does not, what the export writes
  // again there is found and taken off.
  bool Fits(Disk& d) {
    if (!d.Over()) return true;
    if (&d != &work_ || credited_) return false;
    credited_ = true;
    d.credit = ExistingWorkFiles(d.folder);
    return !d.Over();
  }

  Disk work_;
  Disk pictures_;
  bool same_disk_ = false;
  bool credited_ = false;
  std::array<BlockShare, INFO_TABLE_ROWS> blocks_{};
};

// The index files beside the picture tree that are not there yet.
std::uint64_t NewIndexFiles(const fs::path& picture_root) {
  std::uint64_t n = 0;
  for (const char* name : {"index.csv", "index.html", PICTURE_RECORDS_NAME}) {
    std::error_code ec;
    if (fs::symlink_status(picture_root.parent_path() / name, ec).type() == fs::file_type::not_found) ++n;
  }
  return n;
}

RoomVerdict SurveyArchive(Survey& s, ArchiveReader& archive, const fs::path& work_tree,
                          const fs::path& picture_root, bool index, const std::function<bool()>& stop) {
  if (!s.AddPictures({MissingFolders(picture_root) + (index ? NewIndexFiles(picture_root) : 0), 0})) {
    return s.NoRoom();
  }
  if (!s.AddWork({MissingFolders(work_tree), 0})) return s.NoRoom();
  MemoryLimits pieces = CurrentMemoryLimits();
  pieces.whole_block = 0;  // only the head and the rows are read
  BlockReader reader;
  std::vector<std::uint8_t> rows;
  for (std::uint32_t n = 0; n < INFO_TABLE_ROWS; ++n) {
    const InfoRow& row = archive.row(n);
    // A row without a block gets an empty dump; one outside the file is skipped.
    if (row.size == 0) {
      if (!s.AddWork({1, 0}, n)) return s.NoRoom();
      continue;
    }
    if (archive.CheckBlock(n) != LayoutStatus::ok) continue;
    if (reader.Open(archive, n, pieces) != BlockReadStatus::ok) return {RoomEnd::read_failed, reader.error()};
    const std::uint64_t loaded = reader.loaded_size();
    const std::uint32_t present = reader.HasLinkMagic() ? reader.RowsPresent() : 0;
    s.Claim(n, reader.HasLinkMagic() ? reader.Count() : 0, present);
    // The block's dump and its folder.
    if (!s.AddWork({2, loaded}, n)) return s.NoRoom();
    for (std::uint64_t first = 0; first < present; first += ROWS_PER_PIECE) {
      // Only a table longer than one piece is long enough to wait on.
      if (first != 0 && stop && stop()) return {RoomEnd::stopped, {}};
      const std::uint64_t count = std::min<std::uint64_t>(ROWS_PER_PIECE, present - first);
      if (!reader.Read(LINK_HEADER_SIZE + ENTRY_ROW_SIZE * first, ENTRY_ROW_SIZE * count, rows)) {
        return {RoomEnd::read_failed, reader.error()};
      }
      // A row whose entry lies inside the loaded block gets its dump.
      Count dumps;
      for (std::size_t i = 0; i < rows.size(); i += ENTRY_ROW_SIZE) {
        const std::uint32_t offset = LoadLe32(rows.data() + i);
        const std::uint32_t size = LoadLe32(rows.data() + i + 4);
        if (FitsIn(offset, size, loaded)) {
          ++dumps.files;
          dumps.bytes += size;
        }
      }
      if (!s.AddWork(dumps, n)) return s.NoRoom();
    }
  }
  return {};
}

}  // namespace

RoomVerdict CheckExportRoom(ArchiveReader& archive, const fs::path& work_tree, const fs::path& picture_root,
                            bool index, const std::function<bool()>& stop) {
  try {
    Survey s(work_tree, picture_root);
    if (!s.AnyKnown()) return {};
    return SurveyArchive(s, archive, work_tree, picture_root, index, stop);
  } catch (const std::bad_alloc&) {
    return {};  // not counted: the export goes ahead as it always has, each write checked
  }
}

RoomVerdict CheckChosenRoom(const fs::path& work_tree, const std::vector<ChosenDump>& dumps) {
  try {
    Survey s(work_tree, {});
    if (!s.AnyKnown()) return {};
    const ChosenDump* largest = nullptr;
    for (const ChosenDump& d : dumps) {
      if (!largest || d.size > largest->size) largest = &d;
    }
    const std::string entry =
        largest ? msg::AtEntry(largest->key.block, largest->key.entry) + msg::EntryClaims(largest->size)
                : std::string();
    if (!s.AddWork({MissingFolders(work_tree), 0})) return s.NoRoom(entry);
    std::set<std::uint32_t> blocks;
    for (const ChosenDump& d : dumps) {
      if (!s.AddWork({blocks.insert(d.key.block).second ? 2u : 1u, d.size})) return s.NoRoom(entry);
    }
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace rv2k
