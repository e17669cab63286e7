// What a command found, kept as data for a front end to show: the
// statistics of the training, the cross-validation summary, the points of
// the search for C, the test reports with their confusion tables, the
// Optimize runs, the files written, and for small training sets the
// model's decision function on a grid (the window draws it as a map or a
// curve). The driver fills `results` as it goes; nothing here is written
// to output.txt, which stays the complete log.
//
// The struct is plain data so a front end running the command on another
// thread can take a copy and hand it to its own thread.
#ifndef ORVANE_APP_RESULTS_H
#define ORVANE_APP_RESULTS_H

#include <string>
#include <vector>

#include "engine/tasks/probability.h"
#include "engine/trainer/svm_c.h"

class example_set_c;

// One labelled or unlabelled set after the model was applied to it.
struct test_report {
  std::string file;
  long examples = 0;
  bool tested = false;  // false: only predicted (no labels)
  bool pattern = false;
  svm_result result;
  // Classification: the labels in the order of the table's rows and
  // columns, and counts[true row][predicted column].
  std::vector<std::string> labels;
  std::vector<std::vector<long>> counts;
  // With probability outputs (a classification): the mean probability of
  // the class predicted for each example and, of a labelled set, the mean
  // log loss (-ln of the probability of the example's own class) over the
  // `loss_examples` examples whose label is one of the model's classes.
  bool probabilities = false;
  double mean_predicted_probability = 0;
  double mean_log_loss = 0;
  long loss_examples = 0;
};

// One trial of the search for C: the C tried and the figure the search
// makes small (error rate for classification, loss for regression).
struct c_point {
  double C = 0;
  double value = 0;
};

// One Optimize run: the settings drawn and the mean squared error reached.
struct optimize_run {
  int run = 0;
  double MSE = 0;
  double C = 0;
  bool nu_run = false;
  double epsilon = 0;
  double nu = 0;
  std::vector<std::string> kernel_lines;
};

// The trained model's output over the range of its training set, in the
// data's own units, against one attribute (a curve f(x)) or two (a map).
// Attributes not on an axis are held at their means over the training set.
struct model_map {
  int attributes = 0;  // 0: none drawn; 1: a curve f(x); 2: a map f(x, y)
  bool pattern = false;
  // The data's attributes and those on the axes (from 0).
  long dim = 0;
  long x_attribute = 0, y_attribute = 1;
  double x_min = 0, x_max = 1, y_min = 0, y_max = 1;
  int nx = 0, ny = 0;
  // Decision values, nx per row, rows from y_min upward (ny rows; 1 row
  // for a curve). Of a map of more than two classes: empty.
  std::vector<double> f;
  // A classification: its classes' labels, ascending (two: the negative
  // side's first; empty: the sides -1 and +1, or one-class estimation).
  std::vector<double> classes;
  // More than two classes: the class (its place among `classes`) each
  // grid point is voted into, and each pair's machine's decision values
  // (positive: its `positive` class), for the boundaries between them.
  std::vector<int> cell_class;
  struct pair_values {
    int negative = 0, positive = 1;
    std::vector<double> f;
  };
  std::vector<pair_values> pairs;
  // A two-class model with probability outputs: the probability of the
  // positive side at each grid point, as `f` (empty: none; the map is then
  // shaded by the decision value).
  std::vector<double> positive_probability;
  // Half widths of the insensitive tube of a regression (0: none).
  double tube_pos = 0, tube_neg = 0;
  struct point {
    double x = 0, y = 0;  // y: the second attribute, or a curve's label
    double label = 0;
    int cls = -1;  // its place among `classes` (-1: none)
    bool support_vector = false;
  };
  std::vector<point> points;
  double at(int ix, int iy) const { return f[static_cast<std::size_t>(iy) * nx + ix]; }
  int class_at(int ix, int iy) const { return cell_class[static_cast<std::size_t>(iy) * nx + ix]; }
  // The other attributes are held at their means.
  bool others_at_means() const { return dim > attributes; }
};

struct run_results {
  std::string command;  // "Learn", "Predict" or "Optimize"
  std::string input_file;
  std::string svm_kind;  // "PSVM generated" and the like
  bool pattern = false;

  bool trained = false;  // statistics of the last training on the whole set
  long training_examples = 0;
  svm_result training;

  long cv_folds = 0;  // 0: no cross-validation
  svm_result cv;      // test-part averages over the folds

  std::vector<c_point> c_search;
  double best_C = 0;
  bool searched_C = false;

  std::vector<test_report> tests;
  std::vector<optimize_run> runs;
  std::vector<std::string> files_written;
  model_map map;
};

// The findings of the current (or last) command.
extern run_results results;
// Whether Learn evaluates its model over a grid for results.map (a window
// that draws it turns this on; brindle does not pay for it).
extern bool results_model_maps;

// Starts afresh for `command` on `input_file`.
void results_begin(const std::string& command, const std::string& input_file);
// The SVM class of the run ("PSVM generated" ...).
void results_svm(const std::string& kind, bool pattern);
// The statistics of a training on the whole training set.
void results_training(const svm_result& r, long examples, bool pattern);
void results_cross_validation(long folds, const svm_result& test_average);
void results_c_point(double C, double value);
void results_best_C(double C);
// A set tested (`tested`, with the result test() returned) or predicted.
void results_test(const example_set_c& set, bool tested, bool pattern, const svm_result& r);
// The probability figures of the set results_test recorded last.
void results_probabilities(double mean_predicted_probability, double mean_log_loss,
                           long loss_examples);
void results_file(const std::string& name);
void results_optimize_run(const optimize_run& run);
// Evaluates the trained two-class or regression model `svm` (trained on
// `training`) over the range of the training set: a regression as a curve
// against its first attribute, with its tube; a classification as a
// decision map over its first two attributes. Stops early when the run is
// cancelled.
void results_model_map(svm_c& svm, const example_set_c& training, const parameters_c& p);

// Gives a two-class map its probabilities by the model's sigmoid.
void map_probabilities(model_map& map, const sigmoid_c& sigmoid);

// The same for the model saved in `model_file` (as Learn writes it, with
// its record), any number of classes, against the attributes `x` and `y`
// (from 0; `y` is unused for a curve). Leaves `error` set and returns no
// map when the file cannot be read as such a model or has no attribute
// `x` or `y`.
model_map model_file_map(const std::string& model_file, long x, long y, std::string* error);

#endif
