// A program for the process runner's own test: writes each of its arguments, as its C runtime
// hands them over, followed by a zero byte; their number goes to stderr and is its exit code.
#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  for (int i = 1; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, stdout);
  std::fprintf(stderr, "%d arguments", argc - 1);
  return argc - 1;
}
