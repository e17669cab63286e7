// The trainer's row cache: an LRU list threaded through one entry per
// example, and batched row computation on the thread pool.
#include "engine/kernel/kernel_row_cache.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/data/example_set.h"
#include "engine/core/thread_pool.h"

namespace {
// Below this many kernel values a batch is not worth waking a thread.
constexpr long values_per_thread = 4096;
}  // namespace

row_buffer::row_buffer(long capacity)
    : values(new float[static_cast<size_t>(capacity)]),
      capacity_(static_cast<int32_t>(capacity)) {}

row_cache_c::row_cache_c(const kernel_c& the_kernel, int64_t bytes)
    : kernel(the_kernel),
      budget(std::max<int64_t>(bytes / static_cast<int64_t>(sizeof(float)), 1)),
      pool(thread_pool_c::shared()) {
  const example_set_c* set = kernel.get_examples();
  const long n = set ? set->size() : 0;
  if (n >= std::numeric_limits<int32_t>::max() / 4) {
    throw std::length_error("too many examples for the kernel row cache");
  }
  entries.resize(static_cast<size_t>(n) + 1);
  entry& head = entries[static_cast<size_t>(n)];
  head.prev = head.next = static_cast<int32_t>(n);
  // The dense copy and the cache's own bookkeeping (an entry per example
  // and the log of swaps at its longest) are kernel data too: they come
  // out of the same budget. Nothing that depends on the number of threads
  // does: the budget decides which rows are held, and so the last digits
  // of a model.
  int64_t overhead = bookkeeping_bytes(n);
  if (set && kernel.uses_dense_columns() && dense.build(*set)) {
    overhead += static_cast<int64_t>(dense.values.size() * sizeof(double));
  }
  budget = std::max<int64_t>(budget - overhead / static_cast<int64_t>(sizeof(float)), 1);
  // Pages of the log are touched only as it grows.
  pending.reserve(max_pending(n) + 1);
  scratch.resize(static_cast<size_t>(pool.threads()));
  // Sized here, on the calling thread, so that the workers never allocate
  // (a worker's first allocation would open a heap of its own).
  computed.assign(static_cast<size_t>(pool.threads()),
                  std::vector<double>(static_cast<size_t>(max_rows_together * slice_columns)));
}

int64_t row_cache_c::bookkeeping_bytes(long n) {
  return static_cast<int64_t>((static_cast<std::size_t>(n) + 1) * sizeof(entry) +
                              (max_pending(n) + 1) * sizeof(swap_pair));
}

void row_cache_c::unlink(long i) {
  entry& e = entries[i];
  if (e.prev < 0) return;
  entries[e.prev].next = e.next;
  entries[e.next].prev = e.prev;
  e.prev = e.next = -1;
}

void row_cache_c::link_after(long i, long at) {
  entry& e = entries[i];
  e.prev = at;
  e.next = entries[at].next;
  entries[e.next].prev = i;
  entries[at].next = i;
}

void row_cache_c::push_front(long i) { link_after(i, static_cast<long>(entries.size()) - 1); }

void row_cache_c::push_back(long i) {
  link_after(i, entries[entries.size() - 1].prev);
}

void row_cache_c::drop(long i) {
  unlink(i);
  entry& e = entries[i];
  used -= e.data.capacity();
  freed += e.data.capacity();
  e.data = row_buffer();
  e.filled = 0;
}

void row_cache_c::return_freed() {
#if defined(__GLIBC__)
  // Rows of changing lengths leave holes in the heap that new, longer
  // rows do not fit; their pages go back to the system now and then, so
  // that the process holds little more than the budget.
  if (freed * static_cast<int64_t>(sizeof(float)) >= (1 << 18)) {
    malloc_trim(0);
    freed = 0;
  }
#endif
}

void row_cache_c::drop_shorter(long length) {
  const long head = static_cast<long>(entries.size()) - 1;
  for (long i = entries[head].next; i != head;) {
    const long next = entries[i].next;
    if (entries[i].data.capacity() < length) drop(i);
    i = next;
  }
  return_freed();
}

void row_cache_c::retire_shrunk(long first, long last, long full) {
  for (long i = first; i < last; ++i) {
    entry& e = entries[i];
    if (e.prev >= 0 && e.data.capacity() < full) {
      unlink(i);
      push_back(i);
    }
  }
}

row_buffer row_cache_c::take_dead(long length) {
  const long n = static_cast<long>(entries.size()) - 1;
  const long tail = entries[n].prev;
  if (tail == n || tail < length) return row_buffer();
  entry& e = entries[tail];
  const long capacity = e.data.capacity();
  if (capacity >= n || capacity < length || capacity > 4 * length) return row_buffer();
  unlink(tail);
  used -= capacity;
  e.filled = 0;
  row_buffer taken = std::move(e.data);
  e.data = row_buffer();
  return taken;
}

