// The decomposition trainer: working-set selection (the two bounded heaps),
// the QP of a working set, the first working set, shrinking and the return
// of shrunk examples, and the projection onto the equality constraint.
#include "engine/trainer/svm_c.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>
#include <ostream>

#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_row_cache.h"
#include "engine/data/parameters.h"
#include "engine/trainer/svm_c_detail.h"
#include "engine/core/thread_pool.h"
#include "engine/core/vector_clones.h"

using svm_detail::infinity_bound;

// ---------------------------------------------------------------------------
// Working-set selection and shrinking

long svm_c::minheap_add(long count, long index, double key) {
  const long h = working_set_size / 2;
  if (count < h) {
    working_set_values[count] = key;
    working_set[count] = index;
    count++;
    if (count == h) {
      for (long v = count; v >= 1; v--) minheap_heapify(v - 1, count - v + 1);
    }
  } else if (key < working_set_values[0]) {
    working_set_values[0] = key;
    working_set[0] = index;
    minheap_heapify(0, count);
  }
  return count;
}

long svm_c::maxheap_add(long count, long index, double key) {
  const long h = working_set_size / 2;
  const long capacity = working_set_size - h;
  if (count < capacity) {
    working_set_values[h + count] = key;
    working_set[h + count] = index;
    count++;
    if (count == capacity) {
      for (long v = count; v >= 1; v--) maxheap_heapify(h + v - 1, count - v + 1);
    }
  } else if (working_set_values[h] <= key) {
    working_set_values[h] = key;
    working_set[h] = index;
    maxheap_heapify(h, count);
  }
  return count;
}

void svm_c::minheap_heapify(long start, long size) {
  double* values = working_set_values.data() + start - 1;  // node k at values[k]
  long* index = working_set.data() + start - 1;
  long k = 1;
  for (;;) {
    long best = k;
    if (2 * k <= size && values[2 * k] > values[best]) best = 2 * k;
    if (2 * k + 1 <= size && values[2 * k + 1] > values[best]) best = 2 * k + 1;
    if (best == k) break;
    std::swap(values[k], values[best]);
    std::swap(index[k], index[best]);
    k = best;
  }
}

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

