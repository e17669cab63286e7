// Working-set selection (bounded heaps, duplicates, rescue, random fill)
// and shrinking of the active range.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "test_svm_c_fixture.h"

using namespace svm_test;

namespace {

// A classification trainer bound to a small set with its optimiser state
// allocated, as at the start of a run; all alphas 0, lambda_eq 0.
struct bench_state {
  explicit bench_state(long n, int working_set_size = 10, int kernel_cache = 256) {
    std::vector<row> rows;
    for (long i = 0; i < n; i++) {
      rows.push_back({i % 2 == 0 ? 1.0 : -1.0, {static_cast<double>(i), 1.0 + i % 3}});
    }
    set = make_set(rows, 2);
    p = quiet_parameters(true, 1.0);
    p.working_set_size = working_set_size;
    p.kernel_cache = kernel_cache;
    // The heaps' own rule: keys by gradient alone.
    p.second_order = 0;
    kernel.init(p.kernel_cache, set.get());
    t.init(&kernel, &p);
    t.examples = set.get();
    t.examples_total = n;
    t.all_alphas = set->get_alphas();
    t.all_ys = set->get_ys();
    t.init_optimizer();
  }
  // Makes example i satisfy its condition at alpha 0 (lambda = margin).
  void content(long i, double margin = 1.0) {
    t.sum[i] = t.all_ys[i] > 0 ? 1 + margin : -1 - margin;
  }
  std::vector<long> slots() const {
    return std::vector<long>(t.working_set.begin(), t.working_set.begin() + t.working_set_size);
  }
  std::unique_ptr<example_set_c> set;
  parameters_c p;
  kernel_dot_c kernel;
  probe<svm_pattern_c> t;
};

}  // namespace

TEST(Heaps, KeepTheSmallestAndTheLargestKeys) {
  bench_state b(30);
  lcg g(5);
  std::vector<double> keys;
  long count_min = 0;
  long count_max = 0;
  for (long i = 0; i < 30; i++) {
    keys.push_back(std::floor(g.uniform() * 1000));
    count_min = b.t.minheap_add(count_min, i, keys.back());
    count_max = b.t.maxheap_add(count_max, i, keys.back());
  }
  ASSERT_EQ(count_min, 5);
  ASSERT_EQ(count_max, 5);
  std::vector<double> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  std::vector<double> low(b.t.working_set_values.begin(), b.t.working_set_values.begin() + 5);
  std::vector<double> high(b.t.working_set_values.begin() + 5, b.t.working_set_values.begin() + 10);
  // Roots: the largest of the small keys, the smallest of the large keys.
  EXPECT_EQ(low[0], sorted[4]);
  EXPECT_EQ(high[0], sorted[25]);
  std::sort(low.begin(), low.end());
  std::sort(high.begin(), high.end());
  EXPECT_EQ(low, std::vector<double>(sorted.begin(), sorted.begin() + 5));
  EXPECT_EQ(high, std::vector<double>(sorted.end() - 5, sorted.end()));
  for (long k = 0; k < 10; k++) {
    EXPECT_EQ(keys[b.t.working_set[k]], b.t.working_set_values[k]) << "index moves with its key";
  }
}

TEST(Heaps, AKeyEqualToTheRootReplacesOnlyOnTheMaxSide) {
  bench_state b(30);
  long count_min = 0;
  long count_max = 0;
  for (long i = 0; i < 5; i++) {
    count_min = b.t.minheap_add(count_min, i, static_cast<double>(i));
    count_max = b.t.maxheap_add(count_max, i, static_cast<double>(i));
  }
  ASSERT_EQ(b.t.working_set_values[0], 4.0);  // root of the min side
  ASSERT_EQ(b.t.working_set_values[5], 0.0);  // root of the max side
  b.t.minheap_add(count_min, 20, 4.0);
  b.t.maxheap_add(count_max, 21, 0.0);
  EXPECT_EQ(b.t.working_set[0], 4);   // tie on the min side: kept
  EXPECT_EQ(b.t.working_set[5], 21);  // tie on the max side: replaced
}

TEST(Selection, FewCandidatesAreCompletedCyclicallyFromARandomStart) {
  bench_state b(20);
  for (long i = 0; i < 20; i++) b.content(i);
  const std::set<long> violators = {3, 8, 13};
  for (long i : violators) b.t.sum[i] = b.t.all_ys[i] > 0 ? 0.5 : -0.5;
  svm_seed_random(99);
  b.t.calculate_working_set();
  ASSERT_EQ(b.t.working_set_size, 10);
  const std::vector<long> slots = b.slots();
  EXPECT_EQ(std::set<long>(slots.begin(), slots.begin() + 3), violators);
  EXPECT_EQ(std::set<long>(slots.begin(), slots.end()).size(), 10u) << "no duplicates";
  // The fill walks on from its start, skipping members.
  long expected = slots[3];
  for (long k = 3; k < 10; k++) {
    while (violators.count(expected)) expected = (expected + 1) % 20;
    EXPECT_EQ(slots[k], expected);
    expected = (expected + 1) % 20;
  }
  for (long k = 0; k < 10; k++) {
    EXPECT_EQ(b.t.which_alpha[k], b.t.all_ys[slots[k]] > 0 ? 1 : -1);
  }
}

