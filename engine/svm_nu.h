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
  // Writes the "ERROR: nu too large, setting nu = " message.
  void report_nu_lowered() const;

  double lambda_nu = 0;     // multiplier of sum |alpha| = nu
  double lambda_nu_WS = 0;  // its value for the last working set
  double sum_alpha_nu = 0;  // sum |alpha| over the shrunk examples
  double nu = 0;            // parameter nu times parameter C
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
