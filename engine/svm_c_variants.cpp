// The two plain variants of the trainer: classification (svm_pattern_c)
// and epsilon-insensitive regression (svm_regression_c).
#include "engine/svm_c.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <typeinfo>

#include "engine/parameters.h"


// ---------------------------------------------------------------------------
// Classification

svm_pattern_c::svm_pattern_c() = default;

// With non-zero epsilons the working-set QP shifts the margin of each class
// by its epsilon; the gradient below carries the same shift so that the KKT
// test and the QP agree (with the default epsilons of 0 it is the plain
// margin condition).
double svm_pattern_c::nabla(long i) { return own_nabla(i); }

int svm_pattern_c::is_alpha_neg(long i) { return all_ys[i] > 0 ? 1 : -1; }

double svm_pattern_c::lambda(long i) {
  // Exact comparisons: the solver snaps alphas exactly onto their bounds.
  const double a = all_alphas[i];
  const double g = nabla(i);
  if (a == Cneg) return -lambda_eq - g;
  if (a == 0) return all_ys[i] > 0 ? g + lambda_eq : g - lambda_eq;
  if (a == -Cpos) return lambda_eq - g;
  return all_ys[i] > 0 ? -std::fabs(g + lambda_eq) : -std::fabs(lambda_eq - g);
}

int svm_pattern_c::feasible(long i, double* the_nabla, double* the_lambda,
                            int* at_bound_flag) {
  const double g = nabla(i);
  *the_nabla = g;
  return feasible_from(i, g, the_lambda, at_bound_flag);
}

void svm_pattern_c::test_candidates(long begin, long end, long& top, long& bottom) {
  if (typeid(*this) != typeid(svm_pattern_c)) {
    svm_c::test_candidates(begin, end, top, bottom);
    return;
  }
  test_candidates_with(
      begin, end, top, bottom,
      [this](long i, double* the_nabla, double* the_lambda, int* flag) {
        *the_nabla = own_nabla(i);
        return feasible_from(i, *the_nabla, the_lambda, flag);
      },
      [this](long i) { return all_ys[i] > 0 ? 1 : -1; });
}

void svm_pattern_c::free_gradient_sums(double& alpha_total, double& total, long& count) {
  if (typeid(*this) != typeid(svm_pattern_c)) {
    svm_c::free_gradient_sums(alpha_total, total, count);
    return;
  }
  free_gradient_sums_with(alpha_total, total, count, [this](long i) { return own_nabla(i); });
}

void svm_pattern_c::init_optimizer() {
  svm_c::init_optimizer();
  std::fill(qp_l.begin(), qp_l.end(), 0.0);
}

// ---------------------------------------------------------------------------
// Regression

svm_regression_c::svm_regression_c() = default;

int svm_regression_c::is_alpha_neg(long i) {
  const double a = all_alphas[i];
  if (a > 0) return 1;
  if (a < 0) return -1;
  return sum[i] - all_ys[i] + lambda_eq > 0 ? -1 : 1;
}

double svm_regression_c::nabla(long i) {
  if (is_alpha_neg(i) > 0) return sum[i] - all_ys[i] + epsilon_neg + quadratic_term(i);
  return all_ys[i] - sum[i] + epsilon_pos + quadratic_term(i);
}

double svm_regression_c::lambda(long i) {
  const double a = all_alphas[i];
  const double s = sum[i];
  const double y = all_ys[i];
  const int side = is_alpha_neg(i);
  double r = -std::fabs(nabla(i) + side * lambda_eq);
  if (a > is_zero) {
    if (at_upper(i)) r = -lambda_eq - s + y - epsilon_neg;
  } else if (a >= -is_zero) {
    if (a > 0) {
      r = s - y + epsilon_neg + lambda_eq;
    } else if (a == 0) {
      r = side <= 0 ? y - s + epsilon_pos - lambda_eq : s - y + epsilon_neg + lambda_eq;
    } else {
      r = y - s + epsilon_pos - lambda_eq;
    }
  } else if (at_lower(i)) {
    r = lambda_eq + s - y - epsilon_pos;
  }
  return r;
}

int svm_regression_c::feasible(long i, double* the_nabla, double* the_lambda,
                               int* at_bound_flag) {
  int candidate = at_bound[i] < shrink_const ? 1 : 0;
  const double a = all_alphas[i];
  const double s = sum[i];
  const double y = all_ys[i];
  if (at_upper(i)) {
    *at_bound_flag = 1;
    *the_nabla = s - y + epsilon_neg;
    *the_lambda = -lambda_eq - *the_nabla;
    count_at_bound(i, *the_lambda);
  } else if (std::fabs(a) > is_zero) {
    if (at_lower(i)) {
      *at_bound_flag = 1;
      *the_nabla = y - s + epsilon_pos;
      *the_lambda = lambda_eq - *the_nabla;
      count_at_bound(i, *the_lambda);
    } else {
      // Free: the at-bound counter keeps its value.
      *at_bound_flag = 0;
      if (is_alpha_neg(i) <= 0) {
        *the_nabla = y - s + epsilon_pos + quadratic_term(i);
        *the_lambda = -std::fabs(lambda_eq - *the_nabla);
      } else {
        *the_nabla = s - y + epsilon_neg + quadratic_term(i);
        *the_lambda = -std::fabs(*the_nabla + lambda_eq);
      }
    }
  } else {
    *at_bound_flag = 1;
    bool negative_side;
    if (a > 0) {
      negative_side = false;
    } else if (a == 0) {
      negative_side = is_alpha_neg(i) <= 0;
    } else {
      negative_side = true;
    }
    if (negative_side) {
      *the_nabla = y - s + epsilon_pos;
      *the_lambda = *the_nabla - lambda_eq;
    } else {
      *the_nabla = s - y + epsilon_neg;
      *the_lambda = *the_nabla + lambda_eq;
    }
    if (*the_lambda >= 0) {
      bool raised = false;
      if (a != 0) {
        // A tiny alpha that is content at zero is put exactly there. At 0
        // the example belongs to the side is_alpha_neg now gives, often the
        // other one (the solver leaves variables it empties at the QP's
        // lower bound -is_zero, a hair on the wrong side), so gradient and
        // measure are taken anew on that side. With the old side's
        // gradient an example inside the tube looked like a large violator,
        // took a working-set slot in every iteration and stalled training.
        all_alphas[i] = 0;
        if (is_alpha_neg(i) <= 0) {
          *the_nabla = y - s + epsilon_pos;
          *the_lambda = *the_nabla - lambda_eq;
        } else {
          *the_nabla = s - y + epsilon_neg;
          *the_lambda = *the_nabla + lambda_eq;
        }
        if (*the_lambda >= 0) {
          at_bound[i]++;
          raised = true;
        }
      } else {
        at_bound[i]++;
        raised = true;
      }
      if (raised && at_bound[i] == shrink_const) to_shrink++;
    } else {
      at_bound[i] = 0;
    }
  }
  if (*the_lambda >= feasible_epsilon) candidate = 0;
  return candidate;
}
