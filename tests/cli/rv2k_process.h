// Runs the rv2k program as a user would: a separate process, its exit status and its output.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "support/temp_dir.h"

namespace rv2k::test {

struct ProcessRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

inline std::string ReadText(const std::filesystem::path& p) {
  const std::vector<std::uint8_t> b =
      std::filesystem::exists(p) ? ReadFileBytes(p) : std::vector<std::uint8_t>{};
  return std::string(b.begin(), b.end());
}

// Runs `rv2k ARGS` with no input; its output goes through files in `scratch`. `shell_before` runs
// in the same shell first (e.g. "ulimit -f 8; ").
inline ProcessRun RunRv2k(const std::filesystem::path& scratch, const std::string& args,
                          const std::string& shell_before = {}) {
  const std::filesystem::path out = scratch / "stdout.txt";
  const std::filesystem::path err = scratch / "stderr.txt";
  const std::string cmd = shell_before + Quote(RV2K_EXE) + " " + args + " >" + Quote(out.string()) + " 2>" +
                          Quote(err.string()) + " </dev/null";
  const int raw = std::system(cmd.c_str());
  ProcessRun r;
#ifdef _WIN32
  r.status = raw;
#else
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  r.out = ReadText(out);
  r.err = ReadText(err);
  return r;
}

}  // namespace rv2k::test
