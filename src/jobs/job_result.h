#pragma once

#include <string>
#include <vector>

namespace rv2k {

enum class JobOutcome {
  ok,               // everything done
  failed,           // the job stopped on an error (reported through the dialog operations)
  skipped_entries,  // the export finished but some entries or blocks could not be decoded
};

struct JobResult {
  JobOutcome outcome = JobOutcome::ok;
  std::vector<std::string> skipped;  // one line per skipped entry or block
};

}  // namespace rv2k
