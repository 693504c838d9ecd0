// The two jobs. Each runs to its end on the calling thread and talks to its front end only
// through the dialog operations.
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
JobResult ExportWorker(DialogOps& dlg);
JobResult ExportWorker(DialogOps& dlg, const ExportOptions& options);

// Writes "res_grp_velmar.bin" beside the game's archive (control 1000): the archive with entry
// (1023, 1024) pointing at a new record made of the exported record's header and the pixel data
// of the picture (1004): a DDS file (everything after its 128-byte header) or a PNG of the
// texture's size, compressed to its DXT kind. Several replacements: ImportReplacements.
JobResult ImportWorker(DialogOps& dlg);

}  // namespace rv2k
