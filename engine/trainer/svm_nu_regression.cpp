// nu-regression: the two-constraint trainer the other nu tasks derive from.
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

// A note on the threshold. The generic training loop ends by taking b as
// the mean of y_i - sum_i - epsilon_neg over the free positive multipliers
// and of y_i - sum_i + epsilon_pos over the free negative ones. The nu
// problems have no fixed tube: their width is the multiplier of the second
// constraint, so with the tube set to 0 that mean is pulled towards the
// side with more free multipliers. The nu trainers therefore keep in
// epsilon_pos / epsilon_neg the offsets of the two sides from lambda_eq
// measured by the last convergence test, which makes the generic mean come
// out at lambda_eq, the threshold of the model. The working-set QP is still
// built without them (update_working_set), so the optimisation itself is
// unaffected. The distribution trainer, whose labels are all 1, uses an
// epsilon_neg of 1 for the same reason; there the term only adds a constant
// to the QP's objective on the constraint sum alpha = nu.

// ---------------------------------------------------------------------------
// nu-regression

svm_nu_regression_c::svm_nu_regression_c() : svm_c() { lambda_nu = 0; }

void svm_nu_regression_c::init(kernel_c* the_kernel,
                               parameters_c* the_parameters) {
  svm_c::init(the_kernel, the_parameters);
  lambda_nu = 0;
  sum_alpha_nu = 0;
  qp.m = 2;
  epsilon_pos = 0;
  epsilon_neg = 0;
  if (parameters->C <= 0) parameters->C = 1.0;
  // The bounds follow the C just settled (svm_c::init read the old one).
  Cpos = parameters->get_Cpos();
  Cneg = parameters->get_Cneg();
  nu = parameters->nu * parameters->C;
}

void svm_nu_regression_c::init_optimizer() {
  nu_constraint = true;
  lambda_nu_WS = 0;
  lambda_nu = 0;
  sum_alpha_nu = 0;
  qp.m = 2;
  svm_c::init_optimizer();
  smo.init(parameters->is_zero, parameters->convergence_epsilon * kkt_unit,
           10 * working_set_size * working_set_size);
  smo.set_partner_by_gain(parameters->second_order);
  epsilon_pos = 0;
  epsilon_neg = 0;
  if (examples_total > 0) {
    Cpos /= examples_total;
    Cneg /= examples_total;
  }
}

int svm_nu_regression_c::is_alpha_neg(long i) { return own_side(i); }

double svm_nu_regression_c::nabla(long i) { return own_nabla(i, own_side(i)); }

double svm_nu_regression_c::lambda(long i) { return raw_lambda(i) / kkt_unit; }

double svm_nu_regression_c::raw_lambda(long i) {
  return raw_lambda_given(i, nabla(i), is_alpha_neg(i));
}

int svm_nu_regression_c::feasible(long i) {
  return (at_bound[i] < shrink_const && lambda(i) < -feasible_epsilon) ? 1 : 0;
}

void svm_nu_regression_c::update_working_set() {
  // The QP of the working set carries no tube term (see the note above).
  const double keep_pos = epsilon_pos;
  const double keep_neg = epsilon_neg;
  epsilon_pos = 0;
  epsilon_neg = 0;
  svm_c::update_working_set();
  epsilon_pos = keep_pos;
  epsilon_neg = keep_neg;
}

// The order in which one side's candidates are taken into the working set
// (key first, example second), by the gradient alone: the lowest key, the
// highest, the second lowest, the second highest and so on. Only up to
// working_set_size entries are taken from either end.
void svm_nu_regression_c::order_by_key(std::vector<std::pair<double, long>>& keyed,
                                       std::vector<std::pair<double, long>>& queue) const {
  queue.clear();
  const long k = working_set_size;
  if (static_cast<long>(keyed.size()) <= 2 * k) {
    std::sort(keyed.begin(), keyed.end());
  } else {
    std::nth_element(keyed.begin(), keyed.begin() + k, keyed.end());
    std::sort(keyed.begin(), keyed.begin() + k);
    std::nth_element(keyed.begin() + k, keyed.end() - k, keyed.end());
    std::sort(keyed.end() - k, keyed.end());
  }
  long lo = 0;
  long hi = static_cast<long>(keyed.size()) - 1;
  while (lo <= hi) {
    queue.push_back(keyed[static_cast<std::size_t>(lo++)]);
    if (lo <= hi) queue.push_back(keyed[static_cast<std::size_t>(hi--)]);
  }
}

