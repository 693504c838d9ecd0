#include "jobs/jobs.h"

namespace rv2k {

JobResult ExportWorker(DialogOps&) { return {JobOutcome::failed, {}}; }

}  // namespace rv2k
