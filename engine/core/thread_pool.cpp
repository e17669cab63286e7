// The engine's pool of worker threads.
#include "engine/core/thread_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

thread_local bool inside_part = false;

std::mutex shared_lock;
std::unique_ptr<thread_pool_c>& shared_pool() {
  static std::unique_ptr<thread_pool_c> pool;
  return pool;
}

// How long a thread stays awake before it sleeps (spin_for: 50 us of
// spinning, then yielding). A worker between parts waits twice the usual
// gap between its parts, from 50 us up to 1 ms, and only 50 us once the
// parts come further apart than that: the steps of a training hand out
// their parts tens to hundreds of microseconds apart, a sleeping thread
// takes tens of microseconds to wake on an idle machine and far longer on a
// busy one, and a pool whose parts have stopped coming soon sleeps. The
// caller, whose workers are busy with parts of its job, waits up to 1 ms.
using clock_type = std::chrono::steady_clock;
constexpr clock_type::duration short_spin = std::chrono::microseconds(50);
constexpr clock_type::duration long_spin = std::chrono::milliseconds(1);

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Waits until done() or `limit` has passed; returns done(). The first
// 50 us spin; after that the thread yields between its looks, so that a
// thread of this process (or another) that shares its processor runs.
template <class Done>
bool spin_for(Done done, clock_type::duration limit) {
  const auto start = clock_type::now();
  const auto spin_until = start + std::min(limit, short_spin);
  const auto until = start + limit;
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (done()) return true;
      relax();
    }
    const auto now = clock_type::now();
    if (now >= spin_until) break;
  }
  while (clock_type::now() < until) {
    if (done()) return true;
    std::this_thread::yield();
  }
  return done();
}

// A worker's wait for its next part from the gaps between its parts: an
// average of the recent ones, weighted towards the last.
class gap_average {
 public:
  clock_type::duration spin() const {
    if (average >= long_spin) return short_spin;
    return std::max(short_spin, std::min(long_spin, 2 * average));
  }
  void add(clock_type::duration gap) { average = (3 * average + gap) / 4; }

 private:
  clock_type::duration average = long_spin;
};

// Bounds of part p of n parts of [0, count).
long part_begin(long count, int parts, int p) {
  return static_cast<long>(static_cast<long long>(count) * p / parts);
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::string();
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool readable(const std::string& path) { return static_cast<bool>(std::ifstream(path)); }

int affinity_processors() {
#if defined(__linux__)
  // Masks for up to 32 768 processors; the first size that holds the
  // process's mask answers.
  for (int size = 1024; size <= 32768; size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    const int got = sched_getaffinity(0, bytes, set);
    const int n = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got == 0) return n;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(n);
}

// The smallest cgroup quota in processors (0 = none) for this process.
int cgroup_processors() {
#if defined(__linux__)
  const std::string self = file_text("/proc/self/cgroup");
  if (self.empty()) return 0;
  int best = 0;
  auto take = [&best](int q) {
    if (q > 0 && (best == 0 || q < best)) best = q;
  };
  const std::string v2 = thread_pool_detail::cgroup_path(self, false);
  if (!v2.empty() && readable("/sys/fs/cgroup/cgroup.controllers")) {
    take(thread_pool_detail::group_quota("/sys/fs/cgroup", v2, false));
  }
  const std::string v1 = thread_pool_detail::cgroup_path(self, true);
  if (!v1.empty()) {
    for (const char* root : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct",
                             "/sys/fs/cgroup/cpuacct,cpu"}) {
      if (readable(std::string(root) + "/cpu.cfs_period_us")) {
        take(thread_pool_detail::group_quota(root, v1, true));
        break;
      }
    }
  }
  return best;
#else
  return 0;
#endif
}

}  // namespace

namespace thread_pool_detail {

int quota_processors(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  const long long n = (quota + period - 1) / period;
  return static_cast<int>(std::min<long long>(n, 1 << 20));
}

int cpu_max_processors(const std::string& text) {
  std::istringstream in(text);
  std::string quota;
  long long period = 0;
  if (!(in >> quota >> period) || quota == "max") return 0;
  char* end = nullptr;
  const long long q = std::strtoll(quota.c_str(), &end, 10);
  if (end == quota.c_str() || *end != '\0') return 0;
  return quota_processors(q, period);
}

std::string cgroup_path(const std::string& proc_cgroup, bool v1) {
  std::istringstream in(proc_cgroup);
  std::string line;
  while (std::getline(in, line)) {
    // id:controllers:path, the path may hold colons itself.
    const std::size_t first = line.find(':');
    if (first == std::string::npos) continue;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string id = line.substr(0, first);
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (!v1) {
      if (id == "0" && controllers.empty()) return path;
      continue;
    }
    std::istringstream names(controllers);
    std::string name;
    while (std::getline(names, name, ',')) {
      if (name == "cpu") return path;
    }
  }
  return std::string();
}

int group_quota(const std::string& root, const std::string& path, bool v1) {
  int best = 0;
  std::string group = path;
  // A path the process cannot see below root (a group of the host, seen
  // from a container whose root is its own group) counts from the root.
  for (;;) {
    while (group.size() > 1 && group.back() == '/') group.pop_back();
    const std::string dir = group == "/" || group.empty() ? root : root + group;
    int q = 0;
    if (v1) {
      const std::string quota = file_text(dir + "/cpu.cfs_quota_us");
      const std::string period = file_text(dir + "/cpu.cfs_period_us");
      if (!quota.empty() && !period.empty()) {
        q = quota_processors(std::atoll(quota.c_str()), std::atoll(period.c_str()));
      }
    } else {
      q = cpu_max_processors(file_text(dir + "/cpu.max"));
    }
    if (q > 0 && (best == 0 || q < best)) best = q;
    if (dir == root) break;
    const std::size_t slash = group.rfind('/');
    group = slash == std::string::npos || slash == 0 ? std::string("/") : group.substr(0, slash);
  }
  return best;
}

}  // namespace thread_pool_detail

