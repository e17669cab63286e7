// Applying a LIBSVM model as LIBSVM's svm-predict does: the decision value
// of every pair of classes (sum coef K(sv, x) - rho), the vote of the pairs
// (a tie goes to the class whose label comes first in the model), the value
// of a regression, the side of a one-class model; and with the model's
// sigmoids, the probability of every class, the label then being the most
// probable class.
#ifndef ORVANE_APP_LIBSVM_PREDICT_H
#define ORVANE_APP_LIBSVM_PREDICT_H

#include <memory>
#include <vector>

#include "app/libsvm_model.h"
#include "engine/kernel/kernel.h"

class libsvm_predictor {
 public:
  // Keeps a reference to `model`, which must outlive the predictor.
  explicit libsvm_predictor(const libsvm_model& model);

  const libsvm_model& model() const { return model_; }
  // One per pair of classes in the model's pair order; one value for the
  // other tasks.
  std::vector<double> decision_values(const svm_example& x) const;
  // The label (classification), the value (regression), or +1 / -1
  // (one-class).
  double predict(const svm_example& x) const;
  // The probability of each class in the order of the model's labels, and
  // the most probable label. The model must have its sigmoids.
  double predict_probability(const svm_example& x, std::vector<double>& probabilities) const;
  // The pairwise probabilities the coupling starts from: r[i][j] is the
  // probability of class i against class j.
  std::vector<std::vector<double>> pairwise_probabilities(const std::vector<double>& values) const;

 private:
  // The kernel values of x against every support vector.
  std::vector<double> kernel_values(const svm_example& x) const;
  double vote(const std::vector<double>& values) const;

  const libsvm_model& model_;
  std::unique_ptr<kernel_c> kernel_;
  std::vector<svm_example> vectors_;
  std::vector<long> starts_;
};

#endif
