#include "cli/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jobs/messages.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <limits.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace rv2k {

bool StderrIsTerminal() {
#ifdef _WIN32
  // _isatty() is also true for NUL and other character devices.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

int TerminalColumns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
#else
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
#endif
  return 80;
}

bool PrepareConsoleOutput() {
#ifdef _WIN32
  static const bool erase_works = [] {
    // The console is the user's: its code page is given back when the program ends.
    static const UINT earlier_code_page = GetConsoleOutputCP();
    if (earlier_code_page != 0 && earlier_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
      std::atexit([] { SetConsoleOutputCP(earlier_code_page); });
    }
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(handle, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }();
  return erase_works;
#else
  return true;
#endif
}

void ReleaseOwnConsole() {
#ifdef _WIN32
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
#endif
}

#ifndef _WIN32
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
#endif

}  // namespace rv2k
