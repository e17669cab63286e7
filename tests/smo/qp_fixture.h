// Small QPs for the solver tests: owned arrays behind a quadratic_program,
// a probe that reaches the solver's steps, and an independent exact solver
// that enumerates active sets.
#ifndef ORVANE_TESTS_SMO_QP_FIXTURE_H
#define ORVANE_TESTS_SMO_QP_FIXTURE_H

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "engine/solver/smo.h"

// A problem that owns its arrays; `qp` points into them.
struct owned_qp {
  std::vector<double> c, H, A, b, l, u;
  quadratic_program qp;

  owned_qp(std::vector<double> c_, std::vector<double> H_,
           std::vector<double> A_, std::vector<double> l_,
           std::vector<double> u_)
      : c(std::move(c_)), H(std::move(H_)), A(std::move(A_)), b(2, 0.0),
        l(std::move(l_)), u(std::move(u_)) {
    qp.n = static_cast<long>(c.size());
    qp.m = 1;
    qp.c = c.data();
    qp.H = H.data();
    qp.A = A.data();
    qp.b = b.data();
    qp.l = l.data();
    qp.u = u.data();
  }
  owned_qp(const owned_qp&) = delete;
  owned_qp& operator=(const owned_qp&) = delete;

  long n() const { return qp.n; }
  double h(long i, long j) const { return H[i * n() + j]; }

  double objective(const std::vector<double>& x) const {
    double f = 0;
    for (long i = 0; i < n(); i++) {
      f += c[i] * x[i];
      for (long j = 0; j < n(); j++) f += 0.5 * x[i] * h(i, j) * x[j];
    }
    return f;
  }
  std::vector<double> gradient(const std::vector<double>& x) const {
    std::vector<double> g(c);
    for (long i = 0; i < n(); i++)
      for (long j = 0; j < n(); j++) g[i] += h(i, j) * x[j];
    return g;
  }
  double signed_sum(const std::vector<double>& x, double sign) const {
    double s = 0;
    for (long i = 0; i < n(); i++)
      if ((A[i] > 0) == (sign > 0)) s += x[i];
    return s;
  }
  double a_sum(const std::vector<double>& x) const {
    double s = 0;
    for (long i = 0; i < n(); i++) s += (A[i] > 0 ? 1 : -1) * x[i];
    return s;
  }
};

// Reaches the solver's protected steps and state.
struct smo_probe : smo_c {
  using smo_c::smo_c;
  using smo_c::calc_lambda_eq;
  using smo_c::calc_lambda_nu;
  using smo_c::minimize_i;
  using smo_c::minimize_ij;
  using smo_c::set_start;
  using smo_c::simple_solve;
  double tolerance() const { return max_allowed_error; }
  double zero() const { return is_zero; }
  long limit() const { return max_iteration; }
  const std::vector<double>& gradient() const { return sum; }
};

// Which equality constraints the exact solver keeps.
enum class constraints { none, signed_sum, both_sums };

