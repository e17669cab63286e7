// Training runs on in-memory sets end with every example within
// convergence_epsilon of its optimality condition, for the task, kernel and
// loss combinations the trainer supports.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "test_svm_c_fixture.h"

using namespace svm_test;

namespace {

// Trains classifiers and regressors on generated sets and checks the alphas, threshold, statistics
// and printed report they leave behind. A table of parameter combinations drives one parameterised
// test, which reads the end-of-training state from a probe around the trainer; the other tests pin
// single behaviours on sets of their own. The calls follow a fixed order: the kernel is bound to
// the set, the trainer to kernel and parameters, and then training runs. Training writes its
// results into the set and may also change the parameters, so both are read back afterwards and a
// set that is trained again does not start fresh.
struct train_case {
  std::string name;
  bool pattern;
  bool radial;
  // Zero or less asks the trainer to derive C from the kernel diagonal.
  double C;
  double Lpos = 1, Lneg = 1;
  double eps_pos = 0, eps_neg = 0;
  int biased = 1;
  int shrink_const = 50;
  int quad_pos = 0, quad_neg = 0;
  int balance = 0;
  long n = 150;
  int working_set_size = 10;
  int kernel_cache = 256;
};

// googletest prints a failing parameter through this operator; without it the struct would show up
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const train_case& c) { return out << c.name; }

class TrainCase : public ::testing::TestWithParam<train_case> {};

std::unique_ptr<kernel_c> make_kernel(bool radial) {
  if (radial) return std::make_unique<kernel_radial_c>(0.5);
  return std::make_unique<kernel_dot_c>();
}

TEST_P(TrainCase, EndsWithEveryExampleWithinTheKktPrecision) {
  const train_case& c = GetParam();
  const long dim = 3;
  auto set = make_set(c.pattern ? classes(c.n, dim, 7 + c.n) : curve(c.n, dim, 11 + c.n), dim);
  parameters_c p = quiet_parameters(c.pattern, c.C);
  p.verbosity = 2;  // the probe's end-of-training check runs with the report
  p.Lpos = c.Lpos;
  p.Lneg = c.Lneg;
  p.epsilon_pos = c.eps_pos;
  p.epsilon_neg = c.eps_neg;
  p.biased = c.biased;
  p.shrink_const = c.shrink_const;
  p.quadraticLossPos = c.quad_pos;
  p.quadraticLossNeg = c.quad_neg;
  p.balance_cost = c.balance;
  p.working_set_size = c.working_set_size;
  p.kernel_cache = c.kernel_cache;
  auto kernel = make_kernel(c.radial);
  kernel->init(p.kernel_cache, set.get());

  // The owner deletes the trainer through the base class, while exactly one of the two typed
  // pointers is set, because checked and at_end are reachable only through the probe type.
  std::unique_ptr<svm_c> owner;
  probe<svm_pattern_c>* pattern = nullptr;
  probe<svm_regression_c>* regression = nullptr;
  if (c.pattern) {
    pattern = new probe<svm_pattern_c>();
    owner.reset(pattern);
  } else {
    regression = new probe<svm_regression_c>();
    owner.reset(regression);
  }
  capture out;
  owner->init(kernel.get(), &p);
  svm_result r = owner->train(set.get());

  // Copied before the later call of test(), so the searches cover only what init and train
  // printed.
  const std::string text = out.text();
  EXPECT_NE(text.find("*** Convergence"), std::string::npos) << text;
  // The lower-case c keeps this search apart from the one above: neither text can match the
  // other's message.
  EXPECT_EQ(text.find("No convergence"), std::string::npos);
  EXPECT_EQ(text.find("relaxed epsilon"), std::string::npos);
  EXPECT_EQ(p.working_set_size, c.working_set_size);  // restored

  // The lambda is generic because the two probes are different types. A failed ASSERT_TRUE leaves
  // only the lambda, so the checks on the set below still run.
  auto check = [&](auto* t) {
    ASSERT_TRUE(t->checked);
    // Shrunk examples must be active again for the final check, or their optimality would go
    // unexamined.
    EXPECT_EQ(t->at_end.active, set->size());
    EXPECT_GE(t->at_end.worst_lambda, -p.convergence_epsilon);
    // The cached sums come from single-precision kernel rows.
    EXPECT_LT(t->at_end.worst_sum_error, 1e-5);
    // The constraint that the alphas sum to zero comes from the threshold b. An unbiased machine
    // has no such constraint, so its total may be anything.
    if (c.biased) {
      EXPECT_NEAR(t->at_end.alpha_total, 0, 1e-6);
    }
  };
  if (pattern) check(pattern);
  if (regression) check(regression);

  // Read after training, since the trainer replaces a non-positive C and balance_cost rewrites the
  // weights. Quadratic loss leaves a side unbounded, which 1e20 stands for.
  const double Cpos = c.quad_pos ? 1e20 : p.get_Cpos();
  const double Cneg = c.quad_neg ? 1e20 : p.get_Cneg();
  long svs = 0;
  for (long i = 0; i < set->size(); i++) {
    const double a = set->get_alpha(i);
    // The sides are crossed: Cneg limits positive alphas and Cpos negative ones. In
    // pattern_asymmetric_L, C = 2 with L+ = 0.3 and L- = 1.5 allows alphas from -0.6 to 3.
    EXPECT_LE(a, Cneg + 1e-9);
    EXPECT_GE(a, -Cpos - 1e-9);
    if (c.pattern) {
      EXPECT_GE(a * set->get_y(i), 0) << "alpha takes the sign of y";
    }
    if (std::fabs(a) > 1e-10) svs++;
  }
  EXPECT_EQ(r.number_svs, svs);
  EXPECT_TRUE(set->initialised_alpha());
  // The statistics see the same predictions as a test on the same set (up
  // to the single precision of the kernel rows behind the cached sums).
  svm_result tested = owner->test(set.get(), 0);
  EXPECT_NEAR(tested.MSE, r.MSE, 1e-6 * (1 + r.MSE));
  EXPECT_NEAR(tested.loss, r.loss, 1e-6 * (1 + r.loss));
  // Exact equality holds for regression because accuracy is the constant -1 there; for
  // classification it needs no prediction so close to zero that rounding flips its sign.
  EXPECT_EQ(tested.accuracy, r.accuracy);
  if (c.pattern) {
    EXPECT_GT(r.accuracy, 0.7);
  }
}

