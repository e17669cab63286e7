// Training runs of the nu and distribution trainers: both equality
// constraints and the optimality conditions hold at the end, in the form
// of the trained decision function, and the models agree with LIBSVM's
// nu-SVR, nu-SVC and one-class SVM on the fixture under tests/data/peer_nu
// (made by make_fixture.py there).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "test_svm_nu_fixture.h"

using nu_test::make_set;
using nu_test::nu_parameters;
using nu_test::row;

namespace {

const std::string kPeerDir = std::string(ORVANE_SOURCE_DIR) + "/tests/data/peer_nu/";

std::vector<row> wave_rows(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.1);
  std::vector<row> rows;
  for (int i = 0; i < n; i++) {
    row r;
    r.x = {u(gen), u(gen), u(gen)};
    r.y = std::sin(2.0 * r.x[0]) + r.x[1] * r.x[2] + noise(gen);
    rows.push_back(r);
  }
  return rows;
}

std::vector<row> class_rows(int n, unsigned seed, double share_pos) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<row> rows;
  for (int i = 0; i < n; i++) {
    row r;
    r.y = u(gen) < share_pos ? 1.0 : -1.0;
    for (int k = 0; k < 4; k++) r.x.push_back(g(gen) + 0.6 * r.y);
    rows.push_back(r);
  }
  return rows;
}

std::vector<row> cloud_rows(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<row> rows;
  for (int i = 0; i < n; i++) rows.push_back({1.0, {g(gen), 0.5 * g(gen)}});
  return rows;
}

std::unique_ptr<kernel_c> make_kernel(double gamma) {
  if (gamma <= 0) return std::make_unique<kernel_c>();  // dot product
  return std::make_unique<kernel_radial_c>(gamma);
}

struct run_setup {
  const char* name;
  double gamma;  // 0: linear kernel
  int working_set_size;
  int shrink_const;
  int bounded_nu_start = 1;
};

// Optimality of a nu-regression model: the free multipliers of the
// positive side lie eps below their targets' predictions, of the negative
// side eps above, bounded ones at least eps away, zero ones within eps.
void expect_nu_regression_kkt(kernel_c& kernel, example_set_c& set, double bound,
                              double tol) {
  const std::vector<double> f = nu_test::decision_values(kernel, set);
  const long n = set.size();
  const double z = 1e-10;
  double eps_sum = 0;
  long free_count = 0;
  for (long i = 0; i < n; i++) {
    const double a = set.get_alpha(i);
    const double r = set.get_y(i) - f[i];
    if (a > z && a < bound - z) {
      eps_sum += r;
      free_count++;
    } else if (a < -z && a > -bound + z) {
      eps_sum -= r;
      free_count++;
    }
  }
  ASSERT_GT(free_count, 0);
  const double eps = eps_sum / free_count;
  for (long i = 0; i < n; i++) {
    const double a = set.get_alpha(i);
    const double r = set.get_y(i) - f[i];
    if (a >= bound - z) {
      EXPECT_GE(r, eps - tol) << i;
    } else if (a > z) {
      EXPECT_NEAR(r, eps, tol) << i;
    } else if (a >= -z) {
      EXPECT_LE(std::fabs(r), eps + tol) << i;
    } else if (a > -bound + z) {
      EXPECT_NEAR(-r, eps, tol) << i;
    } else {
      EXPECT_GE(-r, eps - tol) << i;
    }
  }
}

