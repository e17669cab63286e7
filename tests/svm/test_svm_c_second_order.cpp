// Second-order working-set selection: the partners of the most violating
// example are the candidates whose step gains most, and training with it
// reaches the model of the gradient-only rule in far fewer iterations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "engine/trainer/svm_nu.h"
#include "test_svm_c_fixture.h"

using namespace svm_test;

namespace {

long iterations_in(const std::string& text) {
  const std::string key = "Done training: ";
  const std::size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + key.size());
}

// Two interleaved half circles with a little noise: at a high C most
// multipliers end up free with nearly equal gradients, where the choice of
// partners decides how far a step gets.
std::vector<row> moons(long n, uint64_t seed) {
  lcg g(seed);
  std::vector<row> rows;
  for (long i = 0; i < n; i++) {
    const bool upper = i % 2 == 0;
    const double t = 3.141592653589793 * g.uniform();
    row r;
    r.y = upper ? 1 : -1;
    r.x = upper ? std::vector<double>{std::cos(t), std::sin(t)}
                : std::vector<double>{1 - std::cos(t), 0.5 - std::sin(t)};
    r.x[0] += 0.3 * g.gauss();
    r.x[1] += 0.3 * g.gauss();
    rows.push_back(r);
  }
  return rows;
}

struct outcome {
  long iterations;
  std::vector<double> decisions;
  std::string text;
};

enum class task { classification, regression, nu_regression };

outcome train(task kind, int second_order, const std::vector<row>& rows, long dim, double C,
              double gamma, int second_order_solver = 1) {
  svm_seed_random(3);
  auto set = make_set(rows, dim);
  const bool pattern = kind == task::classification;
  parameters_c p = quiet_parameters(pattern, C);
  p.second_order = second_order;
  p.second_order_solver = second_order_solver;
  p.verbosity = 2;
  if (kind == task::regression) p.epsilon_pos = p.epsilon_neg = 0.05;
  if (kind == task::nu_regression) {
    p.nu = 0.3;
    p.nu_given = 1;
  }
  kernel_radial_c kernel(gamma);
  kernel.init(p.kernel_cache, set.get());
  std::unique_ptr<svm_c> svm;
  if (kind == task::classification) {
    svm = std::make_unique<svm_pattern_c>();
  } else if (kind == task::regression) {
    svm = std::make_unique<svm_regression_c>();
  } else {
    svm = std::make_unique<svm_nu_regression_c>();
  }
  svm->init(&kernel, &p);
  capture out;
  svm->train(set.get());
  outcome o;
  o.text = out.text();
  o.iterations = iterations_in(o.text);
  // Training reorders its set; the decisions are taken on a copy in the
  // original order.
  auto probe_set = make_set(rows, dim);
  svm->predict(probe_set.get());
  for (long i = 0; i < probe_set->size(); i++) o.decisions.push_back(probe_set->get_ys()[i]);
  return o;
}

struct race_case {
  const char* name;
  task kind;
  double C;
  double gamma;
  double fewer;      // second-order iterations at most this share of first-order's
  double tolerance;  // largest difference of a decision value
};

std::ostream& operator<<(std::ostream& out, const race_case& c) { return out << c.name; }

class SecondOrder : public ::testing::TestWithParam<race_case> {};

TEST_P(SecondOrder, ReachesTheSameModelInFewerIterations) {
  const race_case& c = GetParam();
  const std::vector<row> rows =
      c.kind == task::classification ? moons(300, 11) : curve(300, 2, 12);
  const outcome first = train(c.kind, 0, rows, 2, c.C, c.gamma);
  const outcome second = train(c.kind, 1, rows, 2, c.C, c.gamma);
  for (const outcome* o : {&first, &second}) {
    EXPECT_NE(o->text.find("*** Convergence"), std::string::npos) << o->text;
    EXPECT_GT(o->iterations, 0);
  }
  EXPECT_LE(second.iterations, c.fewer * first.iterations)
      << second.iterations << " against " << first.iterations;
  // Both solve the same problem to the same precision.
  double worst = 0;
  for (std::size_t i = 0; i < first.decisions.size(); i++) {
    worst = std::max(worst, std::fabs(first.decisions[i] - second.decisions[i]));
  }
  EXPECT_LT(worst, c.tolerance);
}

