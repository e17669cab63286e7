// Sums, means and the written blocks of training and test figures.
#include "app/report.h"

namespace {

// The figures a sum adds up (the predicted accuracy, precision and recall
// of a single training have no meaning summed).
constexpr double svm_result::*summed[] = {
    &svm_result::VCdim,     &svm_result::loss,     &svm_result::loss_pos, &svm_result::loss_neg,
    &svm_result::MAE,       &svm_result::MSE,      &svm_result::pred_loss, &svm_result::accuracy,
    &svm_result::precision, &svm_result::recall};

bool loss_sides_differ(const parameters_c& p) {
  // Also true when either weight is not a number.
  return !(p.Lpos == p.Lneg);
}

// The block with the support vector counts `svs` and `bsv`: whole numbers
// for one run, fractional for a mean.
template <class Count>
void write_block(std::ostream& out, const svm_result& r, Count svs, Count bsv,
                 const parameters_c& p, figures_block block) {
  // A search block is a training block with extras, so it sets both flags; held_out sets neither
  // and also drops MAE and MSE.
  const bool search = block == figures_block::search;
  const bool training = search || block == figures_block::training;
  out << "Loss: " << r.loss << std::endl;
  if (loss_sides_differ(p)) {
    out << "  Loss+: " << r.loss_pos << std::endl;
    out << "  Loss-: " << r.loss_neg << std::endl;
  }
  if (search && p.pattern) out << "predicted Loss: " << r.pred_loss << std::endl;
  if (block != figures_block::held_out) {
    out << "MAE: " << r.MAE << std::endl;
    out << "MSE: " << r.MSE << std::endl;
  }
  if (training) out << (search ? "VCdim <= " : "VCdim: ") << r.VCdim << std::endl;
  if (p.pattern) {
    out << "Accuracy  : " << r.accuracy << std::endl;
    out << "Precision : " << r.precision << std::endl;
    out << "Recall    : " << r.recall << std::endl;
    // The predicted figures are left out under cross-validation, where cross_validation_result
    // does not carry them over from the trainings.
    if (search && p.cross_validation == 0) {
      out << "predicted Accuracy  : " << r.pred_accuracy << std::endl;
      out << "predicted Precision : " << r.pred_precision << std::endl;
      out << "predicted Recall    : " << r.pred_recall << std::endl;
    }
  }
  if (training) {
    out << "Support Vectors : " << svs << std::endl;
    out << "Bounded SVs     : " << bsv << std::endl;
  }
}

}  // namespace

// The support vector counts are summed in members of their own, not in total, so that
// write_mean_figures can still form fractional means from them.
result_sum& result_sum::operator+=(const svm_result& r) {
  count++;
  for (double svm_result::*figure : summed) total.*figure += r.*figure;
  number_svs += r.number_svs;
  number_bsv += r.number_bsv;
  return *this;
}

// An empty sum gives a default result instead of dividing by zero. The support vector counts lose
// their fraction here: 7 over 2 runs becomes 3. Figures outside the summed table keep their
// defaults.
svm_result result_sum::mean() const {
  svm_result r;
  if (count == 0) return r;
  const double n = static_cast<double>(count);
  for (double svm_result::*figure : summed) r.*figure = total.*figure / n;
  r.number_svs = static_cast<int32_t>(number_svs / count);
  r.number_bsv = static_cast<int32_t>(number_bsv / count);
  return r;
}

// Loss, errors, accuracy, precision and recall come from the held-out tests; only what describes
// the trained machines is replaced by the training means.
svm_result cross_validation_result(const result_sum& trained, const result_sum& tested) {
  const svm_result training = trained.mean();
  svm_result r = tested.mean();
  r.VCdim = training.VCdim;
  r.pred_loss = training.pred_loss;
  r.number_svs = training.number_svs;
  r.number_bsv = training.number_bsv;
  return r;
}

void write_figures(std::ostream& out, const svm_result& r, const parameters_c& p,
                   figures_block block) {
  write_block(out, r, r.number_svs, r.number_bsv, p, block);
}

// Needs at least one result in the sum, since the counts are divided by its size here. They are
// taken from the sums and not from mean(), so 7 support vectors over 2 runs print as 3.5.
void write_mean_figures(std::ostream& out, const result_sum& sum, const parameters_c& p,
                        figures_block block) {
  const double n = static_cast<double>(sum.count);
  write_block(out, sum.mean(), static_cast<double>(sum.number_svs) / n,
              static_cast<double>(sum.number_bsv) / n, p, block);
}
