// Shared pieces of the nu and distribution trainer tests: in-memory example
// sets, parameters for a run, the shared probe with a replay of a run's
// start, and independent checks of the trained models' optimality
// conditions.
#ifndef ORVANE_TESTS_SVM_TEST_SVM_NU_FIXTURE_H
#define ORVANE_TESTS_SVM_TEST_SVM_NU_FIXTURE_H

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/example_set.h"
#include "engine/kernel/kernel.h"
#include "engine/data/parameters.h"
#include "engine/trainer/svm_nu.h"
#include "test_svm_c_fixture.h"

namespace nu_test {

using svm_test::read_rows;
using svm_test::row;

inline std::unique_ptr<example_set_c> make_set(const std::vector<row>& rows) {
  const long dim = rows.empty() ? 1 : static_cast<long>(rows[0].x.size());
  auto set = std::make_unique<example_set_c>(0, dim);
  for (const row& r : rows) {
    std::vector<double> values(r.x);
    values.push_back(r.y);
    values.push_back(0.0);  // alpha
    set->put_example(values.data());
  }
  return set;
}

inline std::vector<double> read_numbers(const std::string& path) {
  std::vector<double> values;
  std::ifstream in(path);
  double v;
  while (in >> v) values.push_back(v);
  return values;
}

// Parameters of an unscaled run with the trainers' messages kept quiet.
inline parameters_c nu_parameters(double C, double nu) {
  parameters_c p;
  p.C = C;
  p.nu = nu;
  p.nu_given = 1;
  p.scale = 0;
  p.scale_y = 0;
  p.verbosity = 1;
  p.kernel_cache = 8;
  return p;
}

inline svm_example as_example(const example_set_c& set, long i) {
  return set.get_example(i);
}

// The shared probe of a trainer, which also replays the start of a
// training run without training. Records the alphas the first projection
// sees, which are the start values the trainer wrote.
template <class trainer>
class probe : public svm_test::probe<trainer> {
 public:
  void attach(example_set_c* set) {
    this->examples = set;
    this->test_set = set;
    this->examples_total = set->size();
    this->all_alphas = set->get_alphas();
    this->all_ys = set->get_ys();
  }
  // The set-up part of train(): optimiser arrays and the first working set.
  void start(example_set_c* set) {
    attach(set);
    this->init_optimizer();
    this->init_working_set();
  }
  void project_to_constraint() override {
    if (!recorded) {
      first_projection.assign(this->all_alphas, this->all_alphas + this->examples_total);
      recorded = true;
    }
    trainer::project_to_constraint();
  }
  // Sum of |alpha| over the shrunk examples (nu trainers only).
  double shrunk_abs_sum() const { return this->sum_alpha_nu; }
  std::vector<double> alphas() const {
    return std::vector<double>(this->all_alphas, this->all_alphas + this->examples_total);
  }

  std::vector<double> first_projection;
  bool recorded = false;
};

// Decision values sum_i + b of the training examples, recomputed from the
// alphas the set holds after training.
inline std::vector<double> decision_values(kernel_c& kernel, example_set_c& set) {
  const long n = set.size();
  std::vector<double> f(n, set.get_b());
  for (long i = 0; i < n; i++) {
    for (long j = 0; j < n; j++) {
      const double a = set.get_alpha(j);
      if (a != 0) f[i] += a * kernel.calculate_K(i, j);
    }
  }
  return f;
}

inline double sum_of(example_set_c& set) {
  double s = 0;
  for (long i = 0; i < set.size(); i++) s += set.get_alpha(i);
  return s;
}

inline double abs_sum_of(example_set_c& set) {
  double s = 0;
  for (long i = 0; i < set.size(); i++) s += std::fabs(set.get_alpha(i));
  return s;
}

}  // namespace nu_test

#endif
