// Sequential minimal optimisation of the working-set QP.
#include "engine/solver/smo.h"

#include <algorithm>
#include <cmath>

namespace {
// Multipliers are searched in [-1e20, 1e20]; an end that no variable moved
// stays at this value.
const double infinity_bound = 1e20;
}  // namespace

smo_c::smo_c() = default;

smo_c::smo_c(double is_zero_value, double max_allowed_error_value,
             long max_iteration_value) {
  init(is_zero_value, max_allowed_error_value, max_iteration_value);
}

void smo_c::init(double is_zero_value, double max_allowed_error_value,
                 long max_iteration_value) {
  is_zero = is_zero_value;
  max_allowed_error = max_allowed_error_value;
  max_iteration = max_iteration_value;
}

void smo_c::set_max_allowed_error(double e) {
  // The trainer hands over its current precision before every solve; a
  // precision of 0 or below would make the solver run to its limit.
  if (e > 0) max_allowed_error = e;
}

void smo_c::set_qp(quadratic_program* the_qp) {
  qp = the_qp;
  if (qp->n != n) {
    n = qp->n;
    sum.assign(static_cast<std::size_t>(n), 0.0);
  }
}

double smo_c::set_start(quadratic_program* the_qp, double* the_x) {
  x = the_x;
  set_qp(the_qp);
  const double* H = qp->H;
  const double* c = qp->c;
  double start_objective = 0;
  for (long i = 0; i < n; i++) {
    const double* row = H + i * n;
    double g = 0;
    for (long j = 0; j < n; j++) g += row[j] * x[j];
    sum[i] = g + c[i];
    start_objective += x[i] * g / 2 + c[i] * x[i];
  }
  return start_objective;
}

double smo_c::objective() const {
  // Accumulated per variable exactly as the gradient is, so that a point
  // that did not move compares equal to itself.
  const double* H = qp->H;
  const double* c = qp->c;
  double result = 0;
  for (long i = 0; i < n; i++) {
    const double* row = H + i * n;
    double g = 0;
    for (long j = 0; j < n; j++) g += row[j] * x[j];
    result += x[i] * g / 2 + c[i] * x[i];
  }
  return result;
}

double smo_c::violation(long k, double eq, double nu) const {
  const double s = qp->A[k] > 0 ? 1.0 : -1.0;
  // Tested at the lower bound first, so a fixed variable (l = u) counts as
  // sitting at its lower bound.
  if (x[k] <= qp->l[k]) return -sum[k] - nu - s * eq;
  if (x[k] >= qp->u[k]) return sum[k] + nu + s * eq;
  return std::fabs(sum[k] + nu + s * eq);
}

int smo_c::smo_solve(quadratic_program* the_qp, double* the_x) {
  set_start(the_qp, the_x);
  if (n <= 0) {
    // Nothing to move; the scan would find no variable and the partner
    // search would divide by n.
    calc_lambda_eq();
    return 0;
  }
  if (pair_steps) return solve_by_pairs();
  const double* A = qp->A;
  const double* l = qp->l;
  const double* u = qp->u;

  long iteration = 0;
  bool cycle = false;
  double max_violation = -infinity_bound;
  double skipped_violation = -infinity_bound;
  double target = 0;
  long i = 0;
  long last_i = -1;
  for (;;) {
    if (!cycle) {
      calc_lambda_eq();
      max_violation = -infinity_bound;
      i = 0;
      // The variable chosen last time is left out of the choice, so that a
      // variable the pair steps cannot improve does not block the others.
      // It still counts for the stop test.
      skipped_violation =
          last_i >= 0 ? violation(last_i, lambda_eq, 0) : -infinity_bound;
      for (long k = 0; k < n; k++) {
        if (k == last_i) continue;
        const double v = violation(k, lambda_eq, 0);
        if (v > max_violation) {
          max_violation = v;
          i = k;
          target = (A[k] > 0 ? -sum[k] : sum[k]);
        }
      }
      last_i = i;
    } else {
      // No partner could move with i: walk on without a new scan.
      i = (i + 1) % n;
    }

    if (std::max(max_violation, skipped_violation) <= max_allowed_error &&
        iteration > 2)
      return 0;

    // Partner: the variable whose signed gradient differs most from i's,
    // among those that can move together with i at all.
    long j = (i + 1) % n;
    double best = -1;
    for (long k = 0; k < n; k++) {
      if (k == i) continue;
      if (!((x[i] < u[i] || x[k] < u[k]) && (x[i] > l[i] || x[k] > l[k])))
        continue;
      const double t = (A[k] > 0 ? -sum[k] : sum[k]);
      const double d = std::fabs(t - target);
      if (d > best) {
        best = d;
        j = k;
      }
    }

    long tries = 1;
    int moved = minimize_ij(j, i);
    while (moved == 0 && tries < n) {
      tries++;
      j = (j + 1) % n;
      if (j == i) j = (j + 1) % n;
      moved = minimize_ij(j, i);
    }

    cycle = (tries == n);
    iteration++;
    if (iteration > max_iteration) {
      calc_lambda_eq();
      return 1 + (cycle ? 1 : 0);
    }
  }
}

