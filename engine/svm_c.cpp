// The decomposition trainer and its classification and regression variants.
#include "engine/svm_c.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "engine/kernel.h"
#include "engine/kernel_row_cache.h"
#include "engine/parameters.h"
#include "engine/thread_pool.h"

// Trains support vector machines by decomposition and then predicts, tests and reports with the
// trained model. After init, train repeats a cycle: optimize solves a small QP over the working
// set, put_optimizer_values carries the new alphas into the gradient sums, convergence tests the
// optimality conditions, and shrink and calculate_working_set prepare the next round. An alpha is
// signed and lies between -Cpos and Cneg, while the QP works on magnitudes plus a side. Alphas,
// sums and at-bound counters share one index order, which shrinking permutes. The classification
// and regression classes replace the gradient, side and violation rules.
double global_MSE = 0;

namespace {
// Bounds that stand for "no bound" in the QP and in the searches below.
const double infinity_bound = 1e20;

// Number of decimal digits of a positive count, as the confusion table
// measures them.
long digits(double c) { return static_cast<long>(1 + std::log10(c)); }

// The sums that test and print_statistics keep over the predictions of a
// set: errors, losses by side of the tube, and the class counts.
struct prediction_tally {
  double abs_error = 0;
  double squared_error = 0;
  double loss_sum = 0;
  double loss_pos_sum = 0;
  double loss_neg_sum = 0;
  // Counts predictions that lie above the tube, so "pos" is the sign of prediction minus target.
  // The class counts further down go by the sign of the target instead.
  long count_pos = 0;
  long count_neg = 0;
  long positives = 0;
  long negatives = 0;
  long true_pos = 0;
  long true_neg = 0;

  // Adds prediction p of target y, whose loss is l.
  void add(double p, double y, double l, const parameters_c& parameters, bool pattern) {
    const double d = y - p;
    abs_error += std::fabs(d);
    squared_error += d * d;
    loss_sum += l;
    // Strict comparisons leave a prediction exactly on the tube edge out of both sides. With
    // epsilon_pos 0.1 and p 1.3, a target of 1 is below 1.2 and counts as positive loss.
    if (y < p - parameters.epsilon_pos) {
      loss_pos_sum += l;
      count_pos++;
    } else if (y > p + parameters.epsilon_neg) {
      loss_neg_sum += l;
      count_neg++;
    }
    if (pattern) {
      if (y > 0) {
        positives++;
        if (p > 0) true_pos++;
      } else {
        negatives++;
        // A prediction of exactly 0 belongs to the negative class, the same rule that loss
        // applies.
        if (p <= 0) true_neg++;
      }
    }
  }

  // The averages over n predictions, and accuracy, precision and recall of
  // a classifier (-1 otherwise).
  void fill(svm_result& result, long n, bool pattern) const {
    const double dn = static_cast<double>(n);
    result.MAE = abs_error / dn;
    result.MSE = squared_error / dn;
    result.loss = loss_sum / dn;
    // A side without losses reports 0, which avoids a division by its zero count.
    result.loss_pos = count_pos > 0 ? loss_pos_sum / count_pos : 0;
    result.loss_neg = count_neg > 0 ? loss_neg_sum / count_neg : 0;
    if (pattern) {
      const double tp = static_cast<double>(true_pos);
      const double tn = static_cast<double>(true_neg);
      const double P = static_cast<double>(positives);
      const double N = static_cast<double>(negatives);
      result.accuracy = (tp + tn) / (P + N);
      // N - tn is the number of false positives. With P = N = 5, tp = 4 and tn = 3, precision is 4
      // / (4 + 2), about 0.67, while accuracy is 0.7 and recall 0.8.
      result.precision = tp / (tp + N - tn);
      result.recall = tp / P;
    } else {
      result.accuracy = result.precision = result.recall = -1;
    }
  }

  // The lines after "Average loss": the losses by side and the errors.
  void print_errors(const svm_result& result) const {
    output_stream << "Avg. loss pos : " << result.loss_pos << "\t (" << count_pos
                  << " occurences)" << std::endl;
    output_stream << "Avg. loss neg : " << result.loss_neg << "\t (" << count_neg
                  << " occurences)" << std::endl;
    output_stream << "Mean absolute error : " << result.MAE << std::endl;
    output_stream << "Mean squared error  : " << result.MSE << std::endl;
  }
};
}  // namespace

// ---------------------------------------------------------------------------
// Set-up and tear-down

svm_c::svm_c() { qp.m = 1; }

svm_c::~svm_c() = default;

// Yields 0 while no parameters are set, so it can be asked before init.
int svm_c::verbosity() const { return parameters ? parameters->verbosity : 0; }

void svm_c::init(kernel_c* the_kernel, parameters_c* the_parameters) {
  // Arrays of an earlier run are normally gone already (train ends with
  // exit_optimizer); release them in any case.
  exit_optimizer();
  lambda_eq = 0;
  convergence_errors = 0;
  kernel = the_kernel;
  parameters = the_parameters;
  // Cleared after exit_optimizer, which adds the old cache's count to it; the other order would
  // carry the previous run's evaluations into the new one.
  evaluations_done = 0;
  // Cpos limits the alphas on the negative side and Cneg those on the positive side, so an alpha
  // ranges over [-Cpos, Cneg]. With quadratic loss init_optimizer lifts these bounds later.
  Cpos = parameters->get_Cpos();
  Cneg = parameters->get_Cneg();
  is_zero = parameters->is_zero;
  is_pattern = parameters->pattern;
  epsilon_pos = parameters->epsilon_pos;
  epsilon_neg = parameters->epsilon_neg;
  working_set_size = parameters->working_set_size;
  sum_alpha = 0;
  // Working copy of the tolerance. optimize may double it after repeated failures and train
  // finally overwrites it with the precision reached, so the parameter keeps the value asked for.
  convergence_epsilon = parameters->convergence_epsilon;
  feasible_epsilon = parameters->convergence_epsilon;
  shrink_const = parameters->shrink_const;
  time_init = time_optimize = time_convergence = time_update = time_calc = 0;
  qp.m = 1;
  biased = parameters->biased;
  quadratic_pos = quadratic_neg = 0;
}

// Sizes the arrays for the current examples_total and adapts epsilons and bounds to the run. It
// changes those members in place, so init has to reload them from the parameters before another
// training run.
void svm_c::init_optimizer() {
  // The trainer's rows come from a cache of its own with the kernel's
  // budget; the kernel's cache stays empty but is still told of every swap.
  row_cache = std::make_unique<row_cache_c>(*kernel, kernel->get_cache_mem());
  sum.assign(static_cast<std::size_t>(examples_total), 0.0);
  at_bound.assign(static_cast<std::size_t>(examples_total), 0);
  // The working set can't hold more examples than exist; the selection relies on this to find
  // distinct members.
  if (working_set_size > examples_total) working_set_size = examples_total;
  qp.n = working_set_size;

  // The selection may later raise the working set back to the parameter
  // (never above the examples), so the slot arrays are sized for that.
  long slots = std::max(working_set_size,
                        std::min<long>(parameters->working_set_size, examples_total));
  if (slots < 0) slots = 0;
  const std::size_t n = static_cast<std::size_t>(slots);
  qp_c.assign(n, 0.0);
  // Room for the largest working set. update_working_set packs the matrix with the current size as
  // its row stride, so a smaller set uses just the front of this array.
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

  // The epsilons are given in the units of the unscaled targets, while training compares scaled
  // ones. With a y_var of 2, an epsilon of 0.1 becomes 0.05 here; loss keeps the parameters'
  // values because it sees unscaled predictions.
  if (parameters->scale_y) {
    epsilon_pos /= examples->get_y_var();
    epsilon_neg /= examples->get_y_var();
  }
  // The lower bound sits a hair below zero here. The classification class puts it back to exactly
  // 0 after this method, since its tests compare alphas with 0 exactly.
  for (std::size_t k = 0; k < n; k++) qp_l[k] = -is_zero;
  // Quadratic loss lifts the bound of its side; what it adds to the QP is
  // 1/C of the side as it was, not of the lifted bound.
  quadratic_pos = quadratic_neg = 0;
  if (parameters->quadraticLossPos) {
    // A side with C = 10 gets 0.1 added to its diagonal entries in the QP. A side whose bound is
    // already infinite keeps 0, so nothing is added for it.
    if (Cpos < infinity_bound) quadratic_pos = 1 / Cpos;
    Cpos = infinity_bound;
  }
  if (parameters->quadraticLossNeg) {
    if (Cneg < infinity_bound) quadratic_neg = 1 / Cneg;
    Cneg = infinity_bound;
  }
  lambda_WS = 0;
  // Number of examples whose at-bound counter has reached shrink_const since the last shrink;
  // shrink waits until it is large enough.
  to_shrink = 0;
  // The solver's iteration limit grows with the square of the working set: 10 variables give 100
  // iterations.
  smo.init(parameters->is_zero, parameters->convergence_epsilon,
           working_set_size * working_set_size);
}

// Can be called repeatedly: without a cache there is nothing to count, and emptying an empty
// vector changes nothing. init relies on that.
void svm_c::exit_optimizer() {
  if (row_cache) {
    // The count has to be taken before the cache goes, or kernel_evaluations would lose the work
    // of this run.
    evaluations_done += row_cache->evaluations();
    row_cache.reset();
  }
  for (std::vector<double>* v : {&qp_c, &qp_H, &qp_A, &qp_b, &qp_l, &qp_u,
                                 &primal, &working_set_values, &sum}) {
    // Swapping with a temporary gives the memory back; clear would keep the capacity allocated.
    std::vector<double>().swap(*v);
  }
  std::vector<long>().swap(working_set);
  std::vector<long>().swap(at_bound);
  std::vector<long>().swap(which_alpha);
  // These pointed into the vectors just released, so they must not outlive them.
  qp.c = qp.H = qp.A = qp.b = qp.l = qp.u = nullptr;
}

