// The cells of a grid over C and gamma and how they are computed.
//
// The order: svm-grid's. Each range is visited middle first, then the
// middles of its halves, interleaved (grid_permutation); the cells come
// as the two ranges grow side by side, a new C or a new gamma at a time,
// whichever is behind its share (job_order). The files list the cells in
// that order and the best cell is chosen in it.
//
// The work: the k folds of the examples are fixed once (per class, as
// svm-train's cross-validation splits a classification). One task is one
// gamma and one fold: it trains that fold at every C of the grid in
// ascending order, each training starting from the solution of the C
// before it when that C is near (scaled by the ratio of the Cs: the same
// optimum within the tolerance, in fewer iterations), and counts the
// held-out errors. Tasks
// share nothing and each training is a function of its data, settings and
// task number alone, so the results are the same however many threads or
// processes run the tasks, in whatever order.
#ifndef ORVANE_CLI_GRID_CELLS_H
#define ORVANE_CLI_GRID_CELLS_H

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <brindle/brindle.h>

#include "cli/grid_options.h"

// svm-grid's order of the values of a range: the places 0 .. n-1.
std::vector<long> grid_permutation(long n);

// The cells (place in the C range, place in the gamma range) in svm-grid's
// order, for ranges of `nc` and `ng` values.
std::vector<std::pair<long, long>> job_order(long nc, long ng);

// A C's training starts from the solution of the C before it when that C
// is at most this many times smaller (svm-grid's default step is 4).
constexpr double max_warm_ratio = 4;

struct grid_work {
  svm_train_options train;
  std::vector<double> Cs;      // as svm-train reads -c, one per place
  std::vector<double> gammas;  // as svm-train reads -g, one per place
  int folds = 5;
  // Each C's training starts from the solution of the C before it.
  bool warm = true;
  // The root of the folds' draw.
  std::uint32_t seed = 1;
};

// Which examples each fold holds out: per class when classifying (each
// class dealt out over the folds in shuffled order), else the shuffled
// examples in k runs.
std::vector<std::vector<long>> grid_folds(const std::vector<double>& labels, int folds,
                                          bool per_class, std::uint32_t seed);

// The outcome of one fold at one C and gamma: the held-out examples got
// right (classification, one-class) or their summed squared error.
struct fold_outcome {
  double correct = 0;
  double squared = 0;
};

// The tasks of `work`: one per gamma and fold, numbered gamma * folds + fold.
long grid_tasks(const grid_work& work);

// Runs task `task` of `work` on `d` (whose labels are `labels`) with
// held-out parts `folds`: calls `step(place of C, outcome)` after each C,
// in ascending order of C.
void run_grid_task(const brindle::dataset& d, const std::vector<double>& labels,
                   const std::vector<std::vector<long>>& folds,
                   const grid_work& work, long task,
                   const std::function<void(long, const fold_outcome&)>& step);

#endif
