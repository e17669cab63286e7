/*
 * Turns the parameter flags into a default-constructed trainer that the caller owns; the
 * parameters themselves are not handed to it here.
 */
#include "engine/tasks/trainers.h"

#include "engine/trainer/svm_nu.h"

chosen_svm make_svm(const parameters_c& p) {
  // Tested first, so distribution wins even when nu_given or pattern is also set.
  if (p.distribution) {
    return {std::make_unique<svm_distribution_c>(), "distribution estimation SVM generated"};
  }
  if (p.nu_given) {
    if (p.pattern) return {std::make_unique<svm_nu_pattern_c>(), "nu-PSVM generated"};
    return {std::make_unique<svm_nu_regression_c>(), "nu-RSVM generated"};
  }
  if (p.pattern) return {std::make_unique<svm_pattern_c>(), "PSVM generated"};
  return {std::make_unique<svm_regression_c>(), "RSVM generated"};
}
