// The export of chosen entries only (ExportOptions::only): each looked at before any is written,
// then read and decoded on its own.
#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/lwc_codec.h"
#include "jobs/exporter.h"
#include "jobs/messages.h"
#include "jobs/paths.h"

namespace rv2k {

// The chosen entries one after the other in archive order, each written as the whole export writes
// it; their folders are made as their files need them. The job's progress counts their bytes.
JobResult Exporter::RunChosen() {
  std::vector<Chosen> chosen;
  for (const EntryKey& key : options_.only) chosen.push_back({key, {}, {}});
  std::sort(chosen.begin(), chosen.end(), [](const Chosen& a, const Chosen& b) { return a.key < b.key; });
  chosen.erase(std::unique(chosen.begin(), chosen.end(),
                           [](const Chosen& a, const Chosen& b) { return a.key == b.key; }),
               chosen.end());
  chosen_count_ = chosen.size();
  try {
    if (!LookAtChosen(chosen)) return Finish(End::failed);
  } catch (const std::bad_alloc&) {
    dlg_.ShowMessage(std::string(msg::ARCHIVE_ERROR) + "\n" + msg::NotEnoughMemory(msg::FOR_TEXTURE_LIST));
    return Finish(End::failed);
  }
  std::vector<ChosenDump> dumps;
  for (const Chosen& c : chosen) {
    if (c.skip.empty()) dumps.push_back({c.key, c.entry.row.size});
  }
  if (const RoomVerdict room = CheckChosenRoom(WorkTree(), dumps); room.end != RoomEnd::ok) {
    return RoomRefused(room);
  }
  if (!TakeWorkTree()) return Finish(End::failed);
  for (const Chosen& c : chosen) job_total_ += c.skip.empty() ? c.entry.row.size : 0;
  dlg_.SetJobProgress(0, job_total_);
  dlg_.SetProgressRange(0, static_cast<int>(chosen_count_ & 0xFFFF));
  dlg_.SetProgressPos(0);

  MemoryLimits pieces = limits_;
  pieces.whole_block = 0;  // only the chosen entries are read
  BlockReader reader;
  std::uint32_t open_block = INFO_TABLE_ROWS;
  for (const Chosen& c : chosen) {
    if (dlg_.StopRequested()) return Finish(End::cancelled);
    dlg_.SetControlText(IDC_STATUS, msg::ChosenProgress(chosen_done_, chosen_count_));
    dlg_.ShowControl(IDC_STATUS, true);
    if (c.skip.empty() && c.key.block != open_block) {
      if (reader.Open(archive_, c.key.block, pieces) != BlockReadStatus::ok) {
        ArchiveError(reader.error());
        return Finish(End::failed);
      }
      open_block = c.key.block;
    }
    bool ok = true;
    try {
      ok = ExportChosen(reader, c);
    } catch (const std::bad_alloc&) {
      Skip(c.key.block, c.key.entry, msg::NotEnoughMemory(msg::FOR_DECODING));
    }
    if (!ok) return Finish(End::failed);
    ++chosen_done_;
    if (c.skip.empty()) ReportJob(job_done_ + c.entry.row.size);
    dlg_.SetProgressPos(static_cast<int>(chosen_done_ & 0xFFFF));
  }
  return Finish(End::done);
}

// Reads the row of every chosen entry; one that is not there gets the reason it is skipped.
bool Exporter::LookAtChosen(std::vector<Chosen>& chosen) {
  MemoryLimits pieces = limits_;
  pieces.whole_block = 0;
  BlockReader reader;
  std::uint32_t open_block = INFO_TABLE_ROWS;
  for (Chosen& c : chosen) {
    const std::uint32_t n = c.key.block;
    if (n >= INFO_TABLE_ROWS) {
      c.skip = msg::NO_SUCH_BLOCK;
      continue;
    }
    const InfoRow& row = archive_.row(n);
    if (row.size == 0) {
      c.skip = msg::NO_LINK_BLOCK_HERE;
      continue;
    }
    if (archive_.CheckBlock(n) != LayoutStatus::ok) {
      c.skip = msg::RowProblem(row.offset, row.size, msg::Describe(LayoutStatus::block_outside_file));
      continue;
    }
    if (n != open_block) {
      if (reader.Open(archive_, n, pieces) != BlockReadStatus::ok) return ArchiveError(reader.error());
      open_block = n;
    }
    if (!reader.HasLinkMagic()) {
      c.skip = msg::NOT_A_LINK_BLOCK_HERE;
      continue;
    }
    if (!reader.ReadEntry(c.key.entry, c.entry)) return ArchiveError(reader.error());
    switch (c.entry.layout) {
      case LayoutStatus::ok:
        break;
      case LayoutStatus::entry_out_of_range:
        c.skip = msg::NoSuchEntry(reader.Count());
        break;
      case LayoutStatus::block_too_short:
        c.skip = msg::EntryTableShort(reader.Count(), reader.RowsPresent());
        break;
      default:
        c.skip = msg::RowProblem(c.entry.row.offset, c.entry.row.size, msg::Describe(c.entry.layout));
        break;
    }
  }
  return true;
}

// One chosen entry: its raw dump, and for an LWC entry its record and its picture with the preview,
// as ExportBlock writes them. One that gives no picture is named among the skipped.
bool Exporter::ExportChosen(BlockReader& reader, const Chosen& c) {
  const std::uint32_t n = c.key.block;
  const std::uint32_t e = c.key.entry;
  if (!c.skip.empty()) {
    Skip(n, e, c.skip);
    return true;
  }
  if (!EnsureFolder(BlockFolder(n))) return false;
  ForgetRecord(n, e);
  if (!WriteLoaded(reader, EntryDump(n, e), c.entry.row.offset, c.entry.row.size, msg::ENTRY_DUMP_ERROR)) {
    return false;
  }
  if (!c.entry.lwc) {
    Skip(n, e, msg::NoPicture(msg::NOT_LWC_ENTRY));
    return true;
  }
  Decoded d;
  if (!DecodeChosen(reader, c.entry, d)) return ArchiveError(reader.error());
  if (!WriteDecoded(n, e, c.entry.row.size, d)) return false;
  if (d.out_of_memory.empty() && d.status == LwcStatus::ok && d.unpacked == 0) {
    Skip(n, e, msg::NoPicture(msg::EMPTY_RECORD));
  }
  buffers_.Release(std::move(d.buffer));
  buffers_.ReleasePng(std::move(d.png));
  return true;
}

// Decodes a chosen entry read alone, within the budget the whole export gives it (which holds the
// bytes of an entry read alone only where its block is not loaded whole).
bool Exporter::DecodeChosen(BlockReader& reader, const EntryInfo& entry, Decoded& d) {
  if (entry.header != LwcStatus::ok) {
    d.status = entry.header;
    return true;
  }
  const bool whole = std::uint64_t{reader.loaded_size()} <= limits_.whole_block;
  const bool preview = options_.png;
  const DecodeCost decode = CostOfDecoding(entry, !whole, preview, limits_);
  if (!decode.refused.empty()) {
    d = OutOfMemory(decode.refused);
    return true;
  }
  const std::uint64_t allowance = decode.allowance;
  std::vector<std::uint8_t> bytes;
  try {
    if (!reader.Read(entry.row.offset, entry.stream_bytes, bytes)) return false;
  } catch (const std::bad_alloc&) {
    d = OutOfMemory(msg::ReadingBytes(entry.stream_bytes));
    return true;
  }
  try {
    d = DecodeEntry(ByteSpan(), bytes, preview, allowance, buffers_);
  } catch (const std::bad_alloc&) {
    d = OutOfMemory(msg::FOR_DECODING);
  }
  return true;
}

}  // namespace rv2k
