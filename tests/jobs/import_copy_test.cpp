// The range copy that the import moves the archive with: the bytes asked for, after what the
// stream already held, with the stream after them; whichever way the system lets it copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "jobs/import_job.h"
#include "jobs/messages.h"
#include "jobs/platform.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"

namespace rv2k {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::PatternBytes;

Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

struct CopyCase {
  const char* name;
  std::size_t offset;
  std::size_t length;
};

// Into a file on the same file system as the source, and (where there is one) into a file on
// another file system, which the system may refuse to copy to itself.
TEST(CopyFileRange, copies_the_range_after_what_was_written_and_leaves_the_stream_after_it) {
  test::TempDir tmp;
  const Bytes source = PatternBytes(3 * IMPORT_COPY_CHUNK / 2 + 77, 3);
  test::WriteFileBytes(tmp.path() / "source", source);
  std::vector<fs::path> targets = {tmp.path() / "target"};
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec) && !fs::equivalent("/dev/shm", tmp.path(), ec)) {
    targets.push_back(fs::path("/dev/shm") / (tmp.path().filename().string() + "_target"));
  }
  const CopyCase cases[] = {
      {"all of it", 0, source.size()},
      {"from an odd offset to the end", 12345, source.size() - 12345},
      {"a few bytes in the middle", 4097, 13},
      {"more than the buffer", 3, IMPORT_COPY_CHUNK + 5},
      {"nothing", 100, 0},
  };
  for (const fs::path& target : targets) {
    for (const CopyCase& c : cases) {
      SCOPED_TRACE(target.string() + ": " + c.name);
      File from;
      File to;
      ASSERT_TRUE(from.OpenRead(tmp.path() / "source"));
      ASSERT_TRUE(to.Create(target));
      // Bytes still in the stream's buffer must come first, and writes after the copy follow it.
      ASSERT_TRUE(to.Write("head", 4));
      std::vector<std::uint8_t> buffer;
      std::string error;
      ASSERT_EQ(CopyFileRange(from, c.offset, c.length, to, buffer, error), CopyStatus::ok) << error;
      ASSERT_TRUE(to.Write("tail", 4));
      ASSERT_TRUE(to.Close());

      Bytes expected = {'h', 'e', 'a', 'd'};
      const Bytes range = Slice(source, c.offset, c.length);
      expected.insert(expected.end(), range.begin(), range.end());
      expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
      EXPECT_TRUE(test::ReadFileBytes(target) == expected);
      EXPECT_LE(buffer.size(), IMPORT_COPY_CHUNK);
    }
    fs::remove(target, ec);
  }
}

// The rebuilt archive goes to disk while it is written (on Windows by a flushing thread of the
// file's own): every byte stays, whether the file is moved, synced and written again, or let go of
// while a writeback is under way.
TEST(StartWriteback, keeps_every_byte_through_moves_syncs_and_closes) {
  test::TempDir tmp;
  const Bytes piece = PatternBytes(3 << 20, 5);
  Bytes expected;
  {
    File to;
    ASSERT_TRUE(to.Create(tmp.path() / "target"));
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(to.Write(piece.data(), piece.size()));
      to.StartWriteback(expected.size(), piece.size());
      expected.insert(expected.end(), piece.begin(), piece.end());
    }
    File moved(std::move(to));
    ASSERT_TRUE(moved.Write("moved", 5));
    moved.StartWriteback(expected.size(), 5);
    expected.insert(expected.end(), {'m', 'o', 'v', 'e', 'd'});
    ASSERT_TRUE(moved.Sync());
    ASSERT_TRUE(moved.Write(piece.data(), 1000));
    moved.StartWriteback(expected.size(), 1000);
    expected.insert(expected.end(), piece.begin(), piece.begin() + 1000);

    File other;
    ASSERT_TRUE(other.Create(tmp.path() / "other"));
    ASSERT_TRUE(other.Write(piece.data(), piece.size()));
    other.StartWriteback(0, piece.size());
    other = std::move(moved);  // the file "other" held is closed, its writeback ended first
    ASSERT_TRUE(other.Close());
  }
  EXPECT_TRUE(test::ReadFileBytes(tmp.path() / "target") == expected);
  EXPECT_TRUE(test::ReadFileBytes(tmp.path() / "other") == piece);

  {
    File dropped;  // let go of with a writeback under way: closed without waiting forever
    ASSERT_TRUE(dropped.Create(tmp.path() / "dropped"));
    ASSERT_TRUE(dropped.Write(piece.data(), piece.size()));
    dropped.StartWriteback(0, piece.size());
  }
  EXPECT_TRUE(test::ReadFileBytes(tmp.path() / "dropped") == piece);
}

TEST(CopyFileRange, says_which_side_failed) {
  test::TempDir tmp;
  const Bytes source = PatternBytes(5000, 4);
  test::WriteFileBytes(tmp.path() / "source", source);
  std::vector<std::uint8_t> buffer;
  std::string error;
  {
    // The source ends before the range does.
    File from;
    File to;
    ASSERT_TRUE(from.OpenRead(tmp.path() / "source"));
    ASSERT_TRUE(to.Create(tmp.path() / "target"));
    EXPECT_EQ(CopyFileRange(from, 4000, 2000, to, buffer, error), CopyStatus::read_failed);
    EXPECT_NE(error.find(msg::UNEXPECTED_END), std::string::npos) << error;
  }
#ifndef _WIN32
  {
    // A file-size limit: the writes past it fail with the system's reason, and the program goes on.
    IgnoreFileSizeSignal();
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    File from;
    File to;
    ASSERT_TRUE(from.OpenRead(tmp.path() / "source"));
    ASSERT_TRUE(to.Create(tmp.path() / "limited"));
    const CopyStatus status = CopyFileRange(from, 0, 5000, to, buffer, error);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(status, CopyStatus::write_failed);
    EXPECT_NE(error.find(msg::SystemReason(std::make_error_code(std::errc::file_too_large))),
              std::string::npos)
        << error;
  }
#endif
  {
    // Files that are not open.
    File from;
    File to;
    ASSERT_TRUE(to.Create(tmp.path() / "target"));
    EXPECT_EQ(CopyFileRange(from, 0, 10, to, buffer, error), CopyStatus::read_failed);
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace rv2k