int64_t svm_c::kernel_evaluations() const {
  // Adds the running cache's count to that of the caches already released, so the total is right
  // during training as well as after it.
  return evaluations_done + (row_cache ? row_cache->evaluations() : 0);
}

// Exchanges two examples in the set and in both caches. The gradient sums and at-bound counters
// aren't touched, so the caller has to move those itself, as shrink does.
void svm_c::swap_examples(long i, long j) {
  examples->swap(i, j);
  kernel->overwrite(i, j);
  if (row_cache) row_cache->swap(i, j);
}

// Adds alpha_i K(i, j) to sum[j] for the examples i in `from` and the j from first up to but not
// including last. Entries outside that range keep their values, which lets reset_shrinked rebuild
// the returning part alone.
void svm_c::add_to_sums(const std::vector<long>& from, long first, long last) {
  const long m = last - first;
  if (m <= 0 || from.empty()) return;
  // Blocks of rows small enough to keep the values at hand (about 1 MB).
  const long block = std::max<long>(1, std::min<long>(256, (1L << 17) / m));
  std::vector<double> values(static_cast<std::size_t>(block * m));
  std::vector<const double*> row_of(static_cast<std::size_t>(block));
  std::vector<long> to_compute;
  double* s = sum.data() + first;
  for (std::size_t r0 = 0; r0 < from.size(); r0 += static_cast<std::size_t>(block)) {
    const long rows = static_cast<long>(std::min<std::size_t>(block, from.size() - r0));
    // Rows the cache holds at full length already carry these values.
    to_compute.clear();
    for (long r = 0; r < rows; r++) {
      // A row the cache holds is read in place, so its pointer has to stay usable until the
      // additions below are done. It begins at example 0, hence the offset by first.
      const double* held = row_cache->held_pair_row(from[r0 + r], last);
      row_of[static_cast<std::size_t>(r)] = held ? held + first : nullptr;
      if (!held) to_compute.push_back(from[r0 + r]);
    }
    row_cache->pair_values(to_compute.data(), static_cast<long>(to_compute.size()), nullptr,
                           first, m, values.data());
    // The computed rows lie packed in values without gaps for the held ones. Handing them out in
    // the order they were queued matches each packed row to its example: if rows 0 and 2 were
    // missing, they take packed rows 0 and 1.
    long next = 0;
    for (long r = 0; r < rows; r++) {
      if (!row_of[static_cast<std::size_t>(r)]) {
        row_of[static_cast<std::size_t>(r)] = values.data() + next * m;
        next++;
      }
    }
    // Added row by row in the order of `from`, as one example at a time
    // would add them.
    for (long r = 0; r < rows; r++) {
      const double a = all_alphas[from[r0 + static_cast<std::size_t>(r)]];
      const double* v = row_of[static_cast<std::size_t>(r)];
      for (long j = 0; j < m; j++) s[j] += a * v[j];
    }
  }
}

// Makes a finished model usable for predict without a training run. No gradient sums are built
// here.
void svm_c::set_svs(example_set_c* svs) {
  examples = svs;
  test_set = svs;
  examples_total = svs->size();
  all_alphas = svs->get_alphas();
}

double svm_c::avg_norm2() {
  double total = 0;
  // K(i, i) is the squared length of example i in feature space. Diagonal values of 2 and 4
  // average to 3, from which train would set C to 1/3; it calls this with at least one example.
  for (long i = 0; i < examples_total; i++) total += kernel->calculate_K(i, i);
  return total / examples_total;
}

// ---------------------------------------------------------------------------
// Base KKT operations (regression-style)

int svm_c::is_alpha_neg(long i) {
  // Despite the name, a positive result means the positive side, where alpha is at least 0, and a
  // negative result the other side. For classification the label decides.
  if (is_pattern) return all_ys[i] > 0 ? 1 : -1;
  const double a = all_alphas[i];
  if (a > 0) return 1;
  if (a < 0) return -1;
  // A zero alpha has no side of its own, so the index parity picks one: example 3 gives 1 and
  // example 4 gives -1. This spreads the zeros over both sides.
  return 2 * (i % 2) - 1;
}

double svm_c::nabla(long i) {
  // Derivative of the objective with respect to the magnitude of alpha on its side; a negative
  // value means growing it pays before the constraint is considered. For y = 1, sum = 0.5 and
  // epsilons of 0.1 this side gives 0.6, the positive side -0.4.
  if (is_alpha_neg(i) <= 0) return all_ys[i] - sum[i] + epsilon_pos + quadratic_term(i);
  return sum[i] - all_ys[i] + epsilon_neg + quadratic_term(i);
}

// Measures how well example i meets its optimality condition: negative values violate it by their
// size. feasible, convergence and min_lambda build on this sign.
double svm_c::lambda(long i) {
  const double a = all_alphas[i];
  const int side = is_alpha_neg(i);
  const double g = nabla(i);
  // A free alpha needs g + side * lambda_eq to be zero, so a deviation in either direction counts
  // as a violation and the value can't exceed 0.
  double r = -std::fabs(g + side * lambda_eq);
  if (a > is_zero && a - Cneg >= -is_zero) {
    // At the upper bound the alpha can only shrink, so the sign flips: the condition holds when
    // growing further would still lower the objective.
    r = -lambda_eq - g;
  } else if (-is_zero <= a && a <= is_zero) {
    // At zero the magnitude can only grow, so the condition holds as long as growing doesn't pay.
    r = side <= 0 ? g - lambda_eq : g + lambda_eq;
  } else if (a + Cpos <= is_zero) {
    r = lambda_eq - g;
  }
  return r;
}

int svm_c::feasible(long i, double* the_nabla, double* the_lambda,
                    int* at_bound_flag) {
  *the_nabla = nabla(i);
  *the_lambda = lambda(i);
  const double a = all_alphas[i];
  if (a - Cneg >= -is_zero || (-is_zero <= a && a <= is_zero) ||
      a + Cpos <= is_zero) {
    *at_bound_flag = 1;
    // Tells the counter how well the bound condition holds. feasible therefore has a side effect,
    // and the selection calls it once per example and round.
    count_at_bound(i, *the_lambda);
  } else {
    *at_bound_flag = 0;
    at_bound[i] = 0;
  }
  // The tolerance is compared from above: with 0.001, an example meeting its condition by 0.0005
  // is still a candidate, one meeting it by 0.002 is not. An example whose counter has reached
  // shrink_const is left out until the counters restart.
  return (*the_lambda < feasible_epsilon && at_bound[i] < shrink_const) ? 1 : 0;
}

// Takes the solver's result back into the signed alphas and updates the gradient, keeping sum
// equal to the kernel matrix times alpha for the active examples. It must run between optimize and
// convergence, which reads both.
void svm_c::put_optimizer_values() {
  const long start = get_time();
  // The rows of the alphas that change, fetched together.
  long changed[64];
  std::vector<long> changed_more;
  // Sets of up to 64 use the stack arrays; a larger one sizes the vector first and then takes its
  // storage.
  long* idx = working_set_size <= 64 ? changed : (changed_more.resize(working_set_size),
                                                  changed_more.data());
  double deltas_small[64];
  std::vector<double> deltas_more;
  double* deltas = working_set_size <= 64 ? deltas_small : (deltas_more.resize(working_set_size),
                                                            deltas_more.data());
  long count = 0;
  for (long k = working_set_size - 1; k >= 0; k--) {
    // The QP holds magnitudes, so the side stored in which_alpha restores the sign. Asking
    // is_alpha_neg here could give a different side than the one the QP was built or switched to.
    const double new_alpha = which_alpha[k] >= 1 ? primal[k] : -primal[k];
    const long e = working_set[k];
    const double delta = new_alpha - all_alphas[e];
    all_alphas[e] = new_alpha;
    // An unchanged alpha contributes nothing to the gradient, so its kernel row isn't requested.
    if (delta != 0) {
      idx[count] = e;
      deltas[count] = delta;
      count++;
    }
  }
  if (count > 0) {
    const double* rows_small[64];
    std::vector<const double*> rows_more;
    const double** rows = count <= 64 ? rows_small : (rows_more.resize(count), rows_more.data());
    row_cache->get_rows(idx, count, examples_total, rows);
    double* s = sum.data();
    for (long c = 0; c < count; c++) {
      const double* row = rows[c];
      const double delta = deltas[c];
      // Adds just the change: an alpha going from 0.2 to 0.5 adds 0.3 times its row. Shrunk
      // examples lie beyond examples_total and miss this, which is why reset_shrinked sums theirs
      // afresh.
      for (long j = 0; j < examples_total; j++) s[j] += row[j] * delta;
    }
  }
  time_update += get_time() - start;
}

// ---------------------------------------------------------------------------
// Working-set selection and shrinking

long svm_c::minheap_add(long count, long index, double key) {
  // This heap owns slots 0 to h - 1 of the working set and collects small keys. Entries are
  // appended until the half is full; from then on a new key competes with the root in slot 0.
  const long h = working_set_size / 2;
  if (count < h) {
    working_set_values[count] = key;
    working_set[count] = index;
    count++;
    if (count == h) {
      for (long v = count; v >= 1; v--) minheap_heapify(v - 1, count - v + 1);
    }
  } else if (key < working_set_values[0]) {
    // The root goes out in favour of a smaller key, and the new entry then sinks. On a tie the
    // earlier example stays.
    working_set_values[0] = key;
    working_set[0] = index;
    minheap_heapify(0, count);
  }
  return count;
}