// Optimality of a nu-classification model: y f equals the margin rho on
// the free multipliers, is at least rho at zero and at most rho at the
// bound.
void expect_nu_pattern_kkt(kernel_c& kernel, example_set_c& set, double bound,
                           double tol) {
  const std::vector<double> f = nu_test::decision_values(kernel, set);
  const long n = set.size();
  const double z = 1e-10;
  double rho_sum = 0;
  long free_count = 0;
  for (long i = 0; i < n; i++) {
    const double a = std::fabs(set.get_alpha(i));
    if (a > z && a < bound - z) {
      rho_sum += set.get_y(i) * f[i];
      free_count++;
    }
  }
  ASSERT_GT(free_count, 0);
  const double rho = rho_sum / free_count;
  EXPECT_GT(rho, 0);
  for (long i = 0; i < n; i++) {
    const double a = std::fabs(set.get_alpha(i));
    const double margin = set.get_y(i) * f[i];
    EXPECT_GE(set.get_alpha(i) * set.get_y(i), 0.0) << i;  // side of the label
    if (a <= z) {
      EXPECT_GE(margin, rho - tol) << i;
    } else if (a >= bound - z) {
      EXPECT_LE(margin, rho + tol) << i;
    } else {
      EXPECT_NEAR(margin, rho, tol) << i;
    }
  }
}

// Optimality of a distribution model whose multipliers are bounded by
// `bound`: f = 0 on the boundary (free multipliers), f >= 0 inside
// (alpha 0), f <= 0 at the bound.
void expect_distribution_kkt(kernel_c& kernel, example_set_c& set, double bound, double tol) {
  const std::vector<double> f = nu_test::decision_values(kernel, set);
  const double z = 1e-10;
  for (long i = 0; i < set.size(); i++) {
    const double a = set.get_alpha(i);
    EXPECT_GE(a, 0.0) << i;
    if (a <= z) {
      EXPECT_GE(f[i], -tol) << i;
    } else if (a >= bound - z) {
      EXPECT_LE(a, bound + z) << i;
      EXPECT_LE(f[i], tol) << i;
    } else {
      EXPECT_NEAR(f[i], 0.0, tol) << i;
    }
  }
}

// What nu means for a one-class SVM: at most a share nu of the examples at
// the bound (outside the support, or on its edge), at least a share nu with
// a multiplier (the support vectors).
void expect_nu_shares(const example_set_c& set, double bound, double nu) {
  const double z = 1e-10;
  long at_bound = 0, svs = 0;
  for (long i = 0; i < set.size(); i++) {
    at_bound += set.get_alpha(i) >= bound - z;
    svs += set.get_alpha(i) > z;
  }
  const double n = static_cast<double>(set.size());
  EXPECT_LE(at_bound, nu * n + 1e-9) << at_bound << " of " << n << " at the bound";
  EXPECT_GE(svs, nu * n - 1e-9) << svs << " of " << n << " support vectors";
}

}  // namespace

class SvmNuTrain : public testing::TestWithParam<run_setup> {};

TEST_P(SvmNuTrain, RegressionMeetsBothConstraintsAndKkt) {
  const run_setup s = GetParam();
  auto set = make_set(wave_rows(80, 11));
  const double C = 40.0, nu = 0.4;
  parameters_c p = nu_parameters(C, nu);
  p.working_set_size = s.working_set_size;
  p.shrink_const = s.shrink_const;
  p.bounded_nu_start = s.bounded_nu_start;
  auto kernel = make_kernel(s.gamma);
  kernel->init(p.kernel_cache, set.get());
  svm_nu_regression_c svm;
  svm.init(kernel.get(), &p);
  svm.train(set.get());
  EXPECT_NEAR(nu_test::sum_of(*set), 0.0, p.convergence_epsilon);
  EXPECT_NEAR(nu_test::abs_sum_of(*set), nu * C, p.convergence_epsilon);
  expect_nu_regression_kkt(*kernel, *set, C / 80, p.convergence_epsilon + 1e-6);
  EXPECT_EQ(p.working_set_size, s.working_set_size);
}

TEST_P(SvmNuTrain, ClassificationMeetsBothConstraintsAndKkt) {
  const run_setup s = GetParam();
  auto set = make_set(class_rows(90, 12, 0.35));
  parameters_c p = nu_parameters(1.0, 0.5);
  p.pattern = 1;
  p.working_set_size = s.working_set_size;
  p.shrink_const = s.shrink_const;
  p.bounded_nu_start = s.bounded_nu_start;
  auto kernel = make_kernel(s.gamma);
  kernel->init(p.kernel_cache, set.get());
  svm_nu_pattern_c svm;
  svm.init(kernel.get(), &p);
  svm.train(set.get());
  EXPECT_NEAR(nu_test::sum_of(*set), 0.0, p.convergence_epsilon);
  EXPECT_NEAR(nu_test::abs_sum_of(*set), 0.5, p.convergence_epsilon);
  expect_nu_pattern_kkt(*kernel, *set, 1.0 / 90, p.convergence_epsilon + 1e-6);
}