TEST(Selection, NoCandidateGivesConsecutiveExamples) {
  bench_state b(20);
  for (long i = 0; i < 20; i++) b.content(i);
  b.t.calculate_working_set();
  const std::vector<long> slots = b.slots();
  ASSERT_EQ(slots.size(), 10u);
  for (long k = 1; k < 10; k++) EXPECT_EQ(slots[k], (slots[0] + k) % 20);
}

TEST(Selection, ManyCandidatesTakeBothEndsOfTheGradientOrder) {
  bench_state b(20);
  // Every example violates; its key is nabla, which grows with sum for the
  // positives and falls with it for the negatives.
  for (long i = 0; i < 20; i++) b.t.sum[i] = b.t.all_ys[i] > 0 ? -i : i;
  b.t.calculate_working_set();
  ASSERT_EQ(b.t.working_set_size, 10);
  std::vector<double> keys;
  for (long i = 0; i < 20; i++) keys.push_back(b.t.nabla(i) * (b.t.all_ys[i] > 0 ? -1 : 1));
  std::vector<long> order(20);
  for (long i = 0; i < 20; i++) order[i] = i;
  std::sort(order.begin(), order.end(), [&](long x, long y) { return keys[x] < keys[y]; });
  std::set<long> expected(order.begin(), order.begin() + 5);
  expected.insert(order.end() - 5, order.end());
  const std::vector<long> slots = b.slots();
  EXPECT_EQ(std::set<long>(slots.begin(), slots.end()), expected);
}

TEST(Selection, WorkingSetOfOneHoldsTheLastCandidate) {
  bench_state b(20, 1);
  for (long i = 0; i < 20; i++) b.content(i);
  for (long i : {2, 9, 5, 14}) b.t.sum[i] = b.t.all_ys[i] > 0 ? 0.9 - i * 0.01 : -0.9 + i * 0.01;
  b.t.calculate_working_set();
  ASSERT_EQ(b.t.working_set_size, 1);
  EXPECT_EQ(b.t.working_set[0], 14);
}

TEST(Selection, RescueAddsTheMostViolatingExampleThatCanMove) {
  bench_state b(20);
  for (long i = 0; i < 20; i++) b.content(i);
  // Three positives at their upper bound that want to grow further.
  for (long i : {0, 2, 4}) {
    b.t.all_alphas[i] = b.t.Cneg;
    b.t.sum[i] = 2;
  }
  // Negatives at 0 sit at the top of their range [-Cpos, 0] as well; among
  // the positives below their bound, example 8 violates least happily.
  b.content(8, 0.5);
  b.t.convergence_errors = 1;
  svm_seed_random(3);
  b.t.calculate_working_set();
  ASSERT_EQ(b.t.working_set_size, 10);
  const std::vector<long> slots = b.slots();
  EXPECT_EQ(std::set<long>(slots.begin(), slots.begin() + 3), (std::set<long>{0, 2, 4}));
  EXPECT_EQ(slots[3], 8);
}

TEST(Shrink, WaitsUntilATenthHaveRested) {
  bench_state b(30);
  b.t.at_bound[5] = b.t.shrink_const;
  b.t.to_shrink = 3;  // 30 / 10 = 3 is not enough
  b.t.shrink();
  EXPECT_EQ(b.t.examples_total, 30);
  EXPECT_EQ(b.t.to_shrink, 3);
}

TEST(Shrink, MovesRestingExamplesBehindTheActiveRangeWithTheirState) {
  bench_state b(30);
  for (long i = 0; i < 30; i++) {
    b.t.all_alphas[i] = 0.01 * i * b.t.all_ys[i];
    b.t.sum[i] = 100 + i;  // tags that travel with the example
  }
  // An example swapped into a freed position is not examined again in the
  // same pass, so none of these is swapped in from the end.
  const std::set<long> resting = {1, 4, 6, 20};
  double shrunk_alphas = 0;
  for (long i : resting) {
    b.t.at_bound[i] = b.t.shrink_const;
    shrunk_alphas += b.t.all_alphas[i];
  }
  b.t.to_shrink = 4;
  b.t.shrink();
  ASSERT_EQ(b.t.examples_total, 26);
  EXPECT_EQ(b.t.to_shrink, 0);
  EXPECT_DOUBLE_EQ(b.t.sum_alpha, shrunk_alphas);
  std::set<long> behind;
  for (long i = 26; i < 30; i++) behind.insert(static_cast<long>(x_i(b.set->get_example(i), 0)));
  EXPECT_EQ(behind, resting);
  for (long i = 0; i < 26; i++) {
    const long original = static_cast<long>(x_i(b.set->get_example(i), 0));
    EXPECT_EQ(b.t.sum[i], 100 + original) << "the cached gradient follows the swap";
    EXPECT_DOUBLE_EQ(b.t.all_alphas[i], 0.01 * original * b.t.all_ys[i]);
    EXPECT_LT(b.t.at_bound[i], b.t.shrink_const);
  }
}

