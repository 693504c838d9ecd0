#pragma once

namespace rv2k {

// The console front end: parses the command line and runs a job. Returns the exit status:
// 0 success, 1 the job failed, 2 bad command line, 3 the export finished but skipped entries.
int RunConsole(int argc, char** argv);

}  // namespace rv2k
