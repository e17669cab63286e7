// Distribution estimation (one-class SVM) over the classification trainer.
#include "engine/trainer/svm_nu.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <typeinfo>

#include "engine/data/example_set.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_row_cache.h"
#include "engine/data/parameters.h"

#include "engine/trainer/svm_nu_detail.h"

using svm_nu_detail::bounded_share;

// ---------------------------------------------------------------------------
// Distribution estimation

svm_distribution_c::svm_distribution_c() : svm_pattern_c() {}

void svm_distribution_c::init(kernel_c* the_kernel, parameters_c* the_parameters) {
  the_parameters->C = 1.0;
  nu = the_parameters->nu;
  svm_c::init(the_kernel, the_parameters);
  // Every example is a positive one; the regression side switch of the
  // generic step must never turn a multiplier negative.
  is_pattern = 1;
  // sum alpha = nu is what the estimate is made of: the step always keeps
  // it, also when the parameters ask for a model without threshold.
  biased = 1;
}

void svm_distribution_c::init_optimizer() {
  // Without loss weights of its own the estimate bounds every multiplier by
  // 1/n with sum alpha = nu (C is 1): then at most a share nu of the
  // examples lies outside the support (their multipliers are at the bound)
  // and at least a share nu are support vectors, the meaning nu has for
  // every one-class SVM. Weights given in the parameters bound them by
  // L- instead, as they say.
  if (!parameters->L_given && examples_total > 0) {
    Cneg = Cpos = parameters->C / static_cast<double>(examples_total);
  }
  // The multipliers sum to nu, and none exceeds Cneg: the smaller of the
  // two is their scale (1 for a classifier whose multipliers reach C = 1),
  // and the gradients are on that scale too. A tolerance fixed in absolute
  // terms stops with many tiny multipliers left on examples that belong
  // outside the support.
  kkt_unit = std::min(nu, Cneg);
  if (!(kkt_unit > 0)) kkt_unit = 1.0;
  svm_pattern_c::init_optimizer();
  // The working set's QP keeps the first-order steps here: with the pair
  // steps the estimate keeps fewer multipliers on its margin than LIBSVM's
  // (6 against 8 in the peer case), and the one-class task is no high-C
  // problem that the pair steps would speed up.
  smo.set_pair_steps(false);
  // With all labels 1, this makes the generic threshold the mean of -sum
  // over the boundary examples (see the note at the top).
  epsilon_neg = 1.0;
}

int svm_distribution_c::is_alpha_neg(long) { return 1; }

double svm_distribution_c::nabla(long i) { return sum[i]; }

double svm_distribution_c::lambda(long i) {
  const double a = all_alphas[i];
  double r;
  if (a > is_zero) {
    r = a - Cneg >= -is_zero ? -lambda_eq - sum[i] : -std::fabs(sum[i] + lambda_eq);
  } else {
    r = sum[i] + lambda_eq;
  }
  return r / kkt_unit;
}

int svm_distribution_c::feasible(long i, double* the_nabla, double* the_lambda,
                                 int* at_bound_flag) {
  int candidate = at_bound[i] < shrink_const ? 1 : 0;
  *the_nabla = sum[i];
  const double a = all_alphas[i];
  bool bounded = true;
  if (a >= Cneg) {
    *at_bound_flag = 1;
    *the_lambda = -lambda_eq - sum[i];
  } else if (a <= 0) {
    *at_bound_flag = -1;
    *the_lambda = lambda_eq + sum[i];
  } else {
    bounded = false;
    *at_bound_flag = 0;
    *the_lambda = -std::fabs(sum[i] + lambda_eq);
    at_bound[i] = 0;
  }
  *the_lambda /= kkt_unit;
  if (bounded) count_at_bound(i, *the_lambda);
  if (*the_lambda >= feasible_epsilon) candidate = 0;
  return candidate;
}

int svm_distribution_c::feasible(long i) {
  return (at_bound[i] < shrink_const && lambda(i) < -feasible_epsilon) ? 1 : 0;
}

void svm_distribution_c::init_working_set() {
  const long n = examples_total;
  if (nu > 1.0) {
    console() << "ERROR: nu too large, setting nu to 1" << std::endl;
    nu = 1.0 - is_zero;
  }
  double alpha_sum = 0;
  for (long i = 0; i < n; i++) alpha_sum += all_alphas[i];
  if (std::fabs(alpha_sum - nu) > is_zero && n > 0) {
    if (parameters->bounded_nu_start && n * Cneg >= nu - is_zero) {
      // The first examples at the bound until they hold nu, the rest 0:
      // the start then needs the kernel rows of those few examples only
      // (a share nu of the set), not of every example.
      for (long i = 0; i < n; i++) examples->put_alpha(i, bounded_share(i, nu, Cneg));
    } else {
      for (long i = 0; i < n; i++) examples->put_alpha(i, nu / n);
    }
  }
  // Multipliers a file brought that already sum to nu need their sums too.
  if (n > 0) examples->set_initialised_alpha();
  for (long i = 0; i < n; i++) all_ys[i] = 1.0;
  // The sums through the batched rows on the pool.
  svm_c::init_working_set();
}

