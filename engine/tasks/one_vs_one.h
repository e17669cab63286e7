// Classification of more than two classes, one-vs-one, on top of the
// two-class trainers: one machine for every pair of classes, trained on
// the examples of those two classes only, the smaller label as -1 and the
// larger as +1 (as a two-class file of those labels trains). A prediction
// is the class most machines vote for; a tie goes to the smaller label.
//
// The machines keep their multipliers by the position of the example in
// the set they were trained from, so a model file holds every example
// once, and a prediction evaluates the kernel once per support vector
// whatever the number of machines.
//
// The pairs are independent problems: each needs only the set, its own
// trainer and its own kernel (train_pair), so they can run side by side.
#ifndef BRINDLE_TASKS_ONE_VS_ONE_H
#define BRINDLE_TASKS_ONE_VS_ONE_H

#include <vector>

#include "engine/tasks/classes.h"
#include "engine/data/example_set.h"
#include "engine/kernel/kernel.h"
#include "engine/data/parameters.h"
#include "engine/trainer/svm_c.h"
#include "engine/training_sink.h"

// The machine of one pair of classes: f(x) = b + sum alpha_i K(x_i, x),
// positive for the larger label.
struct pair_machine {
  // Positions of the two classes among the labels: the -1 side first.
  long negative = 0;
  long positive = 1;
  // Positions (from 0, ascending) in the model's example set of the
  // examples with a non-zero multiplier, and their multipliers.
  std::vector<long> examples;
  std::vector<double> alphas;
  double b = 0;
};

class one_vs_one_c {
 public:
  // The classes, ascending.
  std::vector<double> labels;
  // One per pair, in the order (0,1), (0,2), ... (0,k-1), (1,2), ...
  std::vector<pair_machine> machines;

  // Makes the machines ready to predict with `examples` (the set their
  // positions refer to, scaled as in training) and `kernel` (bound to a
  // set of at least its dimension). None is owned. Throws read_exception
  // when the machines are not one per pair in that order or name an
  // example the set does not have.
  void bind(example_set_c* examples, kernel_c* kernel, const parameters_c* p);
  // One decision value per machine.
  std::vector<double> decision_values(const svm_example& e) const;
  // The same for every example of `set`: the kernel values of a block of
  // examples against all support vectors at once, on the thread pool when
  // the kernel allows it; the values equal those of one example at a time.
  std::vector<std::vector<double>> decision_values(const example_set_c& set) const;
  // The label the machines vote for, given their decision values.
  double vote(const std::vector<double>& values) const;
  double predict(const svm_example& e) const;
  // The confusion table of a labelled set (scaled as the model's examples)
  // and its figures: accuracy, mean precision and recall, the error rate
  // as the loss, MSE and MAE of the predicted labels.
  confusion_table test(const example_set_c& set, svm_result* figures) const;
  // Examples that are a support vector of some machine.
  long support_vectors() const { return static_cast<long>(union_.size()); }

 private:
  example_set_c* examples_ = nullptr;
  kernel_c* kernel_ = nullptr;
  const parameters_c* parameters_ = nullptr;
  // Positions of all support vectors, ascending, and for every machine
  // the place of each of its examples in that list.
  std::vector<long> union_;
  std::vector<std::vector<long>> places_;
  // The same by support vector: the terms (machine, multiplier) of union_[j]
  // are terms_[term_start_[j] .. term_start_[j + 1]), machines ascending.
  struct term {
    long machine;
    double alpha;
  };
  std::vector<long> term_start_;
  std::vector<term> terms_;
  // The machines' values from the kernel values K[j] of an example against
  // union_[j].
  std::vector<double> values_from(const double* K) const;
};

// The figures of a classification test from its table and the summed
// absolute and squared differences of predicted and true labels.
svm_result class_figures(const confusion_table& table, double absolute_error,
                         double squared_error);

// Trains the machine of the classes `negative` and `positive` (positions
// among `labels`) on their examples in `set` with `trainer`, which
// `kernel` is bound for, reporting to `sink`. `result` receives the
// trainer's statistics. `start`, when given, holds a multiplier for every
// example of `set` to start from (the pair's, signed; those of the other
// classes are not read), clipped here to the pair's bounds.
pair_machine train_pair(example_set_c& set, const std::vector<double>& labels, long negative,
                        long positive, kernel_c& kernel, svm_c& trainer, parameters_c& p,
                        training_sink* sink, svm_result* result,
                        const std::vector<double>* start = nullptr);

#endif
