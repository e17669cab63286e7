#include "app/libsvm_train.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <unordered_map>

#include "engine/tasks/classes.h"
#include "app/libsvm_predict.h"
#include "app/subset_training.h"
#include "engine/data/parameters.h"
#include "engine/tasks/probability.h"
#include "engine/trainer/svm_c.h"
#include "engine/trainer/svm_nu.h"
#include "engine/core/thread_pool.h"
#include "engine/training_sink.h"

namespace {

// The solver's own messages are no part of LIBSVM's output; the sink
// drops them, and counts the iterations (the trainer asks it once per
// iteration whether to stop).
class counting_sink : public training_sink {
 public:
  std::ostream& console() override { return quiet_; }
  bool cancel_requested() override {
    iterations++;
    return false;
  }
  long iterations = 0;

 private:
  class null_buffer : public std::streambuf {
   protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
  };
  null_buffer nothing_;
  std::ostream quiet_{&nothing_};
};

std::string f_text(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", v);
  return text;
}

// One solver run on some rows of the problem: the multiplier of each row
// (in the order of the rows given) and the threshold, in our engine's
// terms (f(x) = b + sum alpha K).
struct solution : subset_model {
  long iterations = 0;
};

// The engine's settings shared by every task: no scaling (LIBSVM scales
// nothing), the cache, the tolerance, shrinking and a generous iteration
// limit.
parameters_c engine_parameters(const libsvm_parameters& lp, long n) {
  parameters_c p;
  p.scale = 0;
  p.scale_y = 0;
  p.verbosity = 0;
  p.kernel_cache = static_cast<int>(std::max(1.0, std::min(lp.cache_size, 1e6)));
  p.convergence_epsilon = lp.eps;
  // Without shrinking no example ever rests long enough to be shrunk.
  if (!lp.shrinking) p.shrink_const = 1 << 28;
  p.max_iterations = static_cast<int>(std::min<long long>(INT_MAX, std::max<long long>(10000000, 100LL * n)));
  return p;
}

std::unique_ptr<kernel_c> kernel_of(const libsvm_parameters& lp) {
  return libsvm_kernel(lp.kernel_type, lp.degree, lp.gamma, lp.coef0);
}

// The rows of `source` (every example of the problem) trained on.
solution solve(const example_set_c& source, const std::vector<long>& rows,
               const std::vector<double>& ys, const libsvm_parameters& lp, parameters_c p,
               svm_c& trainer) {
  const std::unique_ptr<kernel_c> kernel = kernel_of(lp);
  counting_sink sink;
  solution s;
  static_cast<subset_model&>(s) = train_subset(source, rows, ys, *kernel, trainer, p, &sink);
  s.iterations = sink.iterations;
  return s;
}

// sum alpha K(sv, x) over the support vectors of `s` for the rows of it at
// the positions `at`.
std::vector<double> kernel_sums(const example_set_c& source, const solution& s,
                                const std::vector<std::size_t>& at, const libsvm_parameters& lp) {
  std::vector<svm_example> examples;
  examples.reserve(at.size());
  for (std::size_t q : at) examples.push_back(source.get_example(s.rows[q]));
  return subset_sums(s, source, *kernel_of(lp), examples);
}

std::vector<long> all_rows(long n) {
  std::vector<long> rows(static_cast<std::size_t>(n));
  for (long i = 0; i < n; i++) rows[static_cast<std::size_t>(i)] = i;
  return rows;
}

// The support vectors of a solution (positions into its rows).
std::vector<std::size_t> support_of(const solution& s) {
  std::vector<std::size_t> at;
  for (std::size_t r = 0; r < s.alpha.size(); r++) {
    if (s.alpha[r] != 0) at.push_back(r);
  }
  return at;
}

// What LIBSVM says after a solver run.
struct run_report {
  std::string task_line;  // "nu = ...", "C = ...", "epsilon = ..." or empty
  double objective = 0;
  double rho = 0;
  long svs = 0;
  long bounded = 0;
};

void write_report(std::ostream* info, const solution& s, const run_report& r) {
  if (!info) return;
  *info << "*\noptimization finished, #iter = " << s.iterations << "\n";
  if (!r.task_line.empty()) *info << r.task_line << "\n";
  *info << "obj = " << f_text(r.objective) << ", rho = " << f_text(r.rho) << "\n";
  *info << "nSV = " << r.svs << ", nBSV = " << r.bounded << "\n";
  if (s.at_limit) *info << "WARNING: reaching max number of iterations\n";
}

// |a| at its bound `bound`, allowing for the rounding of sums of bounds.
bool at_bound(double a, double bound) { return std::fabs(a) >= bound * (1 - 1e-12); }

// The C-SVC of one pair of classes, the negative class (ours: the smaller
// label) bounded by Cn, the positive one by Cp.
solution solve_c_pair(const example_set_c& source, const std::vector<long>& rows,
                      const std::vector<double>& ys, const libsvm_parameters& lp, double Cn,
                      double Cp, const libsvm_messages& messages, bool positive_first) {
  parameters_c p = engine_parameters(lp, static_cast<long>(rows.size()));
  p.pattern = 1;
  p.C = lp.C;
  // The bound of the -1 side is C * L+, of the +1 side C * L-.
  p.Lpos = Cn / lp.C;
  p.Lneg = Cp / lp.C;
  svm_pattern_c trainer;
  solution s = solve(source, rows, ys, lp, p, trainer);
  if (messages.info) {
    run_report r;
    const std::vector<std::size_t> at = support_of(s);
    const std::vector<double> g = kernel_sums(source, s, at, lp);
    double total = 0;
    for (std::size_t q = 0; q < at.size(); q++) {
      const double a = s.alpha[at[q]];
      r.objective += 0.5 * a * g[q] - std::fabs(a);
      total += std::fabs(a);
      r.bounded += at_bound(a, a > 0 ? Cp : Cn);
    }
    r.svs = static_cast<long>(at.size());
    if (Cp == Cn) r.task_line = "nu = " + f_text(total / (Cp * static_cast<double>(rows.size())));
    r.rho = positive_first ? -s.b : s.b;
    write_report(messages.info, s, r);
  }
  return s;
}

// The nu-SVC of one pair, turned into LIBSVM's form: the decision
// function divided by half its margin, so that the free support vectors
// of both classes lie at +1 and -1.
solution solve_nu_pair(const example_set_c& source, const std::vector<long>& rows,
                       const std::vector<double>& ys, const libsvm_parameters& lp,
                       const libsvm_messages& messages, bool positive_first) {
  const long n = static_cast<long>(rows.size());
  parameters_c p = engine_parameters(lp, n);
  p.pattern = 1;
  p.nu = lp.nu;
  p.nu_given = 1;
  p.C = 1;
  svm_nu_pattern_c trainer;
  solution s = solve(source, rows, ys, lp, p, trainer);
  const double bound = 1.0 / static_cast<double>(n);

  // Each class has its own offset: g(x) = rho+ on the free support
  // vectors of the positive class, rho- on those of the negative one.
  std::vector<std::size_t> at = support_of(s);
  std::vector<double> g = kernel_sums(source, s, at, lp);
  double free_sum[2] = {0, 0};
  long free_count[2] = {0, 0};
  for (std::size_t q = 0; q < at.size(); q++) {
    const double a = s.alpha[at[q]];
    if (at_bound(a, bound)) continue;
    const int side = a > 0 ? 1 : 0;
    free_sum[side] += g[q];
    free_count[side]++;
  }
  double rho[2];
  if (free_count[0] == 0 || free_count[1] == 0) {
    // A class without free support vectors: its offset is anywhere
    // between the values of its bounded and its other examples; take the
    // middle.
    std::vector<std::size_t> all(rows.size());
    for (std::size_t r = 0; r < rows.size(); r++) all[r] = r;
    const std::vector<double> every = kernel_sums(source, s, all, lp);
    for (int side = 0; side < 2; side++) {
      if (free_count[side] > 0) continue;
      double low = -INFINITY, high = INFINITY;
      for (std::size_t r = 0; r < rows.size(); r++) {
        if ((ys[r] > 0) != (side == 1)) continue;
        const bool bounded = s.alpha[r] != 0;
        // Positive examples at the bound lie at or inside the margin
        // (g <= rho+), those without a multiplier beyond it; the negative
        // side mirrors that.
        const bool below = side == 1 ? bounded : !bounded;
        if (below) {
          low = std::max(low, every[r]);
        } else {
          high = std::min(high, every[r]);
        }
      }
      const double middle = std::isfinite(low) && std::isfinite(high) ? (low + high) / 2
                            : std::isfinite(low)                      ? low
                            : std::isfinite(high)                     ? high
                                                                      : 0;
      free_sum[side] = middle;
      free_count[side] = 1;
    }
  }
  for (int side = 0; side < 2; side++) rho[side] = free_sum[side] / static_cast<double>(free_count[side]);
  double half_margin = (rho[1] - rho[0]) / 2;
  if (!(half_margin > 0)) half_margin = 1;
  const double b = -(rho[1] + rho[0]) / 2 / half_margin;

  if (messages.info) {
    run_report r;
    double quadratic = 0;
    for (std::size_t q = 0; q < at.size(); q++) {
      quadratic += s.alpha[at[q]] * g[q];
      r.bounded += at_bound(s.alpha[at[q]], bound);
    }
    // LIBSVM solves with multipliers n times ours (bounded by 1) and
    // reports the objective of the multipliers divided by half the margin.
    r.objective = 0.5 * quadratic / (half_margin * half_margin);
    r.task_line = "C = " + f_text(1 / (static_cast<double>(n) * half_margin));
    r.rho = positive_first ? -b : b;
    r.svs = static_cast<long>(at.size());
    write_report(messages.info, s, r);
  }
  for (double& a : s.alpha) a /= half_margin;
  s.b = b;
  return s;
}

// The rows of each class, in the order of `labels`.
std::vector<std::vector<long>> rows_by_class(const libsvm_problem& problem,
                                            const std::vector<double>& labels) {
  std::vector<std::vector<long>> rows(labels.size());
  for (long i = 0; i < problem.size(); i++) {
    const double label = std::trunc(problem.y[static_cast<std::size_t>(i)]);
    const auto it = std::find(labels.begin(), labels.end(), label);
    if (it != labels.end()) rows[static_cast<std::size_t>(it - labels.begin())].push_back(i);
  }
  return rows;
}

// The sigmoid of the pair of classes `first` (positive) and `second`,
// fitted on the decision values of 5-fold cross-validation of the pair.
sigmoid_c pair_sigmoid(const libsvm_problem& problem, const std::vector<long>& rows,
                       double first, double second, const libsvm_parameters& lp,
                       const libsvm_messages& messages) {
  const long folds = 5;
  const long n = static_cast<long>(rows.size());
  const std::vector<long> order = shuffled(rows);
  std::vector<double> values(static_cast<std::size_t>(n), 0.0);
  std::vector<bool> positive(static_cast<std::size_t>(n));
  libsvm_parameters sub = lp;
  sub.probability = 0;
  for (long f = 0; f < folds; f++) {
    const long begin = f * n / folds, end = (f + 1) * n / folds;
    std::vector<long> train_rows;
    long first_count = 0;
    for (long q = 0; q < n; q++) {
      if (q >= begin && q < end) continue;
      train_rows.push_back(order[static_cast<std::size_t>(q)]);
      first_count += std::trunc(problem.y[static_cast<std::size_t>(order[static_cast<std::size_t>(q)])]) == first;
    }
    const long train_count = static_cast<long>(train_rows.size());
    std::unique_ptr<libsvm_trained> model;
    std::unique_ptr<libsvm_predictor> predictor;
    if (first_count > 0 && first_count < train_count) {
      model = std::make_unique<libsvm_trained>(
          libsvm_train(problem.subset(train_rows), sub, messages, {first, second}));
      predictor = std::make_unique<libsvm_predictor>(model->model);
    }
    for (long q = begin; q < end; q++) {
      const long row = order[static_cast<std::size_t>(q)];
      // A part that trained on one class alone says that class.
      values[static_cast<std::size_t>(q)] =
          predictor ? predictor->decision_values(problem.example(row))[0]
                    : (first_count > 0 ? 1.0 : -1.0);
    }
  }
  for (long q = 0; q < n; q++) {
    positive[static_cast<std::size_t>(q)] =
        std::trunc(problem.y[static_cast<std::size_t>(order[static_cast<std::size_t>(q)])]) == first;
  }
  const sigmoid_fit_c fit = fit_sigmoid(values, positive);
  if (messages.info) {
    if (fit.end == sigmoid_fit_end::line_search_failed) {
      *messages.info << "Line search fails in two-class probability estimates\n";
    } else if (fit.end == sigmoid_fit_end::iteration_limit) {
      *messages.info << "Reaching maximal iterations in two-class probability estimates\n";
    }
  }
  return fit.sigmoid;
}

// The C of every class: C times the product of the weights given for its
// label.
std::vector<double> class_costs(const std::vector<double>& labels, const libsvm_parameters& lp,
                                const libsvm_messages& messages) {
  std::vector<double> costs(labels.size(), lp.C);
  for (const auto& [label, factor] : lp.weights) {
    const auto it = std::find(labels.begin(), labels.end(), label);
    if (it == labels.end()) {
      if (messages.warnings) {
        *messages.warnings << "WARNING: class label " << static_cast<long>(label)
                           << " specified in weight is not found\n";
      }
      continue;
    }
    costs[static_cast<std::size_t>(it - labels.begin())] *= factor;
  }
  return costs;
}

void train_classes(const libsvm_problem& problem, const libsvm_parameters& lp,
                   const libsvm_messages& messages, const std::vector<double>& order,
                   libsvm_trained& t) {
  const long k = static_cast<long>(order.size());
  std::vector<double> ascending = order;
  std::sort(ascending.begin(), ascending.end());
  t.record.labels = ascending;
  const std::vector<std::vector<long>> class_rows = rows_by_class(problem, order);
  const std::vector<double> costs =
      lp.svm_type == libsvm_type::c_svc ? class_costs(order, lp, messages)
                                        : std::vector<double>(order.size(), lp.C);
  std::vector<pair_machine> machines;
  std::vector<sigmoid_c> sigmoids;
  for (long i = 0; i < k; i++) {
    for (long j = i + 1; j < k; j++) {
      const std::size_t ui = static_cast<std::size_t>(i), uj = static_cast<std::size_t>(j);
      std::vector<long> rows = class_rows[ui];
      rows.insert(rows.end(), class_rows[uj].begin(), class_rows[uj].end());
      // Ours: the larger label is the +1 side.
      const bool first_positive = order[ui] > order[uj];
      if (lp.probability) {
        // Fitted for LIBSVM's pair, positive for its first class; ours is
        // positive for the larger label.
        sigmoid_c s = pair_sigmoid(problem, rows, order[ui], order[uj], lp, messages);
        if (!first_positive) s.B = -s.B;
        sigmoids.push_back(s);
      }
      std::vector<double> ys(rows.size());
      for (std::size_t r = 0; r < rows.size(); r++) {
        const bool in_first = r < class_rows[ui].size();
        ys[r] = in_first == first_positive ? 1 : -1;
      }
      const double c_first = costs[ui], c_second = costs[uj];
      const solution s =
          lp.svm_type == libsvm_type::nu_svc
              ? solve_nu_pair(*t.set, rows, ys, lp, messages, first_positive)
              : solve_c_pair(*t.set, rows, ys, lp, first_positive ? c_second : c_first,
                             first_positive ? c_first : c_second, messages, first_positive);
      pair_machine machine;
      machine.negative = class_index(ascending, std::min(order[ui], order[uj]));
      machine.positive = class_index(ascending, std::max(order[ui], order[uj]));
      machine.b = s.b;
      std::vector<std::pair<long, double>> support;
      for (std::size_t r = 0; r < rows.size(); r++) {
        if (s.alpha[r] != 0) support.emplace_back(rows[r], s.alpha[r]);
      }
      std::sort(support.begin(), support.end());
      for (const auto& [row, a] : support) {
        machine.examples.push_back(row);
        machine.alphas.push_back(a);
      }
      machines.push_back(std::move(machine));
    }
  }
  // Our machines (and their sigmoids) come in the order of our pairs.
  std::vector<std::size_t> by_pair(machines.size());
  for (std::size_t m = 0; m < by_pair.size(); m++) by_pair[m] = m;
  std::sort(by_pair.begin(), by_pair.end(), [&](std::size_t x, std::size_t y) {
    return std::make_pair(machines[x].negative, machines[x].positive) <
           std::make_pair(machines[y].negative, machines[y].positive);
  });
  std::vector<pair_machine> ordered;
  for (std::size_t m : by_pair) {
    ordered.push_back(std::move(machines[m]));
    if (!sigmoids.empty()) t.record.sigmoids.push_back(sigmoids[m]);
  }
  machines = std::move(ordered);
  if (k == 2) {
    // Two classes keep their multipliers in the set, as ours always have.
    for (std::size_t e = 0; e < machines[0].examples.size(); e++) {
      t.set->put_alpha(machines[0].examples[e], machines[0].alphas[e]);
    }
    t.set->put_b(machines[0].b);
  } else {
    t.record.machines = std::move(machines);
  }
  t.model = libsvm_from_model(*t.set, t.record, order, problem.first_index);
}

// One-class, epsilon-SVR and nu-SVR on every example.
void train_single(const libsvm_problem& problem, const libsvm_parameters& lp,
                  const libsvm_messages& messages, libsvm_trained& t) {
  const long n = problem.size();
  const std::vector<long> rows = all_rows(n);
  const example_set_c& source = *t.set;
  std::vector<double> ys = problem.y;
  parameters_c p = engine_parameters(lp, n);
  solution s;
  run_report r;
  double bound = lp.C;
  // LIBSVM's multipliers per ours.
  double scale = 1;
  if (lp.svm_type == libsvm_type::one_class) {
    // LIBSVM bounds every multiplier by 1 and asks for a sum of nu n; ours
    // sum to `total` under the bound L-: the same problem scaled by
    // total / (nu n).
    const double total = 0.5;
    ys.assign(ys.size(), 1.0);
    p.pattern = 1;
    p.distribution = 1;
    p.nu = total;
    p.nu_given = 1;
    p.C = 1;
    p.Lneg = total / (lp.nu * static_cast<double>(n));
    // The bound is set here, not derived from nu by the trainer.
    p.L_given = 1;
    bound = p.Lneg;
    scale = 1 / p.Lneg;
    svm_distribution_c trainer;
    s = solve(source, rows, ys, lp, p, trainer);
  } else if (lp.svm_type == libsvm_type::epsilon_svr) {
    p.C = lp.C;
    p.epsilon_pos = p.epsilon_neg = lp.p;
    svm_regression_c trainer;
    s = solve(source, rows, ys, lp, p, trainer);
  } else {
    // Our nu-regression bounds its multipliers by C / n.
    p.C = lp.C * static_cast<double>(n);
    p.nu = lp.nu;
    p.nu_given = 1;
    svm_nu_regression_c trainer;
    s = solve(source, rows, ys, lp, p, trainer);
  }
  for (double& a : s.alpha) a *= scale;
  s.b *= scale;
  bound *= scale;

  if (messages.info) {
    const std::vector<std::size_t> at = support_of(s);
    const std::vector<double> g = kernel_sums(source, s, at, lp);
    double total = 0, quadratic = 0, linear = 0, tube = 0;
    long free_count = 0;
    for (std::size_t q = 0; q < at.size(); q++) {
      const double a = s.alpha[at[q]];
      const double y = ys[at[q]];
      quadratic += a * g[q];
      linear += y * a;
      total += std::fabs(a);
      if (at_bound(a, bound)) {
        r.bounded++;
      } else {
        tube += std::fabs(y - (g[q] + s.b));
        free_count++;
      }
    }
    r.svs = static_cast<long>(at.size());
    r.rho = -s.b;
    if (lp.svm_type == libsvm_type::one_class) {
      r.objective = 0.5 * quadratic;
    } else if (lp.svm_type == libsvm_type::epsilon_svr) {
      r.objective = 0.5 * quadratic + lp.p * total - linear;
      r.task_line = "nu = " + f_text(total / (lp.C * static_cast<double>(n)));
    } else {
      r.objective = 0.5 * quadratic - linear;
      r.task_line = "epsilon = " + f_text(free_count > 0 ? tube / static_cast<double>(free_count) : 0);
    }
    write_report(messages.info, s, r);
  }
  for (long i = 0; i < n; i++) t.set->put_alpha(i, s.alpha[static_cast<std::size_t>(i)]);
  t.set->put_b(s.b);
  t.model = libsvm_from_model(*t.set, t.record, {}, problem.first_index);
}

}  // namespace

