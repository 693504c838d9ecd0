#include "jobs/jobs.h"

namespace rv2k {

JobResult ImportWorker(DialogOps&) { return {JobOutcome::failed, {}}; }

}  // namespace rv2k
