// Runs the rv2k program as a user would: a separate process, its exit status and its output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rv2k::test {

struct ProcessRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The bytes of a file, or "" when there is none.
std::string ReadText(const std::filesystem::path& p);

// Runs `program ARGS` (UTF-8, each argument reaching the program as it is) with an empty input;
// its output goes through the files stdout.txt and stderr.txt in `scratch`. The status is the
// program's exit code, or -1 when it could not be started or ended by a signal.
//
// `shell_before` (Linux only) is put in front of the program in a /bin/sh command line: shell
// commands run first in the same shell (e.g. "ulimit -f 8; "), or a prefix such as "timeout 20 "
// or "exec ". The arguments still go through untouched.
ProcessRun RunProgram(const std::filesystem::path& scratch, const std::string& program,
                      const std::vector<std::string>& args, const std::string& shell_before = {});

// RunProgram for the rv2k program under test.
ProcessRun RunRv2k(const std::filesystem::path& scratch, const std::vector<std::string>& args,
                   const std::string& shell_before = {});

#ifdef _WIN32
// The root of the first drive letter from D: on that the system does not have ("Q:/"), or "" when
// every letter is taken.
std::string AbsentDriveRoot();
#endif

}  // namespace rv2k::test
