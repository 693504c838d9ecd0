// The export: every link block and entry of the game's archive unpacked into the work tree, and
// every texture written as a DDS picture (with a PNG preview) into the picture tree. It runs to its
// end on the calling thread and talks to its front end only through the dialog operations.
#pragma once

#include "jobs/dialog_ops.h"
#include "jobs/job_result.h"

namespace rv2k {

struct ExportOptions {
  bool png = true;    // a PNG preview beside each DDS picture
  bool index = true;  // index.html and index.csv in the picture folder
};

// Unpacks the archive under the game folder (control 1000) into the work tree on drive D and the
// picture tree under the picture folder (control 1002).
//
// The whole job's progress (DialogOps::SetJobProgress) counts the bytes of the link blocks read.
// When the front end asks it to stop, it stops before the next link block or entry, so every file
// it wrote is whole; it writes the index of the pictures written so far, says in the status text
// how far it got and returns JobOutcome::cancelled.
JobResult ExportWorker(DialogOps& dlg);
JobResult ExportWorker(DialogOps& dlg, const ExportOptions& options);

}  // namespace rv2k