void svm_distribution_c::project_to_constraint() {
  double total = sum_alpha - nu;
  long count = 0;
  for (long i = 0; i < examples_total; i++) {
    const double a = all_alphas[i];
    total += a;
    if (is_zero < a && a - Cneg < -is_zero) count++;
  }
  if (count > 0) {
    const double shift = total / count;
    for (long i = 0; i < examples_total; i++) {
      const double a = all_alphas[i];
      if (is_zero < a && a - Cneg < -is_zero) all_alphas[i] = a - shift;
    }
  }
}

int svm_distribution_c::convergence() {
  const long time_start = get_time();
  const int v = verbosity();
  double alpha_sum = 0;
  double total = 0;
  long count = 0;
  for (long i = 0; i < examples_total; i++) {
    const double a = all_alphas[i];
    alpha_sum += a;
    if (is_zero < a && a - Cneg < -is_zero) {
      total -= sum[i];
      count++;
    }
  }
  int result = 1;
  if (v >= 4) {
    console() << "lambda_eq = " << total / static_cast<double>(count) << std::endl;
  }
  double the_lambda;
  if (count == 0) {
    the_lambda = lambda_WS;
    if (v >= 4) {
      console() << "*** no SVs in convergence(), lambda_eq = " << the_lambda << "."
                << std::endl;
    }
  } else {
    the_lambda = total / count;
  }
  if (convergence_errors > 2) {
    if (convergence_errors < 21) {
      the_lambda = lambda_WS;
      if (v >= 5) {
        console() << "Re-calculated lambda_eq from WS: " << the_lambda << std::endl;
      }
    } else {
      the_lambda = ((convergence_errors - 20) * lambda_WS +
                    (40 - convergence_errors) * the_lambda) / 20;
      if (v >= 5) {
        console() << "Re-Re-calculated lambda from WS: " << the_lambda << std::endl;
      }
      if (convergence_errors > 40 && working_set_size > 0) {
        const long e = working_set[convergence_errors % working_set_size];
        the_lambda = -sum[e];
        if (v >= 5) {
          console() << "set lambda_eq to nabla(" << e << "): " << the_lambda
                    << std::endl;
        }
      }
    }
  }
  lambda_eq = the_lambda;
  if (std::fabs(sum_alpha + alpha_sum - nu) > convergence_epsilon * kkt_unit) {
    if (v >= 4) {
      console() << "No convergence: equality constraint violated: |"
                << sum_alpha + alpha_sum - nu << "| >> 0" << std::endl;
    }
    project_to_constraint();
    result = 0;
  }
  for (long i = 0; result == 1 && i < examples_total; i++) {
    if (lambda(i) < -convergence_epsilon) result = 0;
  }
  time_convergence += get_time() - time_start;
  return result;
}

bool svm_distribution_c::threshold_without_free(double& b) const {
  // No multiplier is free (nu n whole, each multiplier at 0 or at the
  // bound): any margin between the largest sum at the bound and the
  // smallest at 0 meets the conditions; the middle is taken.
  double below = -std::numeric_limits<double>::infinity();
  double above = std::numeric_limits<double>::infinity();
  for (long i = 0; i < examples_total; i++) {
    if (all_alphas[i] > is_zero) {
      below = std::max(below, sum[i]);
    } else {
      above = std::min(above, sum[i]);
    }
  }
  if (!std::isfinite(below) || !std::isfinite(above)) return false;
  b = -(below + above) / 2;
  return true;
}

void svm_distribution_c::print_special_statistics() {
  double total = 0;
  long count = 0;
  // The boundary is made of the free multipliers; they are bounded by Cneg
  // (every example is a positive one), whatever L+ says.
  for (long i = 0; i < examples_total; i++) {
    const double a = all_alphas[i];
    if (is_zero < a && a - Cneg < -is_zero) {
      total += sum[i];
      count++;
    }
  }
  double b = 0;
  if (count == 0 && threshold_without_free(b)) {
    examples->put_b(b);
    console() << "margin = " << -b << std::endl;
  } else if (count == 0) {
    console() << "ERROR: could not calculate margin." << std::endl;
  } else {
    const double margin = total / count;
    examples->put_b(-margin);
    console() << "margin = " << margin << std::endl;
  }
  // The share is cut after its second decimal, never rounded up.
  const long hundredths = examples_total > 0 ? count * 10000 / examples_total : 0;
  console() << "examples in distribution support : " << count << " ("
            << hundredths / 100.0 << "%)." << std::endl;
}
