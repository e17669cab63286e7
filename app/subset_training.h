// Training on some of the examples of a set, and the decision values of
// such a training for any examples: the building block of LIBSVM's
// trainings (one pair of classes, one fold) and of the fits of probability
// outputs on held-out decision values.
#ifndef ORVANE_APP_SUBSET_TRAINING_H
#define ORVANE_APP_SUBSET_TRAINING_H

#include <vector>

#include "engine/data/example_set.h"
#include "engine/kernel/kernel.h"
#include "engine/data/parameters.h"
#include "engine/trainer/svm_c.h"
#include "engine/training_sink.h"

struct subset_model {
  // Positions in the source set of the examples trained on, and the
  // multiplier of each; f(x) = b + sum alpha K(x_row, x).
  std::vector<long> rows;
  std::vector<double> alpha;
  double b = 0;
  bool at_limit = false;
};

// Trains `trainer` with `p` on the examples `rows` of `source`, labelled
// `ys` (one per row), which the kernel is bound to while it trains (it is
// left bound to nothing the caller may use: only its calculate_K(x, y) is
// for later). `sink` (may be null) hears the trainer's progress.
subset_model train_subset(const example_set_c& source, const std::vector<long>& rows,
                          const std::vector<double>& ys, kernel_c& kernel, svm_c& trainer,
                          parameters_c p, training_sink* sink);

// sum alpha K(x_row, x) of the model for every example of `at` (without
// the threshold), on the thread pool; each value is summed by one thread in
// the same order, whatever the number of threads.
std::vector<double> subset_sums(const subset_model& model, const example_set_c& source,
                                const kernel_c& kernel, const std::vector<svm_example>& at);

// A random whole number in [0, n) from the engine's generator.
long random_below(long n);
// `rows` in a uniformly random order, from the engine's generator.
std::vector<long> shuffled(std::vector<long> rows);

#endif