void begin_libsvm_run() { svm_seed_random(1); }


void resolve_gamma(libsvm_parameters& lp, const libsvm_problem& problem) {
  if (lp.gamma == 0 && problem.max_index > 0) lp.gamma = 1.0 / static_cast<double>(problem.max_index);
}

std::vector<double> libsvm_labels(const libsvm_problem& problem) {
  std::vector<double> labels;
  for (double y : problem.y) {
    const double label = std::trunc(y);
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
  }
  if (labels.size() == 2 && labels[0] == -1 && labels[1] == 1) std::swap(labels[0], labels[1]);
  return labels;
}

std::string libsvm_parameter_problem(const libsvm_problem& problem, const libsvm_parameters& lp) {
  const int s = lp.svm_type;
  const int k = lp.kernel_type;
  if (s < 0 || s > 4) return "unknown svm type";
  if (k < 0 || k > 4) return "unknown kernel type";
  const bool has_gamma = k == libsvm_kernel_kind::polynomial || k == libsvm_kernel_kind::rbf ||
                         k == libsvm_kernel_kind::sigmoid;
  if (has_gamma && lp.gamma < 0) return "gamma < 0";
  if (k == libsvm_kernel_kind::polynomial && lp.degree < 0) return "degree of polynomial kernel < 0";
  if (!(lp.cache_size > 0)) return "cache_size <= 0";
  if (!(lp.eps > 0)) return "eps <= 0";
  if ((s == libsvm_type::c_svc || s == libsvm_type::epsilon_svr || s == libsvm_type::nu_svr) &&
      !(lp.C > 0)) {
    return "C <= 0";
  }
  if ((s == libsvm_type::nu_svc || s == libsvm_type::one_class || s == libsvm_type::nu_svr) &&
      !(lp.nu > 0 && lp.nu <= 1)) {
    return "nu <= 0 or nu > 1";
  }
  if (s == libsvm_type::epsilon_svr && !(lp.p >= 0)) return "p < 0";
  if (lp.shrinking != 0 && lp.shrinking != 1) return "shrinking != 0 and shrinking != 1";
  if (lp.probability != 0 && lp.probability != 1) return "probability != 0 and probability != 1";
  if (lp.probability == 1 && s == libsvm_type::one_class) {
    return "one-class SVM probability output not supported yet";
  }
  if (s == libsvm_type::nu_svc) {
    // Every pair of classes must allow nu: at most twice the smaller
    // class's share of the pair.
    const std::vector<double> labels = libsvm_labels(problem);
    const std::vector<std::vector<long>> rows = rows_by_class(problem, labels);
    for (std::size_t i = 0; i < rows.size(); i++) {
      for (std::size_t j = i + 1; j < rows.size(); j++) {
        const double a = static_cast<double>(rows[i].size()), b = static_cast<double>(rows[j].size());
        if (lp.nu * (a + b) / 2 > std::min(a, b)) return "specified nu is infeasible";
      }
    }
  }
  return "";
}

