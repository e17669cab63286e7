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
// The number of threads is BRINDLE_THREADS when that is set to a positive
// number, else the number of processors the process may run on: those of
// its affinity mask, no more than its cgroup's CPU quota allows (see
// usable_processors), or what set_threads chose last. Results never depend
// on it: every caller splits work so that each value is computed the same
// way on any thread.
//
// Between parts a worker spins 50 us, then, while its parts have been
// coming less than 1 ms apart, yields its processor between looks for up
// to twice their usual gap (at most 1 ms), then sleeps: the steps of a
// training hand out their parts that soon, waking a sleeping thread costs
// far more, and a yielding thread leaves its processor to any thread that
// shares it. A pool that has nothing to do takes no processor time from the
// work beside it.
#ifndef BRINDLE_THREAD_POOL_H
#define BRINDLE_THREAD_POOL_H

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class thread_pool_c {
 public:
  using part_function = std::function<void(long begin, long end, int worker)>;

  // The pool the engine shares.
  static thread_pool_c& shared();
  // Changes the number of threads of the shared pool (1 = no workers).
  static void set_threads(int n);
  // The shared pool's size when set_threads was not called: BRINDLE_THREADS
  // when set to a positive number, else usable_processors().
  static int default_threads();

  explicit thread_pool_c(int threads);
  ~thread_pool_c();
  thread_pool_c(const thread_pool_c&) = delete;
  thread_pool_c& operator=(const thread_pool_c&) = delete;

  int threads() const { return static_cast<int>(workers.size()) + 1; }
  // Runs f over [0, count) split in parts (see above). Parts smaller than
  // `grain` items are not worth a thread: fewer parts are used then.
  void run(long count, const part_function& f, long grain = 1);

 private:
  // What a worker waits on: a job is handed to it alone (a job of two
  // parts wakes one worker, not all), so each has its own ticket and its
  // own sleep.
  struct slot {
    // The generation of the last job with a part for this worker.
    alignas(64) std::atomic<uint64_t> ticket{0};
    std::atomic<bool> asleep{false};
    std::mutex lock;
    std::condition_variable wake;
  };

  void work(int worker);
  void wait_for_parts();

  std::vector<std::thread> workers;
  std::vector<std::unique_ptr<slot>> slots;  // slots[w] for worker w (0 unused)
  std::mutex turn;  // one run at a time
  std::mutex lock;  // guards the sleep of the caller
  std::condition_variable finished;
  // The job; written before the tickets are raised, read by the workers
  // that have a part in it.
  const part_function* job = nullptr;
  long job_count = 0;
  int job_parts = 0;
  uint64_t generation = 0;
  // Parts still running on the workers.
  alignas(64) std::atomic<int> pending{0};
  std::atomic<bool> caller_asleep{false};
  std::atomic<bool> stopping{false};
};

// How many processors this process may keep busy: the processors of its
// affinity mask, fewer when a cgroup CPU quota (v2 cpu.max, v1
// cpu.cfs_quota_us / cpu.cfs_period_us, of its own group or one above it)
// allows less (rounded up: 1.5 processors' worth of quota keeps two busy
// half the time). At least 1.
int usable_processors();

namespace thread_pool_detail {
// The processors a quota of `quota` per `period` (the same unit) keeps
// busy, rounded up; 0 when there is no quota (quota or period <= 0).
int quota_processors(long long quota, long long period);
// The processors of a v2 "cpu.max" text ("max 100000", "150000 100000");
// 0 for no quota or a text that does not read.
int cpu_max_processors(const std::string& text);
// The group path of the CPU controller in a /proc/self/cgroup text: the v1
// line whose controllers include "cpu" when there is one (v1 == true), else
// the v2 line "0::PATH". Empty when there is none.
std::string cgroup_path(const std::string& proc_cgroup, bool v1);
// The smallest quota (in processors, 0 = none) of the group at `path`
// below the cgroup root `root` and of every group above it up to the root.
int group_quota(const std::string& root, const std::string& path, bool v1);
}  // namespace thread_pool_detail

#endif
