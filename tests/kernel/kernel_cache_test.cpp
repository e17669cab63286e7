// The row cache: sizing, the least-recently-used order with its tie-break,
// replacement of examples, resizing, and the promise that every row it
// lends is the row of kernel values.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kernel_fixture.h"

namespace {

using V = std::vector<long>;

// 12 numbered examples, 3 slots.
class small_cache : public ::testing::Test {
 protected:
  void SetUp() override {
    set = make_numbered_set(n);
    kernel.bind_with_slots(set.get(), 3);
  }
  // Requests rows in order and checks each is the row of its example.
  void request(std::initializer_list<long> examples) {
    for (long i : examples) {
      const double* row = kernel.get_row(i);
      ASSERT_NE(row, nullptr);
      for (long j = 0; j < n; ++j) ASSERT_EQ(row[j], double((i + 1) * (j + 1))) << i << "," << j;
    }
  }
  const long n = 12;
  std::unique_ptr<example_set_c> set;
  counting_kernel kernel;
};

TEST_F(small_cache, WorkedExampleFillsFromTheLastSlotAndEvictsTheOldest) {
  ASSERT_EQ(kernel.get_cache_rows(), 3);
  EXPECT_EQ(kernel.index_array(), (V{n, n, n, n}));
  struct step {
    long request;
    V index;
    V last_used;
  };
  const step steps[] = {
      {5, {5, n, n, n}, {1, 0, 0}},
      {2, {2, 5, n, n}, {2, 1, 0}},
      {9, {2, 5, 9, n}, {2, 1, 3}},
      {7, {2, 7, 9, n}, {2, 4, 3}},  // example 5 (clock 1) is evicted
  };
  for (const step& s : steps) {
    request({s.request});
    EXPECT_EQ(kernel.index_array(), s.index) << "after " << s.request;
    EXPECT_EQ(kernel.last_used_array(), s.last_used) << "after " << s.request;
  }
  EXPECT_EQ(kernel.rows_computed, 4);
  // A second request of 2 is a hit: only the clock moves.
  request({2});
  EXPECT_EQ(kernel.rows_computed, 4);
  EXPECT_EQ(kernel.index_array(), (V{2, 7, 9, n}));
  EXPECT_EQ(kernel.last_used_array(), (V{5, 4, 3}));
  EXPECT_EQ(kernel.get_counter(), 5);
  EXPECT_EQ(kernel.cached(7), 1);
  EXPECT_EQ(kernel.cached(5), 0);
}

TEST_F(small_cache, LookupAnswersTheInsertPositionAndTheEndForLargerExamples) {
  request({5, 2, 9});
  EXPECT_EQ(kernel.lookup(0), 0);
  EXPECT_EQ(kernel.lookup(2), 0);
  EXPECT_EQ(kernel.lookup(3), 1);
  EXPECT_EQ(kernel.lookup(9), 2);
  EXPECT_EQ(kernel.lookup(11), 3);
  // A request above every cached example goes to the last slot position.
  request({11});
  EXPECT_EQ(kernel.index_array(), (V{2, 9, 11, n}));  // 5 was the oldest
}

TEST_F(small_cache, TieOnTheSmallestClockGoesToTheLastSlotFirst) {
  request({5, 2, 9});  // index [2, 5, 9], clocks [2, 1, 3]
  // Both cached: the slot of 9 takes the clock of 5, so slots 1 and 2 tie.
  kernel.overwrite(9, 5);
  EXPECT_EQ(kernel.last_used_array(), (V{2, 1, 1}));
  const long computed = kernel.rows_computed;
  kernel.get_row(7);
  EXPECT_EQ(kernel.rows_computed, computed + 1);
  EXPECT_EQ(kernel.index_array(), (V{2, 5, 7, n}));
  EXPECT_EQ(kernel.last_used_array(), (V{2, 1, 4}));
}

TEST_F(small_cache, TieElsewhereGoesToTheLowestNumberedSlot) {
  request({5, 2, 9});  // index [2, 5, 9], clocks [2, 1, 3]
  kernel.overwrite(5, 2);  // slot of 5 takes the clock of 2: [2, 2, 3]
  EXPECT_EQ(kernel.last_used_array(), (V{2, 2, 3}));
  kernel.get_row(7);  // evicts slot 0 (example 2), 5 moves down
  EXPECT_EQ(kernel.index_array(), (V{5, 7, 9, n}));
  EXPECT_EQ(kernel.last_used_array(), (V{2, 4, 3}));
}

TEST_F(small_cache, OverwriteWithBothCachedHandsOverTheRowAndTheColumn) {
  const double* row = kernel.get_row(4);
  const std::vector<double> row4(row, row + n);
  row = kernel.get_row(1);
  const std::vector<double> row1(row, row + n);
  kernel.get_row(8);
  const long computed = kernel.rows_computed;

  kernel.overwrite(1, 4);
  row = kernel.get_row(1);
  EXPECT_EQ(kernel.rows_computed, computed);  // no recomputation
  std::vector<double> expected = row4;
  expected[1] = row4[4];  // column 1 now holds the former column 4
  EXPECT_EQ(std::vector<double>(row, row + n), expected);
  // Every other cached row: entry 1 takes entry 4, entry 4 stays.
  row = kernel.get_row(8);
  EXPECT_EQ(row[1], 9.0 * 5);
  EXPECT_EQ(row[4], 9.0 * 5);
  EXPECT_EQ(row[2], 9.0 * 3);
  EXPECT_EQ(kernel.rows_computed, computed);
}

TEST_F(small_cache, OverwriteWithOnlyTheFirstCachedRecomputesItInPlace) {
  request({3, 6});
  const V index_before = kernel.index_array();
  kernel.overwrite(3, 10);
  EXPECT_EQ(kernel.cached(3), 0);
  EXPECT_EQ(kernel.index_array(), index_before);
  const long computed = kernel.rows_computed;
  request({3});
  EXPECT_EQ(kernel.rows_computed, computed + 1);
  EXPECT_EQ(kernel.index_array(), index_before);  // same slot, nothing moved
  // The row of 6 had its entry 3 replaced by its entry 10.
  EXPECT_EQ(kernel.get_row(6)[3], 7.0 * 11);
}

TEST_F(small_cache, OverwriteWithOnlyTheSecondCachedInvalidatesIt) {
  request({3, 6});
  kernel.overwrite(1, 6);
  EXPECT_EQ(kernel.cached(6), 0);
  EXPECT_EQ(kernel.cached(3), 1);
  EXPECT_EQ(kernel.get_row(3)[1], 4.0 * 7);
}

TEST_F(small_cache, OverwriteWithNeitherCachedOnlyMovesTheColumn) {
  request({3, 6});
  const V index_before = kernel.index_array();
  const V clocks_before = kernel.last_used_array();
  kernel.overwrite(0, 11);
  EXPECT_EQ(kernel.index_array(), index_before);
  EXPECT_EQ(kernel.last_used_array(), clocks_before);
  EXPECT_EQ(kernel.get_row(3)[0], 4.0 * 12);
  EXPECT_EQ(kernel.get_row(6)[0], 7.0 * 12);
  EXPECT_EQ(kernel.get_row(6)[11], 7.0 * 12);
}

TEST_F(small_cache, GrowingDropsEveryRow) {
  request({1, 2});
  kernel.set_examples_size(n);  // same size: nothing happens
  EXPECT_EQ(kernel.cached(1), 1);
  kernel.set_examples_size(2);  // really shrinks: 2 slots of 2 entries
  kernel.set_examples_size(n);
  EXPECT_EQ(kernel.cached(1), 0);
  EXPECT_EQ(kernel.cached(2), 0);
  EXPECT_EQ(kernel.get_counter(), 0);
  EXPECT_EQ(kernel.index_array(), (V(kernel.get_cache_rows() + 1, n)));
}

TEST(kernel_cache, ShrinkingKeepsValidRowsInOrderOnShorterBuffers) {
  // 10 examples with a budget for 3 rows of 10: shrinking to 4 examples
  // allows min(4, budget / 44) = 4 > 3 slots, so nothing changes.
  auto set = make_numbered_set(10);
  counting_kernel kernel;
  kernel.bind_with_slots(set.get(), 3);
  kernel.get_row(7);
  kernel.get_row(2);
  kernel.set_examples_size(4);
  EXPECT_EQ(kernel.get_examples_size(), 10);
  EXPECT_EQ(kernel.get_cache_rows(), 3);
  EXPECT_EQ(kernel.cached(7), 1);

  // Rows of 2 cost 28 bytes: the 276-byte budget would hold 9, but only
  // 2 examples are left, so the cache shrinks to 2 slots.
  kernel.set_examples_size(2);
  EXPECT_EQ(kernel.get_examples_size(), 2);
  EXPECT_EQ(kernel.get_cache_rows(), 2);
  // Valid rows are taken over in slot order (example 2, then 7); the row of
  // 7 stays although its example is now out of range.
  EXPECT_EQ(kernel.index_array(), (V{2, 7, 2}));
  EXPECT_EQ(kernel.last_used_array(), (V{2, 1}));
  ASSERT_NE(kernel.row_at(0), nullptr);
  EXPECT_EQ(kernel.row_at(0)[0], 3.0);
  EXPECT_EQ(kernel.row_at(0)[1], 6.0);
  const long computed = kernel.rows_computed;
  EXPECT_EQ(kernel.get_row(2)[1], 6.0);
  EXPECT_EQ(kernel.rows_computed, computed);
}

TEST(kernel_cache, ShrinkingDropsInvalidRowsAndStopsAtTheNewSlotCount) {
  auto set = make_numbered_set(10);
  counting_kernel kernel;
  kernel.bind_with_slots(set.get(), 4);
  for (long i : {1, 3, 5, 0}) kernel.get_row(i);
  kernel.overwrite(1, 9);  // invalidates the row of 1
  // 4 rows of 10 = 368 bytes; rows of 1 cost 20: min(1, 18) = 1 slot.
  kernel.set_examples_size(1);
  ASSERT_EQ(kernel.get_cache_rows(), 1);
  EXPECT_EQ(kernel.index_array(), (V{0, 1}));
  EXPECT_EQ(kernel.get_row(0)[0], 1.0);
}

TEST(kernel_cache, ZeroBudgetGivesOneSlotThatIsRecomputedForEveryOtherExample) {
  auto set = make_numbered_set(6);
  counting_kernel kernel;
  kernel.init(0, set.get());
  EXPECT_EQ(kernel.get_cache_mem(), kernel_c::row_cost(6));
  ASSERT_EQ(kernel.get_cache_rows(), 1);
  kernel.get_row(1);
  kernel.get_row(1);
  EXPECT_EQ(kernel.rows_computed, 1);
  kernel.get_row(4);
  kernel.get_row(1);
  EXPECT_EQ(kernel.rows_computed, 3);
  EXPECT_EQ(kernel.get_row(1)[5], 12.0);
}

struct sizing_case {
  long kernel_cache;
  long examples;
  long slots;
};

class kernel_sizing : public ::testing::TestWithParam<sizing_case> {};

TEST_P(kernel_sizing, SlotsFollowTheBudget) {
  const sizing_case c = GetParam();
  auto set = make_numbered_set(c.examples);
  kernel_dot_c kernel;
  kernel.init(c.kernel_cache, set.get());
  EXPECT_EQ(kernel.get_cache_rows(), c.slots);
  EXPECT_EQ(kernel.get_examples_size(), c.examples);
  EXPECT_EQ(kernel.get_cache_mem(),
            std::max<int64_t>(int64_t(c.kernel_cache) * 1048576, kernel_c::row_cost(c.examples)));
}

INSTANTIATE_TEST_SUITE_P(
    budgets, kernel_sizing,
    ::testing::Values(sizing_case{256, 10000, 3354},  // 268435456 / 80012
                      sizing_case{256, 1000, 1000},   // the budget would allow 33504
                      sizing_case{1, 200, 200},
                      sizing_case{0, 200, 1},
                      // Budgets past 2 GB need 64-bit arithmetic.
                      sizing_case{2048, 50, 50}, sizing_case{4096, 100, 100}));

TEST(kernel_cache, LargeBudgetIsKeptInSixtyFourBits) {
  auto set = make_numbered_set(3);
  kernel_dot_c kernel;
  kernel.init(5000, set.get());
  EXPECT_EQ(kernel.get_cache_mem(), int64_t(5000) * 1048576);
  EXPECT_EQ(kernel.get_cache_rows(), 3);
}

TEST(kernel_cache, InitOnAnEmptySetCreatesNoSlots) {
  example_set_c set(0, 4);
  kernel_radial_c kernel(0.5);
  kernel.init(256, &set);
  EXPECT_EQ(kernel.get_cache_rows(), 0);
  EXPECT_EQ(kernel.get_examples_size(), 0);
  EXPECT_EQ(kernel.get_dim(), 4);
  EXPECT_EQ(kernel.get_row(0), nullptr);
  captured_output out;
  EXPECT_EQ(kernel.check(), 1);
}

TEST(kernel_cache, InitAgainStartsFromAnEmptyCache) {
  auto set = make_numbered_set(5);
  counting_kernel kernel;
  kernel.init(1, set.get());
  kernel.get_row(2);
  kernel.init(1, set.get());
  EXPECT_EQ(kernel.cached(2), 0);
  EXPECT_EQ(kernel.get_counter(), 0);
  kernel.clean_cache();
  EXPECT_EQ(kernel.get_cache_rows(), 0);
  EXPECT_EQ(kernel.get_examples_size(), 0);
  EXPECT_EQ(kernel.get_examples(), set.get());
  EXPECT_EQ(kernel.calculate_K(1, 2), 6.0);
}

TEST(kernel_cache, CheckReportsSlotsWithoutBuffersAndPassesAFullCache) {
  auto set = make_numbered_set(4);
  counting_kernel kernel;
  kernel.bind_with_slots(set.get(), 2);
  {
    captured_output out;
    EXPECT_EQ(kernel.check(), 0);
    EXPECT_EQ(out.text(),
              "Checking cache\nERROR: row[0] = 0\nERROR: row[1] = 0\nrows[i] checked\n"
              "index[i] checked\nlast_used[i] checked\ncomplete cache test\n"
              "0 1 cache test succeeded\n");
  }
  kernel.get_row(3);
  kernel.get_row(0);
  captured_output out;
  EXPECT_EQ(kernel.check(), 1);
  EXPECT_EQ(out.text().find("ERROR"), std::string::npos);
  // The rows survive the check's copying.
  EXPECT_EQ(kernel.get_row(3)[2], 12.0);
  EXPECT_EQ(kernel.rows_computed, 2);
}

// The trainer's use of the cache: rows fetched in any order, examples
// swapped out of the active range with overwrite and the range shrunk.
// Every row lent must hold the kernel values of the examples as they now
// stand, over the active range.
TEST(kernel_cache, RowsStayTrueThroughSwapsAndShrinking) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  const long n = 40;
  std::vector<owned_example> examples;
  for (long i = 0; i < n; ++i) {
    owned_example e;
    for (int32_t k = 0; k < 6; ++k) {
      if (gen() % 3 != 0) e.pairs.push_back(attribute_pair{value(gen), k});
    }
    examples.push_back(e);
  }
  auto set = make_set(examples, 6);
  class radial_counting : public counting_kernel {
   public:
    using kernel_c::calculate_K;
    double calculate_K(const svm_example& x, const svm_example& y) const override {
      return std::exp(-0.7 * norm2(x, y));
    }
  } kernel;
  kernel.bind_with_slots(set.get(), 5);
  long active = n;
  for (int step = 0; step < 400; ++step) {
    if (step % 9 == 8 && active > 2) {
      const long i = gen() % (active - 1);
      const long j = active - 1;
      set->swap(i, j);
      kernel.overwrite(i, j);
      --active;
      kernel.set_examples_size(active);
    }
    const long i = gen() % active;
    const double* row = kernel.get_row(i);
    for (long j = 0; j < active; ++j) {
      ASSERT_DOUBLE_EQ(row[j], kernel.calculate_K(i, j)) << "step " << step << " row " << i;
    }
  }
  EXPECT_LT(kernel.rows_computed, 400);  // the cache did serve hits
}

}  // namespace
