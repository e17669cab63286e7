// The trainers with a second equality constraint on the size of the
// multipliers: nu-regression (svm_nu_regression_c), nu-classification
// (svm_nu_pattern_c) and distribution (support) estimation
// (svm_distribution_c).
//
// The nu trainers keep sum alpha = 0 and sum |alpha| = nu, with bounds C/n
// per multiplier; the distribution trainer keeps sum alpha = nu with
// non-negative multipliers. Their messages go to standard output.
#ifndef BRINDLE_SVM_NU_H
#define BRINDLE_SVM_NU_H

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/trainer/svm_c.h"

class kernel_c;
class parameters_c;

class svm_nu_regression_c : public svm_c {
 public:
  svm_nu_regression_c();

  double nabla(long i) override;
  double lambda(long i) override;
  int is_alpha_neg(long i) override;
  void optimize() override;
  int convergence() override;
  // Chooses the working set from both ends of each side's gradient order,
  // so that every side contributes pairs it can move against each other.
  void calculate_working_set() override;
  void init_working_set() override;
  void update_working_set() override;
  void shrink() override;
  void reset_shrinked() override;
  void project_to_constraint() override;
  void print_special_statistics() override;
  void init_optimizer() override;
  void init(kernel_c* kernel, parameters_c* parameters) override;
  // 1 when example i violates its condition by more than feasible_epsilon
  // and has not rested at a bound for shrink_const checks.
  virtual int feasible(long i);
  using svm_c::feasible;

  // Target of sum |alpha| in force (lowered by init_working_set when the
  // requested value cannot be reached).
  double get_nu() const { return nu; }
  double get_lambda_nu() const { return lambda_nu; }

 protected:
  // Drops sum |alpha| = C*nu once a converged solution shows a negative
  // tube width; true when it did.
  bool release_nu_constraint();
  // Whether the side of a multiplier is fixed by its label
  // (classification), where no such release applies.
  virtual bool is_alpha_neg_by_label() const { return false; }
  // The KKT measure in the multipliers' own scale (lambda() divides it by
  // kkt_unit).
  double raw_lambda(long i);
  // The regression's side (is_alpha_neg), gradient (nabla) and raw KKT
  // measure of example i, given its gradient and side: the virtual
  // operations are made of these, and the selection's candidate pass calls
  // them directly when the trainer is a plain nu-regression (no virtual
  // call per example).
  int own_side(long i) const {
    // A multiplier within is_zero of 0 counts as 0: the step leaves values
    // of -is_zero behind (the lower bound of the QP), and taking their sign
    // would pin such an example to one side although it violates its
    // condition on the other.
    const double a = all_alphas[i];
    if (a > is_zero) return 1;
    if (a < -is_zero) return -1;
    const double d = sum[i] - all_ys[i] + lambda_eq;
    if (lambda_nu + d > 0) return -1;
    if (lambda_nu - d > 0) return 1;
    return 2 * ((at_bound[i] + i) % 2) - 1;
  }
  double own_nabla(long i, int side) const {
    return side <= 0 ? all_ys[i] - sum[i] : sum[i] - all_ys[i];
  }
  double raw_lambda_given(long i, double the_nabla, int side) const {
    const double a = all_alphas[i];
    if (a > is_zero) {
      if (a - Cneg >= -is_zero) return -lambda_eq - lambda_nu - the_nabla;
      return -std::fabs(the_nabla + lambda_eq + lambda_nu);
    }
    if (a >= -is_zero) {
      if (side <= 0) return the_nabla - lambda_eq + lambda_nu;
      return the_nabla + lambda_eq + lambda_nu;
    }
    if (a + Cpos <= is_zero) return lambda_eq - lambda_nu - the_nabla;
    return -std::fabs(the_nabla - lambda_eq + lambda_nu);
  }
  // Writes the "ERROR: nu too large, setting nu = " message.
  void report_nu_lowered() const;
  // Whether example i can carry a multiplier on `side` (+1 or -1), and its
  // gradient there.
  virtual bool side_allowed(long i, int side) const;
  virtual double side_nabla(long i, int side) const;
  // Multiplier of one side's constraint (lambda_eq + lambda_nu for +1,
  // lambda_nu - lambda_eq for -1) when the side has no free multiplier:
  // the middle of the interval its bounded multipliers allow.
  double bounded_side_multiplier(int side) const;

  double lambda_nu = 0;     // multiplier of sum |alpha| = nu
  double lambda_nu_WS = 0;  // its value for the last working set
  double sum_alpha_nu = 0;  // sum |alpha| over the shrunk examples
  double nu = 0;            // parameter nu times parameter C
  // false once the constraint on sum |alpha| has been released (see
  // release_nu_constraint); the trainer is then an epsilon-regression with
  // a tube of width 0.
  bool nu_constraint = true;

 private:
  // Per active example: the side it is a candidate on (+1, -1), or 0.
  std::vector<signed char> selection_side;
  // Per part of the candidate tests: each side's top and bottom.
  using side_pairs = std::array<std::array<long, 2>, 2>;
  std::vector<side_pairs> side_ends;
  // Each side's candidates in the order the selection takes them.
  std::vector<std::pair<double, long>> queue_pos, queue_neg;
  // Scratch of order_sides: each side's best gains down and up, and those
  // of each part of the gains pass (per part: side +1 down, up, side -1
  // down, up).
  std::vector<std::pair<double, long>> gains_down, gains_up;
  std::vector<std::array<std::vector<std::pair<double, long>>, 4>> side_best;
  void order_sides();
  void order_by_key(std::vector<std::pair<double, long>>& keyed,
                    std::vector<std::pair<double, long>>& queue) const;
};

class svm_nu_pattern_c : public svm_nu_regression_c {
 public:
  svm_nu_pattern_c();

  double nabla(long i) override;
  int is_alpha_neg(long i) override;
  void update_working_set() override;
  void init_working_set() override;
  void print_special_statistics() override;
  void init_optimizer() override;
  void init(kernel_c* kernel, parameters_c* parameters) override;

 protected:
  bool is_alpha_neg_by_label() const override { return true; }
  bool side_allowed(long i, int side) const override;
  double side_nabla(long i, int side) const override;
};

class svm_distribution_c : public svm_pattern_c {
 public:
  svm_distribution_c();

  int feasible(long i, double* nabla, double* lambda,
               int* at_bound_flag) override;
  double nabla(long i) override;
  double lambda(long i) override;
  int is_alpha_neg(long i) override;
  int convergence() override;
  void init_working_set() override;
  void project_to_constraint() override;
  void print_special_statistics() override;
  bool threshold_without_free(double& b) const override;
  void init_optimizer() override;
  void init(kernel_c* kernel, parameters_c* parameters) override;
  // 1 when example i violates its condition by more than feasible_epsilon
  // and has not rested at a bound for shrink_const checks.
  virtual int feasible(long i);

  // Required sum of the alphas in force (at most 1 - is_zero).
  double get_nu() const { return nu; }

 protected:
  double nu = 0;
};

#endif