libsvm_trained libsvm_train(const libsvm_problem& problem, const libsvm_parameters& lp,
                            const libsvm_messages& messages, const std::vector<double>& label_order) {
  libsvm_trained t;
  t.set = std::make_unique<example_set_c>();
  model_record& r = t.record;
  r.present = true;
  r.scale = 0;
  r.scale_y = 0;
  r.pattern = lp.svm_type <= libsvm_type::one_class;
  r.distribution = lp.svm_type == libsvm_type::one_class;
  r.nu_given = lp.svm_type == libsvm_type::nu_svc || lp.svm_type == libsvm_type::nu_svr ||
               lp.svm_type == libsvm_type::one_class;
  r.nu = lp.nu;
  if (lp.svm_type == libsvm_type::epsilon_svr) r.epsilon_pos = r.epsilon_neg = lp.p;
  {
    std::ostringstream definition;
    definition.precision(17);
    definition << *libsvm_kernel(lp.kernel_type, lp.degree, lp.gamma, lp.coef0);
    r.kernel_definition = definition.str();
  }
  const long n = problem.size();
  std::vector<double> ys = problem.y;
  if (r.pattern && !r.distribution) {
    for (double& y : ys) y = std::trunc(y);
  }
  fill_example_set(problem, all_rows(n), ys, *t.set);

  if (lp.svm_type == libsvm_type::c_svc || lp.svm_type == libsvm_type::nu_svc) {
    const std::vector<double> order = label_order.empty() ? libsvm_labels(problem) : label_order;
    if (order.size() < 2) {
      // One class: no machine to train; the model says that class.
      r.labels = order;
      t.model.svm_type = lp.svm_type;
      t.model.nr_class = static_cast<long>(order.size());
      t.model.kernel_type = lp.kernel_type;
      t.model.degree = lp.degree;
      t.model.gamma = lp.gamma;
      t.model.coef0 = lp.coef0;
      t.model.labels = order;
      t.model.nr_sv.assign(order.size(), 0);
      return t;
    }
    train_classes(problem, lp, messages, order, t);
    if (messages.info) *messages.info << "Total nSV = " << t.model.total_sv() << "\n";
  } else {
    if (lp.svm_type == libsvm_type::one_class) r.labels = {-1, 1};
    train_single(problem, lp, messages, t);
    if (lp.probability && lp.svm_type != libsvm_type::one_class) {
      // The Laplace scale of the residuals of 5-fold cross-validation.
      libsvm_parameters sub = lp;
      sub.probability = 0;
      const std::vector<double> predicted = libsvm_cross_validation(problem, sub, 5, messages);
      std::vector<double> residuals(static_cast<std::size_t>(n));
      for (long i = 0; i < n; i++) {
        residuals[static_cast<std::size_t>(i)] =
            problem.y[static_cast<std::size_t>(i)] - predicted[static_cast<std::size_t>(i)];
      }
      const double sigma = laplace_scale(residuals);
      if (messages.info) {
        *messages.info << "Prob. model for test data: target value = predicted value + z,\n"
                          "z: Laplace distribution e^(-|z|/sigma)/(2sigma),sigma= "
                       << sigma << "\n";
      }
      t.record.laplace_scale = sigma;
      t.model.probA = {sigma};
    }
  }
  t.model.degree = lp.degree;
  t.model.gamma = lp.gamma;
  t.model.coef0 = lp.coef0;
  t.model.kernel_type = lp.kernel_type;
  t.model.svm_type = lp.svm_type;
  return t;
}

