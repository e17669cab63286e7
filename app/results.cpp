// The findings of a command as data (see results.h).
#include "app/results.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "app/run.h"
#include "engine/tasks/classes.h"
#include "engine/tasks/model_record.h"
#include "engine/tasks/one_vs_one.h"
#include "app/window.h"
#include "engine/core/globals.h"
#include "engine/data/example_set.h"
#include "engine/data/parameters.h"
#include "engine/kernel/kernel.h"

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

void results_probabilities(double mean_predicted_probability, double mean_log_loss,
                           long loss_examples) {
  if (results.tests.empty()) return;
  test_report& report = results.tests.back();
  report.probabilities = true;
  report.mean_predicted_probability = mean_predicted_probability;
  report.mean_log_loss = mean_log_loss;
  report.loss_examples = loss_examples;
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
  // The model's value of attribute j given in data units; false when the
  // model leaves the attribute out.
  bool to_model(long j, double data, double* v) const {
    if (!exp_ || !var_) {
      *v = data;
      return true;
    }
    if (var_[j] == 0) return false;
    *v = (data - exp_[j]) / var_[j];
    return true;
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

 private:
  const double* exp_;
  const double* var_;
};

// The points of a map: the attributes on its axes set, every other one at
// its mean over the training set, as the model sees them.
class map_point {
 public:
  map_point(const example_set_c& training, const model_units& units, long x, long y)
      : units_(units), x_(x), y_(y) {
    const long dim = training.get_dim();
    const long n = training.size();
    // Absent pairs are 0 in the model's units, not in the data's: every
    // attribute's mean is taken over all examples in data units.
    std::vector<double> stored(static_cast<std::size_t>(dim), 0.0);
    std::vector<long> count(static_cast<std::size_t>(dim), 0);
    for (long i = 0; i < n; i++) {
      const svm_example e = training.get_example(i);
      for (long k = 0; k < e.length; k++) {
        const long j = e.pairs[k].index;
        if (j < 0 || j >= dim) continue;
        stored[static_cast<std::size_t>(j)] += units.to_data(j, e.pairs[k].value);
        count[static_cast<std::size_t>(j)]++;
      }
    }
    for (long j = 0; j < dim; j++) {
      const auto u = static_cast<std::size_t>(j);
      const double absent = units.to_data(j, 0);
      const double mean = n > 0 ? (stored[u] + absent * static_cast<double>(n - count[u])) / n : 0;
      double v = 0;
      const bool on_axis = j == x_ || j == y_;
      if (!units.to_model(j, mean, &v)) continue;
      if (v == 0 && !on_axis) continue;
      attribute_pair pair;
      pair.index = static_cast<int32_t>(j);
      pair.value = v;
      if (j == x_) x_at_ = static_cast<long>(pairs_.size());
      if (j == y_) y_at_ = static_cast<long>(pairs_.size());
      pairs_.push_back(pair);
    }
  }
  // The example at x (and y) in data units.
  svm_example at(double x, double y) {
    set(x_at_, x_, x);
    set(y_at_, y_, y);
    svm_example e{};
    e.length = static_cast<long>(pairs_.size());
    e.pairs = pairs_.data();
    return e;
  }

 private:
  void set(long at, long j, double data) {
    if (at < 0) return;
    double v = 0;
    units_.to_model(j, data, &v);
    pairs_[static_cast<std::size_t>(at)].value = v;
  }
  const model_units& units_;
  long x_, y_;
  long x_at_ = -1, y_at_ = -1;
  std::vector<attribute_pair> pairs_;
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

// What a map evaluates: a model's decision value (two classes, one-class
// estimation, regression), or the one-vs-one machines' values and vote.
struct map_model {
  svm_c* svm = nullptr;
  const one_vs_one_c* machines = nullptr;
  // Whether support vector i of the training set is one.
  std::function<bool(long)> support_vector;
};

// Fills `map` (its attributes, x and y attributes, classes and pattern
// set) over the range of `training`, which the model was trained on.
// False when the run was cancelled meanwhile.
bool fill_map(model_map& map, const map_model& model, const example_set_c& training) {
  const long n = training.size();
  const bool curve = map.attributes == 1;
  const model_units units(training);
  // Drawing more points than pixels helps nobody; every k-th is enough.
  const long step = std::max(1L, n / 5000);
  double x_lo = INFINITY, x_hi = -INFINITY, y_lo = INFINITY, y_hi = -INFINITY;
  for (long i = 0; i < n; i++) {
    const svm_example e = training.get_example(i);
    model_map::point pt;
    pt.x = units.value(e, map.x_attribute);
    pt.label = training.unscale_y(e.y);
    pt.y = curve ? pt.label : units.value(e, map.y_attribute);
    pt.support_vector = model.support_vector(i);
    if (!map.classes.empty()) pt.cls = static_cast<int>(class_index(map.classes, pt.label));
    x_lo = std::min(x_lo, pt.x);
    x_hi = std::max(x_hi, pt.x);
    y_lo = std::min(y_lo, pt.y);
    y_hi = std::max(y_hi, pt.y);
    if (i % step == 0) map.points.push_back(pt);
  }
  widen(x_lo, x_hi);
  if (!curve) widen(y_lo, y_hi);
  // A larger set makes every value of the map cost more.
  const int cells = n > 2000 ? 60 : 120;
  map.nx = curve ? 4 * cells : cells;
  map.ny = curve ? 1 : cells * 3 / 4;
  map.x_min = x_lo;
  map.x_max = x_hi;
  map_point point(training, units, map.x_attribute, curve ? -1 : map.y_attribute);
  const auto size = static_cast<std::size_t>(map.nx) * map.ny;
  if (model.machines) {
    map.cell_class.reserve(size);
    for (const pair_machine& m : model.machines->machines) {
      model_map::pair_values pair;
      pair.negative = static_cast<int>(m.negative);
      pair.positive = static_cast<int>(m.positive);
      pair.f.reserve(size);
      map.pairs.push_back(std::move(pair));
    }
  } else {
    map.f.reserve(size);
  }
  for (int iy = 0; iy < map.ny; iy++) {
    if (sink().cancel_requested()) return false;
    const double y = curve ? 0 : y_lo + (y_hi - y_lo) * iy / (map.ny - 1);
    for (int ix = 0; ix < map.nx; ix++) {
      const svm_example e = point.at(x_lo + (x_hi - x_lo) * ix / (map.nx - 1), y);
      if (!model.machines) {
        map.f.push_back(model.svm->predict(e));
        continue;
      }
      const std::vector<double> values = model.machines->decision_values(e);
      for (std::size_t k = 0; k < values.size() && k < map.pairs.size(); k++) {
        map.pairs[k].f.push_back(values[k]);
      }
      map.cell_class.push_back(
          static_cast<int>(class_index(map.classes, model.machines->vote(values))));
    }
  }
  if (curve) {
    // The curve's range covers the labels and the fitted values.
    for (double v : map.f) {
      y_lo = std::min(y_lo, v);
      y_hi = std::max(y_hi, v);
    }
    y_lo -= map.tube_neg;
    y_hi += map.tube_pos;
    widen(y_lo, y_hi);
  }
  map.y_min = y_lo;
  map.y_max = y_hi;
  return true;
}

// The kind of map a model of `p` on `dim` attributes gets: a curve for a
// regression, a map of two attributes for a classification (none for
// data of fewer).
int map_attributes(const parameters_c& p, long dim) {
  if (p.pattern || p.distribution) return dim >= 2 ? 2 : 0;
  return dim >= 1 ? 1 : 0;
}

}  // namespace

void results_model_map(svm_c& svm, const example_set_c& training, const parameters_c& p) {
  results.map = model_map();
  const long dim = training.get_dim();
  model_map map;
  map.attributes = map_attributes(p, dim);
  if (training.size() == 0 || map.attributes == 0) return;
  map.pattern = p.pattern || p.distribution;
  map.dim = dim;
  map.x_attribute = 0;
  map.y_attribute = 1;
  if (!map.pattern && !p.nu_given) {
    map.tube_pos = p.epsilon_pos;
    map.tube_neg = p.epsilon_neg;
  }
  map_model model;
  model.svm = &svm;
  model.support_vector = [&training](long i) { return training.get_alpha(i) != 0; };
  if (fill_map(map, model, training)) results.map = std::move(map);
}

void map_probabilities(model_map& map, const sigmoid_c& sigmoid) {
  map.positive_probability.clear();
  if (map.attributes != 2 || map.classes.size() > 2) return;
  map.positive_probability.reserve(map.f.size());
  for (double f : map.f) map.positive_probability.push_back(sigmoid_probability(f, sigmoid));
}

model_map model_file_map(const std::string& model_file, long x, long y, std::string* error) {
  error->clear();
  try {
    std::ifstream in(model_file, std::ios::binary);
    if (!in) {
      *error = "Cannot read the model file " + model_file;
      return model_map();
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::istringstream record_text(text.str());
    const model_record record = read_model_record(record_text);
    if (!record.present) {
      *error = model_file + " does not record its kernel and task";
      return model_map();
    }
    example_set_c set;
    std::istringstream set_text(text.str());
    set_text >> set;
    set.set_filename(model_file);
    parameters_c p;
    apply_model_record(record, p);
    // Nothing of this goes to output.txt: the command has ended.
    p.verbosity = 0;
    const long dim = set.get_dim();
    model_map map;
    map.attributes = map_attributes(p, dim);
    if (set.size() == 0 || map.attributes == 0) {
      *error = model_file + " holds no examples to draw";
      return model_map();
    }
    if (x < 0 || x >= dim || (map.attributes == 2 && (y < 0 || y >= dim || y == x))) {
      *error = "No such attributes to draw";
      return model_map();
    }
    map.pattern = p.pattern || p.distribution;
    map.dim = dim;
    map.x_attribute = x;
    map.y_attribute = map.attributes == 2 ? y : -1;
    if (!map.pattern && !p.nu_given) {
      map.tube_pos = p.epsilon_pos;
      map.tube_neg = p.epsilon_neg;
    }
    if (p.pattern && !p.distribution && record.labels.size() >= 2) map.classes = record.labels;

    std::unique_ptr<kernel_c> kernel = record_kernel(record);
    std::unique_ptr<svm_c> svm = make_svm(p).svm;
    if (p.scale) set.scale(p.scale_y);
    kernel->init(p.kernel_cache, &set);
    svm->init(kernel.get(), &p);
    svm->set_svs(&set);
    one_vs_one_c machines;
    std::vector<char> support(static_cast<std::size_t>(set.size()), 0);
    map_model model;
    model.svm = svm.get();
    if (map.classes.size() > 2) {
      machines.labels = record.labels;
      machines.machines = record.machines;
      machines.bind(&set, kernel.get(), &p);
      model.machines = &machines;
      for (const pair_machine& m : machines.machines) {
        for (long i : m.examples) {
          if (i >= 0 && i < set.size()) support[static_cast<std::size_t>(i)] = 1;
        }
      }
    } else {
      for (long i = 0; i < set.size(); i++) support[static_cast<std::size_t>(i)] = set.get_alpha(i) != 0;
    }
    model.support_vector = [&support](long i) { return support[static_cast<std::size_t>(i)] != 0; };
    if (!fill_map(map, model, set)) return map;
    if (p.pattern && !p.distribution && map.classes.size() <= 2 && record.sigmoids.size() == 1) {
      map_probabilities(map, record.sigmoids.front());
    }
    return map;
  } catch (const general_exception& e) {
    *error = e.error_msg.empty() ? "The model file cannot be read" : e.error_msg;
  }
  return model_map();
}
