// A small pool of worker threads for the engine's data-parallel loops:
// kernel rows, the values a returning example needs, and predictions.
//
// run(count, f) splits the range [0, count) into one contiguous part per
// thread and calls f(begin, end, worker) on each part, the calling thread
// taking part 0; it returns when every part is done. Each part sees a
// different `worker` number (0 .. threads() - 1), so per-thread scratch can
// be indexed by it. Work submitted from inside a part runs inline on that
// thread. Calls from different threads take turns.
//
// The number of threads is the machine's (std::thread::hardware_concurrency),
// or BRINDLE_THREADS when that is set to a positive number, or what
// set_threads chose last. Results never depend on it: every caller splits
// work so that each value is computed the same way on any thread.
#ifndef BRINDLE_THREAD_POOL_H
#define BRINDLE_THREAD_POOL_H

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class thread_pool_c {
 public:
  using part_function = std::function<void(long begin, long end, int worker)>;

  // The pool the engine shares.
  static thread_pool_c& shared();
  // Changes the number of threads of the shared pool (1 = no workers).
  static void set_threads(int n);

  explicit thread_pool_c(int threads);
  ~thread_pool_c();
  thread_pool_c(const thread_pool_c&) = delete;
  thread_pool_c& operator=(const thread_pool_c&) = delete;

  int threads() const { return static_cast<int>(workers.size()) + 1; }
  // Runs f over [0, count) split in parts (see above). Parts smaller than
  // `grain` items are not worth a thread: fewer parts are used then.
  void run(long count, const part_function& f, long grain = 1);

 private:
  void work(int worker);

  std::vector<std::thread> workers;
  std::mutex turn;  // one run at a time
  std::mutex lock;  // guards the sleep of workers
  std::condition_variable start;
  // The job; written before the ticket is raised, read by the workers that
  // have a part in it.
  const part_function* job = nullptr;
  long job_count = 0;
  int job_parts = 0;
  // The job's generation (upper bits) and its number of parts (low 16
  // bits) in one word, so that a worker reads both at once.
  std::atomic<uint64_t> ticket{0};
  // Parts still running on the workers.
  std::atomic<int> pending{0};
  std::atomic<int> sleepers{0};
  std::atomic<bool> stopping{false};
};

#endif