// Entries are positional and fields left out keep their defaults, so a field inserted in the
// middle of the struct would silently shift the values here. For example, the tail 1, 50, 0, 0, 0,
// 7, 10 reads as biased, shrink_const 50, no quadratic loss on either side, no balancing, 7
// examples and a working set of 10.
const train_case cases[] = {
    {"pattern_linear", true, false, 1.0},
    {"pattern_radial", true, true, 1.0},
    {"pattern_radial_no_shrinking", true, true, 1.0, 1, 1, 0, 0, 1, 100000},
    {"pattern_radial_eager_shrinking", true, true, 1.0, 1, 1, 0, 0, 1, 2},
    {"pattern_linear_eager_shrinking", true, false, 0.5, 1, 1, 0, 0, 1, 3},
    {"pattern_radial_unbiased", true, true, 1.0, 1, 1, 0, 0, 0},
    {"pattern_linear_unbiased", true, false, 1.0, 1, 1, 0, 0, 0},
    {"pattern_asymmetric_L", true, true, 2.0, 0.3, 1.5},
    {"pattern_quadratic_loss_pos", true, true, 1.0, 1, 1, 0, 0, 1, 50, 1, 0},
    {"pattern_quadratic_loss", true, true, 1.0, 1, 1, 0, 0, 1, 50, 1, 1},
    {"pattern_linear_quadratic_loss", true, false, 1.0, 1, 1, 0, 0, 1, 50, 1, 1},
    {"pattern_balance_cost", true, true, 1.0, 1, 1, 0, 0, 1, 50, 0, 0, 1},
    {"pattern_C_from_kernel", true, true, 0.0},
    {"pattern_linear_C_from_kernel", true, false, -1.0},
    {"pattern_set_smaller_than_working_set", true, true, 1.0, 1, 1, 0, 0, 1, 50, 0, 0, 0, 7, 10},
    {"pattern_large_working_set", true, true, 1.0, 1, 1, 0, 0, 1, 50, 0, 0, 0, 150, 40},
    {"pattern_radial_one_row_cache", true, true, 1.0, 1, 1, 0, 0, 1, 3, 0, 0, 0, 400, 10, 0},
    {"regression_radial_one_row_cache", false, true, 1.0, 1, 1, 0.05, 0.05, 1, 3, 0, 0, 0, 300, 10, 0},
    // 326 of 400 rows fit: shrinking keeps the rows at full length, and the
    // rows must be right again when the shrunk examples come back.
    {"pattern_radial_partial_cache", true, true, 1.0, 1, 1, 0, 0, 1, 3, 0, 0, 0, 400, 10, 1},
    {"regression_radial_partial_cache", false, true, 1.0, 1, 1, 0.05, 0.05, 1, 3, 0, 0, 0, 400, 10, 1},
    {"regression_linear", false, false, 1.0, 1, 1, 0.1, 0.1},
    {"regression_radial", false, true, 1.0, 1, 1, 0.1, 0.1},
    {"regression_radial_zero_epsilon", false, true, 1.0},
    {"regression_radial_no_shrinking", false, true, 1.0, 1, 1, 0.05, 0.05, 1, 100000},
    {"regression_radial_eager_shrinking", false, true, 1.0, 1, 1, 0.05, 0.05, 1, 2},
    {"regression_radial_unbiased", false, true, 1.0, 1, 1, 0.1, 0.1, 0},
    {"regression_linear_unbiased", false, false, 1.0, 1, 1, 0.1, 0.1, 0},
    {"regression_asymmetric_L", false, true, 2.0, 0.5, 1.5, 0.1, 0.1},
    {"regression_asymmetric_epsilon", false, true, 1.0, 1, 1, 0.02, 0.2},
    {"regression_quadratic_loss_neg", false, true, 1.0, 1, 1, 0.1, 0.1, 1, 50, 0, 1},
    {"regression_quadratic_loss", false, true, 1.0, 1, 1, 0.1, 0.1, 1, 50, 1, 1},
    {"regression_linear_quadratic_loss", false, false, 1.0, 1, 1, 0.1, 0.1, 1, 50, 1, 1},
    {"regression_C_from_kernel", false, true, 0.0, 1, 1, 0.1, 0.1},
};

