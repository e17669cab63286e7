// Probability outputs of our own models (Learn and Predict with
// --probability), computed as for LIBSVM's -b 1: for every machine of a
// classification a sigmoid fitted on the decision values of 5-fold
// cross-validation of its pair of classes, the classes' probabilities
// coupled from the machines' (engine/probability.h); for a regression the
// Laplace scale of the residuals of 5-fold cross-validation. The model
// record keeps them; prediction files then carry one column per class, and
// the label of an example is its most probable class.
#ifndef ORVANE_APP_PROBABILITY_OUTPUTS_H
#define ORVANE_APP_PROBABILITY_OUTPUTS_H

#include <string>
#include <vector>

#include "engine/tasks/model_record.h"
#include "app/run_state.h"
#include "app/set_tests.h"

// Fits the probability outputs of the model just trained in `s` (its
// training set as trained, scaled or not, its classes, parameters and
// kernel) into s.sigmoids or s.laplace_scale, training fresh machines on
// the folds; `s` itself is left as it was. Distribution estimation has
// none. Writes one line to output.txt.
void fit_probability_outputs(run_state& s);

// The probability of every class (the classes ascending) of each example
// whose decision values (one per machine, as predict_set gives them) are
// `values`, with the sigmoids `sigmoids`; and the most probable class.
struct set_probabilities {
  std::vector<double> labels;
  std::vector<std::vector<double>> probabilities;
};
set_probabilities probabilities_of(const std::vector<double>& classes,
                                   const std::vector<sigmoid_c>& sigmoids,
                                   const std::vector<std::vector<double>>& values);

// Applies the sigmoids to a set's predictions: the labels become the most
// probable classes. Returns the probabilities, or nothing (empty) when the
// model has no sigmoids for its classes.
set_probabilities apply_probabilities(const model_in_use& model,
                                      const std::vector<sigmoid_c>& sigmoids,
                                      set_predictions& predictions);

// What the probabilities of a set come to: the mean probability of the
// class predicted for each example and, of a labelled set (`labels`, one per
// example; empty for a set without them), the mean log loss, -ln of the
// probability of each example's own class (held above 1e-15 so that a
// class ruled out costs much but not infinitely), over the examples whose
// label is one of `classes` (the others are errors of the confusion table
// already and have no probability).
struct probability_figures {
  double mean_predicted_probability = 0;
  double mean_log_loss = 0;
  long loss_examples = 0;
};
probability_figures probability_figures_of(const std::vector<double>& classes,
                                           const set_probabilities& probabilities,
                                           const std::vector<double>& labels);

// Hands the figures of `set`'s probabilities to the results of the set
// just recorded (results_test); nothing when there are none.
void report_probabilities(const model_in_use& model, const example_set_c& set,
                          const set_probabilities& probabilities);

// What Predict says when probabilities are asked of a model without them
// (empty when it has them for its classes, or is a regression with its
// Laplace scale).
std::string probability_note(const model_record& record, const std::vector<double>& classes);

// Writes the prediction file with probabilities: the header
// "# examples ys probabilities" with the classes, then per example its
// label and the probability of each class (and the decision values when
// asked, as the plain prediction file has them). Ends the command when the
// file cannot be written.
void write_probability_predictions(const model_in_use& model, const set_predictions& predictions,
                                   const set_probabilities& probabilities,
                                   const std::string& filename, bool decision_values);

#endif
