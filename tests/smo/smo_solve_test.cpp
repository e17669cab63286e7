// The three solve entry points on small QPs with known optima.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "qp_fixture.h"
#include "engine/solver/smo.h"

namespace {

// Runs one of the solvers on `p` from `x` (changed in place).
int run(smo_c& smo, owned_qp& p, std::vector<double>& x, constraints kind) {
  switch (kind) {
    case constraints::none: return smo.smo_solve_single(&p.qp, x.data());
    case constraints::signed_sum: return smo.smo_solve(&p.qp, x.data());
    case constraints::both_sums:
      return smo.smo_solve_const_sum(&p.qp, x.data());
  }
  return -1;
}

// ---- worked by hand ------------------------------------------------------

TEST(SmoSolveSingle, ClampsEachVariableToItsBox) {
  // 1/2 (x0^2 + x1^2) - 2 x0 + x1 on [0,1]^2: unconstrained minimiser (2,-1)
  // is clamped to (1, 0).
  owned_qp p({-2, 1}, {1, 0, 0, 1}, {1, 1}, {0, 0}, {1, 1});
  std::vector<double> x{0.5, 0.5};
  smo_c smo(1e-10, 1e-9, 1000);
  EXPECT_EQ(smo.smo_solve_single(&p.qp, x.data()), 0);
  EXPECT_DOUBLE_EQ(x[0], 1.0);
  EXPECT_DOUBLE_EQ(x[1], 0.0);
  EXPECT_EQ(smo.get_lambda_eq(), 0.0);
}

TEST(SmoSolveSingle, CoupledInteriorMinimum) {
  // H = [[2,1],[1,2]], c = (-3,-3): minimiser (1,1) inside [0,5]^2.
  owned_qp p({-3, -3}, {2, 1, 1, 2}, {1, -1}, {0, 0}, {5, 5});
  std::vector<double> x{0, 0};
  smo_c smo(1e-10, 1e-9, 10000);
  EXPECT_EQ(smo.smo_solve_single(&p.qp, x.data()), 0);
  EXPECT_NEAR(x[0], 1.0, 1e-8);
  EXPECT_NEAR(x[1], 1.0, 1e-8);
}

TEST(SmoSolve, TwoPointClassifierDual) {
  // Dual of two examples with labels +1/-1 and K = diag(2,1):
  // H = diag(2,1), c = -1, alpha0 - alpha1 = 0, 0 <= alpha <= 10.
  // alpha0 = alpha1 = a minimises 1.5 a^2 - 2a: a = 2/3. Gradients
  // (1/3, -1/3) give the multiplier -1/3 (sum_k + s_k lambda = 0).
  owned_qp p({-1, -1}, {2, 0, 0, 1}, {1, -1}, {0, 0}, {10, 10});
  std::vector<double> x{0, 0};
  smo_c smo(1e-10, 1e-9, 1000);
  EXPECT_EQ(smo.smo_solve(&p.qp, x.data()), 0);
  EXPECT_NEAR(x[0], 2.0 / 3, 1e-9);
  EXPECT_NEAR(x[1], 2.0 / 3, 1e-9);
  EXPECT_NEAR(smo.get_lambda_eq(), -1.0 / 3, 1e-9);
}

TEST(SmoSolveConstSum, KeepsBothClassSumsWhenOneClassIsAtBounds) {
  // Classes {0,1} (A=+1) and {2,3} (A=-1), H = I, c = (-1,1,0,0), box [0,1],
  // start 0.5 everywhere: each class keeps its sum 1. Positives: minimise
  // 1/2(x0^2+x1^2) - x0 + x1 on x0 + x1 = 1 -> (1, 0) after clamping;
  // negatives stay at (0.5, 0.5). Only negatives are free, with gradient
  // 0.5, so nu - eq = -0.5 for them and nu + eq = 0 for the positives.
  owned_qp p({-1, 1, 0, 0}, std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0,
                                                0, 0, 1, 0, 0, 0, 0, 1},
             {1, 1, -1, -1}, {0, 0, 0, 0}, {1, 1, 1, 1});
  std::vector<double> x{0.5, 0.5, 0.5, 0.5};
  smo_c smo(1e-10, 1e-9, 1000);
  EXPECT_EQ(smo.smo_solve_const_sum(&p.qp, x.data()), 0);
  EXPECT_DOUBLE_EQ(x[0], 1.0);
  EXPECT_DOUBLE_EQ(x[1], 0.0);
  EXPECT_DOUBLE_EQ(x[2], 0.5);
  EXPECT_DOUBLE_EQ(x[3], 0.5);
  EXPECT_DOUBLE_EQ(smo.get_lambda_nu(), -0.25);
  EXPECT_DOUBLE_EQ(smo.get_lambda_eq(), 0.25);
}