// The case name becomes part of the test name, so it must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Combinations, TrainCase, ::testing::ValuesIn(cases),
                         [](const auto& info) { return info.param.name; });

// Trains a radial classifier on `set` with the given parameters.
svm_result train_pattern(example_set_c* set, parameters_c& p, kernel_c& kernel) {
  // Binding on each call lets one kernel object serve several runs. The trainer itself is local:
  // what outlasts the call is the returned statistics and whatever was written to the set and p.
  kernel.init(p.kernel_cache, set);
  svm_pattern_c svm;
  svm.init(&kernel, &p);
  return svm.train(set);
}

}  // namespace

TEST(Train, NonPositiveCBecomesTheInverseMeanKernelDiagonal) {
  const long dim = 2;
  auto set = make_set(classes(40, dim, 3), dim);
  double mean = 0;
  for (long i = 0; i < set->size(); i++) {
    mean += kernel_c::innerproduct(set->get_example(i), set->get_example(i));
  }
  mean /= set->size();
  parameters_c p = quiet_parameters(true, 0.0);
  // The message about the chosen C is looked for below, so the run has to be talkative enough to
  // print it.
  p.verbosity = 2;
  kernel_dot_c kernel;
  capture out;
  train_pattern(set.get(), p, kernel);
  EXPECT_DOUBLE_EQ(p.C, 1 / mean);
  // Formatting through a stream rounds the number for printing; the full precision is compared on
  // p.C above.
  std::ostringstream expected;
  expected << "C set to " << 1 / mean;
  EXPECT_NE(out.text().find(expected.str()), std::string::npos);
}

