// The figures of trainings and tests (svm_result) as the driver adds them
// up and writes them to the output file: the sum of the folds of a
// cross-validation and its means, and the blocks of figures that
// cross-validation and the search for C write. Every block is written by
// write_figures, so a figure reads the same wherever it appears.
#ifndef ORVANE_APP_REPORT_H
#define ORVANE_APP_REPORT_H

#include <ostream>

#include "engine/data/parameters.h"
#include "engine/trainer/svm_c.h"

// The figures of several trainings (or tests) added up, for their means.
// The support vector counts are summed as whole numbers.
struct result_sum {
  long count = 0;
  // The sums of VCdim, the losses, MAE, MSE, the predicted loss, accuracy,
  // precision and recall; its other fields stay 0.
  svm_result total;
  long number_svs = 0, number_bsv = 0;

  result_sum& operator+=(const svm_result& r);
  // The mean of every summed figure; the support vector counts rounded
  // down to whole numbers.
  svm_result mean() const;
};

// The result of a cross-validation: the means of the held-out parts'
// figures, with the capacity figures of the trainings (VCdim, predicted
// loss, support vectors).
svm_result cross_validation_result(const result_sum& trained, const result_sum& tested);

// The lines of a block of figures. Every block starts with the loss (and
// the losses of the two sides when their weights differ) and holds the
// accuracy, precision and recall of a classification.
enum class figures_block {
  training,       // also MAE, MSE, "VCdim:" and the support vectors
  held_out,       // nothing more: a fold's held-out part
  held_out_mean,  // also MAE and MSE: the mean of the held-out parts
  search,         // the search for C's result: as training, with "VCdim <=" and the
                  // predicted figures (accuracy, precision, recall without cross-validation)
};

// Writes the block `block` of the figures `r` of a run with parameters `p`.
void write_figures(std::ostream& out, const svm_result& r, const parameters_c& p,
                   figures_block block);
// The same for the means of `sum`, its support vectors as fractional means.
void write_mean_figures(std::ostream& out, const result_sum& sum, const parameters_c& p,
                        figures_block block);

#endif