// ---- against the exact solver ---------------------------------------------

struct random_case {
  constraints kind;
  long n;
  unsigned seed;
};

class SmoAgainstExact : public ::testing::TestWithParam<random_case> {};

TEST_P(SmoAgainstExact, ReachesTheOptimumAndKeepsTheConstraints) {
  const random_case rc = GetParam();
  std::mt19937 gen(rc.seed);
  for (int round = 0; round < 20; round++) {
    std::vector<double> c, H, A, l, u, start;
    random_problem(gen, rc.n, c, H, A, l, u, start);
    owned_qp p(c, H, A, l, u);
    const std::vector<double> expected = exact_minimum(p, start, rc.kind);
    ASSERT_FALSE(expected.empty());

    // A tolerance of 1e-6 on the gradient: the two-variable descent test
    // cannot tell steps much below 1e-8 from rounding.
    std::vector<double> x = start;
    smo_c smo(1e-10, 1e-6, 100000);
    const int result = run(smo, p, x, rc.kind);
    SCOPED_TRACE(::testing::Message() << "round " << round);
    EXPECT_EQ(result, 0);
    for (long i = 0; i < rc.n; i++) {
      EXPECT_GE(x[i], l[i]);
      EXPECT_LE(x[i], u[i]);
      EXPECT_NEAR(x[i], expected[i], 1e-5) << "variable " << i;
    }
    EXPECT_NEAR(p.objective(x), p.objective(expected), 1e-9);
    if (rc.kind == constraints::signed_sum) {
      EXPECT_NEAR(p.a_sum(x), p.a_sum(start), 1e-12);
    }
    if (rc.kind == constraints::both_sums) {
      EXPECT_NEAR(p.signed_sum(x, 1), p.signed_sum(start, 1), 1e-12);
      EXPECT_NEAR(p.signed_sum(x, -1), p.signed_sum(start, -1), 1e-12);
    }

    // The multipliers the solver reports make the free variables
    // stationary: sum_k + nu + s_k eq = 0.
    const std::vector<double> g = p.gradient(x);
    const double eq = smo.get_lambda_eq();
    const double nu =
        rc.kind == constraints::both_sums ? smo.get_lambda_nu() : 0.0;
    for (long i = 0; i < rc.n; i++) {
      if (x[i] > l[i] && x[i] < u[i]) {
        const double s = A[i] > 0 ? 1 : -1;
        EXPECT_NEAR(g[i] + nu + s * eq, 0.0, 1e-5) << "variable " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Problems, SmoAgainstExact,
    ::testing::Values(random_case{constraints::none, 3, 11},
                      random_case{constraints::none, 6, 12},
                      random_case{constraints::signed_sum, 3, 21},
                      random_case{constraints::signed_sum, 6, 22},
                      random_case{constraints::both_sums, 4, 31},
                      random_case{constraints::both_sums, 6, 32},
                      random_case{constraints::both_sums, 8, 33}));

// ---- stopping ---------------------------------------------------------------

// A start that is already optimal: the stop test needs more than two
// iterations, so a limit of 2 ends at the limit and a limit of 3 converges.
struct optimal_start_case {
  constraints kind;
  int at_limit_2;  // code when stopped by the limit of 2 iterations
};

class SmoOptimalStart : public ::testing::TestWithParam<optimal_start_case> {
};

TEST_P(SmoOptimalStart, TakesThreeStepsBeforeStopping) {
  const optimal_start_case oc = GetParam();
  // H = I, c = -1, box [0,2], signs (+,+,-,-): x = 1 everywhere is the
  // unconstrained minimiser and satisfies any sums.
  std::vector<double> H(16, 0.0);
  for (int i = 0; i < 4; i++) H[i * 4 + i] = 1;
  owned_qp p({-1, -1, -1, -1}, H, {1, 1, -1, -1}, {0, 0, 0, 0},
             {2, 2, 2, 2});
  for (long limit : {2L, 3L}) {
    std::vector<double> x{1, 1, 1, 1};
    smo_c smo(1e-10, 0.001, limit);
    const int result = run(smo, p, x, oc.kind);
    EXPECT_EQ(result, limit == 2 ? oc.at_limit_2 : 0) << "limit " << limit;
    EXPECT_EQ(x, (std::vector<double>{1, 1, 1, 1}));
  }
}

// At the optimum no pair moves (smo_solve: cycle, 1 + 1), the single steps do
// not move (1 + 0), and no pair of a class moves (const sum: 1 + failed).
INSTANTIATE_TEST_SUITE_P(
    Solvers, SmoOptimalStart,
    ::testing::Values(optimal_start_case{constraints::none, 1},
                      optimal_start_case{constraints::signed_sum, 2},
                      optimal_start_case{constraints::both_sums, 2}));

TEST(SmoResultCodes, LimitAfterAMovingStep) {
  // From a start far from the optimum, a limit of 0 stops after the first
  // step, which moved: smo_solve 1 + no cycle, single 1 + moved, const sum
  // 1 + not failed.
  struct row {
    constraints kind;
    int expected;
  };
  for (const row r : {row{constraints::signed_sum, 1}, row{constraints::none, 2},
                      row{constraints::both_sums, 1}}) {
    std::vector<double> H(16, 0.0);
    for (int i = 0; i < 4; i++) H[i * 4 + i] = 1;
    owned_qp p({-1, 1, -1, 1}, H, {1, 1, -1, -1}, {0, 0, 0, 0}, {2, 2, 2, 2});
    std::vector<double> x{0.5, 0.5, 0.5, 0.5};
    smo_c smo(1e-10, 0.001, 0);
    EXPECT_EQ(run(smo, p, x, r.kind), r.expected)
        << "kind " << static_cast<int>(r.kind);
    EXPECT_NE(x, (std::vector<double>{0.5, 0.5, 0.5, 0.5}));
  }
}

// ---- the previous choice ------------------------------------------------------

TEST(SmoSolveSingle, PreviousChoiceIsNotScannedAgain) {
  // Variable 0 cannot move (l = u = 0) but violates most (gradient -5);
  // variable 1 has its minimiser at 1. Only because the scan after a step
  // that changed nothing skips variable 0 does variable 1 get its step.
  // Variable 0 keeps violating, so the solver ends at its limit (1: the
  // last step did not move) rather than claiming convergence.
  owned_qp p({-5, -1}, {1, 0, 0, 1}, {1, 1}, {0, 0}, {0, 10});
  std::vector<double> x{0, 0};
  smo_c smo(1e-10, 0.001, 50);
  EXPECT_EQ(smo.smo_solve_single(&p.qp, x.data()), 1);
  EXPECT_DOUBLE_EQ(x[0], 0.0);
  EXPECT_DOUBLE_EQ(x[1], 1.0);
}

TEST(SmoSolve, StuckVariableDoesNotBlockTheOthers) {
  // Variable 0 is fixed (l = u = 0) with a gradient of -10: it violates most
  // and no pair step can move it. Variables 1 and 2 (same class, sum 2) have
  // their optimum at (2, 0), which the solver reaches; variable 0 still
  // violates, so it ends at its limit with 2 (no partner moves).
  std::vector<double> H{1, 0, 0, 0, 1, 0, 0, 0, 1};
  owned_qp p({-10, -1, 1}, H, {1, 1, 1}, {0, 0, 0}, {0, 10, 10});
  std::vector<double> x{0, 1, 1};
  smo_c smo(1e-10, 0.001, 50);
  EXPECT_EQ(smo.smo_solve(&p.qp, x.data()), 2);
  EXPECT_DOUBLE_EQ(x[0], 0.0);
  EXPECT_DOUBLE_EQ(x[1], 2.0);
  EXPECT_DOUBLE_EQ(x[2], 0.0);
}

TEST(SmoSolveSingle, SkippedVariableMustAlsoSatisfyTheTolerance) {
  // 1/2 x'Hx - x0 - x1 + x2 with H = [[1,.5,0],[.5,1,0],[0,0,1]] on [0,10]^3,
  // from 0. The first scan picks x0 (-> 1), the sweep moves x1 (-> 0.5) and
  // finds x2 at its bound; the next scan skips x0, and every other variable
  // is then optimal although x0 (gradient 0.25) is not. The solver must go
  // on to the optimum (2/3, 2/3, 0).
  std::vector<double> H{1, 0.5, 0, 0.5, 1, 0, 0, 0, 1};
  owned_qp p({-1, -1, 1}, H, {1, 1, 1}, {0, 0, 0}, {10, 10, 10});
  std::vector<double> x{0, 0, 0};
  smo_c smo(1e-10, 1e-6, 1000);
  EXPECT_EQ(smo.smo_solve_single(&p.qp, x.data()), 0);
  EXPECT_NEAR(x[0], 2.0 / 3, 1e-5);
  EXPECT_NEAR(x[1], 2.0 / 3, 1e-5);
  EXPECT_EQ(x[2], 0.0);
}

// ---- degenerate sizes -----------------------------------------------------------

TEST(SmoDegenerate, EmptyProblemReturnsAtOnce) {
  // Nothing constrains the multiplier of an empty problem: 1e20.
  owned_qp p({}, {}, {}, {}, {});
  smo_c smo;
  EXPECT_EQ(smo.smo_solve(&p.qp, nullptr), 0);
  EXPECT_EQ(smo.get_lambda_eq(), 1e20);
  EXPECT_EQ(smo.smo_solve_single(&p.qp, nullptr), 0);
  EXPECT_EQ(smo.get_lambda_eq(), 0.0);
  EXPECT_EQ(smo.smo_solve_const_sum(&p.qp, nullptr), 0);
  EXPECT_EQ(smo.get_lambda_eq(), 1e20);
  EXPECT_EQ(smo.get_lambda_nu(), 0.0);
}

TEST(SmoDegenerate, SingleVariableIsPinnedByTheConstraints) {
  owned_qp p({-3}, {1}, {1}, {0}, {5});
  for (constraints kind : {constraints::signed_sum, constraints::both_sums}) {
    std::vector<double> x{1};
    smo_c smo(1e-10, 0.001, 100);
    EXPECT_EQ(run(smo, p, x, kind), 0);
    EXPECT_EQ(x[0], 1.0);
  }
  std::vector<double> x{1};
  smo_c smo(1e-10, 0.001, 100);
  EXPECT_EQ(smo.smo_solve_single(&p.qp, x.data()), 0);
  EXPECT_EQ(x[0], 3.0);
}

TEST(SmoReuse, ResizesTheGradientWhenTheProblemSizeChanges) {
  // One solver for problems of different sizes, as a trainer whose working
  // set shrinks to the number of examples.
  smo_c smo(1e-10, 1e-9, 1000);
  owned_qp big({-2, -2, -2}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1},
               {0, 0, 0}, {5, 5, 5});
  owned_qp small({-2}, {1}, {1}, {0}, {1});
  std::vector<double> xb{0, 0, 0}, xs{0};
  EXPECT_EQ(smo.smo_solve_single(&big.qp, xb.data()), 0);
  EXPECT_EQ(smo.smo_solve_single(&small.qp, xs.data()), 0);
  std::vector<double> xb2{0, 0, 0};
  EXPECT_EQ(smo.smo_solve_single(&big.qp, xb2.data()), 0);
  EXPECT_EQ(xb, (std::vector<double>{2, 2, 2}));
  EXPECT_EQ(xs, (std::vector<double>{1}));
  EXPECT_EQ(xb2, xb);
}

// ---- partner by gain ----------------------------------------------------------

// A working set of a nu-regression (3 000 examples) whose negative class
// has two groups of free variables, gradients about 0.30 and 1.09: every
// one violates its condition by about 0.4 against the class mean, so the
// least violating partner of each is its own twin and the steps move
// nothing. Pairing by gain joins the groups and reaches the optimum.
TEST(SmoSolveConstSum, PartnerByGainLeavesNoStalledGroups) {
  const std::vector<double> H = {
      1, 0.297284, -0.793581, -0.332933, 0.358883, 0.796845, -0.497165, -0.685412, 0.505294, 0.891268,
      0.297284, 1, -0.379569, -0.595205, 0.913169, 0.374372, -0.629943, -0.431235, 0.799985, 0.407594,
      -0.793581, -0.379569, 1, 0.296927, -0.465381, -0.636495, 0.374423, 0.858302, -0.586249, -0.732411,
      -0.332933, -0.595205, 0.296927, 1, -0.603561, -0.335348, 0.801907, 0.267666, -0.515857, -0.361935,
      0.358883, 0.913169, -0.465381, -0.603561, 1, 0.45442, -0.630214, -0.504145, 0.760295, 0.479988,
      0.796845, 0.374372, -0.636495, -0.335348, 0.45442, 1, -0.484921, -0.65287, 0.530052, 0.832732,
      -0.497165, -0.629943, 0.374423, 0.801907, -0.630214, -0.484921, 1, 0.360417, -0.672316, -0.586999,
      -0.685412, -0.431235, 0.858302, 0.267666, -0.504145, -0.65287, 0.360417, 1, -0.595037, -0.672293,
      0.505294, 0.799985, -0.586249, -0.515857, 0.760295, 0.530052, -0.672316, -0.595037, 1, 0.646573,
      0.891268, 0.407594, -0.732411, -0.361935, 0.479988, 0.832732, -0.586999, -0.672293, 0.646573, 1};
  const std::vector<double> c = {-0.206013, -1.36979, 0.031623, 0.986814, -0.758255,
                                 -1.07776,  0.163566, 0.830048, -0.524478, -0.875758};
  const std::vector<double> A = {1, 1, -1, -1, 1, 1, -1, -1, 1, 1};
  // As the trainer hands it over: lower bounds -is_zero, and two variables
  // left at is_zero by the step before.
  const std::vector<double> start = {0.3, 1e-10, 0.3, 0.3, 0.3, 1e-10, 0.4198, 0.3, 0.3, 0.3};
  owned_qp p(c, H, A, std::vector<double>(10, -1e-10), std::vector<double>(10, 1.0));
  const std::vector<double> expected = exact_minimum(p, start, constraints::both_sums);
  ASSERT_FALSE(expected.empty());

  // The trainer's settings for a working set of 10: limit 1 000 steps.
  std::vector<double> x = start;
  smo_c by_violation(1e-10, 5e-4, 1000);
  EXPECT_GT(by_violation.smo_solve_const_sum(&p.qp, x.data()), 0);
  EXPECT_GT(p.objective(x), p.objective(expected) + 0.1);

  x = start;
  smo_c by_gain(1e-10, 5e-4, 1000);
  by_gain.set_partner_by_gain(true);
  EXPECT_EQ(by_gain.smo_solve_const_sum(&p.qp, x.data()), 0);
  EXPECT_NEAR(p.objective(x), p.objective(expected), 1e-6);
  EXPECT_NEAR(p.signed_sum(x, 1), p.signed_sum(start, 1), 1e-12);
  EXPECT_NEAR(p.signed_sum(x, -1), p.signed_sum(start, -1), 1e-12);
  for (long i = 0; i < 10; i++) EXPECT_NEAR(x[i], expected[i], 1e-3) << "variable " << i;
}

// On random problems the gain rule reaches the same optimum as the exact
// solver, as the violation rule does.
TEST(SmoSolveConstSum, PartnerByGainReachesTheExactOptimum) {
  std::mt19937 gen(41);
  for (int round = 0; round < 40; round++) {
    const long n = 4 + round % 5;
    std::vector<double> c, H, A, l, u, start;
    random_problem(gen, n, c, H, A, l, u, start);
    owned_qp p(c, H, A, l, u);
    const std::vector<double> expected = exact_minimum(p, start, constraints::both_sums);
    ASSERT_FALSE(expected.empty());
    std::vector<double> x = start;
    smo_c smo(1e-10, 1e-6, 100000);
    smo.set_partner_by_gain(true);
    SCOPED_TRACE(::testing::Message() << "round " << round);
    EXPECT_EQ(smo.smo_solve_const_sum(&p.qp, x.data()), 0);
    EXPECT_NEAR(p.objective(x), p.objective(expected), 1e-9);
    EXPECT_NEAR(p.signed_sum(x, 1), p.signed_sum(start, 1), 1e-12);
    EXPECT_NEAR(p.signed_sum(x, -1), p.signed_sum(start, -1), 1e-12);
  }
}

// ---- pair steps ---------------------------------------------------------------

// On random problems the pair steps reach the exact optimum, keep the
// constraint and report a multiplier that makes the free variables
// stationary. Every other round has the bounds the trainer gives a
// regression (lower bound -is_zero) with some variables starting at zero:
// a partner there has almost no room but an endless gain, and must not take
// the steps.
TEST(SmoSolvePairs, ReachesTheExactOptimum) {
  std::mt19937 gen(51);
  for (int round = 0; round < 60; round++) {
    const long n = 3 + round % 6;
    std::vector<double> c, H, A, l, u, start;
    random_problem(gen, n, c, H, A, l, u, start);
    if (round % 2 == 1) {
      l.assign(static_cast<std::size_t>(n), -1e-10);
      for (long i = 0; i < n; i += 3) start[i] = 0;
    }
    owned_qp p(c, H, A, l, u);
    const std::vector<double> expected = exact_minimum(p, start, constraints::signed_sum);
    ASSERT_FALSE(expected.empty());
    std::vector<double> x = start;
    smo_c smo(1e-10, 1e-6, 100000);
    smo.set_pair_steps(true);
    SCOPED_TRACE(::testing::Message() << "round " << round);
    EXPECT_EQ(smo.smo_solve(&p.qp, x.data()), 0);
    EXPECT_NEAR(p.objective(x), p.objective(expected), 1e-9);
    EXPECT_NEAR(p.a_sum(x), p.a_sum(start), 1e-12);
    // The multiplier is the mean gradient of the variables inside their
    // box, which counts those left at zero above a bound of -is_zero: it
    // is checked where the box has no such room.
    const std::vector<double> g = p.gradient(x);
    for (long i = 0; i < n; i++) {
      EXPECT_GE(x[i], l[i]);
      EXPECT_LE(x[i], u[i]);
      if (round % 2 == 0 && x[i] > l[i] && x[i] < u[i]) {
        const double s = A[i] > 0 ? 1 : -1;
        EXPECT_NEAR(g[i] + s * smo.get_lambda_eq(), 0.0, 1e-5) << "variable " << i;
      }
    }
  }
}

// The working set of a classifier at a high C: ten examples of a radial
// kernel (gamma 0.5) with alternating labels, bounds [0, 100], from zero.
// The multipliers have far to go, and the free variables' mean gradient,
// which the first-order rule measures violations against, moves with each
// step: that rule ends at the trainer's limit of 100 steps, well short of
// the optimum. The pair steps reach it within the limit.
TEST(SmoSolvePairs, SolvesAHighCWorkingSetWithinTheLimit) {
  const long n = 10;
  std::vector<double> px(n), py(n), y(n);
  for (long i = 0; i < n; i++) {
    px[i] = std::cos(0.7 * i);
    py[i] = 0.8 * std::sin(1.3 * i);
    y[i] = i % 2 == 0 ? 1 : -1;
  }
  std::vector<double> H(n * n);
  for (long i = 0; i < n; i++) {
    for (long j = 0; j < n; j++) {
      const double dx = px[i] - px[j];
      const double dy = py[i] - py[j];
      H[i * n + j] = y[i] * y[j] * std::exp(-0.5 * (dx * dx + dy * dy));
    }
  }
  owned_qp p(std::vector<double>(n, -1.0), H, y, std::vector<double>(n, 0.0),
             std::vector<double>(n, 100.0));
  const std::vector<double> start(n, 0.0);
  const std::vector<double> expected = exact_minimum(p, start, constraints::signed_sum);
  ASSERT_FALSE(expected.empty());

  std::vector<double> by_violation = start;
  smo_c first(1e-10, 0.001, n * n);
  EXPECT_EQ(first.smo_solve(&p.qp, by_violation.data()), 1);
  EXPECT_GT(p.objective(by_violation), p.objective(expected) + 0.1);

  std::vector<double> by_pairs = start;
  smo_c pairs(1e-10, 0.001, n * n);
  pairs.set_pair_steps(true);
  EXPECT_EQ(pairs.smo_solve(&p.qp, by_pairs.data()), 0);
  EXPECT_NEAR(p.a_sum(by_pairs), 0.0, 1e-9);
  EXPECT_NEAR(p.objective(by_pairs), p.objective(expected), 1e-4);
}

}  // namespace