int smo_c::solve_by_pairs() {
  const double* A = qp->A;
  const double* H = qp->H;
  const double* l = qp->l;
  const double* u = qp->u;
  // Moving x_i by s_i t and x_j by -s_j t (s the sign of A) keeps the
  // constraint; the objective falls along t > 0 at the rate key_i - key_j
  // with key_k = -s_k sum_k, and curves by H_ii + H_jj - 2 s_i s_j H_ij.
  // A variable counts as able to move only with more than is_zero of room:
  // regression's lower bound is -is_zero, and a partner at zero would take
  // every step with its endless gain and a move too small to count.
  //
  // A pair whose step does not count (too small, or undone because the
  // rounding of a large objective hid its descent) is passed over: its
  // partner until the next step that counts, and the top variable once no
  // partner moves with it.
  constexpr unsigned char not_top = 1;
  constexpr unsigned char not_partner = 2;
  passed_over.assign(static_cast<std::size_t>(n), 0);
  long iteration = 0;
  int result = 0;
  for (;;) {
    long top = -1;
    double key_top = 0;
    double largest_up = 0;
    double smallest_down = 0;
    bool any_up = false;
    bool any_down = false;
    for (long k = 0; k < n; k++) {
      const bool positive = A[k] > 0;
      const double key = positive ? -sum[k] : sum[k];
      const bool up = positive ? u[k] - x[k] > is_zero : x[k] - l[k] > is_zero;
      const bool down = positive ? x[k] - l[k] > is_zero : u[k] - x[k] > is_zero;
      if (up && (!any_up || key > largest_up)) largest_up = key;
      if (down && (!any_down || key < smallest_down)) smallest_down = key;
      any_up = any_up || up;
      any_down = any_down || down;
      if (up && !(passed_over[k] & not_top) && (top < 0 || key > key_top)) {
        top = k;
        key_top = key;
      }
    }
    // The gap of the most violating pair decides the stop, whatever was
    // passed over.
    const double gap_left = any_up && any_down ? largest_up - smallest_down : 0;
    if (gap_left <= max_allowed_error && iteration > 0) break;
    if (top < 0) {
      result = 2;
      break;
    }
    long j = -1;
    const double s_top = A[top] > 0 ? 1.0 : -1.0;
    const double* Ht = H + top * n;
    double best_gain = 0;
    for (long k = 0; k < n; k++) {
      if (passed_over[k] & not_partner) continue;
      const bool positive = A[k] > 0;
      const double key = positive ? -sum[k] : sum[k];
      const bool down = positive ? x[k] - l[k] > is_zero : u[k] - x[k] > is_zero;
      const double gap = key_top - key;
      if (!down || !(gap > 0)) continue;
      // The curvature is taken no smaller than the single-precision
      // kernel values the trainer fills H with can blur it: near-twins
      // would otherwise look like endless gains.
      const double s_k = positive ? 1.0 : -1.0;
      const double eta = Ht[top] + H[k * n + k] - 2 * s_top * s_k * Ht[k];
      const double floor = 1e-6 * (std::fabs(Ht[top]) + std::fabs(H[k * n + k])) + 1e-12;
      const double gain = gap * gap / std::max(eta, floor);
      if (gain > best_gain) {
        best_gain = gain;
        j = k;
      }
    }
    if (j < 0) {
      // No partner left for this top: the next one gets its turn.
      passed_over[top] |= not_top;
      for (unsigned char& p : passed_over) p &= static_cast<unsigned char>(~not_partner);
      continue;
    }
    if (iteration >= max_iteration) {
      result = 1;
      break;
    }
    iteration++;
    if (minimize_ij(top, j) != 0) {
      std::fill(passed_over.begin(), passed_over.end(), 0);
    } else {
      passed_over[j] |= not_partner;
    }
  }
  calc_lambda_eq();
  return result;
}