TEST_P(SvmNuTrain, DistributionMeetsItsConstraintAndKkt) {
  const run_setup s = GetParam();
  auto set = make_set(cloud_rows(70, 13));
  parameters_c p = nu_parameters(1.0, 0.7);
  p.pattern = 1;
  p.distribution = 1;
  p.working_set_size = s.working_set_size;
  p.shrink_const = s.shrink_const;
  p.bounded_nu_start = s.bounded_nu_start;
  auto kernel = make_kernel(s.gamma > 0 ? s.gamma : 0.5);
  kernel->init(p.kernel_cache, set.get());
  svm_distribution_c svm;
  svm.init(kernel.get(), &p);
  svm.train(set.get());
  EXPECT_NEAR(nu_test::sum_of(*set), 0.7, p.convergence_epsilon);
  // Without loss weights the bound is 1/n.
  expect_distribution_kkt(*kernel, *set, 1.0 / 70, p.convergence_epsilon + 1e-6);
  expect_nu_shares(*set, 1.0 / 70, 0.7);
}

namespace {

// Trains distribution estimation with `nu` on `set` through `kernel`
// (radial, gamma 0.5); `adjust` changes the parameters before.
parameters_c train_distribution(example_set_c& set, kernel_radial_c& kernel, double nu,
                                void (*adjust)(parameters_c&) = nullptr) {
  parameters_c p = nu_parameters(1.0, nu);
  p.pattern = 1;
  p.distribution = 1;
  if (adjust != nullptr) adjust(p);
  kernel.init(p.kernel_cache, &set);
  svm_distribution_c svm;
  svm.init(&kernel, &p);
  svm.train(&set);
  return p;
}

}  // namespace

TEST(SvmNuTrain, DistributionNuIsItsShareOfExamplesOutsideAndOfSupportVectors) {
  const std::vector<row> rows = cloud_rows(120, 23);
  const long n = static_cast<long>(rows.size());
  long previous_at_bound = -1;
  for (double nu : {0.05, 0.2, 0.5, 0.9}) {
    auto set = make_set(rows);
    kernel_radial_c kernel(0.5);
    const parameters_c p = train_distribution(*set, kernel, nu);
    EXPECT_NEAR(nu_test::sum_of(*set), nu, p.convergence_epsilon) << nu;
    expect_distribution_kkt(kernel, *set, 1.0 / n, p.convergence_epsilon + 1e-6);
    expect_nu_shares(*set, 1.0 / n, nu);
    long at_bound = 0;
    for (long i = 0; i < n; i++) at_bound += set->get_alpha(i) >= 1.0 / n - 1e-10;
    // A larger nu puts more examples outside.
    EXPECT_GT(at_bound, previous_at_bound) << nu;
    previous_at_bound = at_bound;
  }
}

TEST(SvmNuTrain, DistributionKeepsTheBoundItsParametersSet) {
  // L- 1 set in the parameters: the multipliers are bounded by 1, as the
  // weights say, so a sum of 0.3 is spread without reaching it.
  auto set = make_set(cloud_rows(60, 29));
  kernel_radial_c kernel(0.5);
  const parameters_c p = train_distribution(*set, kernel, 0.3, [](parameters_c& q) { q.L_given = 1; });
  EXPECT_NEAR(nu_test::sum_of(*set), 0.3, p.convergence_epsilon);
  expect_distribution_kkt(kernel, *set, 1.0, p.convergence_epsilon + 1e-6);
  double largest = 0;
  for (long i = 0; i < set->size(); i++) largest = std::max(largest, set->get_alpha(i));
  EXPECT_GT(largest, 1.0 / 60);
}

