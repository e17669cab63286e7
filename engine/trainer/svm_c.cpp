// The decomposition trainer: set-up and tear-down, the base KKT operations
// and the write-back of a working set's solution into the alphas and the
// gradient cache.
#include "engine/trainer/svm_c.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_row_cache.h"
#include "engine/data/parameters.h"
#include "engine/trainer/svm_c_detail.h"
#include "engine/core/vector_clones.h"

using svm_detail::infinity_bound;

thread_local double global_MSE = 0;

// ---------------------------------------------------------------------------
// Set-up and tear-down

svm_c::svm_c() { qp.m = 1; }

svm_c::~svm_c() = default;

bool svm_c::report_progress(long iteration, long limit) {
  if (sink->cancel_requested()) {
    cancelled = true;
    return true;
  }
  // The precision costs a pass over the examples: measured now and then.
  if (iteration % 64 == 0) sink->training_progress(iteration, limit, -min_lambda());
  return false;
}

bool svm_c::approximate() const {
  return time_up ||
         (parameters != nullptr && convergence_epsilon > parameters->convergence_epsilon);
}

int svm_c::verbosity() const { return parameters ? parameters->verbosity : 0; }

void svm_c::init(kernel_c* the_kernel, parameters_c* the_parameters) {
  // Arrays of an earlier run are normally gone already (train ends with
  // exit_optimizer); release them in any case.
  exit_optimizer();
  lambda_eq = 0;
  kkt_unit = 1.0;
  convergence_errors = 0;
  kernel = the_kernel;
  parameters = the_parameters;
  evaluations_done = 0;
  Cpos = parameters->get_Cpos();
  Cneg = parameters->get_Cneg();
  is_zero = parameters->is_zero;
  is_pattern = parameters->pattern;
  epsilon_pos = parameters->epsilon_pos;
  epsilon_neg = parameters->epsilon_neg;
  working_set_size = parameters->working_set_size;
  sum_alpha = 0;
  convergence_epsilon = parameters->convergence_epsilon;
  feasible_epsilon = parameters->convergence_epsilon;
  shrink_const = parameters->shrink_const;
  time_init = time_optimize = time_convergence = time_update = time_calc = 0;
  qp.m = 1;
  biased = parameters->biased;
  quadratic_pos = quadratic_neg = 0;
}

void svm_c::init_optimizer() {
  // The trainer's rows come from a cache of its own with the kernel's
  // budget; the kernel's cache stays empty but is still told of every swap.
  row_cache = std::make_unique<row_cache_c>(*kernel, kernel->get_cache_mem());
  sum.assign(static_cast<std::size_t>(examples_total), 0.0);
  at_bound.assign(static_cast<std::size_t>(examples_total), 0);
  if (working_set_size > examples_total) working_set_size = examples_total;
  qp.n = working_set_size;

  // The selection may later raise the working set back to the parameter
  // (never above the examples), so the slot arrays are sized for that.
  long slots = std::max(working_set_size,
                        std::min<long>(parameters->working_set_size, examples_total));
  if (slots < 0) slots = 0;
  const std::size_t n = static_cast<std::size_t>(slots);
  qp_c.assign(n, 0.0);
  qp_H.assign(n * n, 0.0);
  qp_A.assign(n, 0.0);
  qp_b.assign(static_cast<std::size_t>(std::max<long>(qp.m, 2)), 0.0);
  qp_l.assign(n, 0.0);
  qp_u.assign(n, 0.0);
  qp.c = qp_c.data();
  qp.H = qp_H.data();
  qp.A = qp_A.data();
  qp.b = qp_b.data();
  qp.l = qp_l.data();
  qp.u = qp_u.data();
  if (!biased) qp.m = 0;

  which_alpha.assign(n, 0);
  working_set.assign(n, 0);
  primal.assign(n, 0.0);
  working_set_values.assign(n, 0.0);

  if (parameters->scale_y) {
    epsilon_pos /= examples->get_y_var();
    epsilon_neg /= examples->get_y_var();
  }
  for (std::size_t k = 0; k < n; k++) qp_l[k] = -is_zero;
  // Quadratic loss lifts the bound of its side; what it adds to the QP is
  // 1/C of the side as it was, not of the lifted bound.
  quadratic_pos = quadratic_neg = 0;
  if (parameters->quadraticLossPos) {
    if (Cpos < infinity_bound) quadratic_pos = 1 / Cpos;
    Cpos = infinity_bound;
  }
  if (parameters->quadraticLossNeg) {
    if (Cneg < infinity_bound) quadratic_neg = 1 / Cneg;
    Cneg = infinity_bound;
  }
  lambda_WS = 0;
  to_shrink = 0;
  smo.init(parameters->is_zero, parameters->convergence_epsilon * kkt_unit,
           working_set_size * working_set_size);
  smo.set_pair_steps(parameters->second_order_solver != 0);
}