int smo_c::smo_solve_single(quadratic_program* the_qp, double* the_x) {
  set_start(the_qp, the_x);
  lambda_eq = 0;
  if (n <= 0) return 0;

  long iteration = 0;
  bool moved = false;
  double max_violation = -infinity_bound;
  double skipped_violation = -infinity_bound;
  long i = 0;
  long last_i = -1;
  for (;;) {
    if (!moved) {
      max_violation = -infinity_bound;
      i = 0;
      // As in smo_solve: the last choice is not chosen again, but it has to
      // satisfy the tolerance before the solver may stop.
      skipped_violation =
          last_i >= 0 ? violation(last_i, 0, 0) : -infinity_bound;
      for (long k = 0; k < n; k++) {
        if (k == last_i) continue;
        const double v = violation(k, 0, 0);
        if (v > max_violation) {
          max_violation = v;
          i = k;
        }
      }
      last_i = i;
    } else {
      // After a step that moved, sweep on to the next variable; only a
      // step that changed nothing triggers a new scan.
      i = (i + 1) % n;
    }

    if (std::max(max_violation, skipped_violation) <= max_allowed_error &&
        iteration > 2)
      return 0;

    moved = (minimize_i(i) != 0);
    iteration++;
    if (iteration > max_iteration) return 1 + (moved ? 1 : 0);
  }
}

int smo_c::smo_solve_const_sum(quadratic_program* the_qp, double* the_x) {
  const double start_objective = set_start(the_qp, the_x);
  if (n <= 0) {
    calc_lambda_nu();
    return 0;
  }
  const double* A = qp->A;

  long iteration = 0;
  bool failed = false;
  double max_violation = -infinity_bound;
  long i = 0;
  long j = 0;
  long pos_partner = 1;
  long neg_partner = 1;
  long last_partner = -1;
  long last_i = -1;
  double wanted_sign = 1;
  int result = 0;
  for (;;) {
    if (!failed) {
      // The classes take turns from scan to scan; the first scan wants -1.
      wanted_sign = -wanted_sign;
      calc_lambda_nu();
      max_violation = -infinity_bound;
      double min_pos = infinity_bound;
      double min_neg = infinity_bound;
      i = (last_i + 1) % n;
      for (long k = 0; k < n; k++) {
        const double v = violation(k, lambda_eq, lambda_nu);
        if (v > max_violation) {
          if (k != last_i && A[k] == wanted_sign) i = k;
          max_violation = v;
        }
        // The partner is the least violating variable of each class.
        if (A[k] > 0 && v <= min_pos && k != last_partner) {
          pos_partner = k;
          min_pos = v;
        }
        if (A[k] < 0 && v <= min_neg && k != last_partner) {
          neg_partner = k;
          min_neg = v;
        }
      }
      last_i = i;
      j = (A[i] > 0) ? pos_partner : neg_partner;
      if (partner_by_gain) {
        const long best = partner_of(i);
        if (best >= 0) j = best;
      }
      last_partner = j;
    } else {
      i = (i + 1) % n;
      j = (i + 1) % n;
    }

    if (max_violation <= max_allowed_error && iteration > 2) {
      result = 0;
      break;
    }

    // Only a partner of the same class keeps both sums; the others are
    // passed over but still count as tries.
    long tries = 1;
    failed = true;
    while (failed && tries < n) {
      if (A[j] == A[i]) failed = (minimize_ij(j, i) == 0);
      tries++;
      j = (j + 1) % n;
      if (j == i) j = (j + 1) % n;
    }

    iteration++;
    if (iteration > max_iteration) {
      calc_lambda_nu();
      result = 1 + (failed ? 1 : 0);
      break;
    }
  }

  if (objective() > start_objective) result++;
  return result;
}

long smo_c::partner_of(long i) const {
  const double* A = qp->A;
  const double* H = qp->H;
  const double* l = qp->l;
  const double* u = qp->u;
  const double* Hi = H + i * n;
  long best = -1;
  double best_gain = 0;
  for (long k = 0; k < n; k++) {
    if (k == i || (A[k] > 0) != (A[i] > 0)) continue;
    // Within a class the pair moves x_i by t and x_k by -t; the objective
    // falls along t > 0 when sum_i < sum_k.
    const double slope = sum[i] - sum[k];
    const bool up = slope < 0;
    if (slope == 0) continue;
    if (up ? !(x[i] < u[i] && x[k] > l[k]) : !(x[i] > l[i] && x[k] < u[k])) continue;
    const double curvature = Hi[i] + H[k * n + k] - 2 * Hi[k];
    const double gain = slope * slope / std::max(curvature, 1e-12);
    if (gain > best_gain) {
      best_gain = gain;
      best = k;
    }
  }
  return best;
}