long svm_c::maxheap_add(long count, long index, double key) {
  const long h = working_set_size / 2;
  // The upper half takes the odd slot: a working set of 5 gives 2 slots to the small keys and 3 to
  // the large ones.
  const long capacity = working_set_size - h;
  if (count < capacity) {
    working_set_values[h + count] = key;
    working_set[h + count] = index;
    count++;
    if (count == capacity) {
      for (long v = count; v >= 1; v--) maxheap_heapify(h + v - 1, count - v + 1);
    }
  } else if (working_set_values[h] <= key) {
    // Here an equal key does replace the root, so on ties the later example wins, the opposite of
    // minheap_add.
    working_set_values[h] = key;
    working_set[h] = index;
    maxheap_heapify(h, count);
  }
  return count;
}

void svm_c::minheap_heapify(long start, long size) {
  // Shifting the base by one makes the nodes count from 1, so the children of node k are 2k and 2k
  // + 1.
  double* values = working_set_values.data() + start - 1;  // node k at values[k]
  long* index = working_set.data() + start - 1;
  long k = 1;
  for (;;) {
    long best = k;
    // The larger child moves up, so a large key ends at the root, where minheap_add looks for the
    // one to throw out. Equal keys don't move.
    if (2 * k <= size && values[2 * k] > values[best]) best = 2 * k;
    if (2 * k + 1 <= size && values[2 * k + 1] > values[best]) best = 2 * k + 1;
    if (best == k) break;
    std::swap(values[k], values[best]);
    std::swap(index[k], index[best]);
    k = best;
  }
}

// Mirror image of minheap_heapify: the smaller child moves up, which puts a small key where
// maxheap_add can replace it.
void svm_c::maxheap_heapify(long start, long size) {
  double* values = working_set_values.data() + start - 1;
  long* index = working_set.data() + start - 1;
  long k = 1;
  for (;;) {
    long best = k;
    if (2 * k <= size && values[2 * k] < values[best]) best = 2 * k;
    if (2 * k + 1 <= size && values[2 * k + 1] < values[best]) best = 2 * k + 1;
    if (best == k) break;
    std::swap(values[k], values[best]);
    std::swap(index[k], index[best]);
    k = best;
  }
}

// Chooses the examples of the next QP from the current gradient and lambda_eq. Both have to be up
// to date, and shrink has to be done, since it moves examples to other indices.
void svm_c::calculate_working_set() {
  const long start_time = get_time();
  const long wanted = parameters->working_set_size;
  if (working_set_size < wanted) {
    // An earlier round may have ended with a smaller set, so the size starts again from the
    // parameter.
    working_set_size = std::min<long>(wanted, examples_total);
  }
  if (working_set_size <= 0 || examples_total <= 0) {
    time_calc += get_time() - start_time;
    return;
  }
  const long h = working_set_size / 2;
  working_set_values[0] = infinity_bound;
  working_set_values[h] = -infinity_bound;
  long count_min = 0;
  long count_max = 0;

  double the_nabla;
  double the_lambda;
  int flag;
  for (long i = 0; i < examples_total; i++) {
    if (feasible(i, &the_nabla, &the_lambda, &flag)) {
      // The key is the negative derivative with respect to the signed alpha: a large key asks to
      // raise alpha, a small one to lower it. Taking examples from both ends gives partners that
      // can move against one another while the sum of alphas stays fixed.
      const double key = is_alpha_neg(i) <= 0 ? the_nabla : -the_nabla;
      count_min = minheap_add(count_min, i, key);
      count_max = maxheap_add(count_max, i, key);
    }
  }

  // An example offered to both heaps may sit in both.
  if (working_set_values[0] >= working_set_values[h] && count_min > 0 &&
      count_max > 0) {
    long p = 0;
    // p stays where it is after a removal, because slot p may now hold the entry moved in from the
    // end, which needs its own check.
    while (p < count_min) {
      long q = h;
      while (q < h + count_max && working_set[q] != working_set[p]) q++;
      if (q < h + count_max) {
        // The duplicate leaves the fuller half, with the lower half giving way when both are
        // equal, so the two ends stay balanced. The last entry of that half fills the gap.
        if (count_min < count_max) {
          working_set[q] = working_set[h + count_max - 1];
          working_set_values[q] = working_set_values[h + count_max - 1];
          count_max--;
        } else {
          working_set[p] = working_set[count_min - 1];
          working_set_values[p] = working_set_values[count_min - 1];
          count_min--;
        }
      } else {
        p++;
      }
    }
  }

  if (count_min + count_max < working_set_size) {
    for (long k = 0; k < count_max; k++) {
      // Closes the gap between the halves so that the members lie in slots 0 to working_set_size -
      // 1. count_min is at most h, so copying in rising order overwrites nothing still needed.
      working_set[count_min + k] = working_set[h + k];
      working_set_values[count_min + k] = working_set_values[h + k];
    }
    working_set_size = count_min + count_max;
  }

  // A working set whose members all sit at the same end of their ranges
  // cannot move under the equality constraint: add the most violating
  // example that can move the other way.
  if (convergence_errors > 0) {
    auto at_top = [this](long e) {
      const double a = all_alphas[e];
      // Range of the positive side is 0 to Cneg and of the negative side -Cpos to 0, so a zero
      // alpha on the negative side already counts as being at the top.
      return is_alpha_neg(e) > 0 ? a - Cneg >= -is_zero : a >= -is_zero;
    };
    auto at_bottom = [this](long e) {
      const double a = all_alphas[e];
      return is_alpha_neg(e) > 0 ? a <= is_zero : a + Cpos <= is_zero;
    };
    bool all_upper = true;
    bool all_lower = true;
    for (long k = 0; k < working_set_size && (all_upper || all_lower); k++) {
      const long e = working_set[k];
      if (all_upper && !at_top(e)) all_upper = false;
      if (all_lower && !at_bottom(e)) all_lower = false;
    }
    if (all_upper || all_lower) {
      long best = -1;
      double best_lambda = infinity_bound;
      for (long i = 0; i < examples_total; i++) {
        // Looks for an example that can move the way the members can't. No duplicate can result,
        // since the members are all stuck in that direction.
        const bool stuck = all_upper ? at_top(i) : at_bottom(i);
        if (stuck) continue;
        const double l = lambda(i);
        if (l < best_lambda) {
          best_lambda = l;
          best = i;
        }
      }
      if (best >= 0) {
        if (working_set_size < wanted) working_set_size++;
        // With a slot to spare the set grows by one; a full set gives up its last member instead.
        working_set[working_set_size - 1] = best;
      }
    }
  }

  // Too few candidates: fill up cyclically from a random position.
  if (working_set_size < wanted && working_set_size < examples_total) {
    // The start is a valid index as long as svm_random stays from 0 to 32767; 16384 out of 32768
    // starts in the middle.
    long start = static_cast<long>(examples_total * (svm_random() / 32768.0));
    // Terminates because the set is smaller than the number of examples, so an absent one turns up
    // within one round through the indices.
    while (working_set_size < wanted && working_set_size < examples_total) {
      bool present = false;
      for (long k = 0; k < working_set_size; k++) {
        if (working_set[k] == start) {
          present = true;
          break;
        }
      }
      if (!present) working_set[working_set_size++] = start;
      start = (start + 1) % examples_total;
    }
  }

  for (long k = 0; k < working_set_size; k++) {
    // Freezes the sides for this QP. In regression the side of a zero alpha follows the gradient
    // and lambda_eq and could change before the result is written back.
    which_alpha[k] = is_alpha_neg(working_set[k]);
  }
  time_calc += get_time() - start_time;
}

// Builds the QP of the chosen working set: the variables are magnitudes, and the influence of the
// examples outside the set goes into the linear term.
void svm_c::update_working_set() {
  const long start_time = get_time();
  const long n = working_set_size;
  qp.n = n;
  double* H = qp.H;
  std::vector<const double*> rows(static_cast<std::size_t>(n));
  if (n > 0) row_cache->get_rows(working_set.data(), n, examples_total, rows.data());
  for (long i = 0; i < n; i++) {
    const long e = working_set[i];
    const double* row = rows[static_cast<std::size_t>(i)];
    double s = 0;
    for (long k = 0; k < n; k++) {
      // The part of sum[e] that comes from the working set itself. It is taken out of the linear
      // term below because the quadratic term already accounts for it.
      s += all_alphas[working_set[k]] * row[working_set[k]];
    }
    for (long k = 0; k < i; k++) {
      double v = row[working_set[k]];
      const bool same = (which_alpha[i] < 0 && which_alpha[k] < 0) ||
                        (which_alpha[i] > 0 && which_alpha[k] > 0);
      // Opposite sides flip the sign, because the kernel value is multiplied by both signs when
      // magnitudes replace signed alphas. Writing both halves keeps the matrix symmetric, as the
      // solver expects.
      if (!same) v = -v;
      H[i * n + k] = v;
      H[k * n + i] = v;
    }
    H[i * n + i] = row[e];
    if (which_alpha[i] < 0) {
      qp.A[i] = -1;
      qp.c[i] = all_ys[e] + epsilon_pos - sum[e] + s;
      primal[i] = -all_alphas[e];
      qp.u[i] = Cpos;
    } else {
      qp.A[i] = 1;
      // With sum 0.8, of which 0.3 comes from the set, y = 1 and no epsilon, the linear term is
      // -0.5: the outside examples leave that much of the target open.
      qp.c[i] = epsilon_neg - all_ys[e] + sum[e] - s;
      primal[i] = all_alphas[e];
      qp.u[i] = Cneg;
    }
  }
  if (parameters->quadraticLossNeg) {
    for (long i = 0; i < n; i++) {
      if (which_alpha[i] > 0) {
        H[i * n + i] += quadratic_neg;
        qp.u[i] = infinity_bound;
      }
    }
  }
  if (parameters->quadraticLossPos) {
    for (long i = 0; i < n; i++) {
      if (which_alpha[i] < 0) {
        H[i * n + i] += quadratic_pos;
        qp.u[i] = infinity_bound;
      }
    }
  }
  time_update += get_time() - start_time;
}

