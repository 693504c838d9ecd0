/*
 * Lists an archive's textures and formats the resulting rows as CSV, JSON, plain text or an HTML
 * page. ListArchive walks the blocks one at a time; ListBlock gathers a block's LWC entries in
 * batches for the worker threads, and ListEntry turns one entry into a row, a problem text or
 * nothing. The threads share one reader, one memory budget, a stop flag and the result vectors, so
 * reads and results go through mutexes. Because they finish in no fixed order, problems are sorted
 * per batch and rows at the end. The Catalog functions format rows as given; the HTML one needs
 * them grouped by block.
 */
#include "jobs/catalog.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

#include "archive/lwc_codec.h"
#include "jobs/archive_io.h"
#include "jobs/messages.h"
#include "jobs/platform.h"
#include "jobs/worker_pool.h"

namespace rv2k {

namespace {

// Works in one pass, so the ampersands of the entities it adds are not escaped again. Single
// quotes pass through unchanged: attribute values built from the result must stand in double
// quotes.
std::string HtmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Percent-encodes what a URL path must not hold raw; UTF-8 bytes stay as they are.
std::string UrlPath(const std::string& s) {
  std::string out;
  // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and fall under the c < 0x20
  // test. Slashes pass through and keep separating folders.
  for (unsigned char c : s) {
    if (c == '%' || c == '#' || c == '?' || c == ' ' || c == '"' || c == '<' || c == '>' || c == '&' ||
        c == '\\' || c < 0x20) {
      // Room for the percent sign, two hex digits and the terminator: a space gives %20. The
      // percent sign is encoded too, so a file really named a%20b becomes a%2520b and still
      // resolves to itself.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Quotes a field only when it holds a comma, a quote or a newline, and doubles the quotes inside:
// a"b,c becomes "a""b,c". An empty field stays empty.
std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Compares by portrait block, then block, then entry, so block 36 comes before block 0, and entry
// 2 before entry 10. Rows with the same block and entry are equal here; the stable sort in
// SortForIndex leaves them in the order they came.
bool IndexOrder(const TextureRow& a, const TextureRow& b) {
  const bool pa = IsPortraitBlock(a.block), pb = IsPortraitBlock(b.block);
  if (pa != pb) return pa;
  if (a.block != b.block) return a.block < b.block;
  return a.entry < b.entry;
}

void SortForIndex(std::vector<TextureRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), IndexOrder);
}

// The header names the columns in the order the loop writes them, so both must change together.
// Only the two paths pass through CsvField; the other columns are numbers and the kind's name,
// written as they are.
std::string CatalogCsv(const std::vector<TextureRow>& rows) {
  std::string out = "block,entry,width,height,kind,entry_size,unpacked_size,record_size,dds,png\n";
  for (const auto& r : rows) {
    out += std::to_string(r.block) + "," + std::to_string(r.entry) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height) + "," + DxtKindName(r.kind) + "," + std::to_string(r.entry_size) + "," +
           std::to_string(r.unpacked_size) + "," + std::to_string(r.record_size) + "," + CsvField(r.dds) +
           "," + CsvField(r.png) + "\n";
  }
  return out;
}

// The picture paths are left out, so no text here goes through JSON escaping. The separator is
// written before each row but the first, which leaves no trailing comma; no rows give an empty
// array.
std::string CatalogJson(const std::vector<TextureRow>& rows) {
  std::string out = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    out += i ? ",\n " : "\n ";
    out += "{\"block\": " + std::to_string(r.block) + ", \"entry\": " + std::to_string(r.entry) +
           ", \"width\": " + std::to_string(r.width) + ", \"height\": " + std::to_string(r.height) +
           ", \"kind\": \"" + DxtKindName(r.kind) + "\", \"entry_size\": " + std::to_string(r.entry_size) +
           ", \"unpacked_size\": " + std::to_string(r.unpacked_size) +
           ", \"record_size\": " + std::to_string(r.record_size) + "}";
  }
  return out + (rows.empty() ? "]\n" : "\n]\n");
}

std::string CatalogText(const std::vector<TextureRow>& rows) {
  std::string out = msg::LIST_HEAD;
  // Six numbers at their widest take 63 characters, the gaps 12, the newline and terminator 2,
  // which leaves 51 for the kind's name. snprintf would cut a longer line rather than overrun the
  // buffer.
  char line[128];
  for (const auto& r : rows) {
    std::snprintf(line, sizeof line, "%5u  %5u  %6u  %6u  %s  %10u  %13u\n", r.block, r.entry, r.width,
                  r.height, DxtKindName(r.kind), r.entry_size, r.unpacked_size);
    out += line;
  }
  return out;
}

std::string CatalogHtml(const std::vector<TextureRow>& rows) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">\n"
      "<title>TAMRIN 贴图索引</title>\n<style>\n"
      "body{font-family:sans-serif;margin:1em}h2{margin-top:1.5em;border-bottom:1px solid #ccc}\n"
      ".grid{display:flex;flex-wrap:wrap;gap:10px}\n"
      ".tex{width:150px;font-size:12px;text-align:center;border:1px solid #ddd;padding:4px}\n"
      ".tex img{max-width:128px;max-height:128px;image-rendering:pixelated;"
      "background:repeating-conic-gradient(#ccc 0 25%,#fff 0 50%) 0 0/16px 16px}\n"
      ".none{display:inline-block;width:128px;height:64px;line-height:64px;background:#eee;color:#888}\n"
      "</style></head><body>\n<h1>TAMRIN 贴图索引</h1>\n<p>" +
      std::to_string(rows.size()) + " 张贴图。目录的ID = 链接块号，文件的ID = 条目号。</p>\n";
  // Means that no block is open yet. The listing's block numbers stay below INFO_TABLE_ROWS, so
  // none equals it, and the grid is closed only if one was opened.
  std::uint32_t current = ~0u;
  for (const auto& r : rows) {
    // A new heading and grid start whenever the block differs from the previous row's. Rows not
    // grouped by block would repeat headings and their ids.
    if (r.block != current) {
      if (current != ~0u) out += "</div>\n";
      current = r.block;
      out += "<h2 id=\"block" + std::to_string(r.block) + "\">目录 " + std::to_string(r.block) +
             (IsPortraitBlock(r.block) ? " 人物头像" : "") + "</h2>\n<div class=\"grid\">\n";
    }
    out += "<div class=\"tex\">";
    const std::string link = r.png.empty() ? r.dds : r.png;
    if (!r.png.empty()) {
      // The path is percent-encoded before the HTML escaping; the other way round, the ampersand
      // of an entity would itself be encoded and the link broken.
      out += "<a href=\"" + HtmlEscape(UrlPath(link)) + "\"><img loading=\"lazy\" src=\"" +
             HtmlEscape(UrlPath(r.png)) + "\" alt=\"\"></a>";
    } else {
      out += "<span class=\"none\">无预览</span>";
    }
    out += "<br>" + std::to_string(r.block) + " / " + std::to_string(r.entry) + "<br>" +
           std::to_string(r.width) + " × " + std::to_string(r.height) + " " + DxtKindName(r.kind) + "<br>" +
           std::to_string(r.entry_size) + " → " + std::to_string(r.unpacked_size) + " B";
    if (!r.dds.empty()) out += "<br><a href=\"" + HtmlEscape(UrlPath(r.dds)) + "\">DDS</a>";
    out += "</div>\n";
  }
  if (current != ~0u) out += "</div>\n";
  return out + "</body></html>\n";
}

