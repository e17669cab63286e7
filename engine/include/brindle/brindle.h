// Brindle's public face: train, apply, cross-validate and store support
// vector machines without files, from any number of threads.
//
// WHAT IT HOLDS
//   dataset        examples from dense rows or sparse (CSR) arrays, with or
//                  without labels; owns a copy of the values.
//   settings       a training's settings as typed values: the task, C,
//                  epsilon or nu, the loss bounds, the kernel (by name with
//                  its parameters, composite kernels as a structured value,
//                  or any definition text), tolerance, cache, scaling, seed.
//   check          a settings' problems as a message (empty: usable).
//   train          a model from a dataset: two classes, one-vs-one for more,
//                  one label; regression; distribution estimation. Labels go
//                  in and come out as the caller's own numbers.
//   model          owns everything it needs: its support vectors, kernel,
//                  scaling, classes and one-vs-one machines. decision_values,
//                  predict, and the model text (the model files `brindle
//                  predict` reads) both ways.
//   cross_validate k folds: the averaged figures and every example's held-out
//                  decision values and prediction.
//   context        where a run writes its log, reports its progress and asks
//                  whether to stop, and its task index.
//
// REQUIRES
//   Dataset arrays hold `rows` x `cols` values (dense, row-major) or a
//   well-formed CSR triple (indptr of rows + 1 entries, ascending column
//   indices below `cols` in each row); labels, when given, one per row.
//   A dataset predicted with a model has no more attributes than the model
//   knows of (the others are ignored).
//
// ENSURES
//   A training is a function of (dataset, settings, context.task) alone:
//   the same result, bit for bit, whatever ran before it in the process,
//   whatever runs beside it on other threads, and whatever the number of
//   threads of the engine's pool (set_threads). Failures throw
//   brindle::error with a message; nothing ends the process.
//
// THREAD SAFETY
//   Calls on different objects may run on any threads at once. A model may
//   be used from several threads: its predictions take turns. A dataset is
//   never changed by the calls that take it.
#ifndef BRINDLE_BRINDLE_H
#define BRINDLE_BRINDLE_H

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "brindle/training_sink.h"

namespace brindle {

class error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class dataset {
 public:
  dataset();
  // `x` holds `rows` rows of `cols` values each; `y` one label per row or
  // nullptr. Zeros are not stored.
  static dataset dense(const double* x, long rows, long cols, const double* y = nullptr);
  // Row r holds values[indptr[r] .. indptr[r+1]) at columns indices[...].
  static dataset csr(const std::int64_t* indptr, const std::int32_t* indices,
                     const double* values, long rows, long cols, const double* y = nullptr);
  long size() const;
  long dimension() const;
  bool labelled() const;
  // The examples at `rows` (in that order), as a dataset of their own.
  dataset subset(const std::vector<long>& rows) const;

  struct impl;
  const impl& data() const { return *impl_; }

 private:
  std::shared_ptr<const impl> impl_;
};

enum class task { classification, regression, nu_classification, nu_regression, distribution };

// A kernel: an elementary one by name ("dot", "lin_dot", "polynomial",
// "radial", "neural", "anova", "exponential", "fourier", "reg_fourier",
// "zero") with its parameters, or a composite one ("aggregation",
// "prod_aggregation", "lintransform", "regularized") with its parts, each
// part of an aggregation on its range of attributes (from 1). A definition
// text, when given, stands for the whole kernel.
struct kernel_spec {
  std::string name = "radial";
  std::vector<std::pair<std::string, double>> parameters;
  std::vector<kernel_spec> parts;
  long first = 0, last = 0;
  std::string definition;

  // The definition text the kernel reader takes.
  std::string text() const;
};

struct settings {
  brindle::task task = task::classification;
  // C bounds the multipliers (C-SVMs; nu-regression's C scales its bound);
  // 0 or less: 1 / mean K(i,i) over the training set.
  double C = 1;
  double epsilon = 0.1;
  double nu = 0.5;
  // L_positive weighs the errors where f(x) lies above the label (an
  // example of the -1 side; regression: above the tube), L_negative those
  // below (the +1 side; below the tube): the multipliers of the -1 side
  // are bounded by C * L_positive, those of the +1 side by C * L_negative.
  double L_positive = 1;
  double L_negative = 1;
  // Classification: a factor on the bound C of the multipliers of the
  // examples of a label, as (label, factor) pairs; labels not named keep 1.
  std::vector<std::pair<double, double>> class_weights;
  kernel_spec kernel;
  double tolerance = 0.001;
  int cache_mb = 256;
  // Standardise the attributes (and a regression's labels) first.
  bool scale = false;
  bool shrinking = true;
  long max_iterations = 100000;
  int working_set_size = 10;
  // With the context's task, the root of every random draw of a training.
  std::uint32_t seed = 1;
  // Classification: fit probability outputs too (a sigmoid per machine on
  // the decision values of a 5-fold cross-validation of its two classes).
  bool probability = false;
};

// An empty text when `s` can be used, else what is wrong with it.
std::string check(const settings& s);

// The elementary kernels and their parameters: one table for the command
// line, the window and the Python package, in the order each kernel
// writes its parameters.
struct kernel_parameter {
  enum class kind { real, positive, whole, fraction };
  const char* key;
  const char* other_spelling;  // nullptr when none
  kind value_kind;
  bool required;
  // What a value must be ("a whole number", "a number greater than 0" ...).
  const char* needs() const;
  // Whether `text` is a value of this kind (the number grammar of the
  // command line: a finite decimal number, a whole number for `whole`).
  bool fits(const std::string& text) const;
};
struct kernel_kind {
  const char* name;
  std::vector<kernel_parameter> parameters;
};
const std::vector<kernel_kind>& elementary_kernels();
// An empty text when `definition` reads as a kernel, else the reader's
// message.
std::string check_kernel(const std::string& definition);

struct context {
  // The trainer's messages (as output.txt holds them); nullptr: none.
  std::ostream* log = nullptr;
  // Progress reports and the question "cancel?"; nullptr: none.
  training_sink* sink = nullptr;
  // The task's index among its caller's (a grid cell, a fold): tasks of
  // different indices draw different random numbers.
  std::uint64_t task = 0;
};

class model {
 public:
  model();
  brindle::task kind() const;
  // Classification: the labels, ascending. Empty for the other tasks.
  const std::vector<double>& classes() const;
  long dimension() const;
  long support_vectors() const;