TEST(SvmNuTrain, DistributionKeepsItsSumWhenAskedForNoThreshold) {
  auto set = make_set(cloud_rows(50, 17));
  kernel_radial_c kernel(0.5);
  const parameters_c p = train_distribution(*set, kernel, 0.6, [](parameters_c& q) { q.biased = 0; });
  EXPECT_NEAR(nu_test::sum_of(*set), 0.6, p.convergence_epsilon);
  expect_distribution_kkt(kernel, *set, 1.0 / 50, p.convergence_epsilon + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Setups, SvmNuTrain,
    testing::Values(run_setup{"radial", 0.5, 10, 50}, run_setup{"linear", 0.0, 10, 50},
                    run_setup{"radial_small_ws_shrinking", 1.0, 4, 2},
                    run_setup{"linear_shrinking", 0.0, 6, 3},
                    run_setup{"radial_even_start", 0.5, 10, 50, 0},
                    run_setup{"linear_shrinking_even_start", 0.0, 6, 3, 0}),
    [](const testing::TestParamInfo<run_setup>& info) { return std::string(info.param.name); });

TEST(SvmNuTrain, ShrinkingKeepsAFullWorkingSet) {
  auto set = make_set(wave_rows(120, 21));
  parameters_c p = nu_parameters(30.0, 0.3);
  p.working_set_size = 4;
  p.shrink_const = 2;
  p.verbosity = 4;
  kernel_radial_c kernel(1.0);
  kernel.init(p.kernel_cache, set.get());
  svm_nu_regression_c svm;
  svm.init(&kernel, &p);
  testing::internal::CaptureStdout();
  svm.train(set.get());
  const std::string out = testing::internal::GetCapturedStdout();
  long seen = 0;
  for (size_t at = out.find("shrinked to "); at != std::string::npos;
       at = out.find("shrinked to ", at + 1)) {
    const long active = std::stol(out.substr(at + 12));
    EXPECT_GE(active, 4);
    EXPECT_LE(active, 120);
    if (active < 120) seen++;
  }
  EXPECT_GT(seen, 0) << "the run never shrank";
  EXPECT_NEAR(nu_test::abs_sum_of(*set), 0.3 * 30.0, p.convergence_epsilon);
}

// --- agreement with LIBSVM --------------------------------------------------

TEST(SvmNuPeer, RegressionPredictsLikeLibsvmNuSvr) {
  auto train = make_set(nu_test::read_rows(kPeerDir + "nu_svr_train.dat"));
  auto test = nu_test::read_rows(kPeerDir + "nu_svr_test.dat");
  const std::vector<double> ref = nu_test::read_numbers(kPeerDir + "nu_svr_ref.txt");
  ASSERT_EQ(train->size(), 120);
  ASSERT_EQ(test.size(), ref.size());
  parameters_c p = nu_parameters(1200.0, 0.5);  // LIBSVM's C 10 times n
  kernel_radial_c kernel(0.5);
  kernel.init(p.kernel_cache, train.get());
  svm_nu_regression_c svm;
  svm.init(&kernel, &p);
  svm.train(train.get());
  auto test_set = make_set(test);
  double worst = 0;
  for (size_t i = 0; i < test.size(); i++) {
    const double pred = svm.predict(test_set->get_example(static_cast<long>(i)));
    worst = std::max(worst, std::fabs(pred - ref[i]));
    EXPECT_NEAR(pred, ref[i], 1e-2) << i;
  }
  RecordProperty("worst_difference", std::to_string(worst));
}

TEST(SvmNuPeer, ClassificationSignsLikeLibsvmNuSvc) {
  auto train = make_set(nu_test::read_rows(kPeerDir + "nu_svc_train.dat"));
  auto test = nu_test::read_rows(kPeerDir + "nu_svc_test.dat");
  const std::vector<double> ref = nu_test::read_numbers(kPeerDir + "nu_svc_ref.txt");
  ASSERT_EQ(test.size(), ref.size());
  parameters_c p = nu_parameters(1.0, 0.4);
  p.pattern = 1;
  // At the default convergence_epsilon: the trainer measures the KKT
  // conditions in the scale of its multipliers (n times smaller than
  // LIBSVM's), so 0.001 means what LIBSVM's 0.001 means.
  kernel_radial_c kernel(0.1);
  kernel.init(p.kernel_cache, train.get());
  svm_nu_pattern_c svm;
  svm.init(&kernel, &p);
  svm.train(train.get());
  auto test_set = make_set(test);
  long agree = 0, correct = 0, ref_correct = 0;
  for (size_t i = 0; i < test.size(); i++) {
    const double pred = svm.predict(test_set->get_example(static_cast<long>(i)));
    const double sign = pred > 0 ? 1.0 : -1.0;
    EXPECT_EQ(sign, ref[i]) << i << " decision " << pred;
    agree += sign == ref[i];
    correct += sign == test[i].y;
    ref_correct += ref[i] == test[i].y;
  }
  RecordProperty("agreeing_signs", std::to_string(agree));
  EXPECT_EQ(correct, ref_correct);
  EXPECT_EQ(ref_correct, 87);  // LIBSVM's accuracy on the fixture, 87 %
}

TEST(SvmNuPeer, DistributionSignsLikeLibsvmOneClass) {
  auto train = make_set(nu_test::read_rows(kPeerDir + "one_cls_train.dat"));
  auto test = nu_test::read_rows(kPeerDir + "one_cls_test.dat");
  const std::vector<double> ref = nu_test::read_numbers(kPeerDir + "one_cls_ref.txt");
  ASSERT_EQ(test.size(), ref.size());
  parameters_c p = nu_parameters(1.0, 0.8);  // LIBSVM's nu 0.8 / 150
  p.pattern = 1;
  p.distribution = 1;
  p.L_given = 1;  // L- 1: LIBSVM's bound
  kernel_radial_c kernel(0.5);
  kernel.init(p.kernel_cache, train.get());
  svm_distribution_c svm;
  svm.init(&kernel, &p);
  svm.train(train.get());
  auto test_set = make_set(test);
  long agree = 0, inside = 0;
  for (size_t i = 0; i < test.size(); i++) {
    const double pred = svm.predict(test_set->get_example(static_cast<long>(i)));
    const double sign = pred > 0 ? 1.0 : -1.0;
    agree += sign == ref[i];
    inside += sign > 0;
  }
  RecordProperty("agreeing_signs", std::to_string(agree));
  EXPECT_GE(agree, static_cast<long>(std::ceil(0.98 * test.size())))
      << agree << " of " << test.size();
  // Both sides of the boundary are represented in the fixture.
  EXPECT_GT(inside, 20);
  EXPECT_LT(inside, 180);
}

namespace {

// --- the default convergence_epsilon gives the converged solution -----------
// tests/data/peer_defaults (made by make_fixture.py there, which also gives
// the mapping of each case to LIBSVM's settings) holds LIBSVM's predictions
// and support-vector counts at its default tolerance.

const std::string kDefaultsDir = std::string(ORVANE_SOURCE_DIR) + "/tests/data/peer_defaults/";

long libsvm_sv_count(const std::string& name) {
  std::ifstream in(kDefaultsDir + "settings.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, name.size() + 1, name + " ") != 0) continue;
    const size_t colon = line.find(": ");
    return std::stol(line.substr(colon + 2));
  }
  return -1;
}

struct default_case {
  const char* name;
  const char* task;  // "nu_svc", "distribution", "nu_svr"
  double gamma, C, nu, Lneg;  // Lneg < 0: not set (the task's own bound)
  double regression_tolerance;
  double scale;  // our multipliers per LIBSVM's (negative: |scale| / n)
};

class SvmNuDefaults : public testing::TestWithParam<default_case> {};

TEST_P(SvmNuDefaults, MatchesLibsvmsConvergedSolution) {
  const default_case c = GetParam();
  auto train = make_set(nu_test::read_rows(kDefaultsDir + c.name + std::string("_train.dat")));
  auto test = nu_test::read_rows(kDefaultsDir + c.name + std::string("_test.dat"));
  const std::vector<double> ref =
      nu_test::read_numbers(kDefaultsDir + c.name + std::string("_ref.txt"));
  ASSERT_EQ(test.size(), ref.size());
  const long n = train->size();
  parameters_c p = nu_parameters(c.C < 0 ? -c.C * n : c.C, c.nu);
  ASSERT_DOUBLE_EQ(p.convergence_epsilon, 0.001);
  if (c.Lneg > 0) {
    p.Lneg = c.Lneg;
    p.L_given = 1;
  }
  std::unique_ptr<svm_c> svm;
  const std::string task = c.task;
  if (task == "nu_svc") {
    p.pattern = 1;
    svm = std::make_unique<svm_nu_pattern_c>();
  } else if (task == "distribution") {
    p.pattern = 1;
    p.distribution = 1;
    svm = std::make_unique<svm_distribution_c>();
  } else {
    svm = std::make_unique<svm_nu_regression_c>();
  }
  kernel_radial_c kernel(c.gamma);
  kernel.init(p.kernel_cache, train.get());
  svm->init(&kernel, &p);
  svm->train(train.get());
  EXPECT_FALSE(svm->approximate());

  long svs = 0;
  for (long i = 0; i < n; i++) svs += std::fabs(train->get_alpha(i)) > 1e-10;
  const long expected = libsvm_sv_count(c.name);
  ASSERT_GT(expected, 0);
  // Both solutions satisfy the KKT conditions only up to the tolerance, so
  // a few multipliers on the margin may be tiny on one side and zero on
  // the other (223 against LIBSVM's 220 on nu_svc; with an absolute
  // tolerance it was 280 against 220, and 50 against 8 on one_cls).
  EXPECT_LE(std::abs(svs - expected), std::max(1L, expected / 50))
      << svs << " support vectors against LIBSVM's " << expected;

  auto test_set = make_set(test);
  std::vector<double> preds;
  for (size_t i = 0; i < test.size(); i++) {
    preds.push_back(svm->predict(test_set->get_example(static_cast<long>(i))));
  }
  if (c.regression_tolerance > 0) {
    for (size_t i = 0; i < test.size(); i++) {
      EXPECT_NEAR(preds[i], ref[i], c.regression_tolerance) << i;
    }
    return;
  }
  // Signs may differ only for examples that lie on the boundary within
  // LIBSVM's own precision: its tolerance 0.001 in our units.
  const double band = 0.001 * (c.scale < 0 ? -c.scale / n : c.scale);
  for (size_t i = 0; i < test.size(); i++) {
    if (std::fabs(preds[i]) < band) continue;
    EXPECT_EQ(preds[i] > 0 ? 1.0 : -1.0, ref[i]) << i << " decision " << preds[i];
  }
}

// C < 0 stands for |C| times n (LIBSVM's nu-SVR C in our units).
INSTANTIATE_TEST_SUITE_P(
    Cases, SvmNuDefaults,
    testing::Values(default_case{"nu_svc", "nu_svc", 0.1, 1.0, 0.2, 1.0, 0, -1.0},
                    default_case{"one_cls", "distribution", 0.5, 1.0, 0.1, 1.0, 0, 1.0},
                    default_case{"one_bnd", "distribution", 0.5, 1.0, 0.5, 0.5 / (0.3 * 400), 0,
                                 0.5 / (0.3 * 400)},
                    default_case{"nu_svr", "nu_svr", 1.0, -10.0, 0.2, 1.0, 2e-3, 1.0},
                    default_case{"one_nu", "distribution", 0.5, 1.0, 0.1, -1.0, 0, -1.0}),
    [](const testing::TestParamInfo<default_case>& info) {
      return std::string(info.param.name);
    });

}  // namespace