// Exact minimiser by enumeration of active sets: every variable is at its
// lower bound, at its upper bound or free; the free ones solve the
// stationarity conditions with the equality constraints (Lagrange system).
// For positive definite H the best box-feasible candidate is the optimum.
// The constants of the equality constraints are those of `start`.
inline std::vector<double> exact_minimum(const owned_qp& p,
                                         const std::vector<double>& start,
                                         constraints kind) {
  const long n = p.n();
  // Equality rows: for the signed sum one row of signs; for both sums one
  // row per class (equivalent and better conditioned).
  std::vector<std::vector<double>> rows;
  if (kind == constraints::signed_sum) {
    std::vector<double> r(n);
    for (long i = 0; i < n; i++) r[i] = p.A[i] > 0 ? 1 : -1;
    rows.push_back(r);
  } else if (kind == constraints::both_sums) {
    std::vector<double> pos(n, 0.0), neg(n, 0.0);
    for (long i = 0; i < n; i++) (p.A[i] > 0 ? pos : neg)[i] = 1;
    rows.push_back(pos);
    rows.push_back(neg);
  }
  std::vector<double> rhs;
  for (const auto& r : rows) {
    double s = 0;
    for (long i = 0; i < n; i++) s += r[i] * start[i];
    rhs.push_back(s);
  }

  std::vector<double> best;
  double best_f = std::numeric_limits<double>::infinity();
  long combos = 1;
  for (long i = 0; i < n; i++) combos *= 3;
  for (long code = 0; code < combos; code++) {
    std::vector<int> state(n);  // 0 lower, 1 upper, 2 free
    long rest = code;
    for (long i = 0; i < n; i++) {
      state[i] = static_cast<int>(rest % 3);
      rest /= 3;
    }
    std::vector<double> x(n, 0.0);
    std::vector<long> free;
    for (long i = 0; i < n; i++) {
      if (state[i] == 0) x[i] = p.l[i];
      else if (state[i] == 1) x[i] = p.u[i];
      else free.push_back(i);
    }
    // Rows without a free variable must already hold; the others enter the
    // Lagrange system.
    std::vector<long> used_rows;
    bool consistent = true;
    for (std::size_t r = 0; r < rows.size(); r++) {
      bool has_free = false;
      double fixed = 0;
      for (long i = 0; i < n; i++) {
        if (state[i] == 2 && rows[r][i] != 0) has_free = true;
        if (state[i] != 2) fixed += rows[r][i] * x[i];
      }
      if (has_free) used_rows.push_back(static_cast<long>(r));
      else if (std::fabs(fixed - rhs[r]) > 1e-9) consistent = false;
    }
    if (!consistent) continue;
    const long nf = static_cast<long>(free.size());
    const long m = nf + static_cast<long>(used_rows.size());
    if (nf > 0) {
      // [H_FF R'; R 0] [x_F; mu] = [-c_F - H_FB x_B; rhs - R_B x_B]
      std::vector<std::vector<double>> M(m, std::vector<double>(m + 1, 0.0));
      for (long a = 0; a < nf; a++) {
        const long i = free[a];
        double r = -p.c[i];
        for (long j = 0; j < n; j++)
          if (state[j] != 2) r -= p.h(i, j) * x[j];
        for (long b = 0; b < nf; b++) M[a][b] = p.h(i, free[b]);
        for (std::size_t e = 0; e < used_rows.size(); e++)
          M[a][nf + e] = rows[used_rows[e]][i];
        M[a][m] = r;
      }
      for (std::size_t e = 0; e < used_rows.size(); e++) {
        const auto& row = rows[used_rows[e]];
        double r = rhs[used_rows[e]];
        for (long j = 0; j < n; j++)
          if (state[j] != 2) r -= row[j] * x[j];
        for (long b = 0; b < nf; b++) M[nf + e][b] = row[free[b]];
        M[nf + e][m] = r;
      }
      bool singular = false;
      for (long col = 0; col < m && !singular; col++) {
        long piv = col;
        for (long r = col + 1; r < m; r++)
          if (std::fabs(M[r][col]) > std::fabs(M[piv][col])) piv = r;
        if (std::fabs(M[piv][col]) < 1e-12) {
          singular = true;
          break;
        }
        std::swap(M[piv], M[col]);
        for (long r = 0; r < m; r++) {
          if (r == col) continue;
          const double f = M[r][col] / M[col][col];
          for (long k = col; k <= m; k++) M[r][k] -= f * M[col][k];
        }
      }
      if (singular) continue;
      for (long a = 0; a < nf; a++) x[free[a]] = M[a][m] / M[a][a];
    }
    bool inside = true;
    for (long i = 0; i < n; i++)
      if (x[i] < p.l[i] - 1e-12 || x[i] > p.u[i] + 1e-12) inside = false;
    if (!inside) continue;
    const double f = p.objective(x);
    if (f < best_f) {
      best_f = f;
      best = x;
    }
  }
  return best;
}

// A random strictly convex problem: H = M M' + 0.1 I, bounds [0, u] with
// u in [0.5, 3], signs A of both classes, and a start strictly inside the
// box.
inline void random_problem(std::mt19937& gen, long n, std::vector<double>& c,
                           std::vector<double>& H, std::vector<double>& A,
                           std::vector<double>& l, std::vector<double>& u,
                           std::vector<double>& start) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> M(n * n);
  for (double& v : M) v = unit(gen);
  H.assign(n * n, 0.0);
  for (long i = 0; i < n; i++)
    for (long j = 0; j < n; j++) {
      double s = 0;
      for (long k = 0; k < n; k++) s += M[i * n + k] * M[j * n + k];
      H[i * n + j] = s + (i == j ? 0.1 : 0.0);
    }
  c.resize(n);
  for (double& v : c) v = 2 * unit(gen);
  A.resize(n);
  for (long i = 0; i < n; i++) A[i] = (i % 2 == 0) ? 1.0 : -1.0;
  l.assign(n, 0.0);
  u.resize(n);
  for (double& v : u) v = 1.75 + 1.25 * unit(gen);
  start.resize(n);
  for (long i = 0; i < n; i++) start[i] = u[i] * (0.5 + 0.4 * unit(gen));
}

#endif
