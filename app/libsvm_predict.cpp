/*
 * Applies a model to one example at a time. The constructor prepares the kernel, a view of each
 * support vector and the class starts; decision_values then gives one value per pair of classes,
 * or a single one for the other tasks. From those values predict takes a vote, a side or the value
 * itself, while predict_probability passes them through the pairs' sigmoids and couples the
 * result. The pair loops here share one order, (0,1), (0,2), ..., (1,2), ..., so they must change
 * together.
 */
#include "app/libsvm_predict.h"

#include <algorithm>

#include "engine/tasks/probability.h"

libsvm_predictor::libsvm_predictor(const libsvm_model& model)
    : model_(model), kernel_(libsvm_kernel(model)), starts_(model.class_starts()) {
  vectors_.reserve(model.vectors.size());
  for (const std::vector<attribute_pair>& pairs : model.vectors) {
    svm_example e;
    e.length = static_cast<long>(pairs.size());
    // The view borrows the model's pairs without copying them, so the model's vectors must not be
    // changed while the predictor is in use.
    e.pairs = const_cast<attribute_pair*>(pairs.data());
    vectors_.push_back(e);
  }
}

std::vector<double> libsvm_predictor::kernel_values(const svm_example& x) const {
  std::vector<double> K(vectors_.size());
  for (std::size_t s = 0; s < vectors_.size(); s++) K[s] = kernel_->calculate_K(vectors_[s], x);
  return K;
}

std::vector<double> libsvm_predictor::decision_values(const svm_example& x) const {
  // Computed once for all pairs, since with k classes a support vector takes part in k - 1 of
  // them.
  const std::vector<double> K = kernel_values(x);
  if (!model_.classification()) {
    double sum = 0;
    for (std::size_t s = 0; s < K.size(); s++) sum += model_.coefficients[s][0] * K[s];
    return {sum - model_.rho[0]};
  }
  const long k = model_.nr_class;
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(k * (k - 1) / 2));
  for (long i = 0; i < k; i++) {
    for (long j = i + 1; j < k; j++) {
      // With three classes, the pair (0, 2) reads slot 1 of class 0's vectors and slot 0 of class
      // 2's; class 1 stays out.
      double sum = 0;
      // Class i's vectors keep this pair's coefficient in slot j - 1,
      // class j's in slot i.
      for (const auto& [cls, slot] : {std::pair<long, long>{i, j - 1}, {j, i}}) {
        const long from = starts_[static_cast<std::size_t>(cls)];
        const long to = from + model_.nr_sv[static_cast<std::size_t>(cls)];
        for (long s = from; s < to; s++) {
          sum += model_.coefficients[static_cast<std::size_t>(s)][static_cast<std::size_t>(slot)] *
                 K[static_cast<std::size_t>(s)];
        }
      }
      values.push_back(sum - model_.rho[static_cast<std::size_t>(model_.pair_index(i, j))]);
    }
  }
  return values;
}

double libsvm_predictor::vote(const std::vector<double>& values) const {
  const long k = model_.nr_class;
  std::vector<long> votes(static_cast<std::size_t>(k), 0);
  std::size_t p = 0;
  for (long i = 0; i < k; i++) {
    // A value of exactly 0 votes for the later class j.
    for (long j = i + 1; j < k; j++, p++) votes[static_cast<std::size_t>(values[p] > 0 ? i : j)]++;
  }
  // max_element returns the first of equal maxima: values 1, -2, 0.5 for three classes give one
  // vote each, and class 0 wins.
  const long best = static_cast<long>(std::max_element(votes.begin(), votes.end()) - votes.begin());
  return model_.labels[static_cast<std::size_t>(best)];
}

double libsvm_predictor::predict(const svm_example& x) const {
  const std::vector<double> values = decision_values(x);
  if (model_.classification()) return vote(values);
  if (model_.svm_type == libsvm_type::one_class) return values[0] > 0 ? 1 : -1;
  return values[0];
}

std::vector<std::vector<double>> libsvm_predictor::pairwise_probabilities(
    const std::vector<double>& values) const {
  const long k = model_.nr_class;
  std::vector<std::vector<double>> r(static_cast<std::size_t>(k),
                                     std::vector<double>(static_cast<std::size_t>(k), 0));
  std::size_t p = 0;
  for (long i = 0; i < k; i++) {
    for (long j = i + 1; j < k; j++, p++) {
      sigmoid_c s;
      s.A = model_.probA[p];
      s.B = model_.probB[p];
      // Clamping keeps both this probability and its complement away from 0 and 1 before the
      // coupling.
      const double probability =
          std::min(std::max(sigmoid_probability(values[p], s), pairwise_floor), 1 - pairwise_floor);
      r[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = probability;
      r[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = 1 - probability;
    }
  }
  return r;
}

double libsvm_predictor::predict_probability(const svm_example& x,
                                             std::vector<double>& probabilities) const {
  const std::vector<double> values = decision_values(x);
  // The label comes from the coupled probabilities and not from the votes, so it can differ from
  // that of predict.
  probabilities = couple_probabilities(pairwise_probabilities(values));
  return model_.labels[static_cast<std::size_t>(most_probable(probabilities))];
}
