// The trainer's cache of kernel-matrix rows: rows of a kernel over the
// training set it is bound to, kept in a least-recently-used order with
// O(1) hits, misses and evictions, and computed in batches on the engine's
// thread pool.
//
// How the trainer uses it: get_rows asks for the rows of a whole working
// set at once (each at least `length` entries, the active range); rows
// missing or too short are computed together, their parts spread over the
// threads. Rows follow the set's swaps (swap), so shrinking keeps every
// cached row valid; a row shorter than a later request is extended rather
// than recomputed. pair_values computes kernel values for a block of rows
// and columns without caching them (the sums of examples that return from
// shrinking, warm starts).
//
// Rows are stored in single precision: a row costs half the memory, so the
// budget holds twice the rows and far fewer are computed again (the
// trainer's steps and gradients need no more precision than that; its
// sums are kept in double). Values are those of kernel_c::compute_row
// (rows, rounded to float) and kernel_c::calculate_K (pair_values, double),
// computed the same way on any thread and whatever the number of threads. Calls come from one thread at a
// time; a pointer returned stays valid until the next call of get_rows,
// get_row or swap.
#ifndef BRINDLE_KERNEL_ROW_CACHE_H
#define BRINDLE_KERNEL_ROW_CACHE_H

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/kernel/kernel.h"

class thread_pool_c;

// The storage of one cached row: `capacity` floats from the heap. Rows are
// as long as the active range asked for, so a shrunk problem holds more
// of them; the cache hands the buffers of evicted rows on to new rows
// (see get_rows), so the heap sees few allocations once the budget is
// full, and the free pages of the buffers it does free go back to the
// system every quarter megabyte or so (return_freed), so that holes left
// by rows of other lengths do not add to the process's memory.
class row_buffer {
 public:
  row_buffer() = default;
  explicit row_buffer(long capacity);
  float* data() const { return values.get(); }
  long capacity() const { return capacity_; }

 private:
  std::unique_ptr<float[]> values;
  int32_t capacity_ = 0;
};

class row_cache_c {
 public:
  // Rows of `kernel` over the set it is bound to (both borrowed), at most
  // `bytes` of row storage (but always room for the rows of one request).
  row_cache_c(const kernel_c& kernel, int64_t bytes);
  row_cache_c(const row_cache_c&) = delete;
  row_cache_c& operator=(const row_cache_c&) = delete;

  // out[k] = the row of example idx[k], with at least `length` entries.
  void get_rows(const long* idx, long count, long length, const float** out);
  const float* get_row(long i, long length);
  // out[r * cols_count + c] = calculate_K(rows[r], column c), where the
  // columns are cols[0 .. cols_count), or first .. first + cols_count - 1
  // when cols is nullptr.
  void pair_values(const long* rows, long rows_count, const long* cols, long first,
                   long cols_count, double* out);
  // Rows computed elsewhere (values[k * length + c] = K(idx[k], c), for c
  // below length) are kept as the cached rows of idx[k], as far as the
  // budget has room without evicting anything; rows held already stay.
  // The trainer's start computes whole rows when every multiplier starts
  // non-zero, and the steps ask for many of them again.
  void offer_rows(const long* idx, long count, long length, const double* values);
  // The set has swapped examples i and j. The columns of a cached row
  // follow when the row is next asked for (all swaps since in one pass), so
  // rows that are never asked for again cost nothing.
  void swap(long i, long j);
  // The cached row of i when it holds at least `length` entries; else
  // nullptr. Valid until the next get_rows, get_row or swap.
  const float* held_row(long i, long length);

  // Drops every held row whose buffer holds fewer than `length` entries.
  // When a shrunk problem grows back, every row asked for is longer than
  // those of the shrunk problem; the short ones, dropped together, leave
  // holes that run into each other, where the long rows fit, instead of
  // one small hole per row extended later.
  void drop_shorter(long length);
  // The examples at positions first .. last - 1 were just shrunk away.
  // Those of their rows whose buffers hold fewer than `full` entries (the
  // whole set) are dead: nothing asks for a shrunk example's row until the
  // set grows back, and then drop_shorter drops it. They go to the cold
  // end, so that they are the first evicted, and their buffers go to new
  // rows before the heap is asked for more (take_dead): a shrinking
  // problem then neither grows the process nor evicts living rows for
  // them.
  void retire_shrunk(long first, long last, long full);
  // Kernel values computed so far (rows and pairs).
  int64_t evaluations() const { return evaluations_; }
  // Bytes of row storage held now, and the most it may hold (the budget
  // less the dense copy of a dense set and the cache's own bookkeeping);
  // a single request may exceed it.
  int64_t bytes_held() const { return used * static_cast<int64_t>(sizeof(float)); }
  int64_t bytes_allowed() const { return budget * static_cast<int64_t>(sizeof(float)); }
  // The bytes of bookkeeping a cache over n examples takes from its budget.
  static int64_t bookkeeping_bytes(long n);
  // Rows held now, and whether the row of i is held with `length` entries.
  long rows_held() const;
  bool holds(long i, long length);

 private:
  // 32-bit positions and counts (the cache refuses sets of 2^29 examples
  // or more), so that an entry per example costs 40 bytes of the budget.
  struct entry {
    row_buffer data;  // entries 0 .. filled - 1 are valid
    int32_t filled = 0;
    int32_t prev = -1;  // LRU neighbours (head = entries.size() - 1); -1: not listed
    int32_t next = -1;
    uint32_t synced = 0;  // swaps of the log already applied to the row
    long stamp = 0;  // request that last asked for this row
  };
  // The buffer of the coldest row when that row is dead (its example is
  // beyond the active `length` and the buffer too short for the whole
  // set) and can take a row of `length` entries; else an empty buffer.
  row_buffer take_dead(long length);
  void unlink(long i);
  // Lists i right after `at` (the head or a listed row).
  void link_after(long i, long at);
  void push_front(long i);
  void push_back(long i);  // the cold end
  void drop(long i);
  // Hands the heap's free pages back to the system once enough row
  // storage has been freed since the last time.
  void return_freed();
  // Applies the swaps of the log not yet applied to the row of i.
  void sync(long i);
  // Applies the whole log to every cached row and empties it.
  void flush();
  // Runs part(worker, item_begin, item_end) over `total` items on the pool
  // when the kernel allows threads, else on this thread.
  template <class F>
  void spread(long total, F part);
  // The same over the columns of `rows` rows computed together.
  template <class F>
  void spread_columns(long columns, long rows, F part);
  // Rows handed to the kernel's dense routine in one call.
  static constexpr long max_rows_together = 16;
  // Columns a thread computes at a time.
  static constexpr long slice_columns = 1024;

  const kernel_c& kernel;
  dense_columns dense;
  std::vector<entry> entries;  // one per example, plus the list head
  std::vector<kernel_c::row_scratch> scratch;  // one per thread
  // One per thread: a batch of rows of a slice in double.
  std::vector<std::vector<double>> computed;
  int64_t budget;  // floats
  int64_t used = 0;
  int64_t freed = 0;  // floats freed since return_freed last returned pages
  long stamp = 0;
  int64_t evaluations_ = 0;
  // The log of swaps, as pairs of positions; it never holds more than
  // max_pending(n) pairs for a set of n examples (its whole capacity is
  // reserved at the start).
  struct swap_pair {
    int32_t i, j;
  };
  std::vector<swap_pair> pending;
  static std::size_t max_pending(long n) { return 4 * (static_cast<std::size_t>(n) + 1); }
  std::vector<long> lagging_rows;  // scratch of get_rows
  thread_pool_c& pool;
};

#endif