int smo_c::minimize_ij(long i, long j) {
  // A variable cannot pair with itself: the constraint pins it.
  if (i == j) return 0;
  const double* H = qp->H;
  const double* Hi = H + i * n;
  const double* Hj = H + j * n;
  const double old_i = x[i];
  const double old_j = x[j];
  const double H_ii = Hi[i];
  const double H_ij = Hi[j];
  const double H_ji = Hj[i];
  const double H_jj = Hj[j];
  // Linear coefficients of the two-variable problem with all others fixed.
  const double c_i = sum[i] - H_ii * x[i] - H_ij * x[j];
  const double c_j = sum[j] - H_ji * x[i] - H_jj * x[j];

  simple_solve(&x[i], &x[j], H_ii / 2, H_jj / 2, H_ij, c_i, c_j, qp->A[i],
               qp->A[j], qp->l[i], qp->l[j], qp->u[i], qp->u[j]);

  // Objective at the old point minus objective at the new one.
  const double descent =
      (old_i - x[i]) * (H_ii / 2 * (x[i] + old_i) + c_i) +
      (old_j - x[j]) * (H_jj / 2 * (x[j] + old_j) + c_j) +
      (old_i * old_j - x[i] * x[j]) * H_ij;

  double delta_i = 0;
  double delta_j = 0;
  if (descent < 0) {
    // The clamping or snapping made things worse: keep the old point.
    x[i] = old_i;
    x[j] = old_j;
  } else {
    delta_i = old_i - x[i];
    delta_j = old_j - x[j];
    if (delta_i != 0 || delta_j != 0) {
      for (long k = 0; k < n; k++) {
        sum[k] -= Hi[k] * delta_i;
        sum[k] -= Hj[k] * delta_j;
      }
    }
  }
  return (std::fabs(delta_i) > is_zero || std::fabs(delta_j) > is_zero) ? 1
                                                                          : 0;
}

int smo_c::minimize_i(long i) {
  const double* Hi = qp->H + i * n;
  const double old = x[i];
  const double H_ii = Hi[i];
  const double c_i = sum[i] - H_ii * x[i];
  if (H_ii == 0 && c_i == 0) {
    // A flat direction (the zero kernel): every point is a minimiser, and
    // -0/0 would leave the variable undefined. Stay where we are.
    return 0;
  }
  // With H_ii = 0 the candidate is infinite and the clamp puts the variable
  // on the bound the linear term points to.
  double value = -c_i / H_ii;
  if (value < qp->l[i]) {
    value = qp->l[i];
  } else if (value > qp->u[i]) {
    value = qp->u[i];
  }
  x[i] = value;

  double delta = 0;
  if ((H_ii / 2 * (x[i] + old) + c_i) * (old - x[i]) < 0) {
    x[i] = old;
  } else {
    delta = old - x[i];
    for (long k = 0; k < n; k++) sum[k] -= Hi[k] * delta;
  }
  return std::fabs(delta) > is_zero ? 1 : 0;
}