TEST(Train, BalanceCostWeighsTheClassesBySize) {
  // 90 positives and 10 negatives: L+ = 0.9, L- = 0.1, so positive alphas
  // stay below 0.1 C and negative ones above -0.9 C.
  std::vector<row> rows = classes(100, 2, 5, 0.2);
  // Labels are overwritten by index to get exactly 90 and 10, whatever classes() assigned.
  for (long i = 0; i < 100; i++) rows[i].y = i < 90 ? 1 : -1;
  auto set = make_set(rows, 2);
  parameters_c p = quiet_parameters(true, 10.0);
  p.balance_cost = 1;
  kernel_radial_c kernel(1.0);
  train_pattern(set.get(), p, kernel);
  EXPECT_DOUBLE_EQ(p.Lpos, 0.9);
  EXPECT_DOUBLE_EQ(p.Lneg, 0.1);
  double largest = 0;
  double smallest = 0;
  for (long i = 0; i < set->size(); i++) {
    largest = std::max(largest, set->get_alpha(i));
    smallest = std::min(smallest, set->get_alpha(i));
  }
  // The bounds follow from C = 10: 10 * 0.1 = 1 for positive alphas and 10 * 0.9 = 9 for negative
  // ones.
  EXPECT_LE(largest, 1.0 + 1e-9);
  EXPECT_GE(smallest, -9.0 - 1e-9);
  EXPECT_NEAR(largest, 1.0, 1e-9) << "overlapping classes put some positive alpha on its bound";
}

TEST(Train, VerbosityThreePrintsOneDotPerIterationAndClosesTheLine) {
  auto set = make_set(classes(60, 2, 9), 2);
  parameters_c p = quiet_parameters(true, 1.0);
  p.verbosity = 3;
  kernel_radial_c kernel(0.5);
  capture out;
  train_pattern(set.get(), p, kernel);
  const std::vector<std::string> lines = out.lines();
  // Must stop the test here on failure, because lines[0] and lines[1] are read next.
  ASSERT_GE(lines.size(), 3u);
  const std::string& dots = lines[0];
  EXPECT_FALSE(dots.empty());
  EXPECT_EQ(dots.find_first_not_of('.'), std::string::npos) << dots;
  EXPECT_EQ(lines[1], "*** Convergence");
  std::ostringstream done;
  // Ties the two reports together: 12 dots require the text "12 iterations."
  done << "Done training: " << dots.size() << " iterations.";
  EXPECT_NE(out.text().find(done.str()), std::string::npos);
}

TEST(Train, RunningOutOfIterationsReportsTimeUpAndTheReachedPrecision) {
  auto set = make_set(classes(80, 3, 21), 3);
  parameters_c p = quiet_parameters(true, 10.0);
  // Each step changes at most one working set of alphas, so two steps are far too few for 80
  // overlapping examples with a large C.
  p.max_iterations = 2;
  kernel_radial_c kernel(0.5);
  capture out;
  train_pattern(set.get(), p, kernel);
  const std::string text = out.text();
  EXPECT_NE(text.find("*** No convergence: Time up."), std::string::npos);
  // The statistics state the relaxed precision even at verbosity 0.
  EXPECT_NE(text.find("WARNING: The results were obtained using a relaxed epsilon of "),
            std::string::npos);
  EXPECT_EQ(text.find("*** Convergence"), std::string::npos);
}

