// The nu-regression, nu-classification and distribution trainers: start
// values, the lowering of an infeasible nu, projection, shrinking, the
// two-constraint step and the extra statistics lines.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "test_svm_nu_fixture.h"

using nu_test::make_set;
using nu_test::nu_parameters;
using nu_test::probe;
using nu_test::row;

namespace {

const double kIsZero = 1e-10;

std::vector<row> line_rows(long n) {
  std::vector<row> rows;
  for (long i = 0; i < n; i++) {
    const double x = 0.3 * i - 0.5;
    rows.push_back({0.5 * x + (i % 3 == 0 ? 0.2 : -0.1), {x}});
  }
  return rows;
}

std::vector<row> labelled_rows(long positives, long negatives) {
  std::vector<row> rows;
  for (long i = 0; i < positives; i++) rows.push_back({1.0, {1.0 + 0.1 * i, 0.5}});
  for (long i = 0; i < negatives; i++) rows.push_back({-1.0, {-1.0 - 0.1 * i, -0.2 * i}});
  return rows;
}

// Binds the kernel and the trainer to the set and runs the start of a
// training; returns what the trainer printed.
template <class trainer>
std::string start_captured(probe<trainer>& svm, kernel_c& kernel, parameters_c& p,
                           example_set_c* set) {
  kernel.init(p.kernel_cache, set);
  svm.init(&kernel, &p);
  testing::internal::CaptureStdout();
  svm.start(set);
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(SvmNuRegression, StartValuesOfFiveExamples) {
  // The even share leaves sum |alpha| short for odd n, and the base start's
  // projection scales it up to 1/8; the bounded start fills the first and
  // last examples to the bound C/n = 0.2 and needs no projection.
  struct {
    int bounded;
    std::vector<double> start;
    std::vector<double> projected;
  } cases[] = {
      {0, {0.1, 0.1, 0.0, -0.1, -0.1}, {0.125, 0.125, 0.0, -0.125, -0.125}},
      {1, {0.2, 0.05, 0.0, -0.05, -0.2}, {0.2, 0.05, 0.0, -0.05, -0.2}},
  };
  for (const auto& c : cases) {
    auto set = make_set(line_rows(5));
    parameters_c p = nu_parameters(1.0, 0.5);
    p.bounded_nu_start = c.bounded;
    kernel_c kernel;
    probe<svm_nu_regression_c> svm;
    const std::string out = start_captured(svm, kernel, p, set.get());

    EXPECT_EQ(out.find("ERROR"), std::string::npos);
    EXPECT_DOUBLE_EQ(svm.get_nu(), 0.5);
    ASSERT_TRUE(svm.recorded);
    for (int i = 0; i < 5; i++) {
      EXPECT_NEAR(svm.first_projection[i], c.start[i], 1e-15) << c.bounded << " " << i;
      EXPECT_NEAR(svm.alphas()[i], c.projected[i], 1e-15) << c.bounded << " " << i;
    }
    EXPECT_TRUE(set->initialised_alpha());
    // The bounds are C/n per multiplier.
    EXPECT_DOUBLE_EQ(svm.Cneg, 0.2);
    EXPECT_DOUBLE_EQ(svm.Cpos, 0.2);
  }
}

TEST(SvmNuRegression, BoundedStartFollowsEachSidesCost) {
  // Positive multipliers are bounded by Cneg/n, negative ones by Cpos/n;
  // a side that cannot hold nu/2 at its bounds keeps the even share.
  struct {
    double Lpos, Lneg, nu;
    std::vector<double> start;
  } cases[] = {
      {0.5, 1.0, 0.3, {0.1, 0.05, 0.0, 0.0, -0.05, -0.05, -0.05}},
      {1.0, 0.5, 0.3, {0.05, 0.05, 0.05, 0.0, 0.0, -0.05, -0.1}},
      {0.2, 1.0, 0.3, {0.3 / 7, 0.3 / 7, 0.3 / 7, 0.0, -0.3 / 7, -0.3 / 7, -0.3 / 7}},
  };
  for (const auto& c : cases) {
    auto set = make_set(line_rows(7));
    parameters_c p = nu_parameters(0.7, c.nu / 0.7);
    p.Lpos = c.Lpos;
    p.Lneg = c.Lneg;
    kernel_c kernel;
    probe<svm_nu_regression_c> svm;
    start_captured(svm, kernel, p, set.get());
    ASSERT_TRUE(svm.recorded);
    for (int i = 0; i < 7; i++) {
      EXPECT_NEAR(svm.first_projection[i], c.start[i], 1e-15) << c.Lpos << " " << i;
    }
  }
}

TEST(SvmNuRegression, InfeasibleNuIsLoweredWithAMessage) {
  struct {
    long n;
    double C;
    double nu;
    double expected;
    bool message;
  } cases[] = {
      {5, 1.0, 1.0, 0.8 - kIsZero, true},   // (5 - 1) * 1 < 5 * 1
      {5, 1.0, 0.8, 0.8, false},            // exactly reachable
      {4, 1.0, 1.0, 1.0, false},            // even n reaches C
      {5, 2.0, 0.9, 1.6 - kIsZero, true},   // nu is nu times C: 1.8 > 1.6
  };
  for (const auto& c : cases) {
    auto set = make_set(line_rows(c.n));
    parameters_c p = nu_parameters(c.C, c.nu);
    kernel_c kernel;
    probe<svm_nu_regression_c> svm;
    const std::string out = start_captured(svm, kernel, p, set.get());
    EXPECT_NEAR(svm.get_nu(), c.expected, 1e-15) << c.n << " " << c.nu;
    if (c.message) {
      std::ostringstream line;
      line << "ERROR: nu too large, setting nu = " << svm.get_nu() << "\n";
      EXPECT_NE(out.find(line.str()), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    }
    double s = 0, a = 0;
    for (double v : svm.alphas()) {
      s += v;
      a += std::fabs(v);
    }
    EXPECT_NEAR(s, 0.0, 1e-12);
    EXPECT_NEAR(a, svm.get_nu(), 1e-12);
  }
}

TEST(SvmNuRegression, NonPositiveCBecomesOneWithItsBounds) {
  auto set = make_set(line_rows(6));
  parameters_c p = nu_parameters(0.0, 0.5);
  kernel_c kernel;
  kernel.init(p.kernel_cache, set.get());
  probe<svm_nu_regression_c> svm;
  svm.init(&kernel, &p);
  svm.start(set.get());
  EXPECT_DOUBLE_EQ(p.C, 1.0);
  EXPECT_DOUBLE_EQ(svm.get_nu(), 0.5);
  EXPECT_DOUBLE_EQ(svm.Cneg, 1.0 / 6);
  EXPECT_DOUBLE_EQ(svm.Cpos, 1.0 / 6);
}

TEST(SvmNuPattern, ThreePositivesSevenNegativesLowerNuAndStartBalanced) {
  const double nu = 0.6 - kIsZero;
  // Each class holds nu/2: shared evenly, or on its first examples at the
  // bound 1/n, the last of them with the rest.
  const double rest = nu / 2 - 0.2;
  struct {
    int bounded;
    std::vector<double> start;
  } cases[] = {
      {0, {nu / 6, nu / 6, nu / 6, -nu / 14, -nu / 14, -nu / 14, -nu / 14, -nu / 14, -nu / 14,
           -nu / 14}},
      {1, {0.1, 0.1, rest, -0.1, -0.1, -rest, 0.0, 0.0, 0.0, 0.0}},
  };
  for (const auto& c : cases) {
    auto set = make_set(labelled_rows(3, 7));
    parameters_c p = nu_parameters(5.0, 0.8);
    p.pattern = 1;
    p.bounded_nu_start = c.bounded;
    kernel_c kernel;
    probe<svm_nu_pattern_c> svm;
    const std::string out = start_captured(svm, kernel, p, set.get());
    EXPECT_DOUBLE_EQ(p.C, 1.0);  // classification always works with C = 1

    EXPECT_NEAR(svm.get_nu(), nu, 1e-15);
    std::ostringstream line;
    line << "ERROR: nu too large, setting nu = " << svm.get_nu() << "\n";
    EXPECT_EQ(out, line.str());
    ASSERT_TRUE(svm.recorded);
    for (long i = 0; i < 10; i++) {
      EXPECT_NEAR(svm.first_projection[i], c.start[i], 1e-15) << c.bounded << " " << i;
      EXPECT_NEAR(svm.alphas()[i], c.start[i], 1e-15) << c.bounded << " " << i;
    }
    // The QP of a classification working set is bounded below by 0.
    for (long k = 0; k < svm.working_set_size; k++) EXPECT_EQ(svm.qp.l[k], 0.0);
  }
}

TEST(SvmNuPattern, BoundedStartUsesEachClasssCost) {
  // Positives are bounded by Cpos/n = 0.2, negatives by Cneg/n = 0.1.
  auto set = make_set(labelled_rows(3, 7));
  parameters_c p = nu_parameters(1.0, 0.4);
  p.pattern = 1;
  p.Lpos = 2.0;
  kernel_c kernel;
  probe<svm_nu_pattern_c> svm;
  start_captured(svm, kernel, p, set.get());
  ASSERT_TRUE(svm.recorded);
  const std::vector<double> start{0.2, 0.0, 0.0, -0.1, -0.1, 0.0, 0.0, 0.0, 0.0, 0.0};
  for (long i = 0; i < 10; i++) EXPECT_NEAR(svm.first_projection[i], start[i], 1e-15) << i;
}

TEST(SvmNuPattern, LinearTermCarriesNoLabel) {
  auto set = make_set(labelled_rows(4, 4));
  parameters_c p = nu_parameters(1.0, 0.5);
  p.pattern = 1;
  p.working_set_size = 4;
  kernel_c kernel;
  kernel.init(p.kernel_cache, set.get());
  probe<svm_nu_pattern_c> svm;
  svm.init(&kernel, &p);
  svm.start(set.get());
  // c_k is the gradient of 1/2 a'Ka from outside the working set, signed by
  // the slot's side: +sum - s for positive slots, -sum + s for negative.
  for (long k = 0; k < svm.working_set_size; k++) {
    const long e = svm.working_set[k];
    double s = 0;
    for (long m = 0; m < svm.working_set_size; m++) {
      const long o = svm.working_set[m];
      s += svm.all_alphas[o] * kernel.calculate_K(e, o);
    }
    const double expected = svm.qp.A[k] > 0 ? svm.sum[e] - s : -svm.sum[e] + s;
    // Kernel rows are cached in single precision.
    EXPECT_NEAR(svm.qp.c[k], expected, 1e-6 * (1 + std::fabs(expected))) << k;
  }
}

TEST(SvmNuPattern, SideFollowsTheLabelEvenForLargeKernelValues) {
  // Kernel values far above 1 would make the gradient test of regression
  // put a positive example on the negative side.
  std::vector<row> rows = {{1.0, {30.0}}, {1.0, {20.0}}, {-1.0, {-25.0}}, {-1.0, {-10.0}}};
  auto set = make_set(rows);
  parameters_c p = nu_parameters(1.0, 0.5);
  p.pattern = 1;
  kernel_c kernel;
  kernel.init(p.kernel_cache, set.get());
  probe<svm_nu_pattern_c> svm;
  svm.init(&kernel, &p);
  svm.start(set.get());
  for (long i = 0; i < 4; i++) {
    svm.all_alphas[i] = 0;
    svm.sum[i] = 500.0 * (i % 2 == 0 ? 1 : -1);
    EXPECT_EQ(svm.is_alpha_neg(i), rows[i].y > 0 ? 1 : -1) << i;
  }
}

TEST(SvmNuRegression, ZeroAlphaSideFromGradientAndTieByCounter) {
  auto set = make_set(line_rows(4));
  parameters_c p = nu_parameters(1.0, 0.5);
  kernel_c kernel;
  kernel.init(p.kernel_cache, set.get());
  probe<svm_nu_regression_c> svm;
  svm.init(&kernel, &p);
  svm.start(set.get());
  for (long i = 0; i < 4; i++) svm.all_alphas[i] = 0;
  svm.lambda_eq = 0;
  // d = sum - y + lambda_eq; lambda_nu = 0 here.
  svm.sum[0] = svm.all_ys[0] + 0.3;  // d > 0: towards the negative side
  svm.sum[1] = svm.all_ys[1] - 0.3;  // d < 0: positive side
  svm.sum[2] = svm.all_ys[2];        // d = 0: decided by (at_bound + i) mod 2
  svm.at_bound[2] = 0;
  svm.sum[3] = svm.all_ys[3];
  svm.at_bound[3] = 2;
  EXPECT_EQ(svm.is_alpha_neg(0), -1);
  EXPECT_EQ(svm.is_alpha_neg(1), 1);
  EXPECT_EQ(svm.is_alpha_neg(2), -1);
  EXPECT_EQ(svm.is_alpha_neg(3), 1);
}

TEST(SvmNuRegression, OneStepKeepsBothConstraintsOfTheWorkingSet) {
  std::vector<row> rows;
  for (int i = 0; i < 12; i++) rows.push_back({std::sin(0.7 * i), {0.25 * i, 0.1 * (i % 4)}});
  auto set = make_set(rows);
  parameters_c p = nu_parameters(2.0, 0.6);
  p.working_set_size = 6;
  kernel_radial_c kernel(0.5);
  kernel.init(p.kernel_cache, set.get());
  probe<svm_nu_regression_c> svm;
  svm.init(&kernel, &p);
  svm.start(set.get());
  double before_sum = 0, before_abs = 0;
  for (double a : svm.alphas()) {
    before_sum += a;
    before_abs += std::fabs(a);
  }
  svm.optimize();
  svm.put_optimizer_values();
  double after_sum = 0, after_abs = 0;
  for (double a : svm.alphas()) {
    after_sum += a;
    after_abs += std::fabs(a);
    EXPECT_LE(std::fabs(a), svm.Cneg + 1e-12);
  }
  EXPECT_NEAR(after_sum, before_sum, 1e-9);
  EXPECT_NEAR(after_abs, before_abs, 1e-9);
  // The step moved something, and the gradient cache followed it.
  double moved = 0;
  for (long i = 0; i < 12; i++) moved += std::fabs(svm.alphas()[i] - svm.first_projection[i]);
  EXPECT_GT(moved, 1e-6);
  for (long i = 0; i < 12; i++) {
    double s = 0;
    for (long j = 0; j < 12; j++) s += svm.all_alphas[j] * kernel.calculate_K(i, j);
    EXPECT_NEAR(svm.sum[i], s, 1e-6 * (1 + std::fabs(s))) << i;  // single-precision rows
  }
}

TEST(SvmNuRegression, ShrinkingStopsAtTheWorkingSetSize) {
  auto set = make_set(line_rows(40));
  parameters_c p = nu_parameters(1.0, 0.5);
  p.working_set_size = 4;
  kernel_c kernel;
  kernel.init(p.kernel_cache, set.get());
  probe<svm_nu_regression_c> svm;
  svm.init(&kernel, &p);
  svm.start(set.get());
  const std::vector<double> alphas = svm.alphas();
  for (long i = 0; i < 40; i++) svm.at_bound[i] = svm.shrink_const;

  svm.to_shrink = 2;  // 40 / 20 = 2: not yet
  svm.shrink();
  EXPECT_EQ(svm.examples_total, 40);

  svm.to_shrink = 3;
  svm.shrink();
  // One pass: an example swapped into place i waits for the next pass.
  EXPECT_EQ(svm.examples_total, 20);
  for (int pass = 0; pass < 10; pass++) svm.shrink();
  EXPECT_EQ(svm.examples_total, 4);
  EXPECT_EQ(kernel.get_examples_size(), 4);
  // The shrunk examples' alphas went into the two running sums.
  double active = 0, active_abs = 0;
  for (long i = 0; i < svm.examples_total; i++) {
    active += svm.all_alphas[i];
    active_abs += std::fabs(svm.all_alphas[i]);
  }
  double all = 0;
  for (double a : alphas) all += a;
  EXPECT_NEAR(svm.sum_alpha + active, all, 1e-12);
  EXPECT_NEAR(svm.shrunk_abs_sum() + active_abs, svm.get_nu(), 1e-12);

  svm.reset_shrinked();
  EXPECT_EQ(svm.examples_total, 40);
  EXPECT_EQ(svm.sum_alpha, 0.0);
  EXPECT_EQ(svm.shrunk_abs_sum(), 0.0);
  // The re-activated sums are recomputed from the kernel (the active ones
  // were kept up to date from single-precision rows).
  for (long i = 0; i < 40; i++) {
    double s = 0;
    for (long j = 0; j < 40; j++) s += svm.all_alphas[j] * kernel.calculate_K(i, j);
    EXPECT_NEAR(svm.sum[i], s, 1e-6 * (1 + std::fabs(s))) << i;
  }
}

TEST(SvmNuStatistics, EpsilonAndMarginLines) {
  // Regression: two free multipliers on each side; with b = 0 the tube is
  // the mean distance of their targets from sum.
  {
    auto set = make_set(line_rows(4));
    parameters_c p = nu_parameters(1.0, 0.5);
    kernel_c kernel;
    kernel.init(p.kernel_cache, set.get());
    probe<svm_nu_regression_c> svm;
    svm.init(&kernel, &p);
    svm.start(set.get());
    const double alphas[] = {0.1, 0.1, -0.1, -0.1};
    const double offsets[] = {0.3, 0.1, 0.2, 0.2};  // y - sum, then sum - y
    for (long i = 0; i < 4; i++) {
      svm.all_alphas[i] = alphas[i];
      svm.sum[i] = svm.all_ys[i] + (alphas[i] > 0 ? -offsets[i] : offsets[i]);
    }
    set->put_b(0.0);
    testing::internal::CaptureStdout();
    svm.print_special_statistics();
    std::ostringstream expected;
    expected << "epsilon = " << 0.2 << "\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected.str());

    p.Lpos = 2.0;  // unequal weights: one line per side
    testing::internal::CaptureStdout();
    svm.print_special_statistics();
    std::ostringstream both;
    both << "epsilon+ = " << 0.2 << "\n" << "epsilon- = " << 0.2 << "\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), both.str());

    for (long i = 0; i < 4; i++) svm.all_alphas[i] = 0;
    testing::internal::CaptureStdout();
    svm.print_special_statistics();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: could not calculate epsilon.\n0\t0\n");
  }
  // Classification: margin from the free multipliers of both classes.
  {
    auto set = make_set(labelled_rows(2, 2));
    parameters_c p = nu_parameters(1.0, 0.5);
    p.pattern = 1;
    kernel_c kernel;
    kernel.init(p.kernel_cache, set.get());
    probe<svm_nu_pattern_c> svm;
    svm.init(&kernel, &p);
    svm.start(set.get());
    const double sums[] = {0.25, 0.35, -0.2, -0.4};
    for (long i = 0; i < 4; i++) {
      svm.all_alphas[i] = i < 2 ? 0.1 : -0.1;
      svm.sum[i] = sums[i];
    }
    set->put_b(0.05);
    testing::internal::CaptureStdout();
    svm.print_special_statistics();
    std::ostringstream expected;
    expected << "margin = " << (0.3 + 0.4 + 0.15 + 0.35) / 4 << "\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected.str());
  }
}

TEST(SvmDistribution, StartsWithTheFirstExamplesAtTheBoundOrWithNuOverNEach) {
  std::vector<row> rows = {{-1.0, {0.0, 1.0}}, {1.0, {1.0, 0.0}}, {3.0, {0.5, 0.5}},
                           {-2.0, {1.0, 1.0}}, {2.0, {0.2, 0.7}}};
  struct {
    int bounded;
    double nu;
    std::vector<double> alphas;
  } cases[] = {
      // The bound is 1/n = 0.2: the first examples at it, the next the rest.
      {1, 0.5, {0.2, 0.2, 0.1, 0.0, 0.0}},
      {1, 0.4, {0.2, 0.2, 0.0, 0.0, 0.0}},
      {0, 0.5, {0.1, 0.1, 0.1, 0.1, 0.1}},
  };
  for (const auto& c : cases) {
    auto set = make_set(rows);
    parameters_c p = nu_parameters(7.0, c.nu);
    p.pattern = 1;
    p.distribution = 1;
    p.bounded_nu_start = c.bounded;
    kernel_radial_c kernel(1.0);
    kernel.init(p.kernel_cache, set.get());
    probe<svm_distribution_c> svm;
    svm.init(&kernel, &p);
    EXPECT_DOUBLE_EQ(p.C, 1.0);
    testing::internal::CaptureStdout();
    svm.start(set.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (long i = 0; i < 5; i++) {
      EXPECT_NEAR(svm.all_alphas[i], c.alphas[static_cast<std::size_t>(i)], 1e-15)
          << i << " bounded " << c.bounded << " nu " << c.nu;
      // The trainer sees every example as a positive one; the stored labels
      // stay as they were read.
      EXPECT_EQ(svm.all_ys[i], 1.0);
      EXPECT_EQ(set->get_y(i), rows[static_cast<std::size_t>(i)].y);
      double s = 0;
      for (long j = 0; j < 5; j++) s += c.alphas[static_cast<std::size_t>(j)] * kernel.calculate_K(i, j);
      EXPECT_NEAR(svm.sum[i], s, 1e-15) << i;
    }
  }
}

TEST(SvmDistribution, NuAboveOneIsLowered) {
  auto set = make_set(line_rows(4));
  parameters_c p = nu_parameters(1.0, 2.0);
  p.pattern = 1;
  p.distribution = 1;
  p.verbosity = 3;
  kernel_c kernel;
  kernel.init(p.kernel_cache, set.get());
  probe<svm_distribution_c> svm;
  svm.init(&kernel, &p);
  testing::internal::CaptureStdout();
  svm.start(set.get());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: nu too large, setting nu to 1\n");
  EXPECT_DOUBLE_EQ(svm.get_nu(), 1.0 - kIsZero);
  // Every example at (or, the last, just below) the bound 1/4.
  double total = 0;
  for (long i = 0; i < 4; i++) {
    EXPECT_NEAR(svm.all_alphas[i], 0.25, 1e-9);
    EXPECT_LE(svm.all_alphas[i], 0.25);
    total += svm.all_alphas[i];
  }
  EXPECT_DOUBLE_EQ(total, 1.0 - kIsZero);
}

TEST(SvmDistribution, SupportLineTruncatesThePercentage) {
  auto set = make_set(line_rows(7));
  parameters_c p = nu_parameters(1.0, 0.6);
  p.pattern = 1;
  p.distribution = 1;
  p.L_given = 1;  // L- 1: the bound the multipliers below are set against
  kernel_c kernel;
  kernel.init(p.kernel_cache, set.get());
  probe<svm_distribution_c> svm;
  svm.init(&kernel, &p);
  svm.start(set.get());
  // Three multipliers strictly inside (0, 1), the others at 0 or at 1.
  const double alphas[] = {0.2, 0.0, 0.3, 1.0, 0.1, 0.0, 0.0};
  const double sums[] = {0.4, 0.9, 0.5, 0.1, 0.6, 1.2, 0.8};
  for (long i = 0; i < 7; i++) {
    svm.all_alphas[i] = alphas[i];
    svm.sum[i] = sums[i];
  }
  testing::internal::CaptureStdout();
  svm.print_special_statistics();
  std::ostringstream expected;
  expected << "margin = " << 0.5 << "\n"
           << "examples in distribution support : 3 (42.85%).\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected.str());
  EXPECT_DOUBLE_EQ(set->get_b(), -0.5);

  for (long i = 0; i < 7; i++) svm.all_alphas[i] = 0;
  set->put_b(0.25);
  testing::internal::CaptureStdout();
  svm.print_special_statistics();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: could not calculate margin.\n"
            "examples in distribution support : 0 (0%).\n");
  EXPECT_DOUBLE_EQ(set->get_b(), 0.25);  // no boundary: the threshold stays
}

TEST(SvmNuRegression, ConvergenceProjectsAViolatedConstraint) {
  std::vector<row> rows;
  for (int i = 0; i < 10; i++) rows.push_back({std::cos(0.9 * i), {0.2 * i}});
  auto set = make_set(rows);
  parameters_c p = nu_parameters(1.0, 0.6);
  p.verbosity = 3;
  // The even share leaves free multipliers on both sides to project.
  p.bounded_nu_start = 0;
  kernel_radial_c kernel(1.0);
  kernel.init(p.kernel_cache, set.get());
  probe<svm_nu_regression_c> svm;
  svm.init(&kernel, &p);
  svm.start(set.get());
  svm.all_alphas[0] += 0.01;  // both sums off by 0.01
  testing::internal::CaptureStdout();
  EXPECT_EQ(svm.convergence(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("No convergence: equality constraint violated: |"), std::string::npos) << out;
  EXPECT_NE(out.find("No convergence: nu-equality constraint violated: |"), std::string::npos) << out;
  double s = 0, a = 0;
  for (double v : svm.alphas()) {
    s += v;
    a += std::fabs(v);
  }
  EXPECT_NEAR(s, 0.0, 1e-12);
  EXPECT_NEAR(a, svm.get_nu(), 1e-12);
  // The multipliers of the two sides come from the free alphas: the free
  // positive ones satisfy nabla + lambda_eq + lambda_nu = 0 on average,
  // the free negative ones nabla - lambda_eq + lambda_nu = 0.
  testing::internal::CaptureStdout();
  svm.convergence();
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("No convergence"), std::string::npos);
  double pos = 0, neg = 0;
  long n_pos = 0, n_neg = 0;
  for (long i = 0; i < 10; i++) {
    const double v = svm.all_alphas[i];
    if (v > kIsZero && v < svm.Cneg - kIsZero) {
      pos += svm.nabla(i) + svm.lambda_eq + svm.get_lambda_nu();
      n_pos++;
    } else if (v < -kIsZero && v > -svm.Cpos + kIsZero) {
      neg += svm.nabla(i) - svm.lambda_eq + svm.get_lambda_nu();
      n_neg++;
    }
  }
  ASSERT_GT(n_pos, 0);
  ASSERT_GT(n_neg, 0);
  EXPECT_NEAR(pos / n_pos, 0.0, 1e-12);
  EXPECT_NEAR(neg / n_neg, 0.0, 1e-12);
}
