#include "cli/terminal.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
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

}  // namespace rv2k
