// The decoding side of the export: LWC entries decoded ahead of the writer on worker threads, into
// decode buffers that are used again, each with its preview where it fits the memory budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "archive/byte_io.h"
#include "archive/lwc_codec.h"
#include "jobs/archive_io.h"

namespace rv2k {

// How many decodings may wait for the writer at most.
constexpr std::size_t MAX_TASKS_AHEAD = 64;

using Buffer = MallocBuffer;

// Decode buffers go back to the pool once their record is written and are used again, so memory
// the system has already mapped is cleared in one pass instead of being faulted in page by page.
class BufferPool {
 public:
  struct Lease {
    Buffer data;
    std::size_t capacity = 0;
  };

  // A buffer of at least `size` bytes whose first `zero` bytes are zero. A kept buffer is taken
  // only when it is at most MAX_SLACK and twice `size` larger: tasks are budgeted by their size, so
  // what they hold beyond it stays below MAX_TASKS_AHEAD * MAX_SLACK.
  Lease Acquire(std::size_t size, std::size_t zero) {
    Lease lease;
    {
      std::lock_guard lock(mu_);
      auto best = free_.end();
      for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->capacity >= size && it->capacity - size <= std::min(size, MAX_SLACK) &&
            (best == free_.end() || it->capacity < best->capacity)) {
          best = it;
        }
      }
      if (best != free_.end()) {
        lease = std::move(*best);
        free_.erase(best);
        held_ -= lease.capacity;
      }
    }
    if (lease.data) {
      std::memset(lease.data.get(), 0, zero);
      return lease;
    }
    // calloc: large zeroed blocks come from the system without a pass over them.
    lease.data.reset(static_cast<std::uint8_t*>(std::calloc(size, 1)));
    lease.capacity = lease.data ? size : 0;
    return lease;
  }

  void Release(Lease lease) {
    if (!lease.data) return;
    std::lock_guard lock(mu_);
    if (held_ + lease.capacity > LIMIT) return;  // freed as it goes out of scope
    held_ += lease.capacity;
    free_.push_back(std::move(lease));
  }

  // The same for the preview PNGs, which are written straight into a vector with room for the most a
  // PNG of their picture can take: a kept vector with that room and at most twice it is used again,
  // the smallest there is, else an empty one is given. (A large block new from the system is mapped page by
  // page as it is first written; on Windows every block over half a megabyte is new.)
  std::vector<std::uint8_t> AcquirePng(std::size_t room) {
    std::lock_guard lock(mu_);
    auto best = pngs_.end();
    for (auto it = pngs_.begin(); it != pngs_.end(); ++it) {
      const std::size_t c = it->capacity();
      if (c >= room && c / 2 <= room && (best == pngs_.end() || c < best->capacity())) best = it;
    }
    if (best == pngs_.end()) return {};
    std::vector<std::uint8_t> png = std::move(*best);
    pngs_.erase(best);
    png_held_ -= png.capacity();
    return png;
  }

  void ReleasePng(std::vector<std::uint8_t> png) {
    png.clear();
    std::lock_guard lock(mu_);
    if (png.capacity() == 0 || png_held_ + png.capacity() > PNG_LIMIT) return;
    png_held_ += png.capacity();
    pngs_.push_back(std::move(png));
  }

 private:
  static constexpr std::size_t LIMIT = 64u << 20;
  static constexpr std::size_t PNG_LIMIT = 32u << 20;
  static constexpr std::size_t MAX_SLACK = 1u << 20;
  std::mutex mu_;
  std::vector<Lease> free_;
  std::size_t held_ = 0;
  std::vector<std::vector<std::uint8_t>> pngs_;
  std::size_t png_held_ = 0;
};

struct Decoded {
  LwcStatus status = LwcStatus::ok;
  std::string out_of_memory;  // when not empty, what there was not enough memory for
  std::uint32_t unpacked = 0;
  BufferPool::Lease buffer;       // LwcOutputBufferSize(unpacked) bytes or more
  std::vector<std::uint8_t> png;  // the preview, when asked for and the record allows one
  bool stream_png = false;        // the preview is too large to hold: the writer makes it
  std::string no_png;             // why there is none

  const std::uint8_t* data() const { return buffer.data.get(); }
};

// The most a record of `unpacked` bytes can need for its preview in memory: twice the PNG's bound
// (the vector it is written into may be a kept one of up to twice the room it needs).
std::uint64_t PreviewAllowance(std::uint32_t unpacked);

// The preview of a decoded record, made on the decoding thread so the writer only writes it, when
// it fits in `allowance` bytes; a larger one is left to the writer, which writes it as it is made.
void MakePreview(Decoded& d, std::uint64_t allowance, BufferPool& buffers);

// Decodes an LWC entry: `entry` is its bytes in the loaded block, or `alone`'s when it was read
// by itself.
Decoded DecodeEntry(ByteSpan entry, const std::vector<std::uint8_t>& alone, bool preview,
                    std::uint64_t allowance, BufferPool& buffers);

// A decoding that could not be done for want of memory: `what` there was not enough memory for.
Decoded OutOfMemory(std::string what);

// A result that is there already, for the writer's queue.
std::future<Decoded> Ready(Decoded d);

// What decoding an LWC entry takes from the decode budget: its bytes where they are read alone
// (`read_alone`), its output buffer and, with previews, its preview's allowance. Where that is more
// than the budget, `refused` says so and nothing may be taken.
struct DecodeCost {
  std::uint64_t needed = 0;     // the bytes read alone and the output buffer
  std::uint64_t allowance = 0;  // the preview's, within what is left of the budget
  std::string refused;          // for Decoded::out_of_memory; empty when it fits
  std::uint64_t total() const { return needed + allowance; }
};
DecodeCost CostOfDecoding(const EntryInfo& entry, bool read_alone, bool preview, const MemoryLimits& limits);

}  // namespace rv2k
