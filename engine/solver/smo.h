// The QP solver of the decomposition trainer: a sequential minimal
// optimisation over the small quadratic program of one working set.
//
// The solver works in place on the caller's variables, starting from their
// current values, and moves them only in pairs along directions that keep the
// equality constraints of the starting point. It prints nothing and throws
// nothing: it reports through its result code and the multiplier estimates.
#ifndef BRINDLE_SMO_H
#define BRINDLE_SMO_H

#include <vector>

// The working-set problem
//   minimise 1/2 x'Hx + c'x   subject to   l <= x <= u
// and, depending on the entry point used, sum_k A_k x_k = const and/or
// sum_k x_k = const (the constants of the starting point).
// The arrays are owned and filled by the trainer; the solver only reads them.
struct quadratic_program {
  long n = 0;             // number of variables
  long m = 0;             // number of equality constraints (0, 1 or 2); the
                          // solver never reads it
  double* c = nullptr;    // linear term, n entries
  double* H = nullptr;    // quadratic term, n*n entries, row-major, symmetric
  double* A = nullptr;    // first equality constraint, n entries; only the
                          // sign counts: > 0 is +1, anything else -1
  double* b = nullptr;    // right-hand sides, m entries; never read here
  double* l = nullptr;    // lower bounds, n entries
  double* u = nullptr;    // upper bounds, n entries
};

class smo_c {
 public:
  // is_zero 1e-10, max_allowed_error 0.001, max_iteration 10000.
  smo_c();
  smo_c(double is_zero, double max_allowed_error, long max_iteration);

  void init(double is_zero, double max_allowed_error, long max_iteration);
  // Only a positive tolerance replaces the one in force.
  void set_max_allowed_error(double e);
  // Remembers the problem; resizes the gradient when its size changed.
  void set_qp(quadratic_program* qp);

  // Result codes: 0 converged. At the iteration limit: smo_solve 1, or 2
  // when no partner could move with the last chosen variable;
  // smo_solve_single 1, or 2 when the last step still moved;
  // smo_solve_const_sum 1, or 2 when its last step found no pair that
  // moved, plus 1 when the objective ended above where it started (0..3).

  // One equality constraint sum_k A_k x_k = const. Updates lambda_eq.
  int smo_solve(quadratic_program* qp, double* x);
  // No equality constraint. Sets lambda_eq to 0.
  int smo_solve_single(quadratic_program* qp, double* x);
  // Both sum_k A_k x_k = const and sum_k x_k = const; variables move only
  // in pairs of the same class. Updates lambda_eq and lambda_nu.
  int smo_solve_const_sum(quadratic_program* qp, double* x);

  // How smo_solve_const_sum picks the partner of its chosen variable: by
  // default the least violating variable of the same class; with
  // partner_by_gain, the variable of that class whose pair step with it
  // lowers the objective most (the squared gradient difference over the
  // pair's curvature). The violations rest on multiplier estimates (the
  // mean gradient of a class's free variables): when those variables form
  // two groups of different gradients, every one of them violates equally,
  // the least violating partner sits in the chosen variable's own group,
  // and the steps move nothing until the iteration limit.
  void set_partner_by_gain(bool by_gain) { partner_by_gain = by_gain; }

  // How smo_solve moves: by default (pair_steps false) it takes the most
  // violating variable under the multiplier estimate and the partner whose
  // signed gradient differs most, and stops when no variable violates by
  // more than the tolerance. With pair_steps it steps on the pair of the
  // variable that can rise with the largest signed gradient and the
  // partner, of those that can fall with a smaller one, whose step lowers
  // the objective most (the squared gradient gap over the pair's
  // curvature), and stops when the largest gap of a pair that can move is
  // within the tolerance (result 1 at the iteration limit, 2 when no pair
  // could make a step that counts). The first rule's multiplier is the
  // mean gradient of the free variables, which at a high C moves with
  // every step: the variables around it take turns and most solves end at
  // the iteration limit. The pair rule reaches the optimum in fewer steps.
  void set_pair_steps(bool on) { pair_steps = on; }

  double get_lambda_eq() const { return lambda_eq; }
  double get_lambda_nu() const { return lambda_nu; }

 protected:
  // Stores the problem and the variables, computes sum = Hx + c and
  // returns the objective at x.
  double set_start(quadratic_program* qp, double* x);
  // Violation of the optimality condition of variable k under the given
  // multipliers (positive means violated).
  double violation(long k, double eq, double nu) const;
  // One-variable step on x_i; 1 when it moved by more than is_zero.
  int minimize_i(long i);
  // Two-variable step on x_i, x_j keeping A_i x_i + A_j x_j; 1 when either
  // moved by more than is_zero. A step that would raise the objective is
  // undone.
  int minimize_ij(long i, long j);
  // Exact minimiser of a x1^2 + b x2^2 + c x1 x2 + d x1 + e x2 on the line
  // through (x1, x2) that keeps y1 x1 + y2 x2, within the box; results within
  // is_zero of a bound are put on it.
  void simple_solve(double* x1, double* x2, double a, double b, double c,
                    double d, double e, double y1, double y2, double l1,
                    double l2, double u1, double u2);
  void calc_lambda_eq();
  void calc_lambda_nu();
  // 1/2 x'Hx + c'x at the current x, summed as set_start sums it.
  double objective() const;
  // The variable of i's class whose pair step with i gains most, or -1
  // when none can move with it.
  long partner_of(long i) const;
  // smo_solve with pair_steps, after set_start.
  int solve_by_pairs();

  quadratic_program* qp = nullptr;  // borrowed
  double* x = nullptr;              // borrowed, changed in place
  std::vector<double> sum;          // gradient Hx + c
  long n = 0;
  double lambda_eq = 0;
  double lambda_nu = 0;
  double is_zero = 1e-10;
  double max_allowed_error = 0.001;
  long max_iteration = 10000;
  bool partner_by_gain = false;
  bool pair_steps = false;
  // solve_by_pairs: per variable, whether it is passed over as the top
  // variable or as a partner until a step counts.
  std::vector<unsigned char> passed_over;
};

#endif