int usable_processors() {
  int n = affinity_processors();
  if (n <= 0) n = 1;
  const int quota = cgroup_processors();
  if (quota > 0) n = std::min(n, quota);
  return n;
}

int thread_pool_c::default_threads() {
  if (const char* text = std::getenv("BRINDLE_THREADS")) {
    const int n = std::atoi(text);
    if (n > 0) return n;
  }
  return usable_processors();
}

thread_pool_c& thread_pool_c::shared() {
  std::lock_guard<std::mutex> guard(shared_lock);
  auto& pool = shared_pool();
  if (!pool) pool = std::make_unique<thread_pool_c>(default_threads());
  return *pool;
}

void thread_pool_c::set_threads(int n) {
  std::lock_guard<std::mutex> guard(shared_lock);
  shared_pool() = std::make_unique<thread_pool_c>(n > 0 ? n : 1);
}

thread_pool_c::thread_pool_c(int threads) {
  // No loop of the engine splits into more parts than that.
  threads = std::max(1, std::min(threads, 1024));
  slots.resize(static_cast<std::size_t>(threads));
  for (auto& s : slots) s = std::make_unique<slot>();
  for (int w = 1; w < threads; ++w) workers.emplace_back(&thread_pool_c::work, this, w);
}

thread_pool_c::~thread_pool_c() {
  stopping.store(true);
  for (std::size_t w = 1; w < slots.size(); ++w) {
    std::lock_guard<std::mutex> guard(slots[w]->lock);
    slots[w]->wake.notify_one();
  }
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
  pending.store(static_cast<int>(parts) - 1);
  ++generation;
  // Only the workers with a part are handed the job. One that counted
  // itself asleep before its ticket was raised is woken; one that counts
  // itself later sees the new ticket before it sleeps.
  for (int w = 1; w < parts; ++w) {
    slot& s = *slots[static_cast<std::size_t>(w)];
    s.ticket.store(generation);
    if (s.asleep.load()) {
      std::lock_guard<std::mutex> guard(s.lock);
      s.wake.notify_one();
    }
  }
  inside_part = true;
  f(0, part_begin(count, job_parts, 1), 0);
  inside_part = false;
  wait_for_parts();
  job = nullptr;
}

void thread_pool_c::wait_for_parts() {
  if (spin_for([this] { return pending.load() == 0; }, long_spin)) return;
  std::unique_lock<std::mutex> guard(lock);
  // The last worker to finish looks at caller_asleep after its count (both
  // sequentially consistent), so either it sees the flag and wakes the
  // caller under the lock, or the caller sees the count at zero here.
  caller_asleep.store(true);
  finished.wait(guard, [this] { return pending.load() == 0; });
  caller_asleep.store(false);
}

void thread_pool_c::work(int worker) {
  inside_part = true;
  slot& s = *slots[static_cast<std::size_t>(worker)];
  uint64_t seen = 0;
  gap_average gaps;
  for (;;) {
    const auto idle_since = clock_type::now();
    auto ready = [&] { return s.ticket.load() != seen || stopping.load(); };
    if (!spin_for(ready, gaps.spin())) {
      std::unique_lock<std::mutex> guard(s.lock);
      s.asleep.store(true);
      s.wake.wait(guard, ready);
      s.asleep.store(false);
    }
    if (stopping.load()) return;
    gaps.add(clock_type::now() - idle_since);
    seen = s.ticket.load();
    // The caller waits for this part, so the job stays as it was set.
    const int parts = job_parts;
    (*job)(part_begin(job_count, parts, worker), part_begin(job_count, parts, worker + 1), worker);
    if (pending.fetch_sub(1) == 1 && caller_asleep.load()) {
      std::lock_guard<std::mutex> guard(lock);
      finished.notify_one();
    }
  }
}
