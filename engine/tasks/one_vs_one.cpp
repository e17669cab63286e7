/*
 * Tells several classes apart with one two-class machine per pair of classes, whose votes choose
 * the label. Training cuts the examples of two classes out of the full set and returns a machine
 * that names its support vectors by their place in that set. Binding checks a complete list of
 * machines and regroups their multipliers by example, so that an example shared by several
 * machines costs one kernel value. Prediction and testing read that layout through the bound
 * pointers, so binding comes first, and again after the machines' examples or multipliers change.
 */
#include "engine/tasks/one_vs_one.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/core/globals.h"
#include "engine/core/thread_pool.h"

// Checks everything before storing anything, so a throw leaves an earlier binding as it was. The
// three pointers are kept, not copied: what they point to must outlive the predictions.
void one_vs_one_c::bind(example_set_c* examples, kernel_c* kernel, const parameters_c* p) {
  const long k = static_cast<long>(labels.size());
  if (k < 2 || static_cast<long>(machines.size()) != k * (k - 1) / 2) {
    throw read_exception("The model holds " + std::to_string(machines.size()) +
                         " machines for " + std::to_string(k) +
                         " classes; one-vs-one needs one per pair");
  }
  // Pairs run (0,1), (0,2), ..., (1,2), ...: with 4 classes that makes 6 machines, and machine 3
  // is the pair (1,2).
  long m = 0;
  for (long a = 0; a < k; a++) {
    for (long c = a + 1; c < k; c++, m++) {
      const pair_machine& machine = machines[static_cast<std::size_t>(m)];
      if (machine.negative != a || machine.positive != c) {
        throw read_exception("The model's machines are not one per pair of classes in order");
      }
      if (machine.alphas.size() != machine.examples.size()) {
        throw read_exception("A machine of the model has not one multiplier per example");
      }
      // These indices later reach get_example unchecked, so a bad one has to be refused here.
      for (long i : machine.examples) {
        if (i < 0 || i >= examples->size()) {
          throw read_exception("A machine of the model names example " + std::to_string(i + 1) +
                               "; the model has " + std::to_string(examples->size()));
        }
      }
    }
  }
  examples_ = examples;
  kernel_ = kernel;
  parameters_ = p;
  union_.clear();
  for (const pair_machine& machine : machines) {
    union_.insert(union_.end(), machine.examples.begin(), machine.examples.end());
  }
  // Sorted and without duplicates, which the binary search below relies on. Machines on examples
  // {0,2} and {2,5} give the union {0,2,5} and the places {0,1} and {1,2}.
  std::sort(union_.begin(), union_.end());
  union_.erase(std::unique(union_.begin(), union_.end()), union_.end());
  places_.clear();
  for (const pair_machine& machine : machines) {
    std::vector<long> places;
    places.reserve(machine.examples.size());
    for (long i : machine.examples) {
      places.push_back(static_cast<long>(std::lower_bound(union_.begin(), union_.end(), i) -
                                         union_.begin()));
    }
    places_.push_back(std::move(places));
  }
  // Counts the nonzero multipliers of each union example, shifted by one slot so that the running
  // sum gives start offsets. In the example above the counts 1, 2, 1 become the starts 0, 1, 3, 4.
  std::vector<long> counts(union_.size() + 1, 0);
  for (std::size_t m = 0; m < machines.size(); m++) {
    for (std::size_t j = 0; j < places_[m].size(); j++) {
      if (machines[m].alphas[j] != 0) counts[static_cast<std::size_t>(places_[m][j]) + 1]++;
    }
  }
  term_start_.assign(union_.size() + 1, 0);
  for (std::size_t j = 0; j < union_.size(); j++) term_start_[j + 1] = term_start_[j] + counts[j + 1];
  terms_.assign(static_cast<std::size_t>(term_start_.back()), term{0, 0});
  // The next free slot of each union example. Machines are visited in order, so an example's terms
  // end up ordered by machine.
  std::vector<long> filled(term_start_.begin(), term_start_.end() - 1);
  for (std::size_t m = 0; m < machines.size(); m++) {
    for (std::size_t j = 0; j < places_[m].size(); j++) {
      const double a = machines[m].alphas[j];
      if (a == 0) continue;
      const std::size_t place = static_cast<std::size_t>(places_[m][j]);
      terms_[static_cast<std::size_t>(filled[place]++)] = term{static_cast<long>(m), a};
    }
  }
}