void svm_c::exit_optimizer() {
  if (row_cache) {
    evaluations_done += row_cache->evaluations();
    row_cache.reset();
  }
  for (std::vector<double>* v : {&qp_c, &qp_H, &qp_A, &qp_b, &qp_l, &qp_u,
                                 &primal, &working_set_values, &sum}) {
    std::vector<double>().swap(*v);
  }
  std::vector<std::pair<long, long>>().swap(ends_found);
  for (std::vector<double>* v : {&diagonal, &selection_keys, &gains_min, &gains_max}) {
    std::vector<double>().swap(*v);
  }
  std::vector<unsigned char>().swap(selection_moves);
  std::vector<long>().swap(working_set);
  std::vector<long>().swap(at_bound);
  std::vector<long>().swap(which_alpha);
  qp.c = qp.H = qp.A = qp.b = qp.l = qp.u = nullptr;
}

int64_t svm_c::kernel_evaluations() const {
  return evaluations_done + (row_cache ? row_cache->evaluations() : 0);
}

void svm_c::swap_examples(long i, long j) {
  examples->swap(i, j);
  kernel->overwrite(i, j);
  if (row_cache) row_cache->swap(i, j);
  if (!diagonal.empty()) std::swap(diagonal[i], diagonal[j]);
}

void svm_c::add_to_sums(const std::vector<long>& from, long first, long last) {
  const long m = last - first;
  if (m <= 0 || from.empty()) return;
  // Blocks of rows small enough to keep the values at hand (about 64 KB;
  // they come on top of the full row cache when the trainer ends).
  const long block = std::max<long>(1, std::min<long>(256, (1L << 13) / m));
  std::vector<double> values(static_cast<std::size_t>(block * m));
  std::vector<const float*> held(static_cast<std::size_t>(block));
  std::vector<long> to_compute;
  double* s = sum.data() + first;
  for (std::size_t r0 = 0; r0 < from.size(); r0 += static_cast<std::size_t>(block)) {
    const long rows = static_cast<long>(std::min<std::size_t>(block, from.size() - r0));
    // Rows the cache holds at full length already carry these values, in
    // the single precision the steps use; the others are computed and
    // rounded the same way, so that the sums do not depend on what the
    // cache happens to hold (its budget, its order of eviction).
    to_compute.clear();
    for (long r = 0; r < rows; r++) {
      const float* row = row_cache->held_row(from[r0 + r], last);
      held[static_cast<std::size_t>(r)] = row ? row + first : nullptr;
      if (!row) to_compute.push_back(from[r0 + r]);
    }
    row_cache->pair_values(to_compute.data(), static_cast<long>(to_compute.size()), nullptr,
                           first, m, values.data());
    // Added row by row in the order of `from`, as one example at a time
    // would add them.
    long next = 0;
    for (long r = 0; r < rows; r++) {
      const double a = all_alphas[from[r0 + static_cast<std::size_t>(r)]];
      if (const float* h = held[static_cast<std::size_t>(r)]) {
        for (long j = 0; j < m; j++) s[j] += a * h[j];
      } else {
        const double* v = values.data() + next * m;
        for (long j = 0; j < m; j++) s[j] += a * static_cast<float>(v[j]);
        next++;
      }
    }
  }
}

