// Regression trainer: the candidate test of an alpha that is snapped to
// zero judges it on the side it now belongs to, and a generated regression
// set converges within a modest number of iterations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_svm_c_fixture.h"

using namespace svm_test;

namespace {

// A regression trainer on a one-example set with its optimiser state
// allocated; the test sets alpha, the cached sum and lambda_eq by hand.
struct one_example {
  one_example() {
    set = make_set({{1.0, {0.0}}}, 1);
    p = quiet_parameters(false, 10.0);
    p.epsilon_pos = p.epsilon_neg = 0.1;
    kernel.init(p.kernel_cache, set.get());
    t.init(&kernel, &p);
    t.examples = set.get();
    t.examples_total = 1;
    t.all_alphas = set->get_alphas();
    t.all_ys = set->get_ys();
    t.init_optimizer();
  }
  std::unique_ptr<example_set_c> set;
  parameters_c p;
  kernel_dot_c kernel;
  probe<svm_regression_c> t;
};

struct snap_case {
  std::string name;
  double alpha;      // a leftover within is_zero of 0
  double sum;        // cached sum of the example (y = 1, epsilon 0.1)
  double lambda_eq;  // so the prediction is sum + lambda_eq
  int side;          // side of the example once its alpha is 0
  double nabla;      // gradient on that side
  double lambda;     // KKT measure on that side
  int candidate;
};

std::ostream& operator<<(std::ostream& out, const snap_case& c) { return out << c.name; }

class SnapToZero : public ::testing::TestWithParam<snap_case> {};

// The solver leaves a variable it pushed to zero at the QP's lower bound
// -is_zero, so the alpha comes back with the sign of the other side. Once
// the candidate test has put it at exactly 0 it belongs to the side that
// is_alpha_neg gives, and both its gradient and its KKT measure must be
// those of that side: measured with the other side's gradient, an example
// inside the tube looked like a gross violator and took a working-set slot
// in every iteration.
TEST_P(SnapToZero, JudgesTheExampleOnItsNewSide) {
  const snap_case& c = GetParam();
  one_example b;
  b.t.all_alphas[0] = c.alpha;
  b.t.sum[0] = c.sum;
  b.t.lambda_eq = c.lambda_eq;
  double nabla = 0;
  double lambda = 0;
  int flag = 0;
  const int candidate = b.t.feasible(0, &nabla, &lambda, &flag);
  EXPECT_EQ(b.t.all_alphas[0], 0.0);
  EXPECT_EQ(b.t.is_alpha_neg(0), c.side);
  EXPECT_NEAR(nabla, c.nabla, 1e-12);
  EXPECT_NEAR(lambda, c.lambda, 1e-12);
  // The selection test agrees with the KKT measure of the convergence test.
  EXPECT_NEAR(lambda, b.t.lambda(0), 1e-12);
  EXPECT_NEAR(nabla, b.t.nabla(0), 1e-12);
  EXPECT_EQ(candidate, c.candidate);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(b.t.at_bound[0], c.lambda >= 0 ? 1 : 0);
}

const snap_case snap_cases[] = {
    // Left on the negative side, prediction 0.95 inside the tube below y.
    {"NegativeLeftoverInsideTheTube", -1e-10, 1.45, -0.5, 1, 0.55, 0.05, 0},
    // Left on the positive side, prediction 1.05 inside the tube above y.
    {"PositiveLeftoverInsideTheTube", 1e-10, 0.55, 0.5, -1, 0.55, 0.05, 0},
    // Prediction 0.8 below the tube: a true violator, keyed by the
    // positive side's gradient.
    {"NegativeLeftoverBelowTheTube", -1e-10, 1.3, -0.5, 1, 0.4, -0.1, 1},
    // Prediction 1.2 above the tube.
    {"PositiveLeftoverAboveTheTube", 1e-10, 0.7, 0.5, -1, 0.4, -0.1, 1},
};

INSTANTIATE_TEST_SUITE_P(Regression, SnapToZero, ::testing::ValuesIn(snap_cases),
                         [](const auto& info) { return info.param.name; });

long iterations_of(const std::string& text) {
  const std::string key = "Done training: ";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return -1;
  return std::atol(text.c_str() + at + key.size());
}

// 300 noisy samples of a smooth function of 10 attributes, radial kernel.
// The trainer needs about 3 700 iterations; with the side mix-up above it
// never converged (after 300 000 iterations it still stood at a precision
// of 0.027).
TEST(RegressionConvergence, GeneratedSetConvergesWithinTenThousandIterations) {
  auto set = make_set(curve(300, 10, 5), 10);
  parameters_c p = quiet_parameters(false, 10.0);
  p.epsilon_pos = p.epsilon_neg = 0.1;
  p.verbosity = 2;
  p.max_iterations = 10000;
  kernel_radial_c kernel(0.1);
  kernel.init(p.kernel_cache, set.get());
  probe<svm_regression_c> svm;
  svm.init(&kernel, &p);
  svm_seed_random(1);
  capture out;
  svm.train(set.get());
  const std::string text = out.text();
  EXPECT_EQ(text.find("*** No convergence: Time up."), std::string::npos);
  EXPECT_NE(text.find("*** Convergence"), std::string::npos);
  const long iterations = iterations_of(text);
  EXPECT_GT(iterations, 0);
  EXPECT_LE(iterations, 10000);
  ASSERT_TRUE(svm.checked);
  EXPECT_GE(svm.at_end.worst_lambda, -p.convergence_epsilon);
}

}  // namespace