TEST(Train, SecondRunStartsFromTheStoredAlphas) {
  auto set = make_set(classes(120, 3, 33), 3);
  parameters_c p = quiet_parameters(true, 1.0);
  p.verbosity = 2;
  kernel_radial_c kernel(0.5);
  svm_result first;
  {
    // The block ends this capture before the second one starts, so the searches below see only the
    // second run.
    capture out;
    first = train_pattern(set.get(), p, kernel);
  }
  capture out;
  // A new trainer is built inside the helper, so the first solution can reach this run only
  // through the alphas stored in the set.
  svm_result second = train_pattern(set.get(), p, kernel);
  EXPECT_NE(out.text().find("Initialising variables, this may take some time."),
            std::string::npos);
  EXPECT_NE(out.text().find("Done training: 1 iterations."), std::string::npos)
      << "a converged start needs one step";
  EXPECT_EQ(first.number_svs, second.number_svs);
  // Looser than the other comparisons, as the extra step may still move the solution within the
  // convergence precision.
  EXPECT_NEAR(first.loss, second.loss, 1e-3);
}

TEST(Train, RegressionFitsTheCurveWithinTheTube) {
  auto set = make_set(curve(200, 2, 17), 2);
  parameters_c p = quiet_parameters(false, 10.0);
  p.epsilon_pos = p.epsilon_neg = 0.1;
  kernel_radial_c kernel(1.0);
  // Set up by hand instead of through train_pattern, which builds a classifier and destroys it on
  // return; predict() below needs the trainer alive.
  kernel.init(p.kernel_cache, set.get());
  svm_regression_c svm;
  svm.init(&kernel, &p);
  svm_result r = svm.train(set.get());
  EXPECT_EQ(r.accuracy, -1);
  EXPECT_LT(r.MSE, 0.03);
  // Examples strictly inside the tube carry no alpha.
  for (long i = 0; i < set->size(); i++) {
    const double residual = set->get_y(i) - svm.predict(i);
    // The 2e-3 keeps examples near the edge out, since training stops at a finite precision. A
    // residual of 0.05 demands an alpha of exactly 0, while 0.099 is not checked.
    if (std::fabs(residual) < 0.1 - 2e-3) {
      EXPECT_EQ(set->get_alpha(i), 0) << i;
    }
  }
}

TEST(Train, QuadraticLossTrainsTheSquaredSlackProblem) {
  // With quadratic loss the multipliers are unbounded and every support
  // vector of overlapping classes sits at y f(x) = 1 - |alpha| / (C L).
  auto set = make_set(classes(120, 2, 61, 0.5), 2);
  parameters_c p = quiet_parameters(true, 2.0);
  p.quadraticLossPos = p.quadraticLossNeg = 1;
  // Unequal weights make a mix-up of the two sides visible in the margins.
  p.Lpos = 0.5;
  kernel_dot_c kernel;
  kernel.init(p.kernel_cache, set.get());
  svm_pattern_c svm;
  svm.init(&kernel, &p);
  svm.train(set.get());
  long svs = 0;
  for (long i = 0; i < set->size(); i++) {
    const double a = set->get_alpha(i);
    // The margin equation holds only for support vectors; other examples merely have to lie at or
    // beyond a margin of 1.
    if (a == 0) continue;
    svs++;
    // alpha > 0 (positive example) is bounded by C L-, alpha < 0 by C L+.
    const double c_side = a > 0 ? p.C * p.Lneg : p.C * p.Lpos;
    // For alpha = -0.4 the side constant is 2 * 0.5 = 1, so the expected margin is 1 - 0.4 = 0.6.
    const double margin = set->get_y(i) * svm.predict(i);
    EXPECT_NEAR(margin, 1 - std::fabs(a) / c_side, 5e-3) << i;
  }
  // Guards against a loop that passes because it skipped nearly every example.
  EXPECT_GT(svs, 10);
}

