// Room for an export, looked at before it writes anything: the least it will certainly write (one
// dump of every link block inside the file, one folder for each, one dump of every entry whose row
// the block holds and whose bytes lie inside it, and the folders they go in), in files and bytes,
// against what the disks of the work tree and the picture tree can still take. An archive whose
// link block claims more rows than any disk holds files (a sparse file of a few KB can claim
// hundreds of millions) is refused here, naming the block, what it claims and what the disk has,
// rather than filling the disk one empty file at a time.
//
// Records and pictures are not counted: whether an entry gives them is known only once it is
// decoded. A disk the system says nothing of is not looked at.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "jobs/archive_io.h"
#include "jobs/export_job.h"

namespace rv2k {

enum class RoomEnd {
  ok,           // the disks take what the export will certainly write (or cannot be asked)
  no_room,      // text names the disk, the block and the numbers
  read_failed,  // the archive could not be read: text says why
  stopped,      // the front end asked the job to stop while the rows were counted
};

struct RoomVerdict {
  RoomEnd end = RoomEnd::ok;
  std::string text;
};

// The whole export of `archive` into `work_tree` and `picture_root` (with the two index files beside
// it when `index`). `stop` is asked between pieces of an entry table longer than 65536 rows.
[[nodiscard]] RoomVerdict CheckExportRoom(ArchiveReader& archive, const std::filesystem::path& work_tree,
                                          const std::filesystem::path& picture_root, bool index,
                                          const std::function<bool()>& stop);

// A chosen entry whose row is whole: its dump of `size` bytes goes into the work tree.
struct ChosenDump {
  EntryKey key;
  std::uint32_t size = 0;
};

// The export of chosen entries: their dumps and the folders of their blocks.
[[nodiscard]] RoomVerdict CheckChosenRoom(const std::filesystem::path& work_tree,
                                          const std::vector<ChosenDump>& dumps);

}  // namespace rv2k
