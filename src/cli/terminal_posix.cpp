// The terminal on Linux and other POSIX systems (terminal.h).
#include "cli/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jobs/messages.h"

#include <limits.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace rv2k {

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) != 0;
}

int TerminalColumns() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// Terminals take UTF-8 and erase to the end of a line as they are.
bool PrepareConsoleOutput() {
  return true;
}

// A terminal is never made for the program alone.
void ReleaseOwnConsole() {}

int StartDialogProgram(char** argv, const char* name) {
  // This program's own file, wherever it was started from; where the system does not tell, the
  // folder it was started by.
  std::string self(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
  self.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  if (self.empty() && argv[0] != nullptr) self = argv[0];
  const std::size_t slash = self.rfind('/');
  if (slash == std::string::npos) {
    // Never a program of that name from the current folder: only the one installed beside this one.
    std::fprintf(stderr, "rv2k：%s\n", msg::DIALOG_FOLDER_UNKNOWN);
    return 1;
  }
  const std::string program = self.substr(0, slash + 1) + name;
  ::execv(program.c_str(), argv);
  std::fprintf(stderr, "rv2k：%s\n", msg::CannotStartDialog(program, msg::SystemReason(errno)).c_str());
  return 1;
}

}  // namespace rv2k
