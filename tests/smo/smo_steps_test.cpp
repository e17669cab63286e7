// The solver's building blocks: settings, the closed-form pair step, the
// one- and two-variable steps and the multiplier estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qp_fixture.h"
#include "engine/solver/smo.h"

namespace {

// ---- settings ---------------------------------------------------------------

TEST(SmoSettings, Defaults) {
  smo_probe smo;
  EXPECT_EQ(smo.zero(), 1e-10);
  EXPECT_EQ(smo.tolerance(), 0.001);
  EXPECT_EQ(smo.limit(), 10000);
  EXPECT_EQ(smo.get_lambda_eq(), 0.0);

  smo_probe set(1e-8, 0.01, 100);
  EXPECT_EQ(set.zero(), 1e-8);
  EXPECT_EQ(set.tolerance(), 0.01);
  EXPECT_EQ(set.limit(), 100);
  set.init(1e-6, 0.1, 7);
  EXPECT_EQ(set.zero(), 1e-6);
  EXPECT_EQ(set.tolerance(), 0.1);
  EXPECT_EQ(set.limit(), 7);
}

TEST(SmoSettings, OnlyAPositiveToleranceReplacesTheOldOne) {
  struct row {
    double given;
    double kept;
  };
  for (const row r : {row{0.0, 0.01}, row{-1.0, 0.01}, row{-0.0, 0.01},
                      row{0.5, 0.5}, row{1e-12, 1e-12}}) {
    smo_probe smo(1e-10, 0.01, 100);
    smo.set_max_allowed_error(r.given);
    EXPECT_EQ(smo.tolerance(), r.kept) << "given " << r.given;
  }
}

// ---- simple_solve ---------------------------------------------------------------

struct pair_case {
  const char* what;
  double x1, x2;                // start
  double a, b, c, d, e;         // a x1^2 + b x2^2 + c x1 x2 + d x1 + e x2
  double y1, y2;                // signs of the kept combination
  double l1, l2, u1, u2;        // box
  double want1, want2;          // worked by hand
};

class SimpleSolve : public ::testing::TestWithParam<pair_case> {};

TEST_P(SimpleSolve, MinimisesAlongTheConstraintLine) {
  const pair_case pc = GetParam();
  smo_probe smo(1e-10, 0.001, 100);
  double x1 = pc.x1, x2 = pc.x2;
  smo.simple_solve(&x1, &x2, pc.a, pc.b, pc.c, pc.d, pc.e, pc.y1, pc.y2,
                   pc.l1, pc.l2, pc.u1, pc.u2);
  EXPECT_NEAR(x1, pc.want1, 1e-12) << pc.what;
  EXPECT_NEAR(x2, pc.want2, 1e-12) << pc.what;
  const double s1 = pc.y1 > 0 ? 1 : -1, s2 = pc.y2 > 0 ? 1 : -1;
  EXPECT_NEAR(s1 * x1 + s2 * x2, s1 * pc.x1 + s2 * pc.x2, 1e-12) << pc.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimpleSolve,
    ::testing::Values(
        // x1^2 + x2^2 - 4 x1 on x1 + x2 = 2: minimiser (2, 0).
        pair_case{"same signs, inside", 1, 1, 1, 1, 0, -4, 0, 1, 1, 0, 0, 10,
                  10, 2, 0},
        // Same, both signs negative: the line is the same.
        pair_case{"both negative", 1, 1, 1, 1, 0, -4, 0, -1, -1, 0, 0, 10, 10,
                  2, 0},
        // x1^2 + x2^2 - 4 x1 on x1 - x2 = 0: x1 = x2 = 1.
        pair_case{"opposite signs", 0, 0, 1, 1, 0, -4, 0, 1, -1, 0, 0, 10, 10,
                  1, 1},
        // Opposite signs, y1 negative: -x1 + x2 kept, same line.
        pair_case{"opposite, y1 negative", 0, 0, 1, 1, 0, -4, 0, -1, 1, 0, 0,
                  10, 10, 1, 1},
        // Cross term: x1^2 + x2^2 + x1 x2 - 3 x1 on x1 + x2 = 2 is
        // x1^2 - 5 x1 + 4, minimiser x1 = 2.5, clamped by x2 >= 0 to x1 = 2.
        pair_case{"cross term, clamped by x2", 1, 1, 1, 1, 1, -3, 0, 1, 1, 0,
                  0, 10, 10, 2, 0},
        // Unconstrained minimiser x1 = 5 on x1 + x2 = 6 beyond u1 = 3.
        pair_case{"clamped by u1", 3, 3, 1, 1, 0, -10, -2, 1, 1, 0, 0, 3, 10,
                  3, 3},
        // Linear along the line (den = 0): slope of -x1 + x2 on x1 + x2 = 2
        // is negative, so t goes to its upper end (x1 to u1 = 1.5).
        pair_case{"linear, upper end", 1, 1, 0, 0, 0, -1, 1, 1, 1, 0, 0, 1.5,
                  10, 1.5, 0.5},
        // Positive slope: t to its lower end (x1 to l1 = 0.25).
        pair_case{"linear, lower end", 1, 1, 0, 0, 0, 1, -1, 1, 1, 0.25, 0, 10,
                  10, 0.25, 1.75}));

TEST(SimpleSolveSnap, ValuesWithinIsZeroOfABoundLandOnIt) {
  // x1^2 + x2^2 on x1 + x2 = 2 within [0, 1 + 1e-11] x [0, 10]: the
  // minimiser (1, 1) lies 1e-11 below u1 and snaps onto u1.
  smo_probe smo(1e-10, 0.001, 100);
  double x1 = 0.5, x2 = 1.5;
  smo.simple_solve(&x1, &x2, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1 + 1e-11, 10);
  EXPECT_EQ(x1, 1 + 1e-11);
  EXPECT_NEAR(x2, 1.0, 1e-15);
  // x1^2 + x2^2 - 2 x2 on x1 + x2 = 1 has its minimiser at x1 = 0, which
  // lies 5e-11 above l1 = -5e-11 and snaps down onto it.
  double y1 = 0.5, y2 = 0.5;
  smo.simple_solve(&y1, &y2, 1, 1, 0, 0, -2, 1, 1, -5e-11, 0, 10, 10);
  EXPECT_EQ(y1, -5e-11);
}

// ---- minimize_ij ------------------------------------------------------------

TEST(MinimizeIj, StepUpdatesTheGradient) {
  std::vector<double> H{2, 1, 0, 1, 3, 1, 0, 1, 2};
  owned_qp p({-1, -2, 0.5}, H, {1, -1, 1}, {0, 0, 0}, {4, 4, 4});
  std::vector<double> x{1, 1, 0};
  smo_probe smo(1e-10, 0.001, 100);
  smo.set_start(&p.qp, x.data());
  const double before = p.objective(x);
  EXPECT_EQ(smo.minimize_ij(0, 1), 1);
  EXPECT_LT(p.objective(x), before);
  EXPECT_NEAR(x[0] - x[1], 0.0, 1e-15);  // A = (+1, -1) keeps x0 - x1
  const std::vector<double> g = p.gradient(x);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(smo.gradient()[k], g[k], 1e-12);
}

TEST(MinimizeIj, StepThatWouldRaiseTheObjectiveIsUndone) {
  struct row {
    const char* what;
    double zero;
    std::vector<double> H, c, l, u, x;
  };
  const std::vector<row> rows{
      // Indefinite along the line (x0 x1 on x0 + x1 = 1): the closed form
      // lands on the maximum (0.5, 0.5), objective 0.25 > 0.
      {"indefinite", 1e-10, {0, 1, 1, 0}, {0, 0}, {0, 0}, {1, 1}, {0, 1}},
      // Convex, but a coarse is_zero snaps the minimiser (0.5, 0.5) up to
      // the upper bounds 0.9: objective 0.81 > 0.25 at the start.
      {"snap raises", 0.6, {1, 0, 0, 1}, {0, 0}, {-10, -10}, {0.9, 0.9},
       {0.5, 0.5}},
  };
  for (const row& r : rows) {
    owned_qp p(r.c, r.H, {1, 1}, r.l, r.u);
    std::vector<double> x = r.x;
    smo_probe smo(r.zero, 0.001, 100);
    smo.set_start(&p.qp, x.data());
    const std::vector<double> gradient = smo.gradient();
    EXPECT_EQ(smo.minimize_ij(0, 1), 0) << r.what;
    EXPECT_EQ(x, r.x) << r.what;
    EXPECT_EQ(smo.gradient(), gradient) << r.what;
  }
}

TEST(MinimizeIj, VariableDoesNotPairWithItself) {
  owned_qp p({-1, -1}, {1, 0, 0, 1}, {1, 1}, {0, 0}, {5, 5});
  std::vector<double> x{0.3, 0.7};
  smo_probe smo(1e-10, 0.001, 100);
  smo.set_start(&p.qp, x.data());
  EXPECT_EQ(smo.minimize_ij(1, 1), 0);
  EXPECT_EQ(x, (std::vector<double>{0.3, 0.7}));
}

// ---- minimize_i ----------------------------------------------------------------

TEST(MinimizeI, OneVariableStep) {
  struct row {
    const char* what;
    double h, c, start, l, u;
    double want;
    int moved;
  };
  for (const row r : {
           row{"interior minimiser", 2, -3, 0, 0, 10, 1.5, 1},
           row{"clamped to upper", 1, -20, 0, 0, 10, 10, 1},
           row{"clamped to lower", 1, 5, 3, 0, 10, 0, 1},
           row{"already optimal", 1, -2, 2, 0, 10, 2, 0},
           row{"zero diagonal, falling slope", 0, -1, 2, 0, 10, 10, 1},
           row{"zero diagonal, rising slope", 0, 1, 2, 0, 10, 0, 1},
           row{"zero diagonal and slope stays", 0, 0, 2, 0, 10, 2, 0},
           row{"zero diagonal and slope at bound", 0, 0, 10, 0, 10, 10, 0},
           // A concave direction: the stationary point -c/h = 1 is a maximum
           // of the objective, so the step is refused.
           row{"concave", -1, 1, 0.5, 0, 10, 0.5, 0},
       }) {
    // A second variable coupled by H[0][1] = 0.5 checks the gradient update.
    owned_qp p({r.c, 0}, {r.h, 0.5, 0.5, 1}, {1, 1}, {r.l, 0}, {r.u, 1});
    std::vector<double> x{r.start, 0};
    smo_probe smo(1e-10, 0.001, 100);
    smo.set_start(&p.qp, x.data());
    EXPECT_EQ(smo.minimize_i(0), r.moved) << r.what;
    EXPECT_DOUBLE_EQ(x[0], r.want) << r.what;
    const std::vector<double> g = p.gradient(x);
    EXPECT_NEAR(smo.gradient()[0], g[0], 1e-12) << r.what;
    EXPECT_NEAR(smo.gradient()[1], g[1], 1e-12) << r.what;
  }
}

// ---- calc_lambda_eq ------------------------------------------------------------

struct lambda_case {
  const char* what;
  std::vector<double> c;  // H = 0, so the gradient is c
  std::vector<double> A;
  std::vector<double> x;  // box [0, 1]
  double want;
};

class CalcLambdaEq : public ::testing::TestWithParam<lambda_case> {};

TEST_P(CalcLambdaEq, FromFreeVariablesOrTheFeasibleInterval) {
  const lambda_case lc = GetParam();
  const std::size_t n = lc.c.size();
  owned_qp p(lc.c, std::vector<double>(n * n, 0.0), lc.A,
             std::vector<double>(n, 0.0), std::vector<double>(n, 1.0));
  std::vector<double> x = lc.x;
  smo_probe smo;
  smo.set_start(&p.qp, x.data());
  smo.calc_lambda_eq();
  EXPECT_DOUBLE_EQ(smo.get_lambda_eq(), lc.want) << lc.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalcLambdaEq,
    ::testing::Values(
        // Free: the mean of -s_k sum_k; bounded variables do not count.
        lambda_case{"free variables", {1, 2, 7}, {1, -1, 1}, {0.5, 0.5, 1},
                    (-1 + 2) / 2.0},
        // At the lower bound with A > 0: lambda >= -g (lo = -1); at the
        // upper bound with A > 0: lambda <= -g (hi = 3). Middle: 1.
        lambda_case{"interval", {1, -3}, {1, 1}, {0, 1}, 1},
        // Several bounds: lo = max(-1, 2) from (+,lower,g=1), (-,upper,g=2);
        // hi = min(5, -(-4)) from (-,lower,g=5), (+,upper,g=-4).
        lambda_case{"tightest ends",
                    {1, 2, 5, -4},
                    {1, -1, -1, 1},
                    {0, 1, 0, 1},
                    (2 + 4) / 2.0},
        // Only lower ends: lo itself.
        lambda_case{"only lo", {1, 3}, {1, -1}, {0, 1}, 3},
        // Only upper ends: hi itself.
        lambda_case{"only hi", {4, 6}, {1, -1}, {1, 0}, -4},
        // Nothing at all: 1e20.
        // A gradient beyond 1e20 does not move an end either.
        lambda_case{"end beyond 1e20", {2e20}, {1}, {0}, 1e20},
        lambda_case{"no variables", {}, {}, {}, 1e20}));

// ---- calc_lambda_nu ------------------------------------------------------------

TEST(CalcLambdaNu, FromTheFreeVariablesOfEachClass) {
  struct row {
    const char* what;
    std::vector<double> c, A, x;
    double eq, nu;
  };
  const std::vector<row> rows{
      // p = gradient of the free positives = 2, of the free negatives -4:
      // eq = (p - q)/-2 = -3, nu = (p + q)/-2 = 1. Then free positives
      // satisfy g + nu + eq = 0 and free negatives g + nu - eq = 0.
      {"both classes", {2, 2, -4, 9}, {1, 1, -1, -1}, {0.5, 0.5, 0.5, 0},
       -3, 1},
      // Only positives free (gradient 3): both multipliers -3/2.
      {"positives only", {3, 3, 9}, {1, 1, -1}, {0.5, 0.5, 1}, -1.5, -1.5},
      // Only negatives free: nu - eq = -q and nu + eq = 0.
      {"negatives only", {9, 3, 3}, {1, -1, -1}, {1, 0.5, 0.5}, 1.5, -1.5},
      // None free: eq from the interval (lo = -1, hi = 3), nu 0.
      {"none free", {1, -3}, {1, 1}, {0, 1}, 1, 0},
  };
  for (const row& r : rows) {
    const std::size_t n = r.c.size();
    owned_qp p(r.c, std::vector<double>(n * n, 0.0), r.A,
               std::vector<double>(n, 0.0), std::vector<double>(n, 1.0));
    std::vector<double> x = r.x;
    smo_probe smo;
    smo.set_start(&p.qp, x.data());
    smo.calc_lambda_nu();
    EXPECT_DOUBLE_EQ(smo.get_lambda_eq(), r.eq) << r.what;
    EXPECT_DOUBLE_EQ(smo.get_lambda_nu(), r.nu) << r.what;
    for (std::size_t k = 0; k < n; k++) {
      if (x[k] > 0 && x[k] < 1) {
        const double s = r.A[k] > 0 ? 1 : -1;
        EXPECT_DOUBLE_EQ(r.c[k] + r.nu + s * r.eq, 0.0) << r.what << " " << k;
      }
    }
  }
}

}  // namespace
