// The trainer's row cache: every row it lends holds the kernel's row values
// of the examples as they now stand, through swaps, shrinking, extension
// and eviction, on one thread or several; its memory stays within the
// budget; and the dense routine of a dense set gives exactly the pair
// values.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#include "engine/kernel/kernel_row_cache.h"
#include "engine/core/thread_pool.h"
#include "kernel_fixture.h"

namespace {

// A budget that leaves room for `rows` whole rows of an n-example set
// besides its dense copy (`dense_values` doubles) and the cache's
// bookkeeping.
int64_t budget_for(long rows, long n, long dense_values) {
  return rows * n * static_cast<int64_t>(sizeof(float)) +
         dense_values * static_cast<int64_t>(sizeof(double)) + row_cache_c::bookkeeping_bytes(n);
}

// n examples of `dim` attributes; every third attribute missing when
// `sparse`.
std::unique_ptr<example_set_c> random_set(long n, long dim, bool sparse, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<owned_example> examples;
  for (long i = 0; i < n; ++i) {
    owned_example e;
    for (int32_t k = 0; k < dim; ++k) {
      if (!sparse || (k + i) % 3 != 0) e.pairs.push_back(attribute_pair{value(gen), k});
    }
    examples.push_back(e);
  }
  return make_set(examples, dim);
}

// Threads of the shared pool for the life of the object.
class with_threads {
 public:
  explicit with_threads(int n) { thread_pool_c::set_threads(n); }
  ~with_threads() { thread_pool_c::set_threads(1); }
};

struct cache_case {
  long dim;
  bool sparse;
  int threads;
};

class row_cache_follows : public ::testing::TestWithParam<cache_case> {};

// The trainer's pattern: rows of working sets, examples swapped behind the
// active range, the range shrunk and brought back.
TEST_P(row_cache_follows, RowsStayTheKernelsRowsThroughSwapsShrinkingAndReturn) {
  const cache_case c = GetParam();
  with_threads threads(c.threads);
  const long n = 150;
  auto set = random_set(n, c.dim, c.sparse, 3);
  kernel_radial_c kernel(0.7);
  kernel.init(1, set.get());
  // A budget of 12 whole rows (and the dense copy of a dense set): the
  // cache must evict.
  const int64_t dense_copy = c.sparse ? 0 : n * c.dim;
  row_cache_c cache(kernel, budget_for(12, n, dense_copy));
  EXPECT_EQ(cache.bytes_allowed(), 12 * n * static_cast<int64_t>(sizeof(float)));
  std::vector<double> expected(n);
  std::mt19937 gen(11);
  long active = n;
  for (int step = 0; step < 300; ++step) {
    if (step % 7 == 6 && active > 20) {
      for (int s = 0; s < 3; ++s) {
        const long i = gen() % (active - 1);
        const long j = active - 1;
        set->swap(i, j);
        kernel.overwrite(i, j);
        cache.swap(i, j);
        --active;
      }
      kernel.set_examples_size(active);
    }
    if (step % 50 == 49) {
      active = n;
      kernel.clean_cache();
      kernel.set_examples_size(n);
    }
    long idx[5];
    for (long& i : idx) i = gen() % active;
    idx[4] = idx[0];  // asked twice in one request
    const float* rows[5];
    cache.get_rows(idx, 5, active, rows);
    for (int k = 0; k < 5; ++k) {
      kernel.compute_row(idx[k], expected.data());
      for (long j = 0; j < active; ++j) {
        ASSERT_EQ(rows[k][j], static_cast<float>(expected[j])) << "step " << step << " row " << idx[k] << " col " << j;
      }
    }
    EXPECT_LE(cache.bytes_held(), cache.bytes_allowed());
  }
  EXPECT_LT(cache.evaluations(), 300L * 5 * n);  // hits were served
}

INSTANTIATE_TEST_SUITE_P(sets, row_cache_follows,
                         ::testing::Values(cache_case{12, false, 1}, cache_case{12, false, 2},
                                           cache_case{3, false, 2}, cache_case{12, true, 1},
                                           cache_case{12, true, 3}));

TEST(row_cache, PairValuesAreTheKernelsPairValuesOnAnyNumberOfThreads) {
  for (bool sparse : {false, true}) {
    for (int threads : {1, 2, 3}) {
      with_threads pool(threads);
      auto set = random_set(90, 10, sparse, 5);
      kernel_radial_c kernel(0.3);
      kernel.init(1, set.get());
      row_cache_c cache(kernel, 1 << 20);
      const long rows[] = {4, 0, 89, 17};
      const long cols[] = {3, 3, 88, 0, 50};
      std::vector<double> listed(4 * 5);
      cache.pair_values(rows, 4, cols, 0, 5, listed.data());
      std::vector<double> ranged(4 * 30);
      cache.pair_values(rows, 4, nullptr, 40, 30, ranged.data());
      for (long r = 0; r < 4; ++r) {
        for (long c = 0; c < 5; ++c) {
          EXPECT_EQ(listed[r * 5 + c], kernel.calculate_K(rows[r], cols[c]));
        }
        for (long c = 0; c < 30; ++c) {
          EXPECT_EQ(ranged[r * 30 + c], kernel.calculate_K(rows[r], 40 + c));
        }
      }
      EXPECT_EQ(cache.evaluations(), 4 * 5 + 4 * 30);
    }
  }
}

TEST(row_cache, DenseRowsOfADenseSetEqualThePairValuesForEveryKernelThatHasThem) {
  // 9 attributes take the grouped sums, 5 the plain ones.
  for (long dim : {5L, 9L}) {
    auto set = random_set(70, dim, false, 9);
    std::vector<std::unique_ptr<kernel_c>> kernels;
    kernels.push_back(std::make_unique<kernel_radial_c>(0.4));
    kernels.push_back(std::make_unique<kernel_dot_c>());
    kernels.push_back(std::make_unique<kernel_lin_dot_c>(0.5, 1.5));
    kernels.push_back(std::make_unique<kernel_polynomial_c>(3));
    kernels.push_back(std::make_unique<kernel_neural_c>(0.2, 0.1));
    for (auto& kernel : kernels) {
      ASSERT_TRUE(kernel->uses_dense_columns());
      kernel->init(1, set.get());
      dense_columns d;
      ASSERT_TRUE(d.build(*set));
      std::vector<double> out(70);
      for (long i : {0L, 33L, 69L}) {
        kernel->dense_part(d, i, nullptr, 0, 70, out.data());
        for (long j = 0; j < 70; ++j) {
          ASSERT_EQ(out[j], kernel->calculate_K(i, j)) << *kernel << dim << " " << i << "," << j;
        }
      }
    }
  }
}

TEST(row_cache, DenseColumnsAreOnlyBuiltForSetsHoldingEveryAttribute) {
  dense_columns d;
  EXPECT_FALSE(d.build(*random_set(10, 6, true, 1)));
  EXPECT_TRUE(d.empty());
  auto set = random_set(10, 6, false, 1);
  ASSERT_TRUE(d.build(*set));
  d.swap(2, 7);
  set->swap(2, 7);
  for (long j = 0; j < 10; ++j) {
    for (long k = 0; k < 6; ++k) EXPECT_EQ(d.values[k * 10 + j], set->get_example(j).pairs[k].value);
  }
}

TEST(row_cache, AShorterRowIsExtendedNotRecomputed) {
  auto set = make_numbered_set(40);
  counting_kernel kernel;
  kernel.init(1, set.get());
  row_cache_c cache(kernel, 1 << 20);
  const float* row = cache.get_row(5, 10);
  EXPECT_EQ(row[9], 6.0 * 10);
  EXPECT_EQ(cache.evaluations(), 10);
  EXPECT_TRUE(cache.holds(5, 10));
  EXPECT_FALSE(cache.holds(5, 40));
  row = cache.get_row(5, 40);
  EXPECT_EQ(cache.evaluations(), 40);
  for (long j = 0; j < 40; ++j) EXPECT_EQ(row[j], 6.0 * (j + 1));
  cache.get_row(5, 25);  // a hit
  EXPECT_EQ(cache.evaluations(), 40);
}

TEST(row_cache, TheLeastRecentlyUsedRowGoesFirst) {
  auto set = make_numbered_set(20);
  kernel_dot_c kernel;
  kernel.init(1, set.get());
  // Room for 3 rows besides the dense copy of this one-attribute set and
  // the cache's bookkeeping.
  row_cache_c cache(kernel, budget_for(3, 20, 20));
  for (long i : {1L, 2L, 3L}) cache.get_row(i, 20);
  cache.get_row(1, 20);  // 2 is now the oldest
  cache.get_row(4, 20);
  EXPECT_TRUE(cache.holds(1, 20));
  EXPECT_FALSE(cache.holds(2, 20));
  EXPECT_TRUE(cache.holds(3, 20));
  EXPECT_TRUE(cache.holds(4, 20));
  // A request larger than the budget still gets all its rows.
  const long idx[] = {5, 6, 7, 8};
  const float* rows[4];
  cache.get_rows(idx, 4, 20, rows);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(rows[k][2], 3.0 * (idx[k] + 1));
}

TEST(row_cache, RowsAsLongAsTheActiveRangeLetAShrunkProblemHoldMoreRows) {
  auto set = make_numbered_set(40);
  kernel_dot_c kernel;
  kernel.init(1, set.get());
  // Room for 4 whole rows besides the dense copy.
  row_cache_c cache(kernel, budget_for(4, 40, 40));
  for (long i = 0; i < 8; ++i) cache.get_row(i, 20);
  EXPECT_EQ(cache.rows_held(), 8);
  EXPECT_EQ(cache.bytes_held(), cache.bytes_allowed());
  // A whole row takes the place of the two oldest half rows.
  cache.get_row(30, 40);
  EXPECT_EQ(cache.rows_held(), 7);
  EXPECT_FALSE(cache.holds(0, 20));
  EXPECT_FALSE(cache.holds(1, 20));
  EXPECT_TRUE(cache.holds(2, 20));
  EXPECT_LE(cache.bytes_held(), cache.bytes_allowed());
}

TEST(row_cache, RowsTooShortForAGrownProblemAreDroppedAndTheOthersKept) {
  auto set = make_numbered_set(40);
  kernel_dot_c kernel;
  kernel.init(1, set.get());
  row_cache_c cache(kernel, 1 << 20);
  for (long i = 0; i < 4; ++i) cache.get_row(i, 20);
  for (long i = 4; i < 6; ++i) cache.get_row(i, 40);
  cache.drop_shorter(40);
  EXPECT_EQ(cache.rows_held(), 2);
  EXPECT_EQ(cache.bytes_held(), 2 * 40 * static_cast<int64_t>(sizeof(float)));
  EXPECT_FALSE(cache.holds(0, 20));
  const float* row = cache.held_row(5, 40);
  ASSERT_NE(row, nullptr);
  for (long j = 0; j < 40; ++j) EXPECT_FLOAT_EQ(row[j], kernel.calculate_K(5, j));
}

TEST(row_cache, RowsOfShrunkExamplesTooShortToComeBackGoFirstAndLendTheirBuffers) {
  auto set = make_numbered_set(40);
  kernel_dot_c kernel;
  kernel.init(1, set.get());
  // Room for 6 whole rows besides the dense copy.
  row_cache_c cache(kernel, budget_for(6, 40, 40));
  const auto floats = [](long count) { return count * static_cast<int64_t>(sizeof(float)); };
  cache.get_row(0, 30);
  cache.get_row(1, 30);
  cache.get_row(28, 40);  // whole: it serves again when the set grows back
  cache.get_row(26, 30);
  cache.get_row(27, 30);
  // The active range shrinks from 30 to 25: rows 26 and 27 can no longer
  // be asked for, and would be dropped when the set grows back.
  cache.retire_shrunk(25, 30, 40);
  EXPECT_EQ(cache.rows_held(), 5);
  // New rows take their buffers rather than new memory, though the budget
  // has room.
  for (long i : {2L, 3L}) {
    const float* row = cache.get_row(i, 25);
    for (long j = 0; j < 25; ++j) EXPECT_EQ(row[j], (i + 1.0) * (j + 1));
  }
  EXPECT_FALSE(cache.holds(26, 30));
  EXPECT_FALSE(cache.holds(27, 30));
  EXPECT_EQ(cache.bytes_held(), floats(4 * 30 + 40));
  // Then fresh buffers, until the budget is full: the oldest living row
  // goes, and the whole row of the shrunk example stays.
  for (long i : {4L, 5L, 6L, 7L}) cache.get_row(i, 25);
  EXPECT_FALSE(cache.holds(0, 25));
  EXPECT_TRUE(cache.holds(1, 30));
  EXPECT_TRUE(cache.holds(28, 40));
  EXPECT_LE(cache.bytes_held(), cache.bytes_allowed());
}

TEST(row_cache, OfferedRowsAreKeptWhileTheBudgetHasRoomAndServeLaterRequests) {
  auto set = make_numbered_set(20);
  kernel_dot_c kernel;
  kernel.init(1, set.get());
  // Room for 3 rows besides the dense copy of this one-attribute set and
  // the cache's bookkeeping.
  row_cache_c cache(kernel, budget_for(3, 20, 20));
  cache.get_row(7, 20);
  const long rows[] = {1, 7, 2, 3};
  std::vector<double> values(4 * 20);
  cache.pair_values(rows, 4, nullptr, 0, 20, values.data());
  const int64_t computed = cache.evaluations();
  // Row 7 is held already; 1 and 2 fill the budget; 3 finds no room and
  // evicts nothing.
  cache.offer_rows(rows, 4, 20, values.data());
  EXPECT_TRUE(cache.holds(1, 20));
  EXPECT_TRUE(cache.holds(2, 20));
  EXPECT_TRUE(cache.holds(7, 20));
  EXPECT_FALSE(cache.holds(3, 20));
  EXPECT_LE(cache.bytes_held(), cache.bytes_allowed());
  // The offered rows are the rows get_row computes, and asking costs nothing.
  const float* row = cache.get_row(2, 20);
  for (long j = 0; j < 20; ++j) EXPECT_EQ(row[j], 3.0 * (j + 1));
  EXPECT_EQ(cache.evaluations(), computed);
  // They follow the swaps like any other row.
  cache.swap(0, 5);
  row = cache.get_row(1, 20);
  EXPECT_EQ(row[0], 2.0 * 6);
  EXPECT_EQ(row[5], 2.0 * 1);
  EXPECT_EQ(cache.evaluations(), computed);
}

TEST(row_cache, EvictedBuffersGoToNewRowsThatTheyCanHold) {
  auto set = make_numbered_set(40);
  kernel_dot_c kernel;
  kernel.init(1, set.get());
  // Room for 4 whole rows besides the dense copy.
  row_cache_c cache(kernel, budget_for(4, 40, 40));
  for (long i = 0; i < 4; ++i) cache.get_row(i, 40);
  // A shorter row takes the oldest row's buffer, whole: the budget counts
  // its full length, so no fifth row fits beside it.
  const float* row = cache.get_row(10, 20);
  for (long j = 0; j < 20; ++j) EXPECT_EQ(row[j], 11.0 * (j + 1));
  EXPECT_FALSE(cache.holds(0, 40));
  EXPECT_EQ(cache.rows_held(), 4);
  EXPECT_EQ(cache.bytes_held(), cache.bytes_allowed());
  // The row grows within its buffer.
  row = cache.get_row(10, 40);
  EXPECT_EQ(row[39], 11.0 * 40);
  EXPECT_EQ(cache.bytes_held(), cache.bytes_allowed());
  // A buffer more than four times too long is freed instead: rows of 8
  // then fit beside the others.
  cache.get_row(20, 8);
  EXPECT_FALSE(cache.holds(1, 40));
  EXPECT_EQ(cache.bytes_held(), (3 * 40 + 8) * static_cast<int64_t>(sizeof(float)));
  cache.get_row(21, 8);
  EXPECT_EQ(cache.rows_held(), 5);
  EXPECT_LE(cache.bytes_held(), cache.bytes_allowed());
}

TEST(thread_pool, EveryItemIsVisitedOnceWhateverTheThreads) {
  for (int threads : {1, 2, 5}) {
    thread_pool_c pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    for (long count : {0L, 1L, 7L, 1000L}) {
      std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
      std::atomic<int> nested{0};
      pool.run(count, [&](long begin, long end, int worker) {
        EXPECT_GE(worker, 0);
        EXPECT_LT(worker, threads);
        for (long i = begin; i < end; ++i) seen[i]++;
        // Work submitted from inside a part runs inline.
        pool.run(3, [&](long b, long e, int) { nested += static_cast<int>(e - b); });
      });
      for (long i = 0; i < count; ++i) EXPECT_EQ(seen[i].load(), 1) << threads << " " << i;
      if (count > 0) {
        EXPECT_EQ(nested.load() % 3, 0);
      }
    }
  }
}

}  // namespace