void svm_c::init_working_set() {
  // Start alphas may not sum to zero. This comes before the gradient is computed, so the sums are
  // built from the adjusted alphas.
  project_to_constraint();
  if (!examples->initialised_alpha()) {
    for (long i = 0; i < examples_total; i++) {
      sum[i] = 0;
      at_bound[i] = 0;
    }
    if (working_set_size > examples_total) working_set_size = examples_total;
    // Without start alphas there is no gradient to choose by, so the first examples form the set.
    for (long k = 0; k < working_set_size; k++) {
      working_set[k] = k;
      which_alpha[k] = is_alpha_neg(k) <= 0 ? -1 : 1;
    }
  } else {
    if (verbosity() >= 2) {
      output_stream << "Initialising variables, this may take some time." << std::endl;
    }
    // sum_i = sum over j of K(i, j) alpha_j, j in order; an alpha of 0
    // adds nothing, so only the others' values are computed.
    std::vector<long> svs;
    for (long j = 0; j < examples_total; j++) {
      if (all_alphas[j] != 0) svs.push_back(j);
    }
    const long m = static_cast<long>(svs.size());
    const long block = std::max<long>(1, std::min<long>(256, (1L << 17) / std::max<long>(m, 1)));
    std::vector<long> rows;
    std::vector<double> values;
    for (long i0 = 0; i0 < examples_total; i0 += block) {
      const long count = std::min(block, examples_total - i0);
      rows.resize(static_cast<std::size_t>(count));
      for (long r = 0; r < count; r++) rows[static_cast<std::size_t>(r)] = i0 + r;
      values.resize(static_cast<std::size_t>(count * m));
      if (m > 0) row_cache->pair_values(rows.data(), count, svs.data(), 0, m, values.data());
      for (long r = 0; r < count; r++) {
        const long i = i0 + r;
        at_bound[i] = 0;
        double s = 0;
        const double* v = values.data() + r * m;
        for (long c = 0; c < m; c++) s += v[c] * all_alphas[svs[static_cast<std::size_t>(c)]];
        sum[i] = s;
      }
    }
    // Needs the finished sums, since the selection ranks examples by their gradient.
    calculate_working_set();
  }
  update_working_set();
}

void svm_c::shrink() {
  // Moving examples is put off until more than a tenth of the active ones qualify: with 1000
  // active, at least 101.
  if (to_shrink <= examples_total / 10) return;
  if (working_set_size < examples_total) {
    long last = examples_total;
    for (long i = 0; i < last; i++) {
      if (at_bound[i] >= shrink_const) {
        // Remembers what the departing alphas add up to, so convergence and project_to_constraint
        // can still check the sum over the whole training set.
        sum_alpha += all_alphas[i];
        last--;
        swap_examples(i, last);
        // swap_examples leaves these two arrays alone. The departing example's own sum is dropped
        // here and computed anew when it returns.
        sum[i] = sum[last];
        at_bound[i] = at_bound[last];
        // At least working_set_size examples stay active, so the next set can be filled.
        if (last <= working_set_size) break;
      }
    }
    to_shrink = 0;
    examples_total = last;
    kernel->set_examples_size(examples_total);
  }
  if (verbosity() >= 4) {
    output_stream << "shrinked to " << examples_total << " variables" << std::endl;
  }
}

// Brings the shrunk examples back for a test over the full set. The sums of the active examples
// are current, so only the returning ones need computing.
void svm_c::reset_shrinked() {
  const long old = examples_total;
  convergence_errors = 0;
  examples_total = examples->size();
  if (old < examples_total) {
    // The kernel's own cache mends only the freed position of a swap, so
    // its rows would be stale where the shrunk examples went; it holds
    // nothing while the trainer's cache serves the rows, and starts afresh.
    // The trainer's cache followed every swap and keeps its rows.
    kernel->clean_cache();
  }
  kernel->set_examples_size(examples_total);
  for (long j = old; j < examples_total; j++) {
    sum[j] = 0;
    at_bound[j] = 0;
  }
  if (old < examples_total) {
    std::vector<long> svs;
    for (long i = 0; i < examples_total; i++) {
      // Takes the support vectors from the whole set, shrunk ones included, because their alphas
      // still contribute to the returning gradients.
      if (std::fabs(all_alphas[i]) > is_zero) svs.push_back(i);
    }
    add_to_sums(svs, old, examples_total);
  }
  // No alpha is set aside any more; a leftover here would be counted twice in the constraint
  // check.
  sum_alpha = 0;
}