void smo_c::simple_solve(double* x1, double* x2, double a, double b,
                         double c, double d, double e, double y1, double y2,
                         double l1, double l2, double u1, double u2) {
  // Along the line x1 + sign(y1) t, x2 - sign(y2) t.
  double den;
  if ((y1 > 0 && y2 > 0) || (y1 < 0 && y2 < 0)) {
    den = 2 * (a + b - c);
  } else {
    den = 2 * (a + b + c);
  }

  double lo;
  double hi;
  if (y1 > 0) {
    lo = l1 - *x1;
    hi = u1 - *x1;
  } else {
    lo = *x1 - u1;
    hi = *x1 - l1;
  }
  if (y2 < 0) {
    lo = std::max(lo, l2 - *x2);
    hi = std::min(hi, u2 - *x2);
  } else {
    hi = std::min(hi, *x2 - l2);
    lo = std::max(lo, *x2 - u2);
  }

  const double g1 = 2 * a * *x1 + c * *x2 + d;
  const double g2 = c * *x1 + 2 * b * *x2 + e;
  double t;
  if (den != 0) {
    double num = -g1;
    if (y1 < 0) num = -num;
    if (y2 > 0) {
      num += g2;
    } else {
      num -= g2;
    }
    t = num / den;
    t = std::max(t, lo);
    t = std::min(t, hi);
  } else {
    // Linear along the line: go to the end the slope points away from.
    double s = g1;
    if (y1 < 0) s = -s;
    if (y2 > 0) {
      s -= g2;
    } else {
      s += g2;
    }
    if (s > 0) {
      t = (y1 > 0) ? l1 - *x1 : *x1 - u1;
      if (y2 < 0) {
        t = std::max(t, l2 - *x2);
      } else {
        t = std::max(t, *x2 - u2);
      }
    } else {
      t = (y1 > 0) ? u1 - *x1 : *x1 - l1;
      if (y2 < 0) {
        t = std::min(t, u2 - *x2);
      } else {
        t = std::min(t, *x2 - l2);
      }
    }
  }

  if (y1 > 0) {
    *x1 += t;
  } else {
    *x1 -= t;
  }
  if (y2 > 0) {
    *x2 -= t;
  } else {
    *x2 += t;
  }

  // Put values that ended within is_zero of a bound exactly on it, so that
  // the bound tests of the caller see them there.
  if (*x1 - l1 <= is_zero) {
    *x1 = l1;
  } else if (*x1 - u1 >= -is_zero) {
    *x1 = u1;
  }
  if (*x2 - l2 <= is_zero) {
    *x2 = l2;
  } else if (*x2 - u2 >= -is_zero) {
    *x2 = u2;
  }
}

void smo_c::calc_lambda_eq() {
  const double* A = qp->A;
  const double* l = qp->l;
  const double* u = qp->u;
  // Free variables satisfy sum_k + s_k lambda = 0 at the optimum: average.
  double total = 0;
  long count = 0;
  for (long k = 0; k < n; k++) {
    if (l[k] < x[k] && x[k] < u[k]) {
      if (A[k] > 0) {
        total -= sum[k];
      } else {
        total += sum[k];
      }
      count++;
    }
  }
  if (count > 0) {
    lambda_eq = total / count;
    return;
  }

  // All at bounds: each one bounds the multiplier from one side; take the
  // middle of the feasible interval.
  double lo = -infinity_bound;
  double hi = infinity_bound;
  for (long k = 0; k < n; k++) {
    const double g = sum[k];
    if (x[k] <= l[k]) {
      if (A[k] > 0) {
        lo = std::max(lo, -g);
      } else {
        hi = std::min(hi, g);
      }
    } else {
      if (A[k] > 0) {
        hi = std::min(hi, -g);
      } else {
        lo = std::max(lo, g);
      }
    }
  }
  if (lo > -infinity_bound && hi < infinity_bound) {
    lambda_eq = (lo + hi) / 2;
  } else if (lo > -infinity_bound) {
    lambda_eq = lo;
  } else {
    lambda_eq = hi;
  }
}

void smo_c::calc_lambda_nu() {
  const double* A = qp->A;
  const double* l = qp->l;
  const double* u = qp->u;
  // Free positives satisfy sum_k + nu + eq = 0, free negatives
  // sum_k + nu - eq = 0.
  double pos_sum = 0;
  double neg_sum = 0;
  long pos = 0;
  long neg = 0;
  for (long k = 0; k < n; k++) {
    if (l[k] < x[k] && x[k] < u[k]) {
      if (A[k] > 0) {
        pos_sum += sum[k];
        pos++;
      } else {
        neg_sum += sum[k];
        neg++;
      }
    }
  }
  if (pos > 0 && neg > 0) {
    const double p = pos_sum / pos;
    const double q = neg_sum / neg;
    lambda_eq = (p - q) / (-2);
    lambda_nu = (p + q) / (-2);
  } else if (pos > 0) {
    // Only the positive class determines its combined multiplier
    // nu + eq = -mean; the negatives' combination nu - eq is left at 0.
    lambda_eq = -pos_sum / pos / 2;
    lambda_nu = lambda_eq;
  } else if (neg > 0) {
    // The mirror image: nu - eq = -mean for the negatives, nu + eq = 0.
    lambda_nu = -neg_sum / neg / 2;
    lambda_eq = -lambda_nu;
  } else {
    calc_lambda_eq();
    lambda_nu = 0;
  }
}
