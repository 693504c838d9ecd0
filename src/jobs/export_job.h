// The export: every link block and entry of the game's archive unpacked into the work tree, and
// every texture written as a DDS picture (with a PNG preview) into the picture tree. It runs to its
// end on the calling thread and talks to its front end only through the dialog operations.
#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "archive/archive_layout.h"
#include "jobs/dialog_ops.h"
#include "jobs/job_result.h"

namespace rv2k {

class ReadAtSource;

// Entry `entry` of link block `block`.

struct ExportOptions {
  bool png = true;    // a PNG preview beside each DDS picture
  bool index = true;  // index.html and index.csv in the picture folder (never with `only`)
  // Empty: the whole archive. Else only these entries (each once, in archive order, whatever the
  // order given): for each, the files the whole export writes for it, with the same names and bytes
  // (its raw dump and record in the work tree, its DDS picture and PNG preview in the picture
  // tree), and nothing else: no block dumps, no index. An entry that is not there or is no texture
  // is named among the skipped entries (JobOutcome::skipped_entries).
  std::vector<EntryKey> only = {};
  // Where the archive is read from instead of RES_PK/res_grp.bin under the game folder (control
  // 1000), which is then not read: bytes in memory, for the fuzz target. It must outlive the job.
  ReadAtSource* archive = nullptr;
};

// Unpacks the archive under the game folder (control 1000) into the work tree on drive D and the
// picture tree under the picture folder (control 1002).
//
// The whole job's progress (DialogOps::SetJobProgress) counts the bytes of the link blocks read
// (with ExportOptions::only, the bytes of the chosen entries).
// When the front end asks it to stop, it stops before the next link block or entry, so every file
// it wrote is whole; it writes the index of the pictures written so far, says in the status text
// how far it got and returns JobOutcome::cancelled.
JobResult ExportWorker(DialogOps& dlg);
JobResult ExportWorker(DialogOps& dlg, const ExportOptions& options);

}  // namespace rv2k