// Evaluates the kernel once per union example, however many machines use it, and leaves the sums
// to values_from.
std::vector<double> one_vs_one_c::decision_values(const svm_example& e) const {
  std::vector<double> K(union_.size());
  for (std::size_t j = 0; j < union_.size(); j++) {
    K[j] = kernel_->calculate_K(examples_->get_example(union_[j]), e);
  }
  return values_from(K.data());
}

// `K` must hold one kernel value per union example, in the order of union_. The result has one
// value per machine.
std::vector<double> one_vs_one_c::values_from(const double* K) const {
  // The two-class machine's prediction, term by term in the same order:
  // each machine's terms come in the order of its support vectors, but the
  // machines' sums advance side by side instead of one after the other.
  std::vector<double> values(machines.size());
  for (std::size_t m = 0; m < machines.size(); m++) values[m] = machines[m].b;
  for (std::size_t j = 0; j < union_.size(); j++) {
    const double k = K[j];
    for (long t = term_start_[j]; t < term_start_[j + 1]; t++) {
      const term& each = terms_[static_cast<std::size_t>(t)];
      values[static_cast<std::size_t>(each.machine)] += each.alpha * k;
    }
  }
  // Unscaling comes before the lower limit, so min_prediction is compared in the units of the
  // original labels.
  for (double& f : values) {
    f = examples_->unscale_y(f);
    if (parameters_->use_min_prediction && parameters_->min_prediction > f) {
      f = parameters_->min_prediction;
    }
  }
  return values;
}

// Gives the same kind of values for a whole set, one row per example. The support vectors are
// gathered once, in union order, because values_from reads each row by that order.
std::vector<std::vector<double>> one_vs_one_c::decision_values(const example_set_c& set) const {
  const long n = set.size();
  std::vector<std::vector<double>> out(static_cast<std::size_t>(n));
  if (n == 0) return out;
  std::vector<svm_example> listed;
  listed.reserve(union_.size());
  for (long i : union_) listed.push_back(examples_->get_example(i));
  const support_kernel_c support(*kernel_, std::move(listed), examples_->get_dim());
  // Each row fills only its own element of `out`, so the result does not depend on the order in
  // which rows arrive.
  support.rows_of(set, [&](long i, const double* K) { out[static_cast<std::size_t>(i)] = values_from(K); });
  return out;
}

// With three classes, the values -1, 2, -1 give each class one vote, and the first label wins.
double one_vs_one_c::vote(const std::vector<double>& values) const {
  std::vector<long> votes(labels.size(), 0);
  for (std::size_t m = 0; m < machines.size(); m++) {
    // A decision value of 0 is on the negative side, as for two classes.
    const pair_machine& machine = machines[m];
    votes[static_cast<std::size_t>(values[m] > 0 ? machine.positive : machine.negative)]++;
  }
  // The first of the largest counts: ties go to the smaller label.
  const auto best = std::max_element(votes.begin(), votes.end());
  return labels[static_cast<std::size_t>(best - votes.begin())];
}

double one_vs_one_c::predict(const svm_example& e) const { return vote(decision_values(e)); }

// Turns a confusion table and the summed label errors into averages. An empty table gives errors
// of 0 instead of a division by zero.
svm_result class_figures(const confusion_table& table, double absolute_error,
                         double squared_error) {
  svm_result r;
  const double n = static_cast<double>(table.examples());
  r.accuracy = table.accuracy();
  r.loss = 1 - r.accuracy;
  r.precision = table.mean_precision();
  r.recall = table.mean_recall();
  r.MAE = n > 0 ? absolute_error / n : 0;
  r.MSE = n > 0 ? squared_error / n : 0;
  r.pred_loss = r.loss;
  r.pred_accuracy = r.accuracy;
  r.pred_precision = r.precision;
  r.pred_recall = r.recall;
  return r;
}

