// The least it takes to write the files an export writes, for export_bench.sh: the same folders,
// names and sizes, written from memory with nothing else done.
//   write_floor LIST OUT_DIR
// LIST holds one line for each folder and file, a folder before what it holds, as
// `find TREE... -printf '%y %s %p\n'` gives them: its kind (d or f), its size in bytes, and its path,
// made under OUT_DIR (which must not exist). Every file's bytes come from one buffer as large as
// the largest, filled once; a folder is made with one mkdir, a file with one open, one write and
// one close.
//   write_floor --touch MB
// Writes to MB megabytes of memory new from the system and gives them back. On a virtual machine
// whose host takes back the memory its guest has freed, memory the guest then uses again costs a
// fault on the host the first time, several times what writing it costs otherwise; the script
// runs this before each program it times, so that each finds memory the host has just given.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Item {
  bool folder = false;
  std::size_t size = 0;
  std::string path;
};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "write_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

bool ReadList(const char* name, std::vector<Item>& items) {
  std::ifstream in(name);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::size_t space = line.find(' ', 2);
    if (line.size() < 4 || (line[0] != 'd' && line[0] != 'f') || line[1] != ' ' ||
        space == std::string::npos || space + 1 >= line.size()) {
      std::fprintf(stderr, "write_floor: bad line in %s: %s\n", name, line.c_str());
      return false;
    }
    Item item;
    item.folder = line[0] == 'd';
    item.size = std::strtoull(line.c_str() + 2, nullptr, 10);
    item.path = line.substr(space + 1);
    items.push_back(std::move(item));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--touch") == 0) {
    const std::size_t size = std::strtoull(argv[2], nullptr, 10) << 20;
    // Straight from the system (not the heap's pages of an earlier use), and straight back.
    auto* p = static_cast<volatile unsigned char*>(std::malloc(size));
    if (p == nullptr) Die("--touch");
    for (std::size_t i = 0; i < size; i += 4096) p[i] = 1;  // every page
    std::free(const_cast<unsigned char*>(p));
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_floor LIST OUT_DIR | write_floor --touch MB\n");
    return 2;
  }
  std::vector<Item> items;
  if (!ReadList(argv[1], items)) return 1;
  const std::string out = argv[2];
  if (::mkdir(out.c_str(), 0777) != 0) Die(out);

  std::size_t largest = 1;
  for (const Item& item : items) {
    if (!item.folder) largest = std::max(largest, item.size);
  }
  // Filled with bytes other than zero: pages never written could all be one shared zero page.
  std::vector<unsigned char> buffer(largest);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<unsigned char>(i * 131 + 7);

  std::string path;
  for (const Item& item : items) {
    path = out + "/" + item.path;
    if (item.folder) {
      if (::mkdir(path.c_str(), 0777) != 0) Die(path);
      continue;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) Die(path);
    for (std::size_t done = 0; done < item.size;) {
      const ssize_t n = ::write(fd, buffer.data() + done, item.size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Die(path);
      done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) Die(path);
  }
  return 0;
}
