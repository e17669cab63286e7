// The engine's pool of worker threads.
#include "engine/thread_pool.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

thread_local bool inside_part = false;

int machine_threads() {
  if (const char* text = std::getenv("BRINDLE_THREADS")) {
    const int n = std::atoi(text);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

std::mutex shared_lock;
std::unique_ptr<thread_pool_c>& shared_pool() {
  static std::unique_ptr<thread_pool_c> pool;
  return pool;
}

// How long a thread spins for work (or for its workers) before it sleeps
// (or yields): a few tens of microseconds.
constexpr long spin_limit = 2000;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Bounds of part p of n parts of [0, count).
long part_begin(long count, int parts, int p) {
  return static_cast<long>(static_cast<long long>(count) * p / parts);
}

}  // namespace

thread_pool_c& thread_pool_c::shared() {
  std::lock_guard<std::mutex> guard(shared_lock);
  auto& pool = shared_pool();
  if (!pool) pool = std::make_unique<thread_pool_c>(machine_threads());
  return *pool;
}

void thread_pool_c::set_threads(int n) {
  std::lock_guard<std::mutex> guard(shared_lock);
  shared_pool() = std::make_unique<thread_pool_c>(n > 0 ? n : 1);
}

thread_pool_c::thread_pool_c(int threads) {
  // The ticket has 16 bits for the parts of a job.
  threads = std::min(threads, 1024);
  for (int w = 1; w < threads; ++w) workers.emplace_back(&thread_pool_c::work, this, w);
}

thread_pool_c::~thread_pool_c() {
  {
    std::lock_guard<std::mutex> guard(lock);
    stopping.store(true);
  }
  start.notify_all();
  for (std::thread& t : workers) t.join();
}

void thread_pool_c::run(long count, const part_function& f, long grain) {
  if (count <= 0) return;
  long parts = threads();
  if (grain > 1) parts = std::min<long>(parts, (count + grain - 1) / grain);
  parts = std::min<long>(parts, count);
  if (parts <= 1 || inside_part) {
    f(0, count, 0);
    return;
  }
  std::lock_guard<std::mutex> one_at_a_time(turn);
  job = &f;
  job_count = count;
  job_parts = static_cast<int>(parts);
  // Only the workers with a part take the job (and count themselves off);
  // the others see in the same word that it is not theirs.
  pending.store(static_cast<int>(parts) - 1);
  const uint64_t generation = (ticket.load() >> 16) + 1;
  ticket.store(generation << 16 | static_cast<uint64_t>(parts));
  // A worker that counted itself asleep before the raise is woken; one that
  // counts itself later sees the new ticket before it sleeps.
  if (sleepers.load() > 0) {
    std::lock_guard<std::mutex> guard(lock);
    start.notify_all();
  }
  inside_part = true;
  f(0, part_begin(count, job_parts, 1), 0);
  inside_part = false;
  for (long spins = 0; pending.load() != 0; ++spins) {
    if (spins < spin_limit) {
      relax();
    } else {
      std::this_thread::yield();
    }
  }
  job = nullptr;
}

void thread_pool_c::work(int worker) {
  inside_part = true;
  uint64_t seen = 0;
  for (;;) {
    uint64_t now = ticket.load();
    for (long spins = 0; now >> 16 == seen && !stopping.load(); now = ticket.load()) {
      if (++spins < spin_limit) {
        relax();
        continue;
      }
      std::unique_lock<std::mutex> guard(lock);
      sleepers.fetch_add(1);
      start.wait(guard, [&] { return stopping.load() || ticket.load() >> 16 != seen; });
      sleepers.fetch_sub(1);
      spins = 0;
    }
    if (stopping.load()) return;
    seen = now >> 16;
    const int parts = static_cast<int>(now & 0xffff);
    if (worker < parts) {
      // The caller waits for this part, so the job stays as it was set.
      (*job)(part_begin(job_count, parts, worker), part_begin(job_count, parts, worker + 1),
             worker);
      pending.fetch_sub(1);
    }
  }
}
