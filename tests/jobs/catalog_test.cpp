// The listing with options, as the texture browser uses it: each texture handed over with its
// decoded record, blocks reported as they complete (portraits first when asked), and a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "archive/archive_layout.h"
#include "archive/lwc_encoder.h"
#include "jobs/catalog.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"

namespace rv2k::test {
namespace {

namespace fs = std::filesystem;

using Key = std::pair<std::uint32_t, std::uint32_t>;  // block, entry

// Each test lists one small archive written to a temporary folder and checks the results against
// `records`, which is filled while the archive is built. It holds ten textures: six in block 3,
// one in 33, two in 35 and one in 40.
class ListOptionsTest : public ::testing::Test {
 protected:
  TempDir tmp;
  // Its initializer calls tmp.path(), so it must stay declared after `tmp`: members are
  // initialized in order of declaration.
  fs::path archive = tmp.path() / "res_grp.bin";
  // Sorted by block, then entry, so walking it gives the entries of a block in ascending order.
  // Entries that are no texture have no key here.
  std::map<Key, Bytes> records;  // the texture records the archive holds

  // Textures in blocks 3 (six, around an entry that is no LWC), 33 and 35 (portraits) and 40; block
  // 10 is no link block.
  void SetUp() override {
    TestArchive a;
    // Does two things at once: it stores the unpacked record as the expected value and returns its
    // packed form for the archive.
    auto texture = [&](std::uint32_t block, std::uint32_t entry, std::uint8_t exponents, std::size_t bytes) {
      // The second argument differs from texture to texture (301 for block 3 entry 1, 3501 for
      // block 35 entry 1), so that a record handed over under the wrong key can be told apart.
      records[{block, entry}] = MakeTextureRecord(exponents, PatternBytes(bytes, block * 100 + entry));
      return TestEntry{EncodeLwcBlock(ByteSpan(records[{block, entry}]))};
    };
    std::vector<TestEntry> three;
    // Entry 2 is raw bytes, so the expected entries of block 3 are 0, 1, 3, 4, 5 and 6: entry
    // numbers keep the gap and are not a running count of textures.
    for (std::uint32_t e = 0; e < 7; ++e) {
      three.push_back(e == 2 ? TestEntry{PatternBytes(100, 9)} : texture(3, e, 0x33, e % 2 ? 64 : 32));
    }
    a.rows[3] = TestBlock{three};
    a.rows[33] = TestBlock{{texture(33, 0, 0x44, 128)}};
    a.rows[35] = TestBlock{{texture(35, 0, 0x34, 64), texture(35, 1, 0x43, 128)}};
    a.rows[40] = TestBlock{{texture(40, 0, 0x22, 16)}};
    a.rows[10] = TestBlock{{TestEntry{PatternBytes(64, 10)}}, 0x12345678};  // no link magic
    WriteFileBytes(archive, BuildArchive(a));
  }
};

TEST_F(ListOptionsTest, VisitSeesEveryRowWithItsRecord) {
  std::vector<TextureRow> plain;
  std::vector<std::string> plain_problems;
  std::string error;
  // The listing without options is the baseline for rows and problems; the runs below must match
  // it for either thread count.
  ASSERT_TRUE(ListArchive(archive, plain, plain_problems, error)) << error;
  ASSERT_EQ(plain.size(), records.size());
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    // Visits may come from several threads at once, so the map is filled under a lock.
    std::mutex mu;
    std::map<Key, std::pair<TextureRow, Bytes>> seen;
    ListOptions options;
    options.threads = threads;
    // The record arrives as a span, so its bytes are copied to be compared after the listing has
    // ended. emplace refuses a key already present, which is how a second visit shows.
    options.visit = [&](const TextureRow& row, ByteSpan record) {
      std::lock_guard lock(mu);
      EXPECT_TRUE(
          seen.emplace(Key{row.block, row.entry}, std::pair{row, Bytes(record.begin(), record.end())}).second)
          << "visited twice: " << row.block << "/" << row.entry;
    };
    std::vector<TextureRow> rows;
    std::vector<std::string> problems;
    ASSERT_TRUE(ListArchive(archive, rows, problems, error, options)) << error;
    EXPECT_EQ(CatalogCsv(rows), CatalogCsv(plain));  // the same rows, in the same order
    EXPECT_EQ(problems, plain_problems);
    ASSERT_EQ(seen.size(), records.size());
    for (const auto& [key, visited] : seen) {
      SCOPED_TRACE(std::to_string(key.first) + "/" + std::to_string(key.second));
      const auto& [row, record] = visited;
      // Checked before records[key] is used, since operator[] would insert an empty record for an
      // unknown key.
      ASSERT_EQ(records.count(key), 1u);
      EXPECT_EQ(record, records[key]);
      TextureRecordInfo info;
      ASSERT_EQ(ParseTextureRecord(ByteSpan(record), info), LayoutStatus::ok);
      EXPECT_EQ(row.width, info.width);
      EXPECT_EQ(row.height, info.height);
      EXPECT_EQ(row.kind, info.kind);
      EXPECT_EQ(row.unpacked_size, record.size());
      EXPECT_EQ(row.record_size, info.record_size);
    }
  }
}

TEST_F(ListOptionsTest, BlocksAreDoneInOrderWithPortraitsFirstWhenAsked) {
  struct Case {
    bool portraits_first;
    std::vector<std::uint32_t> order;
  };
  // Block 10 is reported as done although it yields no rows. With portraits first, 33 and 35 move
  // to the front and both groups stay ascending.
  const Case cases[] = {{true, {33, 35, 3, 10, 40}}, {false, {3, 10, 33, 35, 40}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.portraits_first ? "portraits first" : "in order");
    std::vector<std::uint32_t> order;
    // Atomic because visits can come from worker threads while block_done reads the flags on the
    // calling thread.
    std::vector<std::atomic<bool>> block_visited(INFO_TABLE_ROWS);
    ListOptions options;
    options.threads = 3;
    options.portraits_first = c.portraits_first;
    options.visit = [&](const TextureRow& row, ByteSpan) { block_visited[row.block] = true; };
    const auto caller = std::this_thread::get_id();
    options.block_done = [&](std::uint32_t block, const std::vector<TextureRow>& rows) {
      // Running on the caller's thread is what lets `order` be used here without a lock.
      EXPECT_EQ(std::this_thread::get_id(), caller);
      // Every block listed before is done; none after it has started.
      for (std::uint32_t n = 0; n < INFO_TABLE_ROWS; ++n) {
        if (n == 10) continue;  // holds no texture to visit
        // `block` joins `order` only further down, hence the extra test. With portraits first,
        // when block 3 is done, 33, 35 and 3 must have been visited and 40 must not.
        const bool before = std::find(order.begin(), order.end(), n) != order.end() || n == block;
        EXPECT_EQ(block_visited[n].load(), before) << "block " << n << " when " << block << " is done";
      }
      order.push_back(block);
      std::vector<std::uint32_t> entries;
      for (const TextureRow& r : rows) {
        EXPECT_EQ(r.block, block);
        entries.push_back(r.entry);
      }
      // Stays empty for block 10, so its report must carry no rows.
      std::vector<std::uint32_t> want;
      for (const auto& [key, record] : records) {
        if (key.first == block) want.push_back(key.second);
      }
      EXPECT_EQ(entries, want);
    };
    std::vector<TextureRow> rows;
    std::vector<std::string> problems;
    std::string error;
    ASSERT_TRUE(ListArchive(archive, rows, problems, error, options)) << error;
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(rows.size(), records.size());
  }
}

TEST_F(ListOptionsTest, StopEndsTheListingWithWhatItHas) {
  for (const std::size_t stop_after : {0u, 1u, 4u}) {
    SCOPED_TRACE("stop after " + std::to_string(stop_after));
    std::atomic<std::size_t> visits{0};
    std::size_t blocks_done = 0;
    ListOptions options;
    // With one thread no other visit can be under way when the limit is reached, so the counts
    // below can be exact.
    options.threads = 1;
    options.visit = [&](const TextureRow&, ByteSpan) { ++visits; };
    // With a limit of 0 this is true from the start, so not even one texture may be visited.
    options.stop = [&] { return visits.load() >= stop_after; };
    options.block_done = [&](std::uint32_t, const std::vector<TextureRow>&) { ++blocks_done; };
    std::vector<TextureRow> rows;
    std::vector<std::string> problems;
    std::string error;
    // A stop is no failure: the call still returns true, and the rows of the textures already
    // visited are kept.
    EXPECT_TRUE(ListArchive(archive, rows, problems, error, options)) << error;
    EXPECT_EQ(visits.load(), stop_after);
    EXPECT_EQ(rows.size(), stop_after);
    EXPECT_EQ(blocks_done, 0u);  // block 3 holds six textures: none is done
  }
}

}  // namespace
}  // namespace rv2k::test
