/*
 * Fits, applies and reports probability outputs for an SVM. Fitting cross-validates the training
 * set, so each decision value comes from a model that did not train on that example, and leaves
 * one sigmoid per pair of classes, or one Laplace scale for a regression, in the run state.
 * Applying combines the sigmoids with an example's decision values into one probability per class
 * and takes the most probable class as its label. The figures and the prediction file are both
 * made from that result; an empty result means the model gives no probabilities.
 */
#include "app/probability_outputs.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "app/results.h"
#include "app/run.h"
#include "app/subset_training.h"
#include "app/window.h"
#include "engine/core/globals.h"
#include "engine/core/number_text.h"
#include "engine/tasks/probability.h"

namespace {

const long folds = 5;

// The held-out decision value (in label units) of each of `rows` in a
// 5-fold cross-validation of the examples `rows` of `set`, labelled `ys`.
// For a classification (`sides`) a part that trains on one class alone
// gives that class's side, +1 or -1.
std::vector<double> held_out_values(const example_set_c& set, const std::vector<long>& rows,
                                    const std::vector<double>& ys, const parameters_c& p,
                                    kernel_c& fold_kernel, bool sides) {
  const long n = static_cast<long>(rows.size());
  // Holds positions in `rows`, not example numbers: the shuffle decides which part a position
  // falls in, while `values` is filled by position and so stays aligned with `rows` and `ys`.
  std::vector<long> order(rows.size());
  for (long q = 0; q < n; q++) order[static_cast<std::size_t>(q)] = q;
  order = shuffled(order);
  std::vector<double> values(rows.size(), 0.0);
  for (long f = 0; f < folds; f++) {
    // Multiplying before dividing spreads the remainder, and each part ends where the next begins.
    // With n = 12 the parts start at 0, 2, 4, 7 and 9 and the last ends at 12; with n below 5 some
    // parts are empty.
    const long begin = f * n / folds, end = (f + 1) * n / folds;
    std::vector<long> train_rows;
    std::vector<double> train_ys;
    long positives = 0;
    for (long q = 0; q < n; q++) {
      if (q >= begin && q < end) continue;
      const std::size_t at = static_cast<std::size_t>(order[static_cast<std::size_t>(q)]);
      train_rows.push_back(rows[at]);
      train_ys.push_back(ys[at]);
      positives += ys[at] > 0;
    }
    const long trained = static_cast<long>(train_rows.size());
    std::vector<svm_example> held_out;
    for (long q = begin; q < end; q++) {
      held_out.push_back(set.get_example(rows[static_cast<std::size_t>(order[static_cast<std::size_t>(q)])]));
    }
    // Training needs both signs. This also covers an empty training part (n = 1), where
    // `positives` is 0 and the value becomes -1.
    if (sides && (positives == 0 || positives == trained)) {
      for (long q = begin; q < end; q++) {
        values[static_cast<std::size_t>(order[static_cast<std::size_t>(q)])] = positives > 0 ? 1 : -1;
      }
      continue;
    }
    chosen_svm trainer = make_svm(p);
    const subset_model model =
        train_subset(set, train_rows, train_ys, fold_kernel, *trainer.svm, p, &sink());
    stop_if_cancelled();
    const std::vector<double> sums = subset_sums(model, set, fold_kernel, held_out);
    for (long q = begin; q < end; q++) {
      // `sums` counts from the start of the part, hence q - begin, while `values` is indexed by
      // the shuffled position. The offset b is added before unscaling, since both are in the units
      // the model was trained in.
      values[static_cast<std::size_t>(order[static_cast<std::size_t>(q)])] =
          set.unscale_y(model.b + sums[static_cast<std::size_t>(q - begin)]);
    }
  }
  return values;
}

}  // namespace

void fit_probability_outputs(run_state& s) {
  // Cleared first, so that the early returns for a distribution estimation or fewer than two
  // classes leave no outputs of an earlier fit behind.
  s.sigmoids.clear();
  s.laplace_scale = 0;
  // A copy, so that the changes below for the folds do not reach the run's own parameters.
  parameters_c p = *s.parameters;
  if (p.distribution) return;
  // The folds' trainings write nothing to output.txt.
  p.verbosity = 0;
  p.cross_validation = 0;
  const example_set_c& set = *s.training_set;
  // The folds train on sets of their own, with a kernel like the run's.
  const std::unique_ptr<kernel_c> kernel = own_kernel(s);
  if (!p.pattern) {
    std::vector<long> rows(static_cast<std::size_t>(set.size()));
    std::vector<double> ys(rows.size());
    for (long i = 0; i < set.size(); i++) {
      rows[static_cast<std::size_t>(i)] = i;
      ys[static_cast<std::size_t>(i)] = set.get_y(i);
    }
    const std::vector<double> values = held_out_values(set, rows, ys, p, *kernel, false);
    std::vector<double> residuals(rows.size());
    // The label is unscaled as well, because the held-out values are already in label units;
    // mixing the two would distort the scale.
    for (std::size_t r = 0; r < rows.size(); r++) residuals[r] = set.unscale_y(ys[r]) - values[r];
    s.laplace_scale = laplace_scale(residuals);
    output_stream << "Probability outputs: Laplace scale " << s.laplace_scale
                  << " of the residuals of " << folds << "-fold cross-validation" << std::endl;
    return;
  }
  const std::vector<double>& classes = s.classes;
  const long k = static_cast<long>(classes.size());
  if (k < 2) return;
  // Two classes train as -1 and +1 in place; more keep their labels.
  auto in_set = [&](long c) { return k == 2 ? (c == 0 ? -1.0 : 1.0) : classes[static_cast<std::size_t>(c)]; };
  // Pairs are taken in the order (0,1), (0,2), (1,2) for three classes, giving k * (k - 1) / 2
  // sigmoids. They are stored without their pair, so this order is part of what readers of the
  // list rely on.
  for (long a = 0; a < k; a++) {
    for (long c = a + 1; c < k; c++) {
      std::vector<long> rows;
      std::vector<double> ys;
      std::vector<bool> positive;
      for (long i = 0; i < set.size(); i++) {
        const double y = set.get_y(i);
        if (y != in_set(a) && y != in_set(c)) continue;
        rows.push_back(i);
        // The later class of the pair is the positive side, which for two classes agrees with
        // in_set giving the second class +1.
        ys.push_back(y == in_set(c) ? 1 : -1);
        positive.push_back(y == in_set(c));
      }
      const std::vector<double> values = held_out_values(set, rows, ys, p, *kernel, true);
      s.sigmoids.push_back(fit_sigmoid(values, positive).sigmoid);
    }
  }
  output_stream << "Probability outputs: " << s.sigmoids.size() << " sigmoid"
                << (s.sigmoids.size() == 1 ? "" : "s") << " fitted on the decision values of "
                << folds << "-fold cross-validation" << std::endl;
}