const race_case race_cases[] = {
    // Decision values reach 17 here, and multipliers of up to 1000 answer a
    // gradient tolerance of 0.001 with larger moves.
    {"ClassificationAtHighC", task::classification, 1000, 0.5, 0.25, 0.3},
    {"ClassificationAtModerateC", task::classification, 10, 0.5, 1.0, 0.01},
    {"Regression", task::regression, 20, 1.0, 0.25, 0.02},
    // Multipliers bounded by C/n: C 6000 is C 20 per example.
    {"NuRegression", task::nu_regression, 6000, 1.0, 0.5, 0.02},
};

INSTANTIATE_TEST_SUITE_P(Training, SecondOrder, ::testing::ValuesIn(race_cases),
                         [](const auto& info) { return info.param.name; });

// The working set's QP by pair steps: at a high C the written rule's solves
// end at their step limit, and the trainer needs more working sets for the
// same model. Classification (moons) and regression (a curve), C 1000.
TEST(SecondOrderSolver, ReachesTheSameModelWithFewerWorkingSets) {
  for (const task kind : {task::classification, task::regression}) {
    const bool pattern = kind == task::classification;
    const std::vector<row> rows = pattern ? moons(300, 11) : curve(300, 2, 12);
    const outcome written = train(kind, 1, rows, 2, 1000, 0.5, 0);
    const outcome pairs = train(kind, 1, rows, 2, 1000, 0.5, 1);
    SCOPED_TRACE(pattern ? "classification" : "regression");
    for (const outcome* o : {&written, &pairs}) {
      EXPECT_NE(o->text.find("*** Convergence"), std::string::npos) << o->text;
      EXPECT_EQ(o->text.find("relaxed epsilon"), std::string::npos) << o->text;
    }
    EXPECT_LT(pairs.iterations, written.iterations);
    double worst = 0;
    for (std::size_t i = 0; i < written.decisions.size(); i++) {
      worst = std::max(worst, std::fabs(written.decisions[i] - pairs.decisions[i]));
    }
    // As for the selection at a high C above: multipliers of up to 1000
    // answer the gradient tolerance with larger moves.
    EXPECT_LT(worst, 0.3);
  }
}

// Three negatives at zero, the positive 0 at zero, all violating: the
// negative with the smallest key is far from the most violating positive,
// another with a slightly larger key sits right beside it. With two slots
// the partner is the close one, which the gradient alone would pass over.
TEST(SecondOrderSelection, PairsTheMostViolatingExampleWithTheBestGain) {
  auto set = make_set({{1, {0.0}}, {-1, {5.0}}, {-1, {0.2}}, {-1, {3.0}}}, 1);
  for (int second_order : {0, 1}) {
    parameters_c p = quiet_parameters(true, 10.0);
    p.working_set_size = 2;
    p.second_order = second_order;
    kernel_radial_c kernel(1.0);
    kernel.init(p.kernel_cache, set.get());
    probe<svm_pattern_c> t;
    t.init(&kernel, &p);
    t.examples = set.get();
    t.examples_total = 4;
    t.all_alphas = set->get_alphas();
    t.all_ys = set->get_ys();
    t.init_optimizer();
    // Keys (minus the gradient by the signed alpha): 1 - sum for the
    // positive, -1 - sum for the negatives.
    t.sum[0] = -1.0;  // key 2: the top
    t.sum[1] = 0.0;   // key -1, far away
    t.sum[2] = -0.5;  // key -0.5, beside the top
    t.sum[3] = -0.6;  // key -0.4
    t.calculate_working_set();
    ASSERT_EQ(t.working_set_size, 2);
    const std::set<long> chosen(t.working_set.begin(), t.working_set.begin() + 2);
    EXPECT_EQ(chosen, (std::set<long>{0, second_order ? 2L : 1L})) << second_order;
  }
}

}  // namespace