TEST(Shrink, NeverLeavesFewerThanTheWorkingSet) {
  bench_state b(30);
  for (long i = 0; i < 30; i++) b.t.at_bound[i] = b.t.shrink_const;
  for (int pass = 0; pass < 4; pass++) {
    b.t.to_shrink = 30;
    b.t.shrink();
    EXPECT_GE(b.t.examples_total, 10);
  }
  EXPECT_EQ(b.t.examples_total, 10);
  b.t.to_shrink = 30;
  b.t.shrink();  // working set as large as the active range: nothing moves
  EXPECT_EQ(b.t.examples_total, 10);
}

TEST(Shrink, ResetRecomputesOnlyTheReactivatedSums) {
  bench_state b(30);
  for (long i = 0; i < 30; i++) b.t.all_alphas[i] = (i % 4 == 0 ? 0.0 : 0.05 * i) * b.t.all_ys[i];
  for (long i = 0; i < 30; i++) b.t.at_bound[i] = i >= 20 ? b.t.shrink_const : 0;
  b.t.to_shrink = 10;
  b.t.shrink();
  const long active = b.t.examples_total;
  ASSERT_LT(active, 30);
  for (long i = 0; i < active; i++) b.t.sum[i] = -7.5;  // kept as they are
  b.t.convergence_errors = 4;
  b.t.reset_shrinked();
  EXPECT_EQ(b.t.examples_total, 30);
  EXPECT_EQ(b.t.convergence_errors, 0);
  EXPECT_EQ(b.t.sum_alpha, 0);
  for (long i = 0; i < active; i++) EXPECT_EQ(b.t.sum[i], -7.5);
  for (long j = active; j < 30; j++) {
    double exact = 0;
    for (long i = 0; i < 30; i++) exact += b.t.all_alphas[i] * b.kernel.calculate_K(i, j);
    EXPECT_NEAR(b.t.sum[j], exact, 1e-9);
    EXPECT_EQ(b.t.at_bound[j], 0);
  }
}

TEST(Projection, ShiftsTheFreeAlphasOntoTheEqualityConstraint) {
  bench_state b(6);
  const double alphas[] = {0.5, -0.2, 1.0, -0.1, 0.0, -1.0};  // 1.0 and -1.0 at bounds
  for (long i = 0; i < 6; i++) b.t.all_alphas[i] = alphas[i];
  b.t.sum_alpha = 0.1;
  b.t.project_to_constraint();
  // total 0.3 shared by the three free alphas
  EXPECT_NEAR(b.t.all_alphas[0], 0.4, 1e-12);
  EXPECT_NEAR(b.t.all_alphas[1], -0.3, 1e-12);
  EXPECT_NEAR(b.t.all_alphas[3], -0.2, 1e-12);
  EXPECT_EQ(b.t.all_alphas[2], 1.0);
  EXPECT_EQ(b.t.all_alphas[4], 0.0);
  EXPECT_EQ(b.t.all_alphas[5], -1.0);
}

TEST(Shrink, RowsAreRightAgainAfterTheShrunkExamplesReturn) {
  // 1 MB holds 326 rows of 400 examples. Shrinking to 380 keeps the rows at
  // their full length, with stale values where the shrunk examples went.
  bench_state b(400, 10, 1);
  ASSERT_EQ(b.kernel.get_cache_rows(), 326);
  for (long i = 0; i < 300; i++) b.kernel.get_row(i);
  for (long i = 0; i < 400; i++) b.t.at_bound[i] = i % 20 == 3 ? b.t.shrink_const : 0;
  b.t.to_shrink = 41;
  b.t.shrink();
  ASSERT_LT(b.t.examples_total, 400);
  ASSERT_GT(b.t.examples_total, 326);  // the cache kept its rows
  b.t.reset_shrinked();
  ASSERT_EQ(b.t.examples_total, 400);
  for (long i : {0L, 3L, 150L, 299L, 399L}) {
    const double* row = b.kernel.get_row(i);
    for (long j = 0; j < 400; j++) {
      ASSERT_EQ(row[j], b.kernel.calculate_K(i, j)) << i << ", " << j;
    }
  }
}
