// The trainer a task asks for: the SVM variant for the parameters'
// classification or regression, nu or not, or distribution estimation.
#ifndef BRINDLE_TASKS_TRAINERS_H
#define BRINDLE_TASKS_TRAINERS_H

#include <memory>

#include "engine/data/parameters.h"
#include "engine/trainer/svm_c.h"

// The SVM class the parameters ask for and the log line that names it
// ("PSVM generated", "nu-RSVM generated", ...).
struct chosen_svm {
  std::unique_ptr<svm_c> svm;
  const char* generated_line;
};
chosen_svm make_svm(const parameters_c& p);

#endif
