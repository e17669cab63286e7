// Applying a trained model to the example sets after the training set (or
// after the saved model): the predictions of a set, the test report of a
// labelled one in the file's own labels, and its prediction file. Learn,
// Optimize and Predict share them, so the three agree.
#ifndef ORVANE_APP_SET_TESTS_H
#define ORVANE_APP_SET_TESTS_H

#include <string>
#include <vector>

#include "engine/tasks/one_vs_one.h"
#include "engine/data/example_set.h"
#include "engine/data/parameters.h"
#include "engine/trainer/svm_c.h"

// What a command leaves for a front end beside its files: the confusion
// table of each classification it tested, named as in the summary ("Test
// set 1", "Cross-validation"). Emptied when a command starts.
struct class_results {
  std::string what;
  confusion_table table;
};
struct class_tables {
  std::vector<class_results> tables;
};
extern class_tables command_results;

// A trained model as the commands apply it.
struct model_in_use {
  // The two-class machine, or the machine of a task other than
  // classification.
  svm_c* svm = nullptr;
  // More than two classes: the one-vs-one machines (then `svm` is unused).
  const one_vs_one_c* machines = nullptr;
  // Classification: the model's classes, ascending (two: the -1 and the
  // +1 side). Empty for the other tasks.
  std::vector<double> classes;
  const parameters_c* p = nullptr;
};

// The model's classes for a classification run or model: `labels` when
// known, else -1 and +1. Empty for the other tasks.
std::vector<double> model_classes(const parameters_c& p, const std::vector<double>& labels);

// What the model says of each example of a set.
struct set_predictions {
  // Classification: the predicted class of each example.
  std::vector<double> labels;
  // Each example's decision values: one, or one per machine.
  std::vector<std::vector<double>> values;
};

// Predicts every example of `set`, which must be scaled as the model's
// examples.
set_predictions predict_set(const model_in_use& m, example_set_c& set);

// Tests a labelled set with its predictions: the report in output.txt, the
// confusion table of a classification in command_results under `what`.
// Returns the summary line.
std::string test_set(const model_in_use& m, example_set_c& set, const std::string& what,
                     const set_predictions& predictions);

// Writes the prediction file of a set; ends the command when it cannot.
void write_set_predictions(const model_in_use& m, const set_predictions& predictions,
                           const std::string& filename, bool decision_values);

// The prediction files of a command's sets and the summary lines of each
// set, gathered in the order the sets are applied (newest first) and
// reported in file order.
struct set_reports {
  // Opens the lines of the next set.
  void start_set() { lines.emplace_back(); }
  // Adds a summary line to the current set.
  void add_line(const std::string& line) { lines.back().push_back(line); }
  // Writes the prediction file of set `number` (numbered from `base`),
  // says so in output.txt and adds the summary line.
  void save(const model_in_use& m, const set_predictions& predictions, const std::string& base,
            long number, bool decision_values);
  // The summary lines and the written files, in file order.
  void report() const;

 private:
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> written;
};

// The summary line of a classification test judged by its table.
std::string class_test_summary(const std::string& what, const confusion_table& table);

#endif
