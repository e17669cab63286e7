// The state of one command run: what the input file and the kernel file
// gave (parameters, kernel, training set, test sets, the kernel file's
// lines), the trainer, and a classification's classes and one-vs-one
// machines. Every step of a run (the readers, train, do_cv, calc_c and the
// commands) is handed the state it works on. The front ends run Learn and
// Optimize with learn_state and Predict with predict_state; a test can give
// a step a state of its own.
#ifndef ORVANE_APP_RUN_STATE_H
#define ORVANE_APP_RUN_STATE_H

#include <memory>
#include <string>
#include <vector>

#include "engine/tasks/one_vs_one.h"
#include "engine/data/example_set.h"
#include "engine/kernel/kernel.h"
#include "engine/data/parameters.h"
#include "engine/trainer/svm_c.h"
#include "engine/tasks/probability.h"

// The test sets of an input file, newest first: the head is the last
// example set of the file.
struct example_set_list {
  std::unique_ptr<example_set_c> set;
  std::unique_ptr<example_set_list> next;
  example_set_list() = default;
  // Unlinks iteratively, so a file of very many sets cannot exhaust the
  // stack when the list goes.
  ~example_set_list();
  example_set_list(const example_set_list&) = delete;
  example_set_list& operator=(const example_set_list&) = delete;
};

struct run_state {
  std::unique_ptr<parameters_c> parameters;
  std::unique_ptr<kernel_c> kernel;
  // The definition text the kernel was read from (empty: the default dot
  // kernel); tasks that run side by side read their own kernels from it.
  std::string kernel_text;
  int is_linear = 1;
  std::unique_ptr<example_set_c> training_set;
  // The training set was written in LIBSVM's format.
  bool training_set_libsvm = false;
  std::unique_ptr<example_set_list> test_sets;
  std::unique_ptr<svm_c> svm;
  // The kernel file's first three lines (Optimize's results name the kernel
  // by them).
  std::string k[3];
  // The classes of a classification, ascending: the distinct labels of the
  // training set when there are two or more (empty for the other tasks and
  // for one label). Two classes train as -1 and +1 in place; more than two
  // train one-vs-one into `machines`.
  std::vector<double> classes;
  std::unique_ptr<one_vs_one_c> machines;
  // The window's folds field has been applied to this run (its first
  // training or search for C takes it; the re-training that follows
  // cross-validation keeps its own setting).
  bool folds_taken = false;
  // Probability outputs fitted after training (--probability): a sigmoid
  // per machine of a classification, a regression's Laplace scale.
  std::vector<sigmoid_c> sigmoids;
  double laplace_scale = 0;

  run_state() = default;
  run_state(const run_state&) = delete;
  run_state& operator=(const run_state&) = delete;
  // Releases every object, the trainer before the kernel and the sets it
  // was bound to, and starts again as a new state.
  void reset();
};

// The state of Learn and Optimize, and the state of Predict.
extern run_state learn_state;
extern run_state predict_state;

#endif