void svm_c::set_svs(example_set_c* svs) {
  examples = svs;
  test_set = svs;
  examples_total = svs->size();
  all_alphas = svs->get_alphas();
}

double svm_c::avg_norm2() {
  double total = 0;
  for (long i = 0; i < examples_total; i++) total += kernel->calculate_K(i, i);
  return total / examples_total;
}

// ---------------------------------------------------------------------------
// Base KKT operations (regression-style)

int svm_c::is_alpha_neg(long i) {
  if (is_pattern) return all_ys[i] > 0 ? 1 : -1;
  const double a = all_alphas[i];
  if (a > 0) return 1;
  if (a < 0) return -1;
  return 2 * (i % 2) - 1;
}

double svm_c::nabla(long i) {
  if (is_alpha_neg(i) <= 0) return all_ys[i] - sum[i] + epsilon_pos + quadratic_term(i);
  return sum[i] - all_ys[i] + epsilon_neg + quadratic_term(i);
}

double svm_c::lambda(long i) {
  const double a = all_alphas[i];
  const int side = is_alpha_neg(i);
  const double g = nabla(i);
  double r = -std::fabs(g + side * lambda_eq);
  if (a > is_zero && at_upper(i)) {
    r = -lambda_eq - g;
  } else if (at_zero(i)) {
    r = side <= 0 ? g - lambda_eq : g + lambda_eq;
  } else if (at_lower(i)) {
    r = lambda_eq - g;
  }
  return r;
}

int svm_c::feasible(long i, double* the_nabla, double* the_lambda,
                    int* at_bound_flag) {
  *the_nabla = nabla(i);
  *the_lambda = lambda(i);
  return feasible_given(i, *the_lambda, at_bound_flag);
}

namespace {
// s[j] += rows[c][j] * deltas[c] for c = 0 .. count - 1 in that order, for
// every j in [begin, end): a block of sums at a time, so that each block is
// loaded and stored once for all rows rather than once per row.
BRINDLE_VECTOR_CLONES
void add_scaled_rows(double* s, const float* const* rows, const double* deltas, long count,
                     long begin, long end) {
  constexpr long block = 512;
  for (long j0 = begin; j0 < end; j0 += block) {
    const long j1 = std::min(end, j0 + block);
    for (long c = 0; c < count; c++) {
      const float* row = rows[c];
      const double delta = deltas[c];
      for (long j = j0; j < j1; j++) s[j] += row[j] * delta;
    }
  }
}
}  // namespace

void svm_c::put_optimizer_values() {
  const long start = get_time();
  // The rows of the alphas that change, fetched together.
  long changed[64];
  std::vector<long> changed_more;
  long* idx = working_set_size <= 64 ? changed : (changed_more.resize(working_set_size),
                                                  changed_more.data());
  double deltas_small[64];
  std::vector<double> deltas_more;
  double* deltas = working_set_size <= 64 ? deltas_small : (deltas_more.resize(working_set_size),
                                                            deltas_more.data());
  long count = 0;
  for (long k = working_set_size - 1; k >= 0; k--) {
    const double new_alpha = which_alpha[k] >= 1 ? primal[k] : -primal[k];
    const long e = working_set[k];
    const double delta = new_alpha - all_alphas[e];
    all_alphas[e] = new_alpha;
    if (delta != 0) {
      idx[count] = e;
      deltas[count] = delta;
      count++;
    }
  }
  if (count > 0) {
    const float* rows_small[64];
    std::vector<const float*> rows_more;
    const float** rows = count <= 64 ? rows_small : (rows_more.resize(count), rows_more.data());
    row_cache->get_rows(idx, count, examples_total, rows);
    double* s = sum.data();
    // Each sum adds the rows in the same order on any thread.
    run_over_active([&](long begin, long end, int) {
      add_scaled_rows(s, rows, deltas, count, begin, end);
    });
  }
  time_update += get_time() - start;
}
