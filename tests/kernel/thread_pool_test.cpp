// The thread pool: its size follows what the process may use (affinity
// mask, cgroup CPU quota) unless BRINDLE_THREADS says otherwise; every
// index of a run is done exactly once, also when the workers or the caller
// had gone to sleep; and a pool with nothing to do takes no processor time.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/thread_pool.h"

namespace fs = std::filesystem;
using namespace thread_pool_detail;

namespace {

TEST(ThreadPoolSize, QuotaTextsGiveProcessorsRoundedUp) {
  struct {
    long long quota, period;
    int processors;
  } cases[] = {{-1, 100000, 0}, {0, 100000, 0}, {100000, 0, 0},    {100000, 100000, 1},
               {50000, 100000, 1}, {150000, 100000, 2}, {1200000, 100000, 12}};
  for (const auto& c : cases) {
    EXPECT_EQ(quota_processors(c.quota, c.period), c.processors) << c.quota << "/" << c.period;
  }
  struct {
    const char* text;
    int processors;
  } texts[] = {{"max 100000\n", 0}, {"200000 100000\n", 2}, {"150000 100000", 2},
               {"", 0},             {"max", 0},              {"12x 100000", 0}};
  for (const auto& t : texts) EXPECT_EQ(cpu_max_processors(t.text), t.processors) << t.text;
}

TEST(ThreadPoolSize, FindsTheCpuControllersGroup) {
  const std::string v1 = "12:pids:/p\n4:cpu,cpuacct:/docker/abc\n3:cpuset:/c\n0::/unified/x\n";
  EXPECT_EQ(cgroup_path(v1, true), "/docker/abc");
  EXPECT_EQ(cgroup_path(v1, false), "/unified/x");
  // A controller named like cpu is not cpu; a path may hold colons.
  EXPECT_EQ(cgroup_path("2:cpuset:/a\n1:cpuacct:/b\n", true), "");
  EXPECT_EQ(cgroup_path("0::/user.slice/app:1.scope\n", false), "/user.slice/app:1.scope");
  EXPECT_EQ(cgroup_path("", false), "");
}

class GroupTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("brindle-cgroup-" + std::to_string(::getpid()));
    fs::create_directories(root / "a" / "b");
  }
  void TearDown() override { fs::remove_all(root); }
  void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
  fs::path root;
};

TEST_F(GroupTree, TheSmallestQuotaOnThePathToTheRootCounts) {
  write(root / "cpu.max", "max 100000\n");
  write(root / "a" / "cpu.max", "300000 100000\n");
  write(root / "a" / "b" / "cpu.max", "max 100000\n");
  EXPECT_EQ(group_quota(root.string(), "/a/b", false), 3);
  write(root / "a" / "b" / "cpu.max", "150000 100000\n");
  EXPECT_EQ(group_quota(root.string(), "/a/b/", false), 2);
  // A group the process cannot see (the host's path inside a container)
  // counts from the root it has.
  write(root / "cpu.max", "100000 100000\n");
  EXPECT_EQ(group_quota(root.string(), "/elsewhere/x", false), 1);
  EXPECT_EQ(group_quota(root.string(), "/", false), 1);
}

TEST_F(GroupTree, VersionOneReadsQuotaAndPeriod) {
  write(root / "cpu.cfs_quota_us", "-1\n");
  write(root / "cpu.cfs_period_us", "100000\n");
  write(root / "a" / "cpu.cfs_quota_us", "-1\n");
  write(root / "a" / "cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(group_quota(root.string(), "/a", true), 0);
  write(root / "a" / "cpu.cfs_quota_us", "250000\n");
  EXPECT_EQ(group_quota(root.string(), "/a/b", true), 3);
}

#if defined(__linux__)
// The affinity mask is Linux's.
TEST(ThreadPoolSize, FollowsTheAffinityMaskAndTheVariable) {
  cpu_set_t old_set;
  ASSERT_EQ(sched_getaffinity(0, sizeof old_set, &old_set), 0);
  int first = 0;
  while (!CPU_ISSET(first, &old_set)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const char* before = std::getenv("BRINDLE_THREADS");
  const std::string saved = before != nullptr ? before : "";
  unsetenv("BRINDLE_THREADS");
  EXPECT_EQ(usable_processors(), 1);
  EXPECT_EQ(thread_pool_c::default_threads(), 1);
  // The variable decides when it is set to a positive number.
  setenv("BRINDLE_THREADS", "3", 1);
  EXPECT_EQ(thread_pool_c::default_threads(), 3);
  setenv("BRINDLE_THREADS", "0", 1);
  EXPECT_EQ(thread_pool_c::default_threads(), 1);
  if (before != nullptr) {
    setenv("BRINDLE_THREADS", saved.c_str(), 1);
  } else {
    unsetenv("BRINDLE_THREADS");
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof old_set, &old_set), 0);
  EXPECT_GE(usable_processors(), 1);
  EXPECT_LE(usable_processors(), CPU_COUNT(&old_set));
}
#endif  // __linux__

// Runs a job over `count` indexes and checks that each was done once, by a
// worker number below the pool's size.
void expect_every_index_once(thread_pool_c& pool, long count, long grain) {
  std::vector<std::atomic<int>> done(static_cast<std::size_t>(count));
  std::atomic<int> bad_worker{0};
  pool.run(count, [&](long begin, long end, int worker) {
    if (worker < 0 || worker >= pool.threads()) bad_worker.fetch_add(1);
    for (long i = begin; i < end; ++i) done[static_cast<std::size_t>(i)].fetch_add(1);
  }, grain);
  for (long i = 0; i < count; ++i) {
    ASSERT_EQ(done[static_cast<std::size_t>(i)].load(), 1) << "index " << i << " of " << count;
  }
  EXPECT_EQ(bad_worker.load(), 0);
}

TEST(ThreadPool, EveryIndexOnceAwakeAndAfterSleeping) {
  thread_pool_c pool(4);
  for (long count : {1L, 2L, 3L, 4L, 5L, 17L, 1000L}) {
    for (long grain : {1L, 2L, 100L}) expect_every_index_once(pool, count, grain);
  }
  // Long enough for every worker to have gone to sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  expect_every_index_once(pool, 1000, 1);
  // A job of two parts after one of four: the workers without a part stay
  // out of it (and asleep), the next job of four wakes them.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  expect_every_index_once(pool, 2, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  expect_every_index_once(pool, 4, 1);
}

TEST(ThreadPool, TheCallerSleepsUntilASlowPartEnds) {
  thread_pool_c pool(3);
  for (int round = 0; round < 3; ++round) {
    std::atomic<int> parts{0};
    pool.run(3, [&](long, long, int worker) {
      // Worker parts outlast the caller's spin by far.
      if (worker != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      parts.fetch_add(1);
    });
    EXPECT_EQ(parts.load(), 3);
  }
}

#if defined(__linux__)
// Processor time as Linux accounts it.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

TEST(ThreadPool, IdleWorkersTakeNoProcessorTime) {
  thread_pool_c pool(4);
  expect_every_index_once(pool, 400, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double before = process_cpu_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Three workers spinning through this would take 0.9 s.
  EXPECT_LT(process_cpu_seconds() - before, 0.05);
}
#endif  // __linux__

}  // namespace