std::vector<double> libsvm_cross_validation(const libsvm_problem& problem, const libsvm_parameters& lp,
                                            long folds, const libsvm_messages& messages) {
  const long n = problem.size();
  std::vector<double> predicted(static_cast<std::size_t>(n), 0.0);
  if (folds > n) folds = n;
  // Folds of consecutive places in `order`: for classification each class
  // spread over the folds in equal shares, each class shuffled.
  std::vector<long> order;
  std::vector<long> fold_start(static_cast<std::size_t>(folds) + 1, 0);
  const bool classes = lp.svm_type == libsvm_type::c_svc || lp.svm_type == libsvm_type::nu_svc;
  if (classes && folds < n) {
    const std::vector<double> labels = libsvm_labels(problem);
    std::vector<std::vector<long>> class_rows = rows_by_class(problem, labels);
    for (auto& rows : class_rows) rows = shuffled(rows);
    for (long f = 0; f < folds; f++) {
      fold_start[static_cast<std::size_t>(f)] = static_cast<long>(order.size());
      for (const auto& rows : class_rows) {
        const long m = static_cast<long>(rows.size());
        for (long q = f * m / folds; q < (f + 1) * m / folds; q++) order.push_back(rows[static_cast<std::size_t>(q)]);
      }
    }
  } else {
    order = shuffled(all_rows(n));
    for (long f = 0; f < folds; f++) fold_start[static_cast<std::size_t>(f)] = f * n / folds;
  }
  fold_start[static_cast<std::size_t>(folds)] = n;

  for (long f = 0; f < folds; f++) {
    const long begin = fold_start[static_cast<std::size_t>(f)];
    const long end = fold_start[static_cast<std::size_t>(f) + 1];
    std::vector<long> train_rows;
    for (long q = 0; q < n; q++) {
      if (q < begin || q >= end) train_rows.push_back(order[static_cast<std::size_t>(q)]);
    }
    const libsvm_trained t = libsvm_train(problem.subset(train_rows), lp, messages);
    const libsvm_predictor predictor(t.model);
    for (long q = begin; q < end; q++) {
      const long row = order[static_cast<std::size_t>(q)];
      const svm_example x = problem.example(row);
      double value;
      if (t.model.classification() && t.model.nr_class < 2) {
        value = t.model.labels.empty() ? 0 : t.model.labels[0];
      } else if (lp.probability && t.model.classification() && t.model.has_probability()) {
        std::vector<double> probabilities;
        value = predictor.predict_probability(x, probabilities);
      } else {
        value = predictor.predict(x);
      }
      predicted[static_cast<std::size_t>(row)] = value;
    }
  }
  return predicted;
}