set_probabilities probabilities_of(const std::vector<double>& classes,
                                   const std::vector<sigmoid_c>& sigmoids,
                                   const std::vector<std::vector<double>>& values) {
  set_probabilities out;
  const std::size_t k = classes.size();
  for (const std::vector<double>& v : values) {
    std::vector<double> p = class_probabilities(k, sigmoids, v);
    out.labels.push_back(classes[static_cast<std::size_t>(most_probable(p))]);
    out.probabilities.push_back(std::move(p));
  }
  return out;
}

set_probabilities apply_probabilities(const model_in_use& model,
                                      const std::vector<sigmoid_c>& sigmoids,
                                      set_predictions& predictions) {
  const std::size_t k = model.classes.size();
  // The sigmoids must match the classes pair for pair: three classes need 3, four need 6.
  // Otherwise, as for a regression with no classes, the result is empty and the predictions keep
  // their labels.
  if (k < 2 || sigmoids.size() != k * (k - 1) / 2) return {};
  set_probabilities out = probabilities_of(model.classes, sigmoids, predictions.values);
  // The labels are replaced so that they agree with the reported probabilities; the most probable
  // class can differ from the one the decision values chose. The decision values themselves stay.
  predictions.labels = out.labels;
  return out;
}

probability_figures probability_figures_of(const std::vector<double>& classes,
                                           const set_probabilities& probabilities,
                                           const std::vector<double>& labels) {
  probability_figures out;
  const std::size_t n = probabilities.probabilities.size();
  if (n == 0) return out;
  double predicted = 0, loss = 0;
  for (std::size_t i = 0; i < n; i++) {
    const std::vector<double>& q = probabilities.probabilities[i];
    predicted += *std::max_element(q.begin(), q.end());
    // An example without a label, or with one the model does not know, still counts in the mean
    // predicted probability but not in the log loss, so the two means below have different
    // divisors.
    if (i >= labels.size()) continue;
    const auto at = std::find(classes.begin(), classes.end(), labels[i]);
    if (at == classes.end()) continue;
    // The floor keeps the loss finite when the true class has probability 0: one example adds at
    // most about 34.5.
    loss -= std::log(std::max(q[static_cast<std::size_t>(at - classes.begin())], 1e-15));
    out.loss_examples++;
  }
  out.mean_predicted_probability = predicted / static_cast<double>(n);
  if (out.loss_examples > 0) out.mean_log_loss = loss / static_cast<double>(out.loss_examples);
  return out;
}

void report_probabilities(const model_in_use& model, const example_set_c& set,
                          const set_probabilities& probabilities) {
  if (probabilities.probabilities.empty()) return;
  // Stays empty for a set without labels, which leaves loss_examples at 0.
  std::vector<double> labels;
  if (set.initialised_y()) {
    for (long i = 0; i < set.size(); i++) labels.push_back(set.get_y(i));
  }
  const probability_figures f = probability_figures_of(model.classes, probabilities, labels);
  results_probabilities(f.mean_predicted_probability, f.mean_log_loss, f.loss_examples);
}

std::string probability_note(const model_record& record, const std::vector<double>& classes) {
  const std::size_t k = classes.size();
  if (k >= 2 && record.sigmoids.size() == k * (k - 1) / 2) return "";
  // A regression has no classes and no sigmoids; its recorded Laplace scale counts as the
  // probability output, so no warning text is returned.
  if (k == 0 && record.laplace_scale > 0 && !record.distribution) return "";
  return "The model has no probability outputs (train it with --probability); the predictions "
         "are written without them";
}

// Each line holds the label, one probability per class in the order of the header's labels, then
// on request the decision values, of which there may be several under the single heading "values".
// `predictions` must come from the same set as `probabilities`, as both are read by the same
// index.
void write_probability_predictions(const model_in_use& model, const set_predictions& predictions,
                                   const set_probabilities& probabilities,
                                   const std::string& filename, bool decision_values) {
  const bool written = write_file_atomically(filename, [&](std::ostream& out) {
    const number_writer number(out);
    out << "# examples ys probabilities";
    for (double label : model.classes) {
      out << ' ';
      number(label);
    }
    if (decision_values) out << " values";
    out << "\n";
    for (std::size_t i = 0; i < probabilities.labels.size(); i++) {
      number(probabilities.labels[i]);
      for (double q : probabilities.probabilities[i]) {
        out << ' ';
        number(q);
      }
      if (decision_values) {
        for (double value : predictions.values[i]) {
          out << ' ';
          number(value);
        }
      }
      out << '\n';
    }
  });
  if (!written) failed_to_open(filename);
}
