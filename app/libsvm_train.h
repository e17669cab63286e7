// Training as LIBSVM's svm-train means it, on our engine: the five tasks
// with LIBSVM's parameters and their meaning (C-SVC with per-label
// weights, nu-SVC with LIBSVM's scaling of the decision function, the
// one-class SVM, epsilon-SVR, nu-SVR with its C as the bound of every
// multiplier), one-vs-one in LIBSVM's label order, probability outputs
// from 5-fold cross-validated decision values, and cross-validation. The
// result is our own model (set and record), and LIBSVM's model made from
// it.
//
// Runs are deterministic: every random draw (the folds, the solver's
// starting point) comes from the engine's generator, which the caller
// seeds once.
#ifndef ORVANE_APP_LIBSVM_TRAIN_H
#define ORVANE_APP_LIBSVM_TRAIN_H

#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/libsvm_model.h"
#include "app/libsvm_problem.h"
#include "engine/tasks/model_record.h"
#include "engine/data/example_set.h"

struct libsvm_parameters {
  int svm_type = libsvm_type::c_svc;
  int kernel_type = libsvm_kernel_kind::rbf;
  long degree = 3;
  double gamma = 0;  // 0 until resolve_gamma: 1 / the number of features
  double coef0 = 0;
  double cache_size = 100;  // megabytes
  double eps = 0.001;
  double C = 1;
  double nu = 0.5;
  double p = 0.1;
  int shrinking = 1;
  int probability = 0;
  // -wLABEL FACTOR, in the order given: the C of the class LABEL is
  // multiplied by FACTOR (C-SVC only).
  std::vector<std::pair<double, double>> weights;
};

// Gives gamma its default when it is 0: 1 / the largest attribute index.
void resolve_gamma(libsvm_parameters& parameters, const libsvm_problem& problem);

// The labels of a classification problem in LIBSVM's order: as they first
// appear (a label is the whole number its value truncates to), except that
// a problem of -1 and +1 puts +1 first.
std::vector<double> libsvm_labels(const libsvm_problem& problem);

// LIBSVM's check of `parameters` for `problem`: empty when they can be
// used, else LIBSVM's message ("C <= 0", "specified nu is infeasible", ...).
std::string libsvm_parameter_problem(const libsvm_problem& problem,
                                     const libsvm_parameters& parameters);

// Where a training reports: LIBSVM's lines about every solver run
// (optimization finished, obj and rho, the support vectors), none when
// null; and its warnings (a weight for a label the problem lacks).
struct libsvm_messages {
  std::ostream* info = nullptr;
  std::ostream* warnings = nullptr;
};

// A trained model in both forms.
struct libsvm_trained {
  // Ours: every example of the problem (with its label, or the label's
  // whole number for classification), the multipliers of two classes or
  // of the other tasks, and the record with the labels and the one-vs-one
  // machines.
  std::unique_ptr<example_set_c> set;
  model_record record;
  // LIBSVM's, made from ours.
  libsvm_model model;
};

// Trains on `problem` with checked parameters (gamma resolved). Throws
// libsvm_failure when the model has no LIBSVM form.
// `label_order` fixes the order of the classes (libsvm_labels when empty).
libsvm_trained libsvm_train(const libsvm_problem& problem, const libsvm_parameters& parameters,
                            const libsvm_messages& messages,
                            const std::vector<double>& label_order = {});

// The held-out prediction of every example in a cross-validation of
// `folds` parts (stratified by class for classification; with probability
// outputs the label is the most probable class).
std::vector<double> libsvm_cross_validation(const libsvm_problem& problem,
                                            const libsvm_parameters& parameters, long folds,
                                            const libsvm_messages& messages);

// Seeds the engine's generator for a LIBSVM command: the same command on
// the same data gives the same model and the same folds.
void begin_libsvm_run();

#endif