long row_cache_c::rows_held() const {
  long count = 0;
  const long head = static_cast<long>(entries.size()) - 1;
  for (long i = entries[head].next; i != head; i = entries[i].next) count++;
  return count;
}

const float* row_cache_c::held_row(long i, long length) {
  if (!holds(i, length)) return nullptr;
  return entries[i].data.data();
}

bool row_cache_c::holds(long i, long length) {
  sync(i);
  return entries[i].prev >= 0 && entries[i].filled >= length;
}

namespace {
// Applies the swaps [first, last) of a log to a row with `filled` valid
// entries; returns how many stay valid.
template <class Pair>
long apply_swaps(const Pair* first, const Pair* last, float* d, long filled) {
  for (; first != last; ++first) {
    const long i = first->i;
    const long j = first->j;
    if (filled > j) {
      std::swap(d[i], d[j]);
    } else if (filled > i) {
      filled = i;  // only the prefix before i stays valid
    }
  }
  return filled;
}
}  // namespace

void row_cache_c::sync(long i) {
  entry& e = entries[i];
  if (e.filled > 0 && e.synced < pending.size()) {
    e.filled = apply_swaps(pending.data() + e.synced, pending.data() + pending.size(),
                           e.data.data(), e.filled);
  }
  e.synced = pending.size();
}

template <class F>
void row_cache_c::spread(long total, F part) {
  if (kernel.rows_in_parallel() || pool.threads() == 1) {
    pool.run(total, [&](long begin, long end, int worker) { part(worker, begin, end); },
             values_per_thread);
  } else {
    part(0, 0, total);
  }
}

template <class F>
void row_cache_c::spread_columns(long columns, long rows, F part) {
  // Parts of at least values_per_thread kernel values.
  const long grain = std::max<long>(1, values_per_thread / std::max<long>(rows, 1));
  if (kernel.rows_in_parallel() || pool.threads() == 1) {
    pool.run(columns, [&](long begin, long end, int worker) { part(worker, begin, end); }, grain);
  } else {
    part(0, 0, columns);
  }
}

