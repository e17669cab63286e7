// The two plain variants of the trainer: classification (svm_pattern_c)
// and epsilon-insensitive regression (svm_regression_c).
#include "engine/trainer/svm_c.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <typeinfo>

#include "engine/data/parameters.h"
#include "engine/core/vector_clones.h"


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

namespace {
// What a classifier's candidate test reads besides the example's own
// values.
struct pattern_test_constants {
  double Cneg, Cpos, is_zero, lambda_eq, epsilon_neg, epsilon_pos, quadratic_neg, quadratic_pos,
      feasible_epsilon;
  long shrink_const;
};

// The candidate tests of examples begin .. end - 1 as feasible_from and
// moves_of make them, with every case computed and the example's own one
// picked, so that the compiler runs several examples at once: whether an
// example is free, at a bound or a candidate follows no pattern a branch
// predictor could learn. Writes each example's rest at a bound, its key
// (read only where its moves are not 0: a masked store that kept the old
// key of the others cost more than the whole test) and the moves of each
// example (0 for those that are no candidates); returns how many reached
// shrink_const here.
//
// Every value is computed as the scalar steps compute it; only which one is
// kept is chosen without a branch (BRINDLE_NO_TRAPS lets the compiler
// compute the cases an example does not take).
BRINDLE_VECTOR_CLONES BRINDLE_NO_TRAPS
long test_pattern_block(const double* __restrict ys, const double* __restrict alphas,
                        const double* __restrict sums, long* __restrict rests,
                        double* __restrict keys, unsigned char* __restrict moves, long begin,
                        long end, const pattern_test_constants c) {
  // The moves go through a block of full-width values first: a byte among
  // the doubles would make the compiler take 32 examples at a time, more
  // than a shrunk problem's parts often hold.
  constexpr long block = 256;
  long ways[block];
  long reached = 0;
  for (long first = begin; first < end; first += block) {
    const long count = std::min(block, end - first);
    for (long k = 0; k < count; k++) {
      const long i = first + k;
      const double y = ys[i];
      const double a = alphas[i];
      const bool positive = y > 0;
      const double quadratic_if_pos = a * c.quadratic_neg;
      const double quadratic_if_neg = -a * c.quadratic_pos;
      const double quadratic = a > 0 ? quadratic_if_pos : quadratic_if_neg;
      const double g_pos = sums[i] - 1 + c.epsilon_neg + quadratic;
      const double g_neg = -1 - sums[i] + c.epsilon_pos + quadratic;
      const double g = positive ? g_pos : g_neg;
      // Exact comparisons: the solver snaps alphas exactly onto their bounds.
      const bool upper = a == c.Cneg;
      const bool zero = !upper & (a == 0);
      const bool lower = !upper & !zero & (a == -c.Cpos);
      const bool bounded = upper | zero | lower;
      const double free_pos = -std::fabs(g + c.lambda_eq);
      const double free_neg = -std::fabs(c.lambda_eq - g);
      const double zero_pos = c.lambda_eq + g;
      const double zero_neg = g - c.lambda_eq;
      const double at_upper_lambda = -c.lambda_eq - g;
      const double at_lower_lambda = c.lambda_eq - g;
      double the_lambda = positive ? free_pos : free_neg;
      the_lambda = lower ? at_lower_lambda : the_lambda;
      the_lambda = zero ? (positive ? zero_pos : zero_neg) : the_lambda;
      the_lambda = upper ? at_upper_lambda : the_lambda;
      const long rest = rests[i];
      const bool content = bounded & (the_lambda >= 0);
      rests[i] = content ? rest + 1 : 0;
      reached += (content & (rest + 1 == c.shrink_const)) ? 1 : 0;
      const bool candidate = (rest < c.shrink_const) & !(the_lambda >= c.feasible_epsilon);
      const double key = positive ? -g : g;
      keys[i] = key;
      const bool at_upper = a - c.Cneg >= -c.is_zero;
      const bool at_lower = a + c.Cpos <= c.is_zero;
      long way = positive ? 1 : 2;
      way = at_lower ? 1 : way;
      way = at_upper ? 2 : way;
      way = bounded ? way : 3;
      ways[k] = candidate ? way : 0;
    }
    for (long k = 0; k < count; k++) moves[first + k] = static_cast<unsigned char>(ways[k]);
  }
  return reached;
}
}  // namespace

void svm_pattern_c::test_candidates(long begin, long end, long& top, long& bottom) {
  if (typeid(*this) != typeid(svm_pattern_c)) {
    svm_c::test_candidates(begin, end, top, bottom);
    return;
  }
  static_assert(move_up == 1 && move_down == 2, "test_pattern_block writes these values");
  const pattern_test_constants constants = {Cneg,          Cpos,          is_zero,
                                            lambda_eq,     epsilon_neg,   epsilon_pos,
                                            quadratic_neg, quadratic_pos, feasible_epsilon,
                                            shrink_const};
  const long reached =
      test_pattern_block(all_ys, all_alphas, sum.data(), at_bound.data(), selection_keys.data(),
                         selection_moves.data(), begin, end, constants);
  if (reached > 0) to_shrink += reached;
  find_ends(begin, end, top, bottom);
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