void svm_c::remove_duplicates(long& count_min, long& count_max) {
  if (count_min <= 0 || count_max <= 0) return;
  const long h = working_set_size / 2;
  long p = 0;
  while (p < count_min) {
    long q = h;
    while (q < h + count_max && working_set[q] != working_set[p]) q++;
    if (q < h + count_max) {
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

unsigned char svm_c::moves_of(long i, int flag, int side) const {
  if (flag == 0) return move_up | move_down;
  if (at_upper(i)) return move_down;
  if (at_lower(i)) return move_up;
  // At zero: the side it belongs to is the way it can go.
  return side > 0 ? move_up : move_down;
}

void svm_c::ensure_diagonal() {
  const long n = examples->size();
  if (diagonal.size() == static_cast<std::size_t>(n)) return;
  diagonal.resize(static_cast<std::size_t>(n));
  for (long i = 0; i < n; i++) diagonal[static_cast<std::size_t>(i)] = kernel->calculate_K(i, i);
}

// Second-order selection. The key of an example is minus the derivative of
// the objective by its signed multiplier, so moving alpha_i up and alpha_j
// down by t (which keeps the equality constraint) lowers the objective by
// t (key_i - key_j) - t^2 eta / 2 with eta = K_ii + K_jj - 2 K_ij, at best
// by (key_i - key_j)^2 / (2 eta). The example with the largest key that can
// move up (top) and the one with the smallest that can move down (bottom)
// are the most violating pair; the other slots go to the candidates whose
// step against that pair's far end gains most, rather than to those whose
// keys are merely extreme: at a high C many multipliers are free with
// nearly equal keys, and pairing the close examples (large K_ij) moves the
// multipliers much further per step. This needs the kernel rows of top and
// bottom, which the working set asks for anyway.
void svm_c::test_candidates(long begin, long end, long& top, long& bottom) {
  test_candidates_with(
      begin, end, top, bottom,
      [this](long i, double* the_nabla, double* the_lambda, int* flag) {
        return feasible(i, the_nabla, the_lambda, flag);
      },
      [this](long i) { return is_alpha_neg(i); });
}

void svm_c::find_ends(long begin, long end, long& top, long& bottom) const {
  const double* keys = selection_keys.data();
  const unsigned char* moves = selection_moves.data();
  double top_key = top >= 0 ? keys[top] : 0;
  double bottom_key = bottom >= 0 ? keys[bottom] : 0;
  long t = top;
  long b = bottom;
  // Picks without branches: which examples can move, and where, follows no
  // pattern; a new extreme is rare.
  for (long i = begin; i < end; i++) {
    const unsigned char m = moves[i];
    const double key = keys[i];
    const bool new_top = ((m & move_up) != 0) & ((t < 0) | (key > top_key));
    const bool new_bottom = ((m & move_down) != 0) & ((b < 0) | (key < bottom_key));
    t = new_top ? i : t;
    top_key = new_top ? key : top_key;
    b = new_bottom ? i : b;
    bottom_key = new_bottom ? key : bottom_key;
  }
  top = t;
  bottom = b;
}

namespace {
// What the gains of the second-order selection read besides the
// candidate's own values.
struct pair_gain_constants {
  double key_top, key_bottom, d_top, d_bottom;
  long top, bottom;
  // A key must lie below this to go to the min heap: key_top, or minus
  // infinity when the min heap takes no examples.
  double min_below;
};

// Each candidate's gain against the far end of the most violating pair,
// down (against top, negated: the min side keeps the smallest) and up
// (against bottom); NaN where the candidate cannot step that way. Every
// value is computed as step_gain computes it and the ones a candidate does
// not take are dropped without a branch, so that the compiler runs several
// examples at once (BRINDLE_NO_TRAPS lets it compute the dropped ones).
BRINDLE_VECTOR_CLONES BRINDLE_NO_TRAPS
void pair_gains(const unsigned char* __restrict moves, const double* __restrict keys,
                const double* __restrict diagonal, const float* __restrict row_top,
                const float* __restrict row_bottom, double* __restrict gains_min,
                double* __restrict gains_max, long begin, long end,
                const pair_gain_constants c) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  // The moves are widened a block at a time first: bytes among the doubles
  // keep the compiler from running the examples together.
  constexpr long block = 256;
  long ways[block];
  for (long first = begin; first < end; first += block) {
    const long count = std::min(block, end - first);
    for (long k = 0; k < count; k++) ways[k] = moves[first + k];
    for (long k = 0; k < count; k++) {
      const long j = first + k;
      const long m = ways[k];
      const double key = keys[j];
      const double d_j = diagonal[j];
      // step_gain(key_top - key, d_top, d_j, row_top[j]) and
      // step_gain(key - key_bottom, d_bottom, d_j, row_bottom[j]), written
      // out: the call keeps the compiler from running the examples together
      // (measured: 1.12 times the time on two-moons at C 1000).
      const double gap_down = c.key_top - key;
      const double eta_down = c.d_top + d_j - 2 * static_cast<double>(row_top[j]);
      const double floor_down = 1e-6 * (std::fabs(c.d_top) + std::fabs(d_j)) + 1e-12;
      const double down = gap_down * gap_down / (eta_down < floor_down ? floor_down : eta_down);
      const double gap_up = key - c.key_bottom;
      const double eta_up = c.d_bottom + d_j - 2 * static_cast<double>(row_bottom[j]);
      const double floor_up = 1e-6 * (std::fabs(c.d_bottom) + std::fabs(d_j)) + 1e-12;
      const double up = gap_up * gap_up / (eta_up < floor_up ? floor_up : eta_up);
      // One condition per pick, each of a single comparison: the form the
      // compiler turns into lane masks.
      double to_min = (m & 2) != 0 ? -down : none;
      to_min = key < c.min_below ? to_min : none;
      to_min = j != c.bottom ? to_min : none;
      double to_max = (m & 1) != 0 ? up : none;
      to_max = key > c.key_bottom ? to_max : none;
      to_max = j != c.top ? to_max : none;
      gains_min[j] = to_min;
      gains_max[j] = to_max;
    }
  }
}
}  // namespace

bool svm_c::select_by_gain(long& count_min, long& count_max) {
  if (!parameters->second_order || !biased || !row_cache) return false;
  const long n = examples_total;
  const long h = working_set_size / 2;
  selection_keys.resize(static_cast<std::size_t>(n));
  selection_moves.resize(static_cast<std::size_t>(n));
  // The candidate tests touch only their own example (and an atomic
  // count), so they run on the pool; each part finds its own ends, and the
  // parts are joined in order, as one pass would find them.
  ends_found.assign(static_cast<std::size_t>(thread_pool_c::shared().threads()), {-1, -1});
  auto test_part = [&](long begin, long end, int worker) {
    long top = -1;
    long bottom = -1;
    test_candidates(begin, end, top, bottom);
    ends_found[static_cast<std::size_t>(worker)] = {top, bottom};
  };
  run_over_active(test_part);
  long top = -1;
  long bottom = -1;
  for (const auto& found : ends_found) {
    const long t = found.first;
    const long b = found.second;
    if (t >= 0 && (top < 0 || selection_keys[t] > selection_keys[top])) top = t;
    if (b >= 0 && (bottom < 0 || selection_keys[b] < selection_keys[bottom])) bottom = b;
  }
  if (top < 0 || bottom < 0 || top == bottom || !(selection_keys[top] > selection_keys[bottom])) {
    // No pair to step on: the keys decide, as in the first-order rule.
    for (long i = 0; i < n; i++) {
      if (selection_moves[i] == 0) continue;
      count_min = minheap_add(count_min, i, selection_keys[i]);
      count_max = maxheap_add(count_max, i, selection_keys[i]);
    }
    if (working_set_values[0] >= working_set_values[h]) remove_duplicates(count_min, count_max);
    return true;
  }

  ensure_diagonal();
  const long ends[2] = {top, bottom};
  const float* rows[2];
  row_cache->get_rows(ends, 2, n, rows);
  const float* row_top = rows[0];
  const float* row_bottom = rows[1];
  const double key_top = selection_keys[top];
  const double key_bottom = selection_keys[bottom];
  const double d_top = diagonal[static_cast<std::size_t>(top)];
  const double d_bottom = diagonal[static_cast<std::size_t>(bottom)];

  // The gains are computed on the pool; the heaps take them in order, as
  // one pass would offer them. NaN: not offered to that side. Each part
  // passes on only the examples a heap could take: one whose gain does not
  // beat the heap's size of better gains earlier in its own part would be
  // turned away anyway (the heap has seen those, and maybe more), so the
  // heaps make the same moves as if offered every example.
  gains_min.resize(static_cast<std::size_t>(n));
  gains_max.resize(static_cast<std::size_t>(n));
  const long size_min = h;
  const long size_max = working_set_size - h;
  const std::size_t workers = static_cast<std::size_t>(thread_pool_c::shared().threads());
  if (part_offers.size() < workers) part_offers.resize(workers);
  if (part_best.size() < 2 * workers) part_best.resize(2 * workers);
  // Parts that get no examples leave their lists empty.
  for (std::size_t w = 0; w < workers; w++) part_offers[w].clear();
  const pair_gain_constants constants = {
      key_top, key_bottom, d_top, d_bottom, top, bottom,
      h > 0 ? key_top : -std::numeric_limits<double>::infinity()};
  run_over_active([&](long begin, long end, int worker) {
    const std::size_t w = static_cast<std::size_t>(worker);
    std::vector<long>& offers = part_offers[w];
    std::vector<double>& best_min = part_best[2 * w];      // ascending
    std::vector<double>& best_max = part_best[2 * w + 1];  // descending
    best_min.clear();
    best_max.clear();
    pair_gains(selection_moves.data(), selection_keys.data(), diagonal.data(), row_top, row_bottom,
               gains_min.data(), gains_max.data(), begin, end, constants);
    // The min heap takes a key below its largest, the max heap one at or
    // above its smallest. Once a part's lists are full few gains pass, so
    // the test is one branch that is rarely taken.
    bool min_open = size_min > 0;
    bool max_open = size_max > 0;
    double min_bar = 0;
    double max_bar = 0;
    for (long j = begin; j < end; j++) {
      const double to_min = gains_min[static_cast<std::size_t>(j)];
      const double to_max = gains_max[static_cast<std::size_t>(j)];
      const bool take_min = (to_min == to_min) & (min_open | (to_min < min_bar));
      const bool take_max = (to_max == to_max) & (max_open | !(to_max < max_bar));
      if (!(take_min | take_max)) continue;
      if (take_min) {
        if (!min_open) best_min.pop_back();
        best_min.insert(std::upper_bound(best_min.begin(), best_min.end(), to_min), to_min);
        min_open = static_cast<long>(best_min.size()) < size_min;
        min_bar = best_min.back();
      }
      if (take_max) {
        if (!max_open) best_max.pop_back();
        best_max.insert(std::upper_bound(best_max.begin(), best_max.end(), to_max,
                                         std::greater<double>()),
                        to_max);
        max_open = static_cast<long>(best_max.size()) < size_max;
        max_bar = best_max.back();
      }
      offers.push_back(j);
    }
  });
  count_max = maxheap_add(count_max, top, infinity_bound);
  if (h > 1) count_min = minheap_add(count_min, bottom, -infinity_bound);
  for (std::size_t w = 0; w < workers; w++) {
    for (const long j : part_offers[w]) {
      const double to_min = gains_min[static_cast<std::size_t>(j)];
      const double to_max = gains_max[static_cast<std::size_t>(j)];
      if (to_min == to_min) count_min = minheap_add(count_min, j, to_min);
      if (to_max == to_max) count_max = maxheap_add(count_max, j, to_max);
    }
  }
  remove_duplicates(count_min, count_max);
  return true;
}

void svm_c::calculate_working_set() {
  const long start_time = get_time();
  const long wanted = parameters->working_set_size;
  if (working_set_size < wanted) {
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

  if (!select_by_gain(count_min, count_max)) {
    double the_nabla;
    double the_lambda;
    int flag;
    for (long i = 0; i < examples_total; i++) {
      if (feasible(i, &the_nabla, &the_lambda, &flag)) {
        const double key = is_alpha_neg(i) <= 0 ? the_nabla : -the_nabla;
        count_min = minheap_add(count_min, i, key);
        count_max = maxheap_add(count_max, i, key);
      }
    }
    // An example offered to both heaps may sit in both.
    if (working_set_values[0] >= working_set_values[h]) {
      remove_duplicates(count_min, count_max);
    }
  }

  if (count_min + count_max < working_set_size) {
    for (long k = 0; k < count_max; k++) {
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
        working_set[working_set_size - 1] = best;
      }
    }
  }

  // Too few candidates: fill up cyclically from a random position.
  if (working_set_size < wanted && working_set_size < examples_total) {
    long start = static_cast<long>(examples_total * (svm_random() / 32768.0));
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
    which_alpha[k] = is_alpha_neg(working_set[k]);
  }
  time_calc += get_time() - start_time;
}

void svm_c::update_working_set() {
  const long start_time = get_time();
  const long n = working_set_size;
  qp.n = n;
  double* H = qp.H;
  std::vector<const float*> rows(static_cast<std::size_t>(n));
  if (n > 0) row_cache->get_rows(working_set.data(), n, examples_total, rows.data());
  for (long i = 0; i < n; i++) {
    const long e = working_set[i];
    const float* row = rows[static_cast<std::size_t>(i)];
    double s = 0;
    for (long k = 0; k < n; k++) {
      s += all_alphas[working_set[k]] * row[working_set[k]];
    }
    for (long k = 0; k < i; k++) {
      double v = row[working_set[k]];
      const bool same = (which_alpha[i] < 0 && which_alpha[k] < 0) ||
                        (which_alpha[i] > 0 && which_alpha[k] > 0);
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
  project_to_constraint();
  if (!examples->initialised_alpha()) {
    for (long i = 0; i < examples_total; i++) {
      sum[i] = 0;
      at_bound[i] = 0;
    }
    if (working_set_size > examples_total) working_set_size = examples_total;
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
    const long n = examples_total;
    for (long i = 0; i < n; i++) {
      at_bound[i] = 0;
      sum[i] = 0;
    }
    // The support vectors' whole rows, a block of them at a time: the
    // steps that follow ask for the same rows (a start from a neighbouring
    // solution moves mostly the same examples), so they are offered to the
    // cache. Each sum_i adds its terms in the order of j, as one chain.
    const long block = std::max<long>(1, std::min<long>(m, (1L << 21) / std::max<long>(n, 1)));
    std::vector<double> values;
    for (long c0 = 0; c0 < m; c0 += block) {
      const long count = std::min(block, m - c0);
      values.resize(static_cast<std::size_t>(count * n));
      row_cache->pair_values(svs.data() + c0, count, nullptr, 0, n, values.data());
      row_cache->offer_rows(svs.data() + c0, count, n, values.data());
      auto add_columns = [&](long first, long last, int) {
        for (long c = 0; c < count; c++) {
          const double a = all_alphas[svs[static_cast<std::size_t>(c0 + c)]];
          const double* v = values.data() + c * n;
          for (long i = first; i < last; i++) sum[i] += v[i] * a;
        }
      };
      if (count * n >= 2 * parallel_pass_minimum) {
        thread_pool_c::shared().run(n, add_columns, 256);
      } else {
        add_columns(0, n, 0);
      }
    }
    calculate_working_set();
  }
  update_working_set();
}

void svm_c::shrink() {
  if (to_shrink <= examples_total / 10) return;
  if (working_set_size < examples_total) {
    const long old = examples_total;
    long last = examples_total;
    for (long i = 0; i < last; i++) {
      if (at_bound[i] >= shrink_const) {
        sum_alpha += all_alphas[i];
        last--;
        swap_examples(i, last);
        sum[i] = sum[last];
        at_bound[i] = at_bound[last];
        if (last <= working_set_size) break;
      }
    }
    to_shrink = 0;
    examples_total = last;
    kernel->set_examples_size(examples_total);
    // The rows of the examples shrunk away that cannot serve again before
    // they return make room first.
    if (row_cache) row_cache->retire_shrunk(examples_total, old, examples->size());
  }
  if (verbosity() >= 4) {
    output_stream << "shrinked to " << examples_total << " variables" << std::endl;
  }
}

void svm_c::reset_shrinked() {
  const long old = examples_total;
  convergence_errors = 0;
  examples_total = examples->size();
  if (old < examples_total) {
    // The kernel's own cache mends only the freed position of a swap, so
    // its rows would be stale where the shrunk examples went; it holds
    // nothing while the trainer's cache serves the rows, and starts afresh.
    // The trainer's cache followed every swap and keeps its rows, but for
    // those too short for the whole set.
    kernel->clean_cache();
    if (row_cache) row_cache->drop_shorter(examples_total);
  }
  kernel->set_examples_size(examples_total);
  for (long j = old; j < examples_total; j++) {
    sum[j] = 0;
    at_bound[j] = 0;
  }
  if (old < examples_total) {
    std::vector<long> svs;
    for (long i = 0; i < examples_total; i++) {
      if (std::fabs(all_alphas[i]) > is_zero) svs.push_back(i);
    }
    add_to_sums(svs, old, examples_total);
  }
  sum_alpha = 0;
}

void svm_c::project_to_constraint() {
  if (!biased) return;
  double total = sum_alpha;
  long free_count = 0;
  for (long i = 0; i < examples_total; i++) {
    const double a = all_alphas[i];
    total += a;
    if (is_free(i)) {
      free_count++;
    }
  }
  if (free_count > 0) {
    const double shift = total / free_count;
    for (long i = 0; i < examples_total; i++) {
      if (is_free(i)) {
        all_alphas[i] -= shift;
      }
    }
  }
}
