// nu-classification over the nu-regression trainer.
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
// nu-classification

svm_nu_pattern_c::svm_nu_pattern_c() : svm_nu_regression_c() {}

void svm_nu_pattern_c::init(kernel_c* the_kernel, parameters_c* the_parameters) {
  the_parameters->C = 1.0;
  svm_nu_regression_c::init(the_kernel, the_parameters);
}

void svm_nu_pattern_c::init_optimizer() {
  // The multipliers are bounded by C/n instead of C (C is 1 here), and the
  // gradients shrink with them.
  kkt_unit = examples_total > 0 ? parameters->C / examples_total : 1.0;
  svm_nu_regression_c::init_optimizer();
  for (long k = 0; k < working_set_size; k++) qp.l[k] = 0;
}

double svm_nu_pattern_c::nabla(long i) {
  return all_ys[i] > 0 ? sum[i] : -sum[i];
}

int svm_nu_pattern_c::is_alpha_neg(long i) {
  // The side of a classification multiplier is its label's; the gradient
  // test of regression would ignore the labels once the kernel values
  // outgrow them.
  return all_ys[i] > 0 ? 1 : -1;
}

bool svm_nu_pattern_c::side_allowed(long i, int side) const {
  return (all_ys[i] > 0) == (side > 0);
}

double svm_nu_pattern_c::side_nabla(long i, int side) const {
  return side > 0 ? sum[i] : -sum[i];
}

void svm_nu_pattern_c::update_working_set() {
  svm_nu_regression_c::update_working_set();
  // The labels enter only through the sides, not the linear term.
  for (long k = 0; k < working_set_size; k++) {
    const long e = working_set[k];
    if (qp.A[k] > 0) {
      qp.c[k] += all_ys[e];
    } else {
      qp.c[k] -= all_ys[e];
    }
  }
}

void svm_nu_pattern_c::init_working_set() {
  const long n = examples_total;
  if (n > 0) {
    if (examples->initialised_alpha()) project_to_constraint();
    sum_alpha_nu = 0;
    double alpha_sum = 0;
    double abs_sum = 0;
    long n_neg = 0;
    long n_pos = 0;
    for (long i = 0; i < n; i++) {
      alpha_sum += all_alphas[i];
      abs_sum += std::fabs(all_alphas[i]);
      if (is_alpha_neg(i) <= 0) {
        n_neg++;
      } else {
        n_pos++;
      }
    }
    if (std::fabs(alpha_sum) > is_zero || std::fabs(abs_sum - nu) > is_zero) {
      if (2 * n_neg < n * nu || 2 * n_pos < n * nu) {
        nu = std::min(2.0 * n_neg / n, 2.0 * n_pos / n) - is_zero;
        // With one class only no multiplier can move; keep nu a size.
        if (nu < 0) nu = 0;
        report_nu_lowered();
      }
      const double half = nu / 2;
      if (parameters->bounded_nu_start && n_pos * Cpos >= half - is_zero &&
          n_neg * Cneg >= half - is_zero) {
        // Each class's first examples at their bound until it holds nu/2
        // (see the regression's start).
        long k_pos = 0;
        long k_neg = 0;
        for (long i = 0; i < n; i++) {
          if (is_alpha_neg(i) <= 0) {
            examples->put_alpha(i, -bounded_share(k_neg++, half, Cneg));
          } else {
            examples->put_alpha(i, bounded_share(k_pos++, half, Cpos));
          }
        }
      } else {
        for (long i = 0; i < n; i++) {
          if (is_alpha_neg(i) <= 0) {
            examples->put_alpha(i, -nu / (2 * n_neg));
          } else {
            examples->put_alpha(i, nu / (2 * n_pos));
          }
        }
      }
      examples->set_initialised_alpha();
    }
  }
  svm_c::init_working_set();
}

void svm_nu_pattern_c::print_special_statistics() {
  const double b = examples->get_b();
  double M_neg = 0, M_pos = 0;
  long m_neg = 0, m_pos = 0;
  for (long i = 0; i < examples_total; i++) {
    const double a = all_alphas[i];
    if (a > is_zero && a - Cpos < -is_zero) {
      M_pos += sum[i] + b;
      m_pos++;
    } else if (a < -is_zero && a + Cneg > is_zero) {
      M_neg += -sum[i] - b;
      m_neg++;
    }
  }
  if (parameters->Lpos == parameters->Lneg || m_neg == 0 || m_pos == 0) {
    if (m_neg + m_pos == 0) {
      console() << "ERROR: could not calculate margin." << std::endl;
    } else {
      console() << "margin = " << (M_neg + M_pos) / (m_neg + m_pos) << std::endl;
    }
  } else {
    console() << "margin+ = " << M_neg / m_neg << std::endl;
    console() << "margin- = " << M_pos / m_pos << std::endl;
  }
}