// Labels are unscaled with the bound model examples' scaling, not with that of `set`. The errors
// treat labels as numbers: predicting 3 for 1 adds 2 to the absolute and 4 to the squared sum.
// global_MSE changes only when `figures` is given.
confusion_table one_vs_one_c::test(const example_set_c& set, svm_result* figures) const {
  confusion_table table(labels);
  double absolute = 0, squared = 0;
  const std::vector<std::vector<double>> values = decision_values(set);
  for (long i = 0; i < set.size(); i++) {
    const double y = examples_->unscale_y(set.get_y(i));
    const double p = vote(values[static_cast<std::size_t>(i)]);
    table.add(y, p);
    absolute += std::fabs(y - p);
    squared += (y - p) * (y - p);
  }
  if (figures) {
    *figures = class_figures(table, absolute, squared);
    global_MSE = figures->MSE;
  }
  return table;
}

// `negative` and `positive` are indices into `labels`, and `start`, if given, holds one multiplier
// per example of `set`. The examples are copied into a set of their own, trained there, and the
// nonzero multipliers are mapped back to places in `set`.
pair_machine train_pair(example_set_c& set, const std::vector<double>& labels, long negative,
                        long positive, kernel_c& kernel, svm_c& trainer, parameters_c& p,
                        training_sink* sink, svm_result* result,
                        const std::vector<double>* start) {
  example_set_c part;
  part.set_dim(set.get_dim());
  part.set_initialised_y();
  if (set.get_exp() && set.get_var()) part.put_Exp_Var(set.get_exp(), set.get_var());
  // Training moves the examples of `part` about; each keeps its attribute
  // array, which tells where it came from.
  std::unordered_map<const attribute_pair*, long> origin;
  // Compared exactly below, so the labels of `set` must be in the same scale as `labels`.
  const double negative_label = labels[static_cast<std::size_t>(negative)];
  const double positive_label = labels[static_cast<std::size_t>(positive)];
  for (long i = 0; i < set.size(); i++) {
    svm_example e = set.get_example(i);
    if (e.y != negative_label && e.y != positive_label) continue;
    e.y = e.y == negative_label ? -1 : 1;
    e.alpha = 0;
    if (start) {
      // The +1 side's multipliers lie in [0, C * Lneg], the -1 side's in
      // [-C * Lpos, 0].
      const double a = (*start)[static_cast<std::size_t>(i)];
      // A start value outside its side's range moves to the nearest bound: with a limit of 1, a +1
      // example turns 1.5 into 1 and -0.2 into 0.
      e.alpha = e.y > 0 ? std::min(p.get_Cneg(), std::max(0.0, a))
                        : std::max(-p.get_Cpos(), std::min(0.0, a));
    }
    part.put_example(e);
    // The key is read back from `part`, so it is the array that the stored example really holds.
    origin[part.get_example(part.size() - 1).pairs] = i;
  }
  part.compress();
  if (start) part.set_initialised_alpha();

  // The kernel is set up on this pair's examples before the trainer receives it, and both are set
  // up anew on each call.
  kernel.init(p.kernel_cache, &part);
  trainer.init(&kernel, &p);
  trainer.set_sink(sink);
  const svm_result r = trainer.train(&part);
  if (result) *result = r;

  pair_machine machine;
  machine.negative = negative;
  machine.positive = positive;
  machine.b = part.get_b();
  std::vector<std::pair<long, double>> support;
  for (long j = 0; j < part.size(); j++) {
    const double a = part.get_alpha(j);
    if (a != 0) support.emplace_back(origin.at(part.get_example(j).pairs), a);
  }
  // Training may have reordered the examples; sorting by place restores the order of `set` and
  // keeps each multiplier beside its example.
  std::sort(support.begin(), support.end());
  for (const auto& [i, a] : support) {
    machine.examples.push_back(i);
    machine.alphas.push_back(a);
  }
  return machine;
}
