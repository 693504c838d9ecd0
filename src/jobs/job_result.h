#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rv2k {

enum class JobOutcome {
  ok,               // everything done
  failed,           // the job stopped on an error (reported through the dialog operations)
  skipped_entries,  // the export finished but some entries or blocks could not be decoded
  cancelled,        // the front end asked the job to stop, and it stopped at a safe point
};

struct JobResult {
  JobOutcome outcome = JobOutcome::ok;
  std::vector<std::string> skipped;  // one line per skipped entry or block
  // For the summary at the end.
  std::uint64_t pictures = 0;  // DDS pictures written (the export) or replaced (the import)
  std::uint32_t blocks = 0;    // link blocks fully exported (of 49): how far a stopped export got
  double seconds = 0;          // from the job's start to its end
  std::string output;          // UTF-8: the picture tree (export) or the rebuilt archive (import)
  std::string summary;         // one or two lines saying what the job did, in the user's language
};

}  // namespace rv2k