  // Per example: one decision value, or one per pair of classes in the
  // order (0,1), (0,2), ... (1,2), ..., positive for the larger label.
  // The examples are spread over the engine's threads when the kernel
  // allows it; each example's values are computed whole by one thread, so
  // they do not depend on the number of threads.
  std::vector<std::vector<double>> decision_values(const dataset& d) const;
  // Per example: the class (classification), the value (regression), +1
  // inside the support and -1 outside (distribution).
  std::vector<double> predict(const dataset& d) const;

  // The machines as data: for two classes (and the other tasks) one. Each
  // support vector as its place in the training set, its multiplier
  // (signed: positive for the larger label) and the threshold b of
  // f(x) = sum alpha_i K(x_i, x) + b.
  struct machine {
    double negative_label = -1;
    double positive_label = 1;
    std::vector<long> examples;
    std::vector<double> alphas;
    double b = 0;
  };
  std::vector<machine> machines() const;
  // The training set's attributes as the model holds them (scaled when the
  // model scales), one row per example, as (attribute from 0, value) pairs:
  // machine::examples are places in these rows.
  std::vector<std::vector<std::pair<long, double>>> support_vector_rows() const;
  // Kernel values the training computed, summed over its machines (a
  // measure of its work that does not depend on the machine).
  std::int64_t kernel_evaluations() const;
  // The optimiser iterations each machine's training ran, in the order of
  // machines(); empty for a model read from its text. A machine that
  // reached settings::max_iterations stopped there without converging.
  std::vector<long> iterations() const;

  // Whether the model has probability outputs (trained with probability).
  bool has_probabilities() const;
  // Per example, the probability of each class of classes(), in that
  // order (summing to 1); throws brindle::error without probability outputs.
  std::vector<std::vector<double>> probabilities(const dataset& d) const;

  // The model file's text, and a model from it (throws brindle::error).
  std::string to_text() const;
  static model from_text(const std::string& text);

  struct impl;

 private:
  explicit model(std::shared_ptr<impl> i);
  std::shared_ptr<impl> impl_;
  friend struct model_access;
};

model train(const dataset& d, const settings& s, const context& c = context());

struct cv_result {
  // Classification: the share of held-out predictions equal to the labels.
  double accuracy = 0;
  double MSE = 0;
  double MAE = 0;
  // Per example of the dataset, in its order: the held-out decision values
  // and prediction of the fold that left it out.
  std::vector<std::vector<double>> held_out_values;
  std::vector<double> held_out_predictions;
};

// Trains `folds` models, each without one part of a shuffled order of the
// examples (drawn from the context's task), and applies each to its part.
cv_result cross_validate(const dataset& d, const settings& s, int folds,
                         const context& c = context());

// ---- Warm starts (a grid's walk along C) ----
//
// A training may start from the solution of another: a model trained on
// the same dataset, with the same task and kernel and another C. Its
// multipliers are scaled by the ratio of the two Cs (the bounds scale with
// C, so the start stays feasible), clipped to the new bounds, and the
// trainer goes on from there. The result is the optimum train(d, s, c)
// reaches, within the tolerance; near Cs reach it in fewer iterations.
// C-classification (two classes or one-vs-one) and epsilon-regression
// start so; the other tasks (whose multipliers C does not bound) and a
// start that does not fit (another dataset size, task or classes) train
// from zero, as train(d, s, c) does.

// Each training example's multiplier, in the order of the dataset the
// model was trained on, signed as model::machine::alphas; one vector per
// machine (one-vs-one: per pair, 0 for the examples of other classes).
std::vector<std::vector<double>> training_multipliers(const model& m);

model train(const dataset& d, const settings& s, const model& start,
            const context& c = context());

// The number of threads of the engine's pool (0: the processors this
// process may use). Results do not depend on it.
void set_threads(int n);

// The engine's version ("2.1.4").
const char* version();

}  // namespace brindle

#endif