void row_cache_c::get_rows(const long* idx, long count, long length, const float** out) {
  ++stamp;
  const long head = static_cast<long>(entries.size()) - 1;
  // The rows to compute or extend, and how many entries each lacks.
  struct job {
    long example;
    long from;
    long offset;  // position of its first missing entry among all missing
  };
  std::vector<job> jobs;
  int64_t needed = 0;
  // Held rows that lag behind many swaps (after shrinking) catch up on the
  // pool, each row on one thread.
  if (pool.threads() > 1 && count > 1) {
    std::vector<long>& lagging = lagging_rows;
    lagging.clear();
    std::size_t swaps = 0;
    for (long k = 0; k < count; ++k) {
      const entry& e = entries[idx[k]];
      if (e.filled > 0 && e.synced < pending.size()) {
        lagging.push_back(idx[k]);
        swaps += pending.size() - e.synced;
      }
    }
    if (lagging.size() > 1 && swaps >= static_cast<std::size_t>(values_per_thread)) {
      std::sort(lagging.begin(), lagging.end());
      lagging.erase(std::unique(lagging.begin(), lagging.end()), lagging.end());
      pool.run(static_cast<long>(lagging.size()), [&](long begin, long end, int) {
        for (long r = begin; r < end; ++r) sync(lagging[static_cast<std::size_t>(r)]);
      });
    }
  }
  for (long k = 0; k < count; ++k) {
    const long i = idx[k];
    entry& e = entries[i];
    if (e.stamp == stamp) continue;  // asked twice in one request
    e.stamp = stamp;
    sync(i);
    unlink(i);
    push_front(i);
    if (e.filled < length) {
      jobs.push_back(job{i, e.filled, 0});
      if (e.data.capacity() < length) needed += length - e.data.capacity();
    }
  }
  if (!jobs.empty()) {
    // Make room: evict from the cold end, never a row of this request.
    // The buffers of evicted rows that can hold a new row are handed over
    // rather than freed and allocated again: fewer trips to the heap, and
    // the pages are there already. A buffer up to four times as long as
    // needed is taken (the rows evicted are mostly older, from before the
    // last shrinking); its length beyond the row counts against the budget
    // like any other.
    std::vector<row_buffer> spare;
    long slack = 0;  // length of the spares beyond what their rows need
    std::size_t wanted = 0;  // rows of this request whose buffer is too short
    for (const job& j : jobs) {
      if (entries[j.example].data.capacity() < length) wanted++;
    }
    long victim = entries[head].prev;
    while (used + needed + slack > budget && victim != head && entries[victim].stamp != stamp) {
      const long before = entries[victim].prev;
      const long capacity = entries[victim].data.capacity();
      if (capacity >= length && capacity <= 4 * length && spare.size() < wanted) {
        used -= capacity;
        slack += capacity - length;
        spare.push_back(std::move(entries[victim].data));
        entries[victim].data = row_buffer();
      }
      drop(victim);
      victim = before;
    }
    long total = 0;
    for (job& j : jobs) {
      entry& e = entries[j.example];
      if (e.data.capacity() < length) {
        // A buffer as long as the rows asked for (the active range), so
        // that a shrunk problem gets more rows into the budget.
        row_buffer grown;
        if (!spare.empty()) {
          grown = std::move(spare.back());
          spare.pop_back();
        } else {
          grown = take_dead(length);
          if (!grown.data()) grown = row_buffer(length);
        }
        if (e.filled > 0) std::memcpy(grown.data(), e.data.data(), sizeof(float) * e.filled);
        used += grown.capacity() - e.data.capacity();
        e.data = std::move(grown);
      }
      j.offset = total;
      total += length - j.from;
    }
    const bool use_dense = !dense.empty();
    // Rows that lack the same columns (most often whole new rows) are
    // computed together, a range of columns at a time, so that a dense set's
    // columns are read once for all of them rather than once per row.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const job& a, const job& b) { return a.from < b.from; });
    std::vector<long> group;
    std::vector<float*> rows_out;
    for (std::size_t g = 0; g < jobs.size();) {
      const long from = jobs[g].from;
      group.clear();
      rows_out.clear();
      for (; g < jobs.size() && jobs[g].from == from; ++g) {
        group.push_back(jobs[g].example);
        rows_out.push_back(entries[jobs[g].example].data.data());
      }
      const long rows = static_cast<long>(group.size());
      const long columns = length - from;
      spread_columns(columns, rows, [&](int worker, long part_begin, long part_end) {
        // A thread's columns in slices, and its rows in batches, so that
        // its scratch stays small.
        double* const part = computed[static_cast<size_t>(worker)].data();
        for (long begin = part_begin; begin < part_end; begin += slice_columns) {
          const long end = std::min(part_end, begin + slice_columns);
          const long first = from + begin;
          const long width = end - begin;
          double* parts[max_rows_together];
          for (long r0 = 0; r0 < rows; r0 += max_rows_together) {
            const long batch = std::min(max_rows_together, rows - r0);
            for (long r = 0; r < batch; ++r) parts[r] = part + r * width;
            if (use_dense) {
              kernel.dense_rows(dense, group.data() + r0, batch, first, first + width, parts);
            } else {
              for (long r = 0; r < batch; ++r) {
                kernel.compute_row_part(group[static_cast<size_t>(r0 + r)], nullptr, first,
                                        first + width, parts[r],
                                        scratch[static_cast<size_t>(worker)]);
              }
            }
            for (long r = 0; r < batch; ++r) {
              float* row = rows_out[static_cast<size_t>(r0 + r)] + first;
              const double* values = parts[r];
              for (long c = 0; c < width; c++) row[c] = static_cast<float>(values[c]);
            }
          }
        }
      });
    }
    evaluations_ += total;
    for (const job& j : jobs) entries[j.example].filled = length;
    return_freed();
  }
  for (long k = 0; k < count; ++k) out[k] = entries[idx[k]].data.data();
}

const float* row_cache_c::get_row(long i, long length) {
  const float* row;
  get_rows(&i, 1, length, &row);
  return row;
}

void row_cache_c::pair_values(const long* rows, long rows_count, const long* cols, long first,
                              long cols_count, double* out) {
  const long total = rows_count * cols_count;
  if (total == 0) return;
  const bool use_dense = !dense.empty();
  // Columns that form a range go to the kernel's routine for many rows at
  // once (the same values, each set's columns read once per batch of rows).
  long range_first = cols ? (cols_count > 0 ? cols[0] : 0) : first;
  bool range = true;
  if (cols) {
    for (long c = 1; c < cols_count && range; ++c) range = cols[c] == range_first + c;
  }
  if (use_dense && range) {
    spread_columns(cols_count, rows_count, [&](int, long begin, long end) {
      double* parts[max_rows_together];
      for (long r0 = 0; r0 < rows_count; r0 += max_rows_together) {
        const long batch = std::min(max_rows_together, rows_count - r0);
        for (long r = 0; r < batch; ++r) parts[r] = out + (r0 + r) * cols_count + begin;
        kernel.dense_rows(dense, rows + r0, batch, range_first + begin, range_first + end, parts);
      }
    });
    evaluations_ += total;
    return;
  }
  spread(total, [&](int, long begin, long end) {
    while (begin < end) {
      const long r = begin / cols_count;
      const long from = begin % cols_count;
      const long to = std::min(cols_count, from + (end - begin));
      double* o = out + r * cols_count + from;
      // Columns as a list, or as the range first + from .. first + to.
      const long* list = cols;
      const long shift = cols ? 0 : first;
      if (use_dense) {
        kernel.dense_part(dense, rows[r], list, from + shift, to + shift, o);
      } else {
        kernel.compute_K_part(rows[r], list, from + shift, to + shift, o);
      }
      begin += to - from;
    }
  });
  evaluations_ += total;
}

