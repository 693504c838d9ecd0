// Runs a fuzz target's entry point on given inputs, without libFuzzer, so that the committed seeds
// are ordinary tests of every build (under the sanitizers in the asan one):
//   TARGET_replay FILE_OR_FOLDER...
// A folder stands for every file in it, in the order of their names. Each input is handed over in a
// buffer of exactly its size. A target that finds a fault aborts, which fails the run; so does an
// argument that names no input.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The inputs an argument names, or none when it names no file or an empty folder.
std::vector<fs::path> InputsOf(const fs::path& arg) {
  std::vector<fs::path> inputs;
  std::error_code ec;
  if (fs::is_regular_file(arg, ec)) return {arg};
  for (auto it = fs::directory_iterator(arg, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) inputs.push_back(it->path());
  }
  if (ec) return {};
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " FILE_OR_FOLDER...\n";
    return 2;
  }
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::vector<fs::path> named = InputsOf(argv[i]);
    if (named.empty()) {
      std::cerr << argv[i] << ": no input there\n";
      return 1;
    }
    inputs.insert(inputs.end(), named.begin(), named.end());
  }
  for (const fs::path& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.is_open() || in.bad()) {
      std::cerr << path.string() << ": cannot be read\n";
      return 1;
    }
    // Named before it runs, so that a fault points at its input.
    std::cerr << path.string() << " (" << bytes.size() << " bytes)" << std::endl;
    const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
  }
  std::cout << inputs.size() << " inputs replayed\n";
  return 0;
}