TEST(Train, ConvergingInTheLastAllowedIterationIsNoTimeUp) {
  const std::vector<row> rows = classes(70, 3, 91);
  long needed = 0;
  {
    auto set = make_set(rows, 3);
    parameters_c p = quiet_parameters(true, 1.0);
    p.verbosity = 2;
    kernel_radial_c kernel(0.5);
    capture out;
    // The same random fills in every run, so the runs take the same path.
    svm_seed_random(4);
    train_pattern(set.get(), p, kernel);
    const std::string text = out.text();
    const std::size_t at = text.find("Done training: ");
    ASSERT_NE(at, std::string::npos);
    // 15 is the length of "Done training: ", and stol stops at the blank after the number.
    needed = std::stol(text.substr(at + 15));
  }
  // With a single iteration, needed - 1 would be a limit of 0 and no longer a run cut one step
  // short.
  ASSERT_GT(needed, 1);
  for (long limit : {needed, needed - 1}) {
    // Built anew from the same rows, because a set already trained would start from its stored
    // alphas and need fewer steps.
    auto set = make_set(rows, 3);
    parameters_c p = quiet_parameters(true, 1.0);
    p.max_iterations = static_cast<int>(limit);
    kernel_radial_c kernel(0.5);
    capture out;
    svm_seed_random(4);
    train_pattern(set.get(), p, kernel);
    const bool time_up = out.text().find("*** No convergence: Time up.") != std::string::npos;
    // If 12 iterations are needed, a limit of 12 must end without the message and a limit of 11
    // must print it.
    EXPECT_EQ(time_up, limit < needed) << limit;
  }
}

TEST(Train, EveryAlphaAtItsBoundTakesBFromAllExamples) {
  // Two examples far from a margin of 1 with a tiny C: both alphas end at
  // their bounds, so b averages y - sum over all examples.
  auto set = make_set({{1, {2.0}}, {-1, {-1.0}}}, 1);
  parameters_c p = quiet_parameters(true, 0.01);
  kernel_dot_c kernel;
  train_pattern(set.get(), p, kernel);
  EXPECT_DOUBLE_EQ(set->get_alpha(0), 0.01);
  // The dot kernel gives 4, -2 and 1, so the sums are 0.01 * 4 + 0.01 * 2 = 0.06 and -0.01 * 2 -
  // 0.01 * 1 = -0.03. With b, both margins are 0.045, far below 1, which is why neither alpha
  // leaves its bound.
  EXPECT_DOUBLE_EQ(set->get_alpha(1), -0.01);
  // sum = (0.06, -0.03): b = ((1 - 0.06) + (-1 + 0.03)) / 2
  EXPECT_NEAR(set->get_b(), -0.015, 1e-12);
}

TEST(Train, TalkativeRunWritesTheStepDetails) {
  auto set = make_set(curve(40, 2, 5), 2);
  parameters_c p = quiet_parameters(false, 1.0);
  p.epsilon_pos = p.epsilon_neg = 0.05;
  p.verbosity = 5;
  // A low value makes shrinking start early, so that even this short run prints its shrinking
  // line.
  p.shrink_const = 2;
  kernel_radial_c kernel(1.0);
  kernel.init(p.kernel_cache, set.get());
  svm_regression_c svm;
  svm.init(&kernel, &p);
  capture out;
  svm.train(set.get());
  const std::string text = out.text();
  // Only the presence of each piece is checked, not the order, and a failure names the missing
  // one.
  for (const char* piece :
       {"training started\n", "Initing optimizer\n", "Initing working set\n", "WS is: ",
        "WS alphas: ", "WS nablas: ", "WS lambdas: ", "WS at_bounds: ", "optimizer iteration 1\n",
        "smo ended with result ", "lambda_WS = ", "smo: Resulting values:", "descend = ",
        "lambda_eq = ", " variables total, ", " variables at lower bound, ",
        " variables shrinked\n", "*** Convergence\n", "Done training: ", "Target function: "}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece;
  }
}

TEST(Train, AnEmptySetEndsWithNoTrainingSetGiven) {
  example_set_c empty(0, 2);
  parameters_c p = quiet_parameters(true, 1.0);
  kernel_dot_c kernel;
  capture out;
  svm_result r = train_pattern(&empty, p, kernel);
  EXPECT_NE(out.text().find("No training set given"), std::string::npos);
  // A loss of -1 marks statistics that were never computed, as a real loss cannot be negative.
  EXPECT_EQ(r.loss, -1);
  EXPECT_EQ(r.number_svs, 0);
  // Ending early must leave the caller's working set size as it was, even though the set has fewer
  // examples than that.
  EXPECT_EQ(p.working_set_size, 10);
}
