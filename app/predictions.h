// Prediction files: one prediction per example, in the units of the
// labels as read, written alike by Learn, Optimize and Predict; and the
// summary lines of tests.
#ifndef ORVANE_APP_PREDICTIONS_H
#define ORVANE_APP_PREDICTIONS_H

#include <string>
#include <vector>

#include "app/run.h"
#include "engine/data/example_set.h"
#include "engine/data/parameters.h"
#include "engine/trainer/svm_c.h"

// The model's output for every example of `set`, which must be scaled as
// the model's training set was. Each value is in label units: the trainer
// turns it back exactly once, and it is never stored in the scaled set,
// whose writer would turn it back a second time.
std::vector<double> predictions_of(svm_c& svm, example_set_c& set);

// The name of the prediction file of the k-th predicted set (1-based, in
// file order): `base` for the first, then with k before the extension
// (data-pred.txt, data-pred2.txt, ...).
std::string numbered_filename(const std::string& base, long k);

// Writes a prediction file: the line "# examples ys" and one line per
// example, the label for classification (the side of 0 the decision
// value lies on, named by `labels`, negative side first) and the value
// for regression. With `decision_values`, the header names a second
// column, "# examples ys values", and each line carries the decision value
// too. Ends the process when the file cannot be written.
void write_prediction_file(const std::string& filename, const std::vector<double>& values,
                           const parameters_c& p, const std::vector<double>& labels,
                           bool decision_values);

// The summary line of a test of `set_size` examples.
std::string test_summary(const std::string& what, const svm_result& r, long set_size,
                         const parameters_c& p);

// The number of sets in a list.
long list_length(const example_set_list* list);

// A number as the stream writes it by default (six significant digits).
std::string number_text(double value);

// The task's name in summaries ("classification", "nu-regression", ...).
std::string task_name(const parameters_c& p);

#endif
