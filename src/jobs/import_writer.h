// The import's writing, once its plan is checked: the rebuilt archive written to a temporary file
// beside it, put on disk, read back and checked, then moved over "res_grp_velmar.bin"; the last
// record to the staging file; the manifest beside the archive.
#pragma once

#include "jobs/dialog_ops.h"
#include "jobs/import_plan.h"

namespace rv2k {

enum class WriteEnd { done, failed, stopped };

// Writes what `plan` holds. A failed or stopped import leaves the earlier rebuilt archive, manifest
// and staging file as they were and removes every temporary file; the message has been shown.
[[nodiscard]] WriteEnd WriteImport(DialogOps& dlg, ImportPlan& plan);

}  // namespace rv2k