namespace {

// Decode buffers (and the bytes of entries read alone) the list's threads hold at once stay
// within the decode budget; an entry needing more on its own is named and not decoded.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}
  void Take(std::uint64_t bytes) {
    std::unique_lock lock(mu_);
    // Waits until the request fits beside what is held: with a limit of 100 and 60 in use, a
    // request for 50 waits until use falls to 50 or less. The test for 0 lets a request of any
    // size through when nothing is held, so the wait cannot last for ever.
    cv_.wait(lock, [&] { return used_ == 0 || used_ + bytes <= limit_; });
    used_ += bytes;
  }
  void Give(std::uint64_t bytes) {
    {
      std::lock_guard lock(mu_);
      used_ -= bytes;
    }
    // Wakes all waiters because they ask for different amounts: a single one woken might still not
    // fit while another would.
    cv_.notify_all();
  }
  std::uint64_t limit() const { return limit_; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
};

// Candidates are gathered and decoded this many at a time, so a table of millions of rows does not
// make a list of them.
constexpr std::size_t LIST_BATCH = 4096;

// Shared by the workers of one block. Apart from the block number it holds references, mostly to
// locals of ListBlock, so it must not be used after ListBlock returns.
struct ListContext {
  std::uint32_t n = 0;
  BlockReader& reader;
  std::mutex& reader_mu;  // the reader reads through the archive's one file position
  MemoryBudget& budget;
  std::mutex& mu;  // rows and problems
  std::vector<TextureRow>& rows;
  // By entry: the workers finish in any order, the list names them in the archive's.
  std::vector<std::pair<std::uint32_t, std::string>>& problems;
  const ListOptions& options;
  std::atomic<bool>& stopped;
};

// Whether the listing is to stop: once its stop said so, it stays stopped.
bool Stopped(const ListOptions& options, std::atomic<bool>& stopped) {
  // Relaxed order is enough, since the flag only says to stop and publishes no other data; the
  // results are guarded by their mutex.
  if (stopped.load(std::memory_order_relaxed)) return true;
  if (options.stop && options.stop()) {
    stopped.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}

// The texture row of one candidate, or the problem that keeps it out.
void ListEntry(ListContext& c, std::uint32_t e, const EntryInfo& entry) {
  if (Stopped(c.options, c.stopped)) return;
  const std::string where = msg::AtEntry(c.n, e);
  auto problem = [&](const std::string& text) {
    std::lock_guard lock(c.mu);
    c.problems.emplace_back(e, where + text);
  };
  // An entry whose header fails is not read (from a loaded block, the decoder tells the same).
  if (!c.reader.whole() && entry.header != LwcStatus::ok) {
    problem(msg::Describe(entry.header));
    return;
  }
  const std::uint64_t alone = c.reader.whole() ? 0 : entry.stream_bytes;
  // What this entry holds at once: its output buffer and, when the block is not loaded whole, its
  // own compressed bytes. A stream of 1000 bytes with a buffer of 3000 costs 4000; from a loaded
  // block it costs 3000.
  const std::uint64_t cost = alone + LwcOutputBufferSize(entry.unpacked);
  // Must come before Take, which would admit an oversized entry as soon as nothing else is held.
  if (cost > c.budget.limit()) {
    problem(msg::NotEnoughMemory(msg::DecodeOverBudget(entry.unpacked, cost, c.budget.limit())));
    return;
  }
  c.budget.Take(cost);
  // Gives the cost back on every way out, exceptions included. It is declared outside the try
  // block, so the buffers inside are freed before their bytes return to the budget.
  struct Release {
    MemoryBudget& budget;
    std::uint64_t cost;
    ~Release() { budget.Give(cost); }
  } release{c.budget, cost};
  try {
    std::vector<std::uint8_t> bytes;
    ByteSpan data;
    if (c.reader.whole()) {
      data = c.reader.EntryBytes(entry.row);
    } else {
      // Covers only the read; decoding runs after the lock is released, so that threads decode
      // side by side.
      std::lock_guard lock(c.reader_mu);
      if (!c.reader.Read(entry.row.offset, alone, bytes)) {
        problem(msg::CannotRead(c.reader.error()));
        return;
      }
      data = ByteSpan(bytes);
    }
    const DecodedEntry d = DecodeEntryAlone(data);
    if (d.out_of_memory) {
      problem(msg::NotEnoughMemory(msg::DecodingBytes(d.unpacked)));
      return;
    }
    if (d.status != LwcStatus::ok) {
      problem(msg::Describe(d.status));
      return;
    }
    // An empty record is no texture and no problem: it leaves neither a row nor a message.
    if (d.unpacked == 0) return;
    TextureRecordInfo info;
    if (LayoutStatus ls = ParseTextureRecord(d.record(), info); ls != LayoutStatus::ok) {
      problem(msg::Describe(ls));
      return;
    }
    const TextureRow row{
        c.n, e, info.width, info.height, info.kind, entry.row.size, d.unpacked, info.record_size, {}, {}};
    // Called before the lock is taken, so that visits can overlap and a slow one does not hold up
    // other threads' results. The record it sees belongs to d and dies with it.
    if (c.options.visit) c.options.visit(row, d.record());
    std::lock_guard lock(c.mu);
    c.rows.push_back(row);
  } catch (const std::bad_alloc&) {
    // The locks taken inside the try block are released by now, so problem can take the mutex
    // again. If building the message also runs out of memory, the exception goes on to ListBlock's
    // worker function.
    problem(msg::NotEnoughMemory(msg::DecodingBytes(entry.unpacked)));
  }
}

// Lists the textures of block `n`; false with `error` when the archive cannot be read.
bool ListBlock(ArchiveReader& archive, std::uint32_t n, MemoryBudget& budget, WorkerPool& workers,
               const ListOptions& options, std::atomic<bool>& stopped, std::vector<TextureRow>& rows,
               std::vector<std::string>& problems, std::string& error) {
  BlockReader reader;
  if (reader.Open(archive, n) != BlockReadStatus::ok) {
    error = reader.error();
    return false;
  }
  if (!reader.HasLinkMagic()) {  // no entries: no textures
    if (options.block_done) options.block_done(n, {});
    return true;
  }
  std::mutex reader_mu, mu;
  std::vector<std::pair<std::uint32_t, std::string>> batch_problems;
  ListContext context{n, reader, reader_mu, budget, mu, rows, batch_problems, options, stopped};
  std::vector<std::pair<std::uint32_t, EntryInfo>> work;
  // rows already holds the textures of earlier blocks; those of this block start here.
  const std::size_t first_row = rows.size();
  // The inner loop moves e on, past entries that are not listed too. With 10000 rows, all LWC, the
  // batches are 4096, 4096 and 1808 entries.
  for (std::uint32_t e = 0; e < reader.RowsPresent() && !Stopped(options, stopped);) {
    work.clear();
    for (; e < reader.RowsPresent() && work.size() < LIST_BATCH; ++e) {
      EntryInfo entry;
      // Reads without reader_mu, which relies on ParallelFor returning only when its items are
      // finished, so that no worker uses the reader meanwhile.
      if (!reader.ReadEntry(e, entry)) {
        error = reader.error();
        return false;
      }
      if (entry.layout == LayoutStatus::ok && entry.lwc) work.emplace_back(e, entry);
    }
    std::atomic<bool> out_of_memory{false};
    workers.ParallelFor(work.size(), [&](std::size_t i) {
      try {
        ListEntry(context, work[i].first, work[i].second);
      } catch (const std::bad_alloc&) {
        out_of_memory = true;  // not even the problem could be recorded: the block's is
      }
    });
    std::stable_sort(batch_problems.begin(), batch_problems.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [entry, text] : batch_problems) problems.push_back(std::move(text));
    batch_problems.clear();
    // Thrown only after the batch's problems are handed over, so none recorded are lost.
    // ListArchive catches it, names the block and goes on with the next.
    if (out_of_memory) throw std::bad_alloc();
  }
  if (options.block_done && !stopped.load(std::memory_order_relaxed)) {
    // Workers append rows as they finish, so the block's part is copied and put in entry order for
    // the callback.
    std::vector<TextureRow> listed(rows.begin() + static_cast<std::ptrdiff_t>(first_row), rows.end());
    std::stable_sort(listed.begin(), listed.end(),
                     [](const TextureRow& a, const TextureRow& b) { return a.entry < b.entry; });
    options.block_done(n, listed);
  }
  return true;
}

}  // namespace

bool ListArchive(const std::filesystem::path& archive_path, std::vector<TextureRow>& rows,
                 std::vector<std::string>& problems, std::string& error) {
  return ListArchive(archive_path, rows, problems, error, ListOptions{});
}

bool ListArchive(const std::filesystem::path& archive_path, std::vector<TextureRow>& rows,
                 std::vector<std::string>& problems, std::string& error, const ListOptions& options) {
  ArchiveReader archive;
  if (archive.Open(archive_path) != ArchiveReader::OpenStatus::ok) {
    // Open can fail without leaving a text of its own; the archive is then reported as too short.
    error = archive.error().empty() ? msg::Describe(LayoutStatus::archive_too_short) : archive.error();
    return false;
  }
  return ListArchive(archive, rows, problems, error, options);
}

bool ListArchive(ArchiveReader& archive, std::vector<TextureRow>& rows, std::vector<std::string>& problems,
                 std::string& error, const ListOptions& options) {
  // One budget serves the whole listing. rows and problems are added to, not cleared, and the
  // final sort covers rows the caller already had.
  MemoryBudget budget(CurrentMemoryLimits().decode_budget);
  try {
    // Up to 8 threads decode unless told otherwise: the calling thread and the pool's.
    WorkerPool workers((options.threads == 0 ? std::min(HardwareThreads(), 8u) : options.threads) - 1);
    std::vector<std::uint32_t> order;
    // Without portraits_first this pass takes every block and the next loop does not run. With it,
    // this pass takes 32 to 36 and the next adds 0 to 31, then 37 onwards.
    for (std::uint32_t n = 0; n < INFO_TABLE_ROWS; ++n) {
      if (!options.portraits_first || IsPortraitBlock(n)) order.push_back(n);
    }
    for (std::uint32_t n = 0; n < INFO_TABLE_ROWS && options.portraits_first; ++n) {
      if (!IsPortraitBlock(n)) order.push_back(n);
    }
    std::atomic<bool> stopped{false};
    for (const std::uint32_t n : order) {
      if (Stopped(options, stopped)) break;
      if (archive.row(n).size == 0) continue;
      // Checked before the block is opened, so that a row pointing outside the file costs one
      // problem line; a failure in ListBlock ends the whole listing.
      if (archive.CheckBlock(n) != LayoutStatus::ok) {
        problems.push_back(msg::AtBlock(n) + msg::Describe(LayoutStatus::block_outside_file));
        continue;
      }
      try {
        if (!ListBlock(archive, n, budget, workers, options, stopped, rows, problems, error)) {
          return false;
        }
      } catch (const std::bad_alloc&) {
        problems.push_back(msg::AtBlock(n) + msg::NotEnoughMemory(msg::FOR_REST_OF_BLOCK));
      }
    }
    // Also reached after a stop, so a partial list is sorted too; a failed listing returns earlier
    // with its rows unsorted.
    SortForIndex(rows);
  } catch (const std::bad_alloc&) {
    error = msg::NotEnoughMemory(msg::FOR_TEXTURE_LIST);
    return false;
  }
  return true;
}

}  // namespace rv2k