// Moves the free alphas by equal amounts so that the total, including the shrunk ones, becomes
// zero. Alphas at a bound stay, and without a free alpha nothing changes.
void svm_c::project_to_constraint() {
  if (!biased) return;
  double total = sum_alpha;
  long free_count = 0;
  for (long i = 0; i < examples_total; i++) {
    const double a = all_alphas[i];
    total += a;
    if ((is_zero < a && a - Cneg < -is_zero) || (a < -is_zero && is_zero < Cpos + a)) {
      free_count++;
    }
  }
  if (free_count > 0) {
    // Free alphas of 0.5 and -0.3 total 0.2, so each drops by 0.1 to 0.4 and -0.4.
    const double shift = total / free_count;
    for (long i = 0; i < examples_total; i++) {
      const double a = all_alphas[i];
      if ((is_zero < a && a - Cneg < -is_zero) || (a < -is_zero && is_zero < Cpos + a)) {
        all_alphas[i] -= shift;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// One optimisation step

double svm_c::qp_objective(const double* p) const {
  const long n = qp.n;
  const double* H = qp.H;
  double result = 0;
  for (long i = 0; i < n; i++) {
    double inner = H[i * n + i] * p[i] / 2;
    // The matrix is symmetric, so summing over j < i and halving just the diagonal gives the full
    // quadratic form. One variable with H = 2, p = 3 and c = -1 gives 3 * (3 - 1) = 6.
    for (long j = 0; j < i; j++) inner += p[j] * H[j * n + i];
    result += p[i] * (inner + qp.c[i]);
  }
  return result;
}

// Solves the QP in primal, repairs the result and decides whether the step counts as progress. The
// alphas themselves stay untouched until put_optimizer_values, so they can serve to restore the
// old point.
void svm_c::optimize() {
  const long start_time = get_time();
  const long n = working_set_size;
  // An empty training set has nothing to optimise (and the solver needs
  // at least one variable).
  if (n <= 0) return;
  const int v = verbosity();
  qp.n = n;
  double* p = primal.data();
  double total = 0;
  for (long k = 0; k < n; k++) total += all_alphas[working_set[k]];
  // The signed alphas of the set must keep this total. The solver doesn't read b; the correction
  // loop below does.
  qp.b[0] = total;
  double old_target = qp_objective(p);
  double new_target = old_target;
  double local_is_zero = is_zero;
  long n_free = n;
  bool error = false;

  // Set on each call, because convergence_epsilon may have been doubled since the last one.
  smo.set_max_allowed_error(convergence_epsilon);
  int result;
  if (biased) {
    result = smo.smo_solve(&qp, p);
    lambda_WS = smo.get_lambda_eq();
  } else {
    result = smo.smo_solve_single(&qp, p);
    lambda_WS = 0;
  }

  // Regression: a variable at zero may do better on the other side of the
  // tube.
  if (!is_pattern) {
    const int quadratic_loss_neg = parameters->quadraticLossNeg;
    const int quadratic_loss_pos = parameters->quadraticLossPos;
    bool switched = true;
    // After a switch the set is solved again, which may empty other variables, so a few more
    // passes follow until none switches.
    for (int pass = 0; pass < 3 && switched; pass++) {
      switched = false;
      for (long i = 0; i < n; i++) {
        if (!(p[i] < is_zero)) continue;
        // Gradient the variable would have on the other side: its linear term becomes epsilon_neg
        // + epsilon_pos minus the present one, and its row and the multiplier term change sign.
        double g = epsilon_neg + epsilon_pos - qp.c[i];
        for (long j = 0; j < n; j++) g -= p[j] * qp.H[i * n + j];
        if (qp.A[i] > 0) {
          g -= lambda_WS;
        } else {
          g += lambda_WS;
        }
        // Growing on the other side would lower the objective by more than the tolerance, so the
        // variable changes sides. Its value is near zero, so the signed alpha hardly moves.
        if (g < -convergence_epsilon) {
          switched = true;
          qp.A[i] = -qp.A[i];
          which_alpha[i] = -which_alpha[i];
          p[i] = -p[i];
          qp.c[i] = epsilon_neg + epsilon_pos - qp.c[i];
          qp.u[i] = qp.A[i] > 0 ? Cneg : Cpos;
          // Row and column are negated in one loop, so the diagonal entry is negated twice and
          // keeps its sign, as it has to.
          for (long j = 0; j < n; j++) {
            qp.H[i * n + j] = -qp.H[i * n + j];
            qp.H[j * n + i] = -qp.H[j * n + i];
          }
          double& diag = qp.H[i * n + i];
          // The diagonal carries the extra term of the variable's side. After a switch the new
          // side's term goes on and the old side's comes off, for each loss that is quadratic.
          if (quadratic_loss_neg) {
            if (which_alpha[i] > 0) {
              diag += quadratic_neg;
              qp.u[i] = infinity_bound;
            } else {
              diag -= quadratic_neg;
            }
          }
          if (quadratic_loss_pos) {
            if (which_alpha[i] < 0) {
              diag += quadratic_pos;
              qp.u[i] = infinity_bound;
            } else {
              diag -= quadratic_pos;
            }
          }
        }
      }
      result = smo.smo_solve(&qp, p);
      if (biased) lambda_WS = smo.get_lambda_eq();
    }
  }

  if (v >= 5) {
    output_stream << "smo ended with result " << result << std::endl;
    output_stream << "lambda_WS = " << lambda_WS << std::endl;
    output_stream << "smo: Resulting values:" << std::endl;
    for (long k = 0; k < n; k++) output_stream << k << ": " << p[k] << std::endl;
  }

  const double descend = parameters->descend;
  for (;;) {
    n_free = n;
    // Starts from the required total and subtracts the members' contributions, leaving what the
    // solver's rounding and the snapping below have lost.
    double constraint_sum = qp.b[0];
    if (biased) {
      for (long i = 0; i < n; i++) {
        // Values close to a bound are put on it exactly, so later tests see them as bounded. The
        // rest remain free to absorb the difference.
        if (p[i] <= local_is_zero) {
          p[i] = qp.l[i];
          n_free--;
        } else if (qp.u[i] - p[i] <= local_is_zero) {
          p[i] = qp.u[i];
          n_free--;
        }
        constraint_sum -= qp.A[i] * p[i];
      }
      if (n_free < 1) {
        // With no free variable the difference can't be spread, so beyond rounding size the step
        // has failed.
        if (std::fabs(constraint_sum) > n * is_zero) {
          if (v >= 5) {
            output_stream << "WARNING: No SVs, constraint_sum = " << constraint_sum
                          << std::endl;
          }
          // Makes the new objective look worse than the old one, which leads to the restoring of
          // the old primals below.
          old_target = -infinity_bound;
          error = true;
        }
      } else {
        constraint_sum /= n_free;
        if (v >= 5) {
          output_stream << "adjusting " << n_free << " alphas by " << constraint_sum
                        << std::endl;
        }
        for (long i = 0; i < n; i++) {
          // A_i is 1 or -1, so adding A_i times the share raises the constraint sum by exactly the
          // share. With 0.2 missing and two free variables, each contributes 0.1.
          if (qp.l[i] < p[i] && p[i] < qp.u[i]) p[i] += qp.A[i] * constraint_sum;
        }
      }
    }
    new_target = qp_objective(p);
    if (new_target < old_target) {
      // A smaller gain than `descend` keeps the new point but still counts as an error, so that
      // rounds of tiny progress eventually trigger the countermeasures.
      if (old_target - new_target > descend) {
        convergence_errors = 0;
      } else {
        error = true;
      }
      if (v >= 5) output_stream << "descend = " << old_target - new_target << std::endl;
      break;
    }
    if (n_free < 1 || !biased) {
      if (v >= 5) {
        output_stream << "WARNING: no descend (" << old_target - new_target << " <= "
                      << descend << "), stopping." << std::endl;
      }
      error = true;
      break;
    }
    // For the next try the snapping distance becomes the smallest gap between a free variable and
    // its bounds. That puts at least one more variable on a bound, so the loop ends after finitely
    // many tries.
    local_is_zero = infinity_bound;
    for (long i = 0; i < n; i++) {
      if (qp.l[i] < p[i] && p[i] < qp.u[i]) {
        local_is_zero = std::min(local_is_zero, p[i] - qp.l[i]);
        local_is_zero = std::min(local_is_zero, qp.u[i] - p[i]);
      }
    }
    if (convergence_errors == 0) local_is_zero *= 2;
    if (v >= 5) {
      output_stream << "WARNING: no descend (" << old_target - new_target << " <= "
                    << descend << "), adjusting is_zero to " << local_is_zero
                    << std::endl;
      output_stream << "new_target = " << new_target << std::endl;
    }
  }

  if (error) {
    // Counts failed steps since the last sufficient descent. The count steers the multiplier
    // choice in convergence and the rescue in calculate_working_set.
    convergence_errors++;
    if (new_target > old_target) {
      // Multiplying by the side turns the untouched signed alpha back into a magnitude, also for a
      // variable that switched sides above.
      for (long k = 0; k < n; k++) p[k] = qp.A[k] * all_alphas[working_set[k]];
      if (v >= 5) {
        output_stream << "WARNING: Convergence error, restoring old primals" << std::endl;
      }
    }
  }
  if (convergence_errors > 50) {
    // After more than 50 failures the tolerance doubles, say from 0.001 to 0.002, and the count
    // starts again. The selection follows with the same value, and print_statistics warns about
    // it.
    convergence_epsilon *= 2;
    feasible_epsilon = convergence_epsilon;
    if (v >= 1) {
      output_stream << "WARNING: reducing KKT precision to " << convergence_epsilon
                    << std::endl;
    }
    convergence_errors = 0;
  }
  time_optimize += get_time() - start_time;
}

// ---------------------------------------------------------------------------
// Training loop and convergence test

int svm_c::convergence() {
  const long start_time = get_time();
  const int v = verbosity();
  int result = 1;
  if (!biased) {
    lambda_eq = 0;
  } else {
    double alpha_total = 0;
    double total = 0;
    long count = 0;
    for (long i = 0; i < examples_total; i++) {
      const double a = all_alphas[i];
      alpha_total += a;
      // A free alpha has gradient plus side times lambda_eq equal to zero, so each one gives its
      // own estimate; the mean evens them out. A positive alpha with gradient -0.4 suggests 0.4.
      if (is_zero < a && a < Cneg) {
        total -= nabla(i);
        count++;
      } else if (-Cpos < a && a < -is_zero) {
        total += nabla(i);
        count++;
      }
    }
    if (v >= 4) output_stream << "lambda_eq = " << total / count << std::endl;
    if (count == 0) {
      // Without free alphas the mean doesn't exist, so the solver's multiplier of the last working
      // set stands in.
      lambda_eq = lambda_WS;
      if (v >= 4) {
        output_stream << "*** no SVs in convergence(), lambda_eq = " << lambda_eq << "."
                      << std::endl;
      }
    } else {
      lambda_eq = total / count;
    }
    if (convergence_errors > 2) {
      // From the third failure on the mean is distrusted. Counts 3 to 20 take the solver's
      // multiplier outright.
      if (convergence_errors < 21) {
        lambda_eq = lambda_WS;
        if (v >= 5) {
          output_stream << "Re-calculated lambda_eq from WS: " << lambda_eq << std::endl;
        }
      } else {
        // Blends both estimates: a count of 21 weighs the solver's by 1/20 and the mean by 19/20,
        // and by 40 the solver's has full weight.
        lambda_eq = ((convergence_errors - 20) * lambda_WS +
                     (40 - convergence_errors) * lambda_eq) / 20;
        if (v >= 5) {
          output_stream << "Re-Re-calculated lambda from WS: " << lambda_eq << std::endl;
        }
        if (convergence_errors > 40 && working_set_size > 0) {
          // Past 40 failures the estimate comes from a single member of the set, another one as
          // the count rises, to break a deadlock.
          const long e = working_set[convergence_errors % working_set_size];
          lambda_eq = is_alpha_neg(e) <= 0 ? nabla(e) : -nabla(e);
          if (v >= 5) {
            output_stream << "set lambda_eq to nabla(" << e << "): " << lambda_eq
                          << std::endl;
          }
        }
      }
    }
    if (std::fabs(sum_alpha + alpha_total) > convergence_epsilon) {
      // Once the constraint is off by more than the tolerance the alphas are corrected and another
      // round is forced, whatever the violations are.
      project_to_constraint();
      if (v >= 4) {
        output_stream << "No convergence: equality constraint violated: |"
                      << sum_alpha + alpha_total << "| >> 0" << std::endl;
      }
      result = 0;
    }
  }
  for (long i = 0; i < examples_total && result; i++) {
    // One violation beyond the tolerance settles the answer, so the loop stops there.
    if (lambda(i) < -convergence_epsilon) result = 0;
  }
  time_convergence += get_time() - start_time;
  return result;
}

// The worst violation among the active examples, or 0 if there is none. train negates it to state
// the precision reached.
double svm_c::min_lambda() {
  double m = 0;
  for (long i = 0; i < examples_total; i++) m = std::min(m, lambda(i));
  return m;
}

void svm_c::print_working_set() {
  output_stream << "WS is: ";
  for (long k = 0; k < working_set_size; k++) {
    const long e = working_set[k];
    const int side = is_alpha_neg(e);
    if (side > 0) output_stream << "+" << e << " ";
    if (side < 0) output_stream << "-" << e << " ";
  }
  output_stream << std::endl << "WS alphas: ";
  for (long k = 0; k < working_set_size; k++) {
    const double a = all_alphas[working_set[k]];
    output_stream << a;
    // A caret marks an alpha at either upper limit, Cneg or -Cpos; zeros get no mark.
    if (a > Cneg - is_zero || a < is_zero - Cpos) output_stream << "^";
    output_stream << " ";
  }
  output_stream << std::endl << "WS nablas: ";
  for (long k = 0; k < working_set_size; k++) {
    output_stream << nabla(working_set[k]) << " ";
  }
  output_stream << std::endl << "WS lambdas: ";
  for (long k = 0; k < working_set_size; k++) {
    output_stream << lambda(working_set[k]) << " ";
  }
  output_stream << std::endl << "WS at_bounds: ";
  for (long k = 0; k < working_set_size; k++) {
    output_stream << at_bound[working_set[k]] << " ";
  }
  output_stream << std::endl;
}

// Runs the whole training and leaves alphas and threshold in the set. init must have supplied
// kernel and parameters before.
svm_result svm_c::train(example_set_c* training_set) {
  examples = training_set;
  test_set = training_set;
  const int v = verbosity();
  if (v >= 4) output_stream << "training started" << std::endl;
  time_init = time_all = get_time();
  examples_total = training_set->size();
  all_alphas = training_set->get_alphas();
  all_ys = training_set->get_ys();

  const long param_working_set_size = parameters->working_set_size;
  if (examples_total < param_working_set_size) {
    // The selection reads the wanted size from the parameters, so a small set lowers it there for
    // this run; the last lines put the old value back.
    parameters->working_set_size = examples_total;
    working_set_size = examples_total;
  }

  if (parameters->C <= 0 && examples_total > 0) {
    // A C of 0 or less asks for a default, the inverse of the mean K(i, i). init has already read
    // the old C, so both bounds must be fetched again.
    parameters->C = 1 / avg_norm2();
    Cpos = parameters->get_Cpos();
    Cneg = parameters->get_Cneg();
    if (v >= 2) output_stream << "C set to " << parameters->C << std::endl;
  }
  if (parameters->balance_cost && training_set->size() > 0) {
    const double n = static_cast<double>(training_set->size());
    // Weighs each side's loss by the share of the opposite class. With 30 positives and 70
    // negatives, Lpos is 0.3 and Lneg 0.7, and 70 * 0.3 equals 30 * 0.7, so both classes weigh the
    // same in total.
    parameters->Lpos = training_set->size_pos() / n;
    parameters->Lneg = training_set->size_neg() / n;
    Cpos = parameters->get_Cpos();
    Cneg = parameters->get_Cneg();
  }

  if (v >= 4) output_stream << "Initing optimizer" << std::endl;
  // C and the weights must be final by now, as this step turns Cpos and Cneg into the diagonal
  // terms of the quadratic loss.
  init_optimizer();
  long iteration = 0;
  const long limit = parameters->max_iterations;
  if (v >= 4) output_stream << "Initing working set" << std::endl;
  init_working_set();
  time_init = get_time() - time_init;

  bool converged = false;
  while (iteration < limit) {
    iteration++;
    if (v >= 5) print_working_set();
    if (v >= 4) {
      output_stream << "optimizer iteration " << iteration << std::endl;
    } else if (v == 3) {
      output_stream << "." << std::flush;
    }
    optimize();
    put_optimizer_values();
    converged = convergence();
    if (converged) {
      if (v >= 3) output_stream << std::endl;
      if (!is_pattern) {
        for (long i = 0; i < examples_total; i++) {
          // Clears leftovers within is_zero so that they don't count as support vectors. The
          // projection after it makes up for the sum this removes.
          if (std::fabs(all_alphas[i]) <= is_zero) all_alphas[i] = 0;
        }
        project_to_constraint();
      }
      // So far just the active examples passed, or they passed under a multiplier adjusted after
      // failures. The result holds only if the full set passes with a fresh estimate.
      if (examples_total < training_set->size() || convergence_errors > 0) {
        if (v >= 2) {
          output_stream << "***** Checking convergence for all variables" << std::endl;
        }
        // reset_shrinked clears the error count for the full test. If that test fails, the old
        // count returns, so the countermeasures go on where they were.
        const long remembered = convergence_errors;
        reset_shrinked();
        converged = convergence();
        if (!converged) {
          kernel->set_examples_size(examples_total);
          convergence_errors = remembered;
        }
      }
      if (!is_pattern && converged) {
        for (long i = 0; i < examples_total; i++) {
          if (std::fabs(all_alphas[i]) <= is_zero) at_bound[i]++;
        }
        converged = convergence();
      }
      if (converged) {
        if (v >= 1) output_stream << "*** Convergence" << std::endl;
        if (v >= 2 || convergence_epsilon > parameters->convergence_epsilon) {
          // Replaces the tolerance by the largest violation actually left, which print_statistics
          // then reports.
          convergence_epsilon = -min_lambda();
        }
        break;
      }
      // The full test failed, so examples now have to stay at their bound ten rounds longer before
      // they are shrunk, and their counting starts over.
      shrink_const += 10;
      for (long i = 0; i < examples_total; i++) at_bound[i] = 0;
    }
    // Shrinking swaps examples and so changes indices. It has to come before the selection, whose
    // indices must stay valid through the next optimize and put_optimizer_values.
    shrink();
    calculate_working_set();
    update_working_set();
    if (v >= 4) {
      long at_lower = 0;
      long at_upper = 0;
      long shrinked = 0;
      for (long i = 0; i < examples_total; i++) {
        const double a = all_alphas[i];
        if (std::fabs(a) < is_zero) {
          at_lower++;
        } else if (a - Cneg > -is_zero || a + Cpos < is_zero) {
          at_upper++;
        }
        if (at_bound[i] >= shrink_const) shrinked++;
      }
      output_stream << examples_total << " variables total, " << at_lower
                    << " variables at lower bound, " << at_upper
                    << " variables at upper bound, " << shrinked << " variables shrinked"
                    << std::endl;
    }
  }

  if (!converged) {
    output_stream << "*** No convergence: Time up." << std::endl;
    // Threshold and statistics below cover the range up to examples_total, so the shrunk examples
    // must be back with valid sums.
    if (examples_total < training_set->size()) reset_shrinked();
    // The statistics state the precision actually reached.
    convergence_epsilon = -min_lambda();
  }
  time_all = get_time() - time_all;

  // Threshold: from the free alphas, else from those at zero, else from all.
  double total = 0;
  long count = 0;
  for (long i = 0; i < examples_total; i++) {
    const double a = all_alphas[i];
    if (a - Cneg < -is_zero && a > is_zero) {
      // A free positive alpha lies on the tube edge, where sum + b equals y - epsilon_neg. With y
      // = 1, sum = 0.7 and epsilon 0.1 this example puts b at 0.2; the mean over the free alphas
      // is used.
      total += all_ys[i] - sum[i] - epsilon_neg - quadratic_term(i);
      count++;
    } else if (a + Cpos > is_zero && a < -is_zero) {
      total += all_ys[i] - sum[i] + epsilon_pos + quadratic_term(i);
      count++;
    }
    training_set->put_alpha(i, a);
  }
  if (count == 0) {
    for (long i = 0; i < examples_total; i++) {
      const double a = all_alphas[i];
      if (-is_zero < a && a < is_zero) {
        total += all_ys[i] - sum[i];
        count++;
      }
    }
  }
  if (count == 0) {
    for (long i = 0; i < examples_total; i++) {
      total += all_ys[i] - sum[i];
      count++;
    }
  }
  // An empty training set has no example to derive a threshold from and gets 0.
  training_set->put_b(count > 0 ? total / count : 0.0);

  if (v >= 2) {
    output_stream << "Done training: " << iteration << " iterations." << std::endl;
    double target = 0;
    for (long i = 0; i < examples_total; i++) {
      target += all_alphas[i] * (sum[i] / 2 - all_ys[i] + epsilon_pos);
    }
    output_stream << "Target function: " << target << std::endl;
  }

  // Has to run before exit_optimizer, which releases the gradient sums that spare it new kernel
  // evaluations.
  svm_result result = print_statistics();
  exit_optimizer();
  // Makes a later training run start from these alphas: init_working_set then computes the
  // gradient from them.
  training_set->set_initialised_alpha();
  parameters->working_set_size = param_working_set_size;
  return result;
}

// ---------------------------------------------------------------------------
// Prediction, testing and statistics

double svm_c::predict(svm_example e) {
  double f = examples->get_b();
  for (long i = 0; i < examples_total; i++) {
    const double a = all_alphas[i];
    if (a != 0) f += a * kernel->calculate_K(examples->get_example(i), e);
  }
  f = examples->unscale_y(f);
  if (parameters->use_min_prediction && parameters->min_prediction > f) {
    f = parameters->min_prediction;
  }
  return f;
}

double svm_c::predict(long i) { return predict(examples->get_example(i)); }

std::vector<double> svm_c::predict_all(const example_set_c& set) {
  const long n = set.size();
  std::vector<double> out(static_cast<std::size_t>(n));
  auto part = [&](long begin, long end, int) {
    for (long i = begin; i < end; i++) out[static_cast<std::size_t>(i)] = predict(set.get_example(i));
  };
  // Each prediction is computed whole by one thread, so the values do not
  // depend on the threads.
  if (kernel->rows_in_parallel()) {
    thread_pool_c::shared().run(n, part, 8);
  } else {
    part(0, n, 0);
  }
  return out;
}

void svm_c::predict(example_set_c* set) {
  test_set = set;
  const std::vector<double> predictions = predict_all(*set);
  // The predictions replace the targets of the set, so a caller that still needs those must keep a
  // copy.
  for (long i = 0; i < set->size(); i++) set->put_y(i, predictions[static_cast<std::size_t>(i)]);
  set->set_initialised_y();
  set->put_b(examples->get_b());
  if (verbosity() >= 4) output_stream << "Prediction generated" << std::endl;
}

double svm_c::loss(double prediction, double y) {
  double d = prediction - y;
  // A classifier loses nothing when the sign is right, even inside the margin: y = 1 with
  // prediction 0.2 costs 0. With the wrong sign the distance to the label counts.
  if (is_pattern && ((y > 0 && prediction > 0) || (y <= 0 && prediction <= 0))) d = 0;
  const double eps_pos = parameters->epsilon_pos;
  const double eps_neg = parameters->epsilon_neg;
  if (d > eps_pos) {
    // Just the part outside the tube counts. An excess of 0.5 with Lpos 2 costs 1 in the linear
    // case and 0.5 in the quadratic one.
    const double e = d - eps_pos;
    return parameters->quadraticLossPos ? e * parameters->Lpos * e : e * parameters->Lpos;
  }
  if (d >= -eps_neg) return 0;
  const double e = -d - eps_neg;
  return parameters->quadraticLossNeg ? e * parameters->Lneg * e : e * parameters->Lneg;
}

double svm_c::loss(long i) { return loss(predict(i), examples->unscale_y(all_ys[i])); }

void svm_c::print_confusion_table(double tp, double p_count, double tn,
                                  double n_count) {
  const double all = p_count + n_count;
  const long w = all > 0 ? digits(all) : 1;
  auto pad = [w](double c) {
    std::string blanks;
    // Zero is left out because its logarithm has no digit count.
    if (c > 0) {
      // Fills up to the width of the total: with 150 examples the width is 3, so a count of 7 gets
      // one extra blank.
      const long k = w - digits(c) - 1;
      if (k > 0) blanks.assign(static_cast<std::size_t>(k), ' ');
    }
    return blanks;
  };
  const std::string blanks(static_cast<std::size_t>(w), ' ');
  const std::string dashes(static_cast<std::size_t>(w + 2), '-');
  output_stream << std::endl;
  output_stream << "Predicted values:" << std::endl;
  output_stream << "   |" << blanks << "+  |" << blanks << "-" << std::endl;
  output_stream << "---+" << dashes << "-+-" << dashes << std::endl;
  output_stream << " + |  " << pad(tp) << tp << "  |  " << pad(p_count - tp)
                << p_count - tp << "    (true pos)" << std::endl;
  output_stream << " - |  " << pad(n_count - tn) << n_count - tn << "  |  " << pad(tn)
                << tn << "    (true neg)" << std::endl;
  output_stream << std::endl;
}

svm_result svm_c::test(example_set_c* set, int verbose) {
  svm_result result;
  test_set = set;
  const long n = set->size();
  prediction_tally tally;
  const std::vector<double> predictions = predict_all(*set);
  for (long i = 0; i < n; i++) {
    const svm_example e = set->get_example(i);
    const double p = predictions[static_cast<std::size_t>(i)];
    // The targets in the set are scaled, while predictions come back unscaled. The model's own
    // scale is used for the conversion, the same as in predict.
    const double y = examples->unscale_y(e.y);
    tally.add(p, y, loss(p, y), *parameters, is_pattern);
  }
  tally.fill(result, n, is_pattern);
  global_MSE = result.MSE;
  result.number_svs = 0;
  result.number_bsv = 0;
  if (verbose) {
    output_stream << "Average loss  : " << result.loss << std::endl;
    tally.print_errors(result);
    if (is_pattern) {
      output_stream << "Accuracy  : " << result.accuracy << std::endl;
      output_stream << "Precision : " << result.precision << std::endl;
      output_stream << "Recall    : " << result.recall << std::endl;
      print_confusion_table(static_cast<double>(tally.true_pos),
                            static_cast<double>(tally.positives),
                            static_cast<double>(tally.true_neg),
                            static_cast<double>(tally.negatives));
    }
  }
  return result;
}

svm_result svm_c::print_statistics() {
  svm_result result;
  const int v = verbosity();
  if (v >= 2) output_stream << std::string(40, '-') << std::endl;
  if (test_set == nullptr || test_set->size() == 0) {
    if (v >= 0) output_stream << "No training set given" << std::endl;
    result.loss = -1;
    return result;
  }
  const long n = examples_total;
  const int loo = parameters->loo_estim;

  double norm_w = 0;
  double max_norm_x = 0;
  for (long i = 0; i < n; i++) {
    // alpha_i times sum_i adds up to the squared norm of the weight vector, since sum is the
    // kernel matrix times alpha.
    norm_w += all_alphas[i] * sum[i];
    if (all_alphas[i] != 0) max_norm_x = std::max(max_norm_x, kernel->calculate_K(i, i));
  }
  double D = max_norm_x;
  if (loo) {
    D = 0;
    for (long i = 0; i < n; i++) {
      for (long j = 0; j < n; j++) {
        // Largest value of K(j, j) - K(i, j) over the pairs. This takes a quadratic number of
        // kernel evaluations, so it is done just for the leave-one-out estimate.
        D = std::max(D, kernel->calculate_K(j, j) - kernel->calculate_K(i, j));
      }
    }
  }

  // The decision values of the training examples. predict(i) would sum
  // alpha_j K(x_j, x_i) over the support vectors once more; the gradient
  // cache already holds that sum for every example (exact up to rounding,
  // since every change of an alpha was added to it and returning examples
  // were summed afresh), so b + sum_i gives the same value without a
  // kernel evaluation. Without the cache (a stored model) predict is used.
  std::vector<double> predictions(static_cast<std::size_t>(n));
  const bool from_cache = static_cast<long>(sum.size()) >= n;
  const double threshold = examples->get_b();
  for (long i = 0; i < n; i++) {
    if (!from_cache) {
      predictions[i] = predict(i);
      continue;
    }
    double f = examples->unscale_y(threshold + sum[i]);
    if (parameters->use_min_prediction && parameters->min_prediction > f) {
      f = parameters->min_prediction;
    }
    predictions[i] = f;
  }

  double min_alpha = infinity_bound;
  double max_alpha = -infinity_bound;
  prediction_tally tally;
  double loo_loss = 0;
  long svs = 0;
  long bsv = 0;
  long estimated_pos_errors = 0;
  long estimated_neg_errors = 0;
  for (long i = 0; i < n; i++) {
    const double a = all_alphas[i];
    min_alpha = std::min(min_alpha, a);
    max_alpha = std::max(max_alpha, a);
    const double p = predictions[i];
    const double y = examples->unscale_y(all_ys[i]);
    const double l = loss(p, y);
    tally.add(p, y, l, *parameters, is_pattern);
    if (!loo) {
      loo_loss += l;
    } else if (std::fabs(a) > is_zero) {
      // Estimates how far the prediction could move if this example were left out. An alpha of 0.5
      // with K(i, i) = 1 and D = 1 gives 1.5.
      const double s = std::fabs(a) * (2 * kernel->calculate_K(i, i) + D);
      if (is_alpha_neg(i) < 0) {
        // A negative alpha belongs to an example predicted too high, so leaving it out is assumed
        // to push the prediction higher still; for a positive alpha it goes down.
        loo_loss += loss(p + s + 2 * epsilon_pos, y);
      } else {
        loo_loss += loss(p - (s + 2 * epsilon_neg), y);
      }
    }
    if (std::fabs(a) > is_zero) {
      svs++;
      if (a - Cneg >= -is_zero || a + Cpos <= is_zero) bsv++;
    }
    if (is_pattern) {
      if (y > 0) {
        const double xi = p > 1 ? 0 : 1 - p;
        // xi is the shortfall from the margin of 1. With D = 1 and p = 0.9, an alpha of 0.25 gives
        // 0.6 and passes, while 0.5 gives 1.1 and counts as an estimated error.
        if (2 * a * D + xi >= 1) estimated_pos_errors++;
      } else {
        const double xi = p < -1 ? 0 : p + 1;
        // Alphas of this class are zero or negative, so the minus sign turns them into magnitudes.
        if (-2 * a * D + xi >= 1) estimated_neg_errors++;
      }
    }
  }

  const double dn = static_cast<double>(n);
  tally.fill(result, n, is_pattern);
  global_MSE = result.MSE;
  result.VCdim = norm_w * max_norm_x + 1;
  result.pred_loss = loo ? loo_loss / dn : result.loss;
  result.number_svs = static_cast<int32_t>(svs);
  result.number_bsv = static_cast<int32_t>(bsv);
  const double tp = static_cast<double>(tally.true_pos);
  const double tn = static_cast<double>(tally.true_neg);
  const double P = static_cast<double>(tally.positives);
  const double N = static_cast<double>(tally.negatives);
  if (is_pattern) {
    if (loo) {
      const double ep = static_cast<double>(estimated_pos_errors);
      const double en = static_cast<double>(estimated_neg_errors);
      result.pred_accuracy = 1 - (ep + en) / (P + N);
      // P - ep estimates the true positives and en the false ones. With P = N = 10, ep = 2 and en
      // = 1, precision is 8/9, accuracy 0.85 and recall 0.8.
      result.pred_precision = (P - ep) / ((P - ep) + en);
      result.pred_recall = 1 - ep / P;
    } else {
      result.pred_accuracy = result.accuracy;
      result.pred_precision = result.precision;
      result.pred_recall = result.recall;
    }
  } else {
    result.pred_accuracy = result.pred_precision = result.pred_recall = -1;
  }

  // Holds when the tolerance was relaxed after failures or when training ran out of iterations
  // with larger violations left.
  if (convergence_epsilon > parameters->convergence_epsilon) {
    output_stream << "WARNING: The results were obtained using a relaxed epsilon of "
                  << convergence_epsilon << " on the KKT conditions!" << std::endl;
  } else if (v >= 2) {
    output_stream << "The results are valid with an epsilon of " << convergence_epsilon
                  << " on the KKT conditions." << std::endl;
  }

  if (v >= 2) {
    output_stream << "Average loss  : " << result.loss << " (loo-estim: "
                  << result.pred_loss << ")" << std::endl;
    tally.print_errors(result);
    output_stream << "Support Vectors : " << svs << std::endl;
    output_stream << "Bounded SVs     : " << bsv << std::endl;
    output_stream << "min SV: " << min_alpha << std::endl;
    output_stream << "max SV: " << max_alpha << std::endl;
    output_stream << "|w| = " << std::sqrt(norm_w) << std::endl;
    output_stream << "max |x| = " << std::sqrt(max_norm_x) << std::endl;
    output_stream << "VCdim <= " << result.VCdim << std::endl;
    print_special_statistics();
    if (is_pattern && !parameters->distribution) {
      if (!loo) {
        output_stream << "performance :" << std::endl;
        output_stream << "Accuracy  : " << result.accuracy << std::endl;
        output_stream << "Precision : " << result.precision << std::endl;
        output_stream << "Recall    : " << result.recall << std::endl;
      } else {
        output_stream << "performance (+estimators):" << std::endl;
        output_stream << "Accuracy  : " << result.accuracy << " ("
                      << result.pred_accuracy << ")" << std::endl;
        output_stream << "Precision : " << result.precision << " ("
                      << result.pred_precision << ")" << std::endl;
        output_stream << "Recall    : " << result.recall << " (" << result.pred_recall
                      << ")" << std::endl;
      }
      print_confusion_table(tp, P, tn, N);
    }
  }

  // Weight vector of a linear model, in the units of the data as read.
  const long dim = examples->get_dim();
  if (parameters->is_linear && (parameters->print_w == 1 || (dim < 100 && v >= 2))) {
    std::vector<double> w(static_cast<std::size_t>(dim), 0.0);
    for (long i = 0; i < n; i++) {
      const svm_example e = examples->get_example(i);
      const double a = examples->get_alpha(i);
      for (long k = 0; k < e.length; k++) {
        const long j = e.pairs[k].index;
        // Features beyond the stated dimension have no slot in w and are skipped.
        if (j < dim) w[j] += a * e.pairs[k].value;
      }
    }
    double b = examples->get_b();
    const double* exp = examples->get_exp();
    const double* var = examples->get_var();
    if (exp != nullptr && var != nullptr) {
      // f(x) = (sum_j w_j (x_j - exp_j) / var_j + b) * var_d + exp_d.
      if (var[dim] != 0) b *= var[dim];
      for (long j = 0; j < dim; j++) {
        // A feature with zero var can't be divided by it and keeps its weight.
        if (var[j] != 0) w[j] /= var[j];
        if (var[dim] != 0) w[j] *= var[dim];
        // Uses the weight already converted, so it must follow the two scalings. With w = 2, b =
        // 1, exp 3 and var 2 for the feature, and an unscaled target, w becomes 1 and b becomes
        // -2; x = 5 gives 3 in both forms.
        b -= w[j] * exp[j];
      }
      b += exp[dim];
    }
    for (long j = 0; j < dim; j++) output_stream << "w[" << j << "] = " << w[j] << std::endl;
    output_stream << "b = " << b << std::endl;
    if (dim == 1) output_stream << "y = " << w[0] << "*x+" << b << std::endl;
    if (dim == 2 && is_pattern) {
      // The line where the decision value is zero, solved for the second feature.
      output_stream << "x1 = " << -w[0] / w[1] << "*x0+" << -b / w[1] << std::endl;
    }
  }

  if (v >= 2) {
    output_stream << "Time for learning:" << std::endl;
    output_stream << "init        : " << time_init / 100 << "s" << std::endl;
    output_stream << "optimizer   : " << time_optimize / 100 << "s" << std::endl;
    output_stream << "convergence : " << time_convergence / 100 << "s" << std::endl;
    output_stream << "update ws   : " << time_update / 100 << "s" << std::endl;
    output_stream << "calc ws     : " << time_calc / 100 << "s" << std::endl;
    output_stream << "=============" << std::endl;
    output_stream << "all         : " << time_all / 100 << "s" << std::endl;
  }
  return result;
}

// print_statistics calls this between the model figures and the performance lines; the base has
// nothing to add.
void svm_c::print_special_statistics() {}

// ---------------------------------------------------------------------------
// Classification

svm_pattern_c::svm_pattern_c() = default;

// With non-zero epsilons the working-set QP shifts the margin of each class
// by its epsilon; the gradient below carries the same shift so that the KKT
// test and the QP agree (with the default epsilons of 0 it is the plain
// margin condition).
double svm_pattern_c::nabla(long i) {
  // The constant 1 takes the place of the label, whereas update_working_set uses the label itself.
  // The two agree just for labels of exactly 1 and -1.
  if (all_ys[i] > 0) return sum[i] - 1 + epsilon_neg + quadratic_term(i);
  return -1 - sum[i] + epsilon_pos + quadratic_term(i);
}

// The label fixes the side for good, so a variable can't change sides here and optimize leaves out
// the switching step.
int svm_pattern_c::is_alpha_neg(long i) { return all_ys[i] > 0 ? 1 : -1; }

double svm_pattern_c::lambda(long i) {
  // Exact comparisons: the solver snaps alphas exactly onto their bounds.
  const double a = all_alphas[i];
  const double g = nabla(i);
  if (a == Cneg) return -lambda_eq - g;
  // A positive example with alpha 0, sum 0.5, no epsilon and lambda_eq 0 has gradient -0.5, so it
  // violates by 0.5 and wants to grow.
  if (a == 0) return all_ys[i] > 0 ? g + lambda_eq : g - lambda_eq;
  if (a == -Cpos) return lambda_eq - g;
  return all_ys[i] > 0 ? -std::fabs(g + lambda_eq) : -std::fabs(lambda_eq - g);
}

int svm_pattern_c::feasible(long i, double* the_nabla, double* the_lambda,
                            int* at_bound_flag) {
  // Read before the counter is updated below, so an example reaching shrink_const in this very
  // call can still be chosen once more.
  int candidate = at_bound[i] < shrink_const ? 1 : 0;
  const double a = all_alphas[i];
  const double g = nabla(i);
  *the_nabla = g;
  bool bounded = true;
  if (a == Cneg) {
    *at_bound_flag = 1;
    *the_lambda = -lambda_eq - g;
  } else if (a == 0) {
    *at_bound_flag = -1;
    *the_lambda = all_ys[i] > 0 ? lambda_eq + g : g - lambda_eq;
  } else if (a == -Cpos) {
    *at_bound_flag = 1;
    *the_lambda = lambda_eq - g;
  } else {
    bounded = false;
    *at_bound_flag = 0;
    *the_lambda = all_ys[i] > 0 ? -std::fabs(g + lambda_eq) : -std::fabs(lambda_eq - g);
    // A free alpha loses the rounds it had collected and has to earn shrinking from the start.
    at_bound[i] = 0;
  }
  if (bounded) count_at_bound(i, *the_lambda);
  if (*the_lambda >= feasible_epsilon) candidate = 0;
  return candidate;
}

void svm_pattern_c::init_optimizer() {
  svm_c::init_optimizer();
  // Must follow the base method, which sets the lower bounds to -is_zero. With exact zeros the
  // solver's empty variables meet the a == 0 tests above.
  std::fill(qp_l.begin(), qp_l.end(), 0.0);
}

// ---------------------------------------------------------------------------
// Regression

svm_regression_c::svm_regression_c() = default;

int svm_regression_c::is_alpha_neg(long i) {
  const double a = all_alphas[i];
  if (a > 0) return 1;
  if (a < 0) return -1;
  // lambda_eq acts as the threshold here, so the sign says whether a zero alpha's example is
  // predicted too high. With sum 0.9, lambda_eq 0.3 and y = 1 the excess is 0.2, which puts it on
  // the negative side.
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
  // Value for a free alpha, kept unless one of the bound cases below applies.
  double r = -std::fabs(nabla(i) + side * lambda_eq);
  if (a > is_zero) {
    if (a - Cneg >= -is_zero) r = -lambda_eq - s + y - epsilon_neg;
  } else if (a >= -is_zero) {
    // Within is_zero of zero the alpha counts as empty, but its exact sign still picks the side.
    // An exact zero takes the side that is_alpha_neg chose from the gradient.
    if (a > 0) {
      r = s - y + epsilon_neg + lambda_eq;
    } else if (a == 0) {
      r = side <= 0 ? y - s + epsilon_pos - lambda_eq : s - y + epsilon_neg + lambda_eq;
    } else {
      r = y - s + epsilon_pos - lambda_eq;
    }
  } else if (a + Cpos <= is_zero) {
    r = lambda_eq + s - y - epsilon_pos;
  }
  return r;
}

// Computes gradient and violation in one pass and maintains the at-bound counters and to_shrink.
// It may also set a tiny alpha to exactly 0, so it is more than a query.
int svm_regression_c::feasible(long i, double* the_nabla, double* the_lambda,
                               int* at_bound_flag) {
  int candidate = at_bound[i] < shrink_const ? 1 : 0;
  const double a = all_alphas[i];
  const double s = sum[i];
  const double y = all_ys[i];
  if (a - Cneg >= -is_zero) {
    *at_bound_flag = 1;
    *the_nabla = s - y + epsilon_neg;
    *the_lambda = -lambda_eq - *the_nabla;
    count_at_bound(i, *the_lambda);
  } else if (std::fabs(a) > is_zero) {
    if (a + Cpos <= is_zero) {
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
    // Zero or more means the example is content at its empty alpha and moves one round closer to
    // being shrunk.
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
        // The new side may show a violation the old one hid, so the condition must hold again
        // before the round counts.
        if (*the_lambda >= 0) {
          at_bound[i]++;
          raised = true;
        }
      } else {
        at_bound[i]++;
        raised = true;
      }
      // Testing for equality counts an example once, at the moment it reaches the limit; later
      // rounds push the counter past it. The flag excludes an example whose counter didn't rise in
      // this call.
      if (raised && at_bound[i] == shrink_const) to_shrink++;
    } else {
      // A violated condition breaks the run of quiet rounds, so the example has to begin again.
      at_bound[i] = 0;
    }
  }
  if (*the_lambda >= feasible_epsilon) candidate = 0;
  return candidate;
}
