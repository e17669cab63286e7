// The findings of a command as data (see results.h).
#include "app/results.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "app/window.h"
#include "engine/data/example_set.h"
#include "engine/data/parameters.h"

run_results results;
bool results_model_maps = false;

void results_begin(const std::string& command, const std::string& input_file) {
  results = run_results();
  results.command = command;
  results.input_file = input_file;
}

void results_svm(const std::string& kind, bool pattern) {
  results.svm_kind = kind;
  results.pattern = pattern;
}

void results_training(const svm_result& r, long examples, bool pattern) {
  results.trained = true;
  results.training = r;
  results.training_examples = examples;
  results.pattern = pattern;
}

void results_cross_validation(long folds, const svm_result& test_average) {
  results.cv_folds = folds;
  results.cv = test_average;
}

void results_c_point(double C, double value) { results.c_search.push_back({C, value}); }

void results_best_C(double C) {
  // Cross-validation served the search; its figures are in the points.
  results.cv_folds = 0;
  results.searched_C = true;
  results.best_C = C;
}

void results_test(const example_set_c& set, bool tested, bool pattern, const svm_result& r) {
  test_report report;
  report.file = set.get_filename();
  report.examples = set.size();
  report.tested = tested;
  report.pattern = pattern;
  report.result = r;
  if (tested && pattern && set.size() > 0) {
    // The test counts the examples labelled above 0 as positive; its
    // recall and accuracy give back the two diagonal counts exactly.
    long positives = 0;
    for (long i = 0; i < set.size(); i++) {
      if (set.get_y(i) > 0) positives++;
    }
    const long negatives = set.size() - positives;
    // A share the test could not compute (a recall of no positives by its
    // own count: labels that are neither side) counts nothing.
    auto count_of = [](double share, long total) {
      if (!(share >= 0)) return 0L;
      return std::min(total, std::lround(std::min(share, 1.0) * static_cast<double>(total)));
    };
    const long true_pos = count_of(r.recall, positives);
    const long correct = count_of(r.accuracy, set.size());
    const long true_neg = std::clamp(correct - true_pos, 0L, negatives);
    report.labels = {"+1", "-1"};
    report.counts = {{true_pos, positives - true_pos}, {negatives - true_neg, true_neg}};
  }
  results.tests.push_back(std::move(report));
}

void results_file(const std::string& name) {
  if (std::find(results.files_written.begin(), results.files_written.end(), name) ==
      results.files_written.end()) {
    results.files_written.push_back(name);
  }
}

void results_optimize_run(const optimize_run& run) { results.runs.push_back(run); }

namespace {

// Moves values between the data's units and the model's: a scaled
// training set keeps its attributes standardised, and attributes of scale
// 0 are left out of its examples.
class model_units {
 public:
  explicit model_units(const example_set_c& training)
      : exp_(training.initialised_scale() ? training.get_exp() : nullptr),
        var_(training.initialised_scale() ? training.get_var() : nullptr) {}

  double to_data(long j, double v) const {
    if (!exp_ || !var_) return v;
    return var_[j] != 0 ? v * var_[j] + exp_[j] : v + exp_[j];
  }
  // Attribute j of an example, in data units (absent pairs are 0 in the
  // model's units).
  double value(const svm_example& e, long j) const {
    double v = 0;
    for (long k = 0; k < e.length; k++) {
      if (e.pairs[k].index == j) v = e.pairs[k].value;
    }
    return to_data(j, v);
  }
  // A point given in data units, as the model sees it.
  svm_example example(const std::vector<double>& data, std::vector<attribute_pair>& pairs) const {
    pairs.clear();
    for (std::size_t j = 0; j < data.size(); j++) {
      attribute_pair pair;
      pair.index = static_cast<int32_t>(j);
      if (exp_ && var_) {
        if (var_[j] == 0) continue;
        pair.value = (data[j] - exp_[j]) / var_[j];
      } else {
        pair.value = data[j];
      }
      pairs.push_back(pair);
    }
    svm_example e{};
    e.length = static_cast<long>(pairs.size());
    e.pairs = pairs.data();
    return e;
  }

 private:
  const double* exp_;
  const double* var_;
};

// [lo, hi] widened by a margin of 5% (or by 1 around a single value).
void widen(double& lo, double& hi) {
  const double span = hi - lo;
  if (!(span > 0)) {
    lo -= 1;
    hi += 1;
    return;
  }
  lo -= 0.05 * span;
  hi += 0.05 * span;
}

}  // namespace

void results_model_map(svm_c& svm, const example_set_c& training, const parameters_c& p) {
  results.map = model_map();
  const long dim = training.get_dim();
  const long n = training.size();
  const bool classifies = p.pattern || p.distribution;
  if (n == 0 || !((dim == 2 && classifies) || (dim == 1 && !classifies))) return;

  model_map map;
  map.attributes = static_cast<int>(dim);
  map.pattern = classifies;
  const model_units units(training);
  // Drawing more points than pixels helps nobody; every k-th is enough.
  const long step = std::max(1L, n / 5000);
  double x_lo = INFINITY, x_hi = -INFINITY, y_lo = INFINITY, y_hi = -INFINITY;
  for (long i = 0; i < n; i++) {
    const svm_example e = training.get_example(i);
    model_map::point pt;
    pt.x = units.value(e, 0);
    pt.label = training.unscale_y(e.y);
    pt.y = dim == 2 ? units.value(e, 1) : pt.label;
    pt.support_vector = training.get_alpha(i) != 0;
    x_lo = std::min(x_lo, pt.x);
    x_hi = std::max(x_hi, pt.x);
    y_lo = std::min(y_lo, pt.y);
    y_hi = std::max(y_hi, pt.y);
    if (i % step == 0) map.points.push_back(pt);
  }
  widen(x_lo, x_hi);
  // A larger set makes every value of the map cost more.
  const int cells = n > 2000 ? 60 : 120;
  map.nx = dim == 2 ? cells : 4 * cells;
  map.ny = dim == 2 ? cells * 3 / 4 : 1;
  map.x_min = x_lo;
  map.x_max = x_hi;
  std::vector<double> data(static_cast<std::size_t>(dim));
  std::vector<attribute_pair> pairs;
  map.f.reserve(static_cast<std::size_t>(map.nx) * map.ny);
  if (dim == 2) widen(y_lo, y_hi);
  for (int iy = 0; iy < map.ny; iy++) {
    if (sink().cancel_requested()) return;
    if (dim == 2) data[1] = y_lo + (y_hi - y_lo) * iy / (map.ny - 1);
    for (int ix = 0; ix < map.nx; ix++) {
      data[0] = x_lo + (x_hi - x_lo) * ix / (map.nx - 1);
      map.f.push_back(svm.predict(units.example(data, pairs)));
    }
  }
  if (dim == 1) {
    // The curve's range covers the labels and the fitted values.
    for (double v : map.f) {
      y_lo = std::min(y_lo, v);
      y_hi = std::max(y_hi, v);
    }
    if (!p.nu_given) {
      map.tube_pos = p.epsilon_pos;
      map.tube_neg = p.epsilon_neg;
      y_lo -= map.tube_neg;
      y_hi += map.tube_pos;
    }
    widen(y_lo, y_hi);
  }
  map.y_min = y_lo;
  map.y_max = y_hi;
  results.map = std::move(map);
}
