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
  for (int w = 1; w < threads; ++w) workers.emplace_back(&thread_pool_c::work, this, w);
}

thread_pool_c::~thread_pool_c() {
  {
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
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
  {
    std::lock_guard<std::mutex> guard(lock);
    job = &f;
    job_count = count;
    job_parts = static_cast<int>(parts);
    pending = job_parts - 1;
    ++generation;
  }
  start.notify_all();
  inside_part = true;
  f(0, part_begin(count, job_parts, 1), 0);
  inside_part = false;
  std::unique_lock<std::mutex> guard(lock);
  done.wait(guard, [this] { return pending == 0; });
  job = nullptr;
}

void thread_pool_c::work(int worker) {
  inside_part = true;
  long seen = 0;
  for (;;) {
    const part_function* f;
    long count;
    int parts;
    {
      std::unique_lock<std::mutex> guard(lock);
      start.wait(guard, [&] { return stopping || generation != seen; });
      if (stopping) return;
      seen = generation;
      f = job;
      count = job_count;
      parts = job_parts;
    }
    if (worker < parts) {
      (*f)(part_begin(count, parts, worker), part_begin(count, parts, worker + 1), worker);
      std::lock_guard<std::mutex> guard(lock);
      if (--pending == 0) done.notify_one();
    }
  }
}
