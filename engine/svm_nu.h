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

#include <utility>
#include <vector>

#include "engine/svm_c.h"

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
  // Candidates of one side for the selection: key, example, and the ways
  // its multiplier may move.
  struct candidate {
    double key;
    long index;
    unsigned char moves;
  };
  std::vector<candidate> candidates_pos, candidates_neg;
  // Each side's candidates in the order the selection takes them.
  std::vector<std::pair<double, long>> queue_pos, queue_neg;
  // Scratch of order_side.
  std::vector<std::pair<double, long>> gains_down, gains_up;
  void order_side(std::vector<candidate>& side, std::vector<std::pair<double, long>>& queue);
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