void row_cache_c::offer_rows(const long* idx, long count, long length, const double* values) {
  const long size = length;
  std::vector<std::pair<long, float*>> taken;  // position in idx, row
  for (long k = 0; k < count; ++k) {
    entry& e = entries[idx[k]];
    if (e.filled > 0) continue;
    if (used + size > budget) break;
    e.data = row_buffer(length);
    used += e.data.capacity();
    e.filled = length;
    e.synced = pending.size();
    push_front(idx[k]);
    taken.emplace_back(k, e.data.data());
  }
  // The copies (and the first touch of the new pages) on the pool.
  spread(static_cast<long>(taken.size()) * length, [&](int, long begin, long end) {
    while (begin < end) {
      const long t = begin / length;
      const long from = begin % length;
      const long to = std::min(length, from + (end - begin));
      const double* source = values + taken[static_cast<std::size_t>(t)].first * length;
      float* row = taken[static_cast<std::size_t>(t)].second;
      for (long c = from; c < to; c++) row[c] = static_cast<float>(source[c]);
      begin += to - from;
    }
  });
}

void row_cache_c::flush() {
  std::vector<long> held;
  const long head = static_cast<long>(entries.size()) - 1;
  for (long h = entries[head].next; h != head; h = entries[h].next) {
    if (entries[h].filled > 0) held.push_back(h);
  }
  pool.run(static_cast<long>(held.size()), [&](long begin, long end, int) {
    for (long r = begin; r < end; ++r) {
      entry& e = entries[held[r]];
      e.filled = apply_swaps(pending.data() + e.synced, pending.data() + pending.size(),
                             e.data.data(), e.filled);
    }
  }, 16);
  for (entry& e : entries) e.synced = 0;
  pending.clear();
}

void row_cache_c::swap(long i, long j) {
  if (i == j) return;
  if (i > j) std::swap(i, j);
  dense.swap(i, j);
  entry& a = entries[i];
  entry& b = entries[j];
  // Exchange the rows together with their places in the LRU order.
  const bool a_listed = a.prev >= 0;
  const bool b_listed = b.prev >= 0;
  std::swap(a.data, b.data);
  std::swap(a.filled, b.filled);
  std::swap(a.stamp, b.stamp);
  std::swap(a.synced, b.synced);
  if (a_listed && b_listed) {
    // Swap list positions: relink through neighbours.
    long ap = a.prev, an = a.next, bp = b.prev, bn = b.next;
    if (an == j) {  // a directly before b
      entries[ap].next = j;
      entries[bn].prev = i;
      b.prev = ap;
      b.next = i;
      a.prev = j;
      a.next = bn;
    } else if (bn == i) {  // b directly before a
      entries[bp].next = i;
      entries[an].prev = j;
      a.prev = bp;
      a.next = j;
      b.prev = i;
      b.next = an;
    } else {
      entries[ap].next = j;
      entries[an].prev = j;
      entries[bp].next = i;
      entries[bn].prev = i;
      std::swap(a.prev, b.prev);
      std::swap(a.next, b.next);
    }
  } else if (a_listed) {
    const long p = a.prev, nx = a.next;
    a.prev = a.next = -1;
    b.prev = p;
    b.next = nx;
    entries[p].next = j;
    entries[nx].prev = j;
  } else if (b_listed) {
    const long p = b.prev, nx = b.next;
    b.prev = b.next = -1;
    a.prev = p;
    a.next = nx;
    entries[p].next = i;
    entries[nx].prev = i;
  }
  // Columns i and j of every row: exchanged where both are filled (a row
  // filled past i but not past j keeps only its valid prefix), at the next
  // request.
  pending.push_back(swap_pair{static_cast<int32_t>(i), static_cast<int32_t>(j)});
  // A long log is applied to every row at once and started afresh.
  if (pending.size() > max_pending(static_cast<long>(entries.size()) - 1)) flush();
}