namespace {
// Keeps in `best`, sorted, the k smallest of the pairs offered so far;
// returns the value a pair must not exceed to be placed (the k-th value once
// there are k, else infinity).
double keep_smallest(std::vector<std::pair<double, long>>& best, long k,
                     const std::pair<double, long>& offered) {
  const double open = std::numeric_limits<double>::infinity();
  if (k <= 0) return -open;
  if (static_cast<long>(best.size()) == k) {
    if (!(offered < best.back())) return best.back().first;
    best.pop_back();
  }
  best.insert(std::upper_bound(best.begin(), best.end(), offered), offered);
  return static_cast<long>(best.size()) == k ? best.back().first : open;
}

}  // namespace

// Each side's order of candidates (queue_pos, queue_neg). With second-order
// selection: the side's most violating pair (the lowest key that can move
// down, the highest that can move up), then in turn the candidates whose
// step against the far end of that pair gains most; else, or when a side
// has no such pair, by key alone (order_by_key).
//
// The candidate tests and the gains run on the pool: each touches only its
// own example (and an atomic count); each part finds its sides' ends, and
// the parts are joined in order, as one pass would find them.
void svm_nu_regression_c::order_sides() {
  const long n = examples_total;
  selection_keys.resize(static_cast<std::size_t>(n));
  selection_moves.resize(static_cast<std::size_t>(n));
  selection_side.resize(static_cast<std::size_t>(n));
  const side_pairs none = {{{-1, -1}, {-1, -1}}};
  side_ends.assign(static_cast<std::size_t>(thread_pool_c::shared().threads()), none);
  // A plain nu-regression's candidate test without a virtual call per
  // example; the same steps as feasible and is_alpha_neg.
  const bool plain = typeid(*this) == typeid(svm_nu_regression_c);
  auto test = [&](long i, double* the_nabla, int* flag) {
    if (!plain) {
      double the_lambda;
      return feasible(i, the_nabla, &the_lambda, flag);
    }
    *the_nabla = own_nabla(i, own_side(i));
    return feasible_given(i, raw_lambda_given(i, *the_nabla, own_side(i)) / kkt_unit, flag);
  };
  auto side_of = [&](long i) { return plain ? own_side(i) : is_alpha_neg(i); };
  run_over_active([&](long begin, long end, int worker) {
    side_pairs found = none;
    double the_nabla;
    int flag;
    for (long i = begin; i < end; i++) {
      signed char which = 0;
      if (test(i, &the_nabla, &flag)) {
        const int side = side_of(i);
        const double key = side > 0 ? -the_nabla : the_nabla;
        const unsigned char moves = moves_of(i, flag, side);
        which = side > 0 ? 1 : -1;
        selection_keys[static_cast<std::size_t>(i)] = key;
        selection_moves[static_cast<std::size_t>(i)] = moves;
        auto& ends = found[side > 0 ? 0 : 1];
        if ((moves & move_up) && (ends[0] < 0 || key > selection_keys[ends[0]])) ends[0] = i;
        if ((moves & move_down) && (ends[1] < 0 || key < selection_keys[ends[1]])) ends[1] = i;
      }
      selection_side[static_cast<std::size_t>(i)] = which;
    }
    side_ends[static_cast<std::size_t>(worker)] = found;
  });
  side_pairs ends = none;
  for (const side_pairs& found : side_ends) {
    for (int s = 0; s < 2; s++) {
      const long t = found[s][0];
      const long b = found[s][1];
      if (t >= 0 && (ends[s][0] < 0 || selection_keys[t] > selection_keys[ends[s][0]])) {
        ends[s][0] = t;
      }
      if (b >= 0 && (ends[s][1] < 0 || selection_keys[b] < selection_keys[ends[s][1]])) {
        ends[s][1] = b;
      }
    }
  }

  // The sides with a pair to step on, and the rows of their ends.
  bool paired[2];
  long rows_wanted[4];
  long count = 0;
  for (int s = 0; s < 2; s++) {
    const long top = ends[s][0];
    const long bottom = ends[s][1];
    paired[s] = parameters->second_order && top >= 0 && bottom >= 0 && top != bottom &&
                selection_keys[top] > selection_keys[bottom];
    if (paired[s]) {
      rows_wanted[count++] = top;
      rows_wanted[count++] = bottom;
    }
  }
  const float* rows_got[4] = {nullptr, nullptr, nullptr, nullptr};
  const float* rows[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
  if (count > 0) {
    ensure_diagonal();
    row_cache->get_rows(rows_wanted, count, n, rows_got);
    long next = 0;
    for (int s = 0; s < 2; s++) {
      if (!paired[s]) continue;
      rows[s][0] = rows_got[next++];
      rows[s][1] = rows_got[next++];
    }
    // Each candidate's gain against the far end of its side's pair, down
    // (against top) and up (against bottom), negated so that the best come
    // first. Each part keeps its k best of each side and direction (the
    // order of gain and example is strict, so the k best of the parts'
    // k best are the k best of all).
    const long k = working_set_size;
    const std::size_t workers = static_cast<std::size_t>(thread_pool_c::shared().threads());
    side_best.resize(workers);
    for (auto& lists : side_best) {
      for (auto& list : lists) list.clear();
    }
    run_over_active([&](long begin, long end, int worker) {
      auto& lists = side_best[static_cast<std::size_t>(worker)];
      const double open = std::numeric_limits<double>::infinity();
      double worst[4] = {open, open, open, open};
      for (long i = begin; i < end; i++) {
        const signed char which = selection_side[static_cast<std::size_t>(i)];
        const int s = which > 0 ? 0 : 1;
        if (which == 0 || !paired[s] || i == ends[s][0] || i == ends[s][1]) continue;
        const long top = ends[s][0];
        const long bottom = ends[s][1];
        const double key = selection_keys[static_cast<std::size_t>(i)];
        const unsigned char moves = selection_moves[static_cast<std::size_t>(i)];
        const double d = diagonal[static_cast<std::size_t>(i)];
        if ((moves & move_down) && key < selection_keys[top]) {
          const double down =
              -step_gain(selection_keys[top] - key, diagonal[top], d, rows[s][0][i]);
          if (down <= worst[2 * s]) worst[2 * s] = keep_smallest(lists[2 * s], k, {down, i});
        }
        if ((moves & move_up) && key > selection_keys[bottom]) {
          const double up =
              -step_gain(key - selection_keys[bottom], diagonal[bottom], d, rows[s][1][i]);
          if (up <= worst[2 * s + 1]) {
            worst[2 * s + 1] = keep_smallest(lists[2 * s + 1], k, {up, i});
          }
        }
      }
    });
  }

  const long k = working_set_size;
  const std::size_t parts = side_best.size();
  for (int s = 0; s < 2; s++) {
    std::vector<std::pair<double, long>>& queue = s == 0 ? queue_pos : queue_neg;
    const signed char which = s == 0 ? 1 : -1;
    if (!paired[s]) {
      gains_down.clear();
      for (long i = 0; i < n; i++) {
        if (selection_side[static_cast<std::size_t>(i)] == which) {
          gains_down.emplace_back(selection_keys[static_cast<std::size_t>(i)], i);
        }
      }
      order_by_key(gains_down, queue);
      continue;
    }
    gains_down.clear();
    gains_up.clear();
    for (std::size_t w = 0; w < parts; w++) {
      for (const auto& g : side_best[w][2 * s]) keep_smallest(gains_down, k, g);
      for (const auto& g : side_best[w][2 * s + 1]) keep_smallest(gains_up, k, g);
    }
    queue.clear();
    const long top = ends[s][0];
    const long bottom = ends[s][1];
    queue.emplace_back(selection_keys[bottom], bottom);
    queue.emplace_back(selection_keys[top], top);
    for (std::size_t r = 0; r < gains_down.size() || r < gains_up.size(); r++) {
      if (r < gains_down.size()) {
        const long i = gains_down[r].second;
        queue.emplace_back(selection_keys[static_cast<std::size_t>(i)], i);
      }
      if (r < gains_up.size()) {
        const long i = gains_up[r].second;
        queue.emplace_back(selection_keys[static_cast<std::size_t>(i)], i);
      }
    }
  }
}

// With two equality constraints a multiplier can only move against another
// of its own side. Ordering all candidates together by gradient, as the
// one-constraint selection does, puts one side at each end, and once each
// side's extremes agree among themselves the step finds nothing to do while
// the rest of that side still violates its conditions. So the extremes are
// taken per side: lowest and highest key of the positive side, then of the
// negative side, in turn, until the working set is full.
void svm_nu_regression_c::calculate_working_set() {
  if (!nu_constraint) {
    svm_c::calculate_working_set();
    return;
  }
  const long time_start = get_time();
  const long capacity = std::min<long>(
      std::min<long>(parameters->working_set_size, examples_total),
      static_cast<long>(working_set.size()));
  if (working_set_size < capacity) working_set_size = capacity;
  if (working_set_size > capacity) working_set_size = capacity;

  order_sides();

  // Two from each side in turn, each example once.
  long count = 0;
  std::size_t next_pos = 0;
  std::size_t next_neg = 0;
  const auto take = [&](const std::vector<std::pair<double, long>>& queue, std::size_t& next) {
    while (next < queue.size()) {
      const auto& entry = queue[next++];
      bool present = false;
      for (long k = 0; k < count && !present; k++) present = working_set[k] == entry.second;
      if (present) continue;
      working_set[count] = entry.second;
      working_set_values[count++] = entry.first;
      return;
    }
  };
  while (count < working_set_size && (next_pos < queue_pos.size() || next_neg < queue_neg.size())) {
    for (int turn = 0; turn < 2 && count < working_set_size; turn++) take(queue_pos, next_pos);
    for (int turn = 0; turn < 2 && count < working_set_size; turn++) take(queue_neg, next_neg);
  }

  // Too few candidates: fill up with consecutive examples from a random
  // start, as the one-constraint selection does.
  if (count < working_set_size && count < examples_total) {
    long start = static_cast<long>(examples_total * (svm_random() / 32768.0));
    while (count < working_set_size && count < examples_total) {
      bool present = false;
      for (long k = 0; k < count && !present; k++) present = working_set[k] == start;
      if (!present) {
        working_set[count] = start;
        working_set_values[count++] = 0;
      }
      start = (start + 1) % examples_total;
    }
  }
  working_set_size = count;
  for (long k = 0; k < working_set_size; k++) {
    which_alpha[k] = is_alpha_neg(working_set[k]);
  }
  time_calc += get_time() - time_start;
}

void svm_nu_regression_c::optimize() {
  if (!nu_constraint) {
    svm_c::optimize();
    return;
  }
  const long time_start = get_time();
  const int v = verbosity();
  qp.n = working_set_size;
  double b0 = 0;
  double b1 = 0;
  for (long k = 0; k < working_set_size; k++) {
    const double a = all_alphas[working_set[k]];
    b0 += a;
    b1 += qp.A[k] > 0 ? a : -a;
  }
  qp.b[0] = b0;
  qp.b[1] = b1;
  double old_target = qp_objective(primal.data());
  bool error = false;

  // The step solves its QP to half the precision the convergence test asks
  // of each example: that test measures an example against its side's
  // multiplier, the solver a pair's gap, which can be twice as wide. Solved
  // only to the same figure, a working set whose extremes straddle the
  // side's multiplier by a little more than the precision came back
  // unchanged, again and again (3 000 examples: 66 000 iterations instead
  // of 2 000).
  if (is_zero < feasible_epsilon * kkt_unit) {
    smo.set_max_allowed_error(feasible_epsilon * kkt_unit / 2);
  }
  const int result = smo.smo_solve_const_sum(&qp, primal.data());
  lambda_WS = smo.get_lambda_eq();
  lambda_nu_WS = smo.get_lambda_nu();
  if (v >= 5) {
    console() << "smo ended with result " << result << std::endl;
    console() << "lambda_WS = " << lambda_WS << std::endl;
    console() << "lambda_nu_WS = " << lambda_nu_WS << std::endl;
  }

  // Put the variables the solver left within is_zero of a bound onto it
  // and repair both constraints through the free ones of each class.
  double r1 = qp.b[0];
  double r2 = qp.b[1];
  for (long k = 0; k < working_set_size; k++) {
    if (primal[k] <= is_zero) {
      primal[k] = qp.l[k];
    } else if (primal[k] - qp.u[k] >= -is_zero) {
      primal[k] = qp.u[k];
    }
    r1 -= qp.A[k] * primal[k];
    r2 -= primal[k];
  }
  long n_pos = 0;
  long n_neg = 0;
  for (long k = 0; k < working_set_size; k++) {
    if (qp.l[k] < primal[k] && primal[k] < qp.u[k]) {
      if (qp.A[k] > 0) {
        n_pos++;
      } else {
        n_neg++;
      }
    }
  }
  if (n_pos < 1 || n_neg < 1) {
    // Each variable snapped onto a lower bound of -is_zero leaves up to
    // is_zero behind, so only more than that counts as a violation.
    const double tolerance = working_set_size * is_zero;
    if (std::fabs(r1) > tolerance || std::fabs(r2) > tolerance) {
      if (v >= 5) {
        console() << "WARNING: No SVs, constraint_sum = " << r1 << std::endl
                  << "              nu-constraint_sum = " << r2 << std::endl;
      }
      old_target = -1e20;
      error = true;
    }
  } else {
    for (long k = 0; k < working_set_size; k++) {
      if (qp.l[k] < primal[k] && primal[k] < qp.u[k]) {
        if (qp.A[k] > 0) {
          primal[k] += (r1 + r2) / (2 * n_pos);
        } else {
          primal[k] -= (r1 - r2) / (2 * n_neg);
        }
      }
    }
  }

  const double new_target = qp_objective(primal.data());
  // The training stops on an undefined objective (overflowing kernel values).
  if (!finite_step(old_target, primal.data(), working_set_size) ||
      !finite_step(new_target, primal.data(), working_set_size)) {
    time_optimize += get_time() - time_start;
    return;
  }
  if (new_target < old_target) {
    if (old_target - new_target > parameters->descend) {
      convergence_errors = 0;
    } else {
      error = true;
    }
    if (v >= 5) {
      console() << "descend = " << old_target - new_target << "  (" << old_target
                << " --> " << new_target << ")" << std::endl;
    }
  } else {
    error = true;
    if (v >= 5) {
      console() << "WARNING: no descend (" << old_target << " -> " << new_target
                << "), stopping" << std::endl;
    }
  }

  if (error) {
    convergence_errors++;
    if (old_target <= new_target) {
      for (long k = 0; k < working_set_size; k++) {
        primal[k] = qp.A[k] * all_alphas[working_set[k]];
      }
    }
    if (v >= 5) {
      console() << "WARNING: Convergence error, setting sigfig = " << sigfig
                << std::endl;
    }
  }
  if (convergence_errors > 50) {
    feasible_epsilon = 1.0;
    convergence_epsilon *= 2;
    if (v >= 1) {
      console() << "WARNING: reducing KKT precision to " << convergence_epsilon
                << std::endl;
    }
    convergence_errors = 0;
  }
  if (v >= 5) {
    console() << "Resulting values:" << std::endl;
    for (long k = 0; k < working_set_size; k++) {
      console() << k << ": " << primal[k] << std::endl;
    }
  }
  time_optimize += get_time() - time_start;
}

int svm_nu_regression_c::convergence() {
  if (!nu_constraint) return svm_c::convergence();
  const long time_start = get_time();
  const int v = verbosity();
  double alpha_sum = 0;
  double abs_sum = 0;
  double P = 0;  // nabla over the free positive alphas
  double N = 0;  // nabla over the free negative alphas
  double y_pos = 0;  // y - sum over the free positive alphas
  double y_neg = 0;  // y - sum over the free negative alphas
  long n_P = 0;
  long n_N = 0;
  for (long i = 0; i < examples_total; i++) {
    const double a = all_alphas[i];
    alpha_sum += a;
    abs_sum += std::fabs(a);
    if (a > is_zero && a - Cneg < -is_zero) {
      P += nabla(i);
      y_pos += all_ys[i] - sum[i];
      n_P++;
    } else if (a < -is_zero && a + Cpos > is_zero) {
      N += nabla(i);
      y_neg += all_ys[i] - sum[i];
      n_N++;
    }
  }
  int result = 1;
  double the_lambda;
  double the_nu;
  if (n_P < 1 || n_N < 1) {
    // A side without free multipliers fixes its multiplier only to an
    // interval; its middle keeps the sides of the multipliers at zero and
    // the optimality test consistent with what the step can still improve.
    const double rho_pos = n_P > 0 ? -P / n_P : bounded_side_multiplier(1);
    const double rho_neg = n_N > 0 ? -N / n_N : bounded_side_multiplier(-1);
    the_lambda = (rho_pos - rho_neg) / 2;
    the_nu = (rho_pos + rho_neg) / 2;
    if (v >= 4) {
      console() << "*** no SVs in convergence(), lambda_eq = " << the_lambda << "."
                << std::endl
                << "                             lambda_nu = " << the_nu << "."
                << std::endl;
    }
  } else {
    the_nu = (P / n_P + N / n_N) / (-2);
    the_lambda = (P / n_P - N / n_N) / (-2);
    if (convergence_errors > 2) {
      if (v >= 5) console() << "Re-estimating lambdas from WS" << std::endl;
      double ws_P = 0, ws_N = 0;
      long ws_nP = 0, ws_nN = 0;
      for (long k = 0; k < working_set_size; k++) {
        const long e = working_set[k];
        const double a = all_alphas[e];
        if (a > is_zero && a - Cneg < -is_zero) {
          ws_P += nabla(e);
          ws_nP++;
        } else if (a < -is_zero && a + Cpos > is_zero) {
          ws_N += nabla(e);
          ws_nN++;
        }
      }
      if (ws_nP > 0 && ws_nN > 0) {
        the_nu = (ws_P / ws_nP + ws_N / ws_nN) / (-2);
        the_lambda = (ws_P / ws_nP - ws_N / ws_nN) / (-2);
      }
      if (convergence_errors > 30 && working_set_size > 0) {
        const long e = working_set[convergence_errors % working_set_size];
        if (v >= 5) console() << "Setting lambdas to nabla(" << e << ")" << std::endl;
        the_lambda = is_alpha_neg(e) <= 0 ? nabla(e) : -nabla(e);
        the_nu = 0;
      }
    }
    if (v >= 4) {
      console() << "lambda_eq = " << the_lambda << std::endl;
      console() << "lambda_nu = " << the_nu << std::endl;
    }
  }
  lambda_eq = the_lambda;
  lambda_nu = the_nu;
  // Offsets of the two sides from the threshold (see the note at the top).
  epsilon_neg = n_P > 0 ? y_pos / n_P - lambda_eq : 0;
  epsilon_pos = n_N > 0 ? lambda_eq - y_neg / n_N : 0;

  if (std::fabs(sum_alpha + alpha_sum) > convergence_epsilon * kkt_unit) {
    if (v >= 3) {
      console() << "alpha_sum " << alpha_sum << std::endl;
      console() << "sum_alpha " << sum_alpha << std::endl;
      console() << "No convergence: equality constraint violated: |"
                << sum_alpha + alpha_sum << "| >> 0" << std::endl;
    }
    project_to_constraint();
    result = 0;
  }
  if (std::fabs(sum_alpha_nu + abs_sum - nu) > convergence_epsilon * kkt_unit) {
    if (v >= 3) {
      console() << "alpha_nu_sum " << abs_sum << std::endl;
      console() << "sum_alpha_nu " << sum_alpha_nu << std::endl;
      console() << "No convergence: nu-equality constraint violated: |"
                << sum_alpha_nu + abs_sum - nu << "| >> 0" << std::endl;
    }
    project_to_constraint();
    result = 0;
  }
  for (long i = 0; result == 1 && i < examples_total; i++) {
    if (lambda(i) < -convergence_epsilon) result = 0;
  }
  if (result == 1 && release_nu_constraint()) result = 0;
  time_convergence += get_time() - time_start;
  return result;
}

// sum |alpha| = C*nu stands for sum |alpha| <= C*nu: one signed multiplier
// per example cannot hold mass on both sides of the tube, so where the
// optimum needs less than C*nu the equality pushes the tube to a negative
// width and a worse solution. That shows as a negative multiplier of the
// constraint (the tube width) once everything else has converged; the
// solution then is the one without the constraint, a tube of width 0, and
// training goes on from here with the single equality constraint.
bool svm_nu_regression_c::release_nu_constraint() {
  if (is_alpha_neg_by_label() || !(lambda_nu < -convergence_epsilon * kkt_unit)) {
    return false;
  }
  nu_constraint = false;
  if (verbosity() >= 2) {
    console() << "Tube width " << lambda_nu
              << " < 0: sum |alpha| stays below C*nu, training with a tube of width 0."
              << std::endl;
  }
  lambda_nu = 0;
  lambda_nu_WS = 0;
  epsilon_pos = 0;
  epsilon_neg = 0;
  qp.m = biased ? 1 : 0;
  return true;
}

bool svm_nu_regression_c::side_allowed(long, int) const { return true; }

double svm_nu_regression_c::side_nabla(long i, int side) const {
  return side > 0 ? sum[i] - all_ys[i] : all_ys[i] - sum[i];
}

double svm_nu_regression_c::bounded_side_multiplier(int side) const {
  // Multipliers that can still grow bound it from below, those that can
  // still shrink from above (both through minus their gradient).
  bool has_lo = false, has_hi = false;
  double lo = 0, hi = 0;
  const double bound = side > 0 ? Cneg : Cpos;
  for (long i = 0; i < examples_total; i++) {
    if (!side_allowed(i, side)) continue;
    const double v = side > 0 ? all_alphas[i] : -all_alphas[i];
    if (v < -is_zero) continue;  // a multiplier of the other side
    const double t = -side_nabla(i, side);
    if (v < bound - is_zero && (!has_lo || t > lo)) {
      lo = t;
      has_lo = true;
    }
    if (v > is_zero && (!has_hi || t < hi)) {
      hi = t;
      has_hi = true;
    }
  }
  if (has_lo && has_hi) return (lo + hi) / 2;
  if (has_lo) return lo;
  if (has_hi) return hi;
  return 0;
}

void svm_nu_regression_c::report_nu_lowered() const {
  console() << "ERROR: nu too large, setting nu = " << nu << std::endl;
}

void svm_nu_regression_c::init_working_set() {
  const long n = examples_total;
  if (n > 0) {
    const double C = parameters->C;
    const long even = n - n % 2;
    if (even * C < n * nu) {
      nu = static_cast<double>(even) / n * C - is_zero;
      report_nu_lowered();
    }
    if (examples->initialised_alpha()) project_to_constraint();
    sum_alpha_nu = 0;
    double alpha_sum = 0;
    double abs_sum = 0;
    for (long i = 0; i < n; i++) {
      alpha_sum += all_alphas[i];
      abs_sum += std::fabs(all_alphas[i]);
    }
    if (std::fabs(alpha_sum) > is_zero || std::fabs(abs_sum - nu) > is_zero) {
      const long side_count = n / 2;
      const double half = nu / 2;
      if (parameters->bounded_nu_start && side_count * Cneg >= half - is_zero &&
          side_count * Cpos >= half - is_zero) {
        // The first examples on the positive side and the last on the
        // negative one, each at its bound until the side holds nu/2: the
        // start then asks for the kernel rows of these few alone, where an
        // even share makes every example's row needed (and held) at once.
        for (long k = 0; k < side_count; k++) {
          examples->put_alpha(k, bounded_share(k, half, Cneg));
          examples->put_alpha(n - 1 - k, -bounded_share(k, half, Cpos));
        }
      } else {
        // Half of the examples on each side, so that both sums are met
        // after the projection of the base start.
        const double start = nu / n;
        for (long i = 0; i < side_count; i++) examples->put_alpha(i, start);
        for (long i = n - 1; i >= n - side_count; i--) examples->put_alpha(i, -start);
      }
      if (n % 2 == 1) examples->put_alpha(n / 2, 0.0);
      examples->set_initialised_alpha();
    }
  }
  svm_c::init_working_set();
}

void svm_nu_regression_c::project_to_constraint() {
  if (!nu_constraint) {
    svm_c::project_to_constraint();
    return;
  }
  double S = sum_alpha;
  double T = sum_alpha_nu - nu;
  long p = 0;
  long q = 0;
  for (long i = 0; i < examples_total; i++) {
    const double a = all_alphas[i];
    S += a;
    T += std::fabs(a);
    if (a > is_zero && a - Cneg < -is_zero) {
      p++;
    } else if (a < -is_zero && a + Cpos > is_zero) {
      q++;
    }
  }
  if (p > 0 && q > 0) {
    const double shift_neg = (S - T) / 2 / q;
    const double shift_pos = (S + T) / 2 / p;
    for (long i = 0; i < examples_total; i++) {
      const double a = all_alphas[i];
      if (a > is_zero && a - Cneg < -is_zero) {
        all_alphas[i] = a - shift_pos;
      } else if (a < -is_zero && a + Cpos > is_zero) {
        all_alphas[i] = a - shift_neg;
      }
    }
  }
}

void svm_nu_regression_c::shrink() {
  if (!nu_constraint) {
    svm_c::shrink();
    return;
  }
  if (to_shrink <= examples_total / 20) return;
  long last = examples_total;
  // Never below working_set_size active examples: the solver needs a full,
  // non-empty working set.
  if (working_set_size < examples_total) {
    for (long i = 0; i < last; i++) {
      if (at_bound[i] >= shrink_const) {
        const double a = all_alphas[i];
        sum_alpha += a;
        sum_alpha_nu += is_alpha_neg(i) * a;
        last--;
        swap_examples(i, last);
        sum[i] = sum[last];
        at_bound[i] = at_bound[last];
        if (last <= working_set_size) break;
      }
    }
  }
  // The rows of the examples shrunk away that cannot serve again before
  // they return make room first.
  if (row_cache) row_cache->retire_shrunk(last, examples_total, examples->size());
  examples_total = last;
  kernel->set_examples_size(examples_total);
  if (verbosity() >= 4) {
    console() << "shrinked to " << examples_total << " variables" << std::endl;
  }
}

void svm_nu_regression_c::reset_shrinked() {
  svm_c::reset_shrinked();
  sum_alpha_nu = 0;
}

void svm_nu_regression_c::print_special_statistics() {
  const double b = examples->get_b();
  double E_neg = 0, E_pos = 0;
  long n_neg = 0, n_pos = 0;
  for (long i = 0; i < examples_total; i++) {
    const double a = all_alphas[i];
    if (a > is_zero && a - Cpos < -is_zero) {
      E_neg += all_ys[i] - sum[i] - b;
      n_neg++;
    } else if (a < -is_zero && a + Cneg > is_zero) {
      E_pos += sum[i] - all_ys[i] + b;
      n_pos++;
    }
  }
  if (parameters->Lpos == parameters->Lneg || n_pos == 0 || n_neg == 0) {
    const long n = n_pos + n_neg;
    if (n == 0) {
      console() << "ERROR: could not calculate epsilon." << std::endl;
      console() << n << "\t" << n_neg << std::endl;
    } else {
      console() << "epsilon = " << (E_pos + E_neg) / n << std::endl;
    }
  } else {
    console() << "epsilon+ = " << E_pos / n_pos << std::endl;
    console() << "epsilon- = " << E_neg / n_neg << std::endl;
  }
}
