// The state of a folder tree, to show that a job that failed changed nothing in it, and the odd
// files such a tree may hold.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "support/archive_builder.h"

namespace rv2k::test {

// Every file (with its bytes), folder, symbolic link (with its target) and other file (a pipe,
// never opened) under `root`, by its path relative to `root`. Files of more than 16 MiB (sparse
// pictures of several GB) by their size and time instead of their bytes.
std::map<std::string, Bytes> Snapshot(const std::filesystem::path& root);

// A named pipe with no writer: opening it to read would wait forever. (Windows has no such file in
// a folder: a folder stands for what is not a regular file there.)
void MakePipe(const std::filesystem::path& path);

}  // namespace rv2k::test
