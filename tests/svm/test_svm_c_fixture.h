// Shared helpers of the trainer tests: small generated example sets, the
// probe that opens a trainer's protected state, and an output capture.
#ifndef ORVANE_TESTS_SVM_TEST_SVM_C_FIXTURE_H
#define ORVANE_TESTS_SVM_TEST_SVM_C_FIXTURE_H

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/example_set.h"
#include "engine/core/globals.h"
#include "engine/kernel/kernel.h"
#include "engine/data/parameters.h"
#include "engine/trainer/svm_c.h"

namespace svm_test {

struct row {
  double y;
  std::vector<double> x;
};

// A compact example set of dense rows (alphas 0).
inline std::unique_ptr<example_set_c> make_set(const std::vector<row>& rows, long dim) {
  auto set = std::make_unique<example_set_c>(0, dim);
  std::vector<double> values(static_cast<std::size_t>(dim + 2));
  for (const row& r : rows) {
    for (long j = 0; j < dim; j++) values[j] = r.x[j];
    values[dim] = r.y;
    values[dim + 1] = 0;
    set->put_example(values.data());
  }
  set->compress();
  set->set_initialised_y();
  return set;
}

// Deterministic generator of the test data (independent of the engine's).
class lcg {
 public:
  explicit lcg(uint64_t seed) : state(seed) {}
  double uniform() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
  double gauss() {
    const double u = uniform() + 1e-300;
    const double v = uniform();
    return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
  }

 private:
  uint64_t state;
};

// Two overlapping classes around +-shift in every attribute; about
// `positive_share` of them positive.
inline std::vector<row> classes(long n, long dim, uint64_t seed, double shift = 0.6,
                                double positive_share = 0.5) {
  lcg g(seed);
  std::vector<row> rows;
  for (long i = 0; i < n; i++) {
    row r;
    r.y = g.uniform() < positive_share ? 1 : -1;
    for (long j = 0; j < dim; j++) r.x.push_back(g.gauss() + shift * r.y);
    rows.push_back(r);
  }
  return rows;
}

// A noisy smooth function of the attributes.
inline std::vector<row> curve(long n, long dim, uint64_t seed) {
  lcg g(seed);
  std::vector<row> rows;
  for (long i = 0; i < n; i++) {
    row r;
    for (long j = 0; j < dim; j++) r.x.push_back(2 * g.uniform() - 1);
    r.y = std::sin(2 * r.x[0]) + (dim > 1 ? 0.5 * r.x[1] : 0) + 0.1 * g.gauss();
    rows.push_back(r);
  }
  return rows;
}

// Reads "y x1 .. xd" lines.
inline std::vector<row> read_rows(const std::string& path) {
  std::vector<row> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    row r;
    if (!(fields >> r.y)) continue;
    double v;
    while (fields >> v) r.x.push_back(v);
    rows.push_back(r);
  }
  return rows;
}

// Parameters for the tests: no scaling, quiet.
inline parameters_c quiet_parameters(bool pattern, double C) {
  parameters_c p;
  p.pattern = pattern;
  p.C = C;
  p.scale = 0;
  p.scale_y = 0;
  p.is_linear = 0;
  p.verbosity = 0;
  return p;
}

// Redirects output_stream into a string for the life of the object.
class capture {
 public:
  capture() { redirect_output_stream(buffer.rdbuf()); }
  ~capture() { redirect_output_stream(nullptr); }
  std::string text() const { return buffer.str(); }
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(buffer.str());
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
  }

 private:
  std::stringstream buffer;
};

// Opens the protected state of a trainer, of any variant (the nu and
// distribution tests build on it too), for the tests that set it up and
// inspect it. At the end of training (the statistics call
// print_special_statistics while the optimiser state is still alive) it
// keeps the trainer's check_state().
template <class Base>
class probe : public Base {
 public:
  using Base::all_alphas;
  using Base::all_ys;
  using Base::at_bound;
  using Base::biased;
  using Base::calculate_working_set;
  using Base::Cneg;
  using Base::convergence_epsilon;
  using Base::convergence_errors;
  using Base::Cpos;
  using Base::epsilon_neg;
  using Base::epsilon_pos;
  using Base::examples;
  using Base::examples_total;
  using Base::lambda_eq;
  using Base::primal;
  using Base::qp;
  using Base::shrink_const;
  using Base::sum;
  using Base::sum_alpha;
  using Base::to_shrink;
  using Base::which_alpha;
  using Base::working_set;
  using Base::working_set_size;
  using Base::working_set_values;

  // Filled at the end of train() (verbosity >= 2 is needed for the call).
  bool checked = false;
  svm_c::state_check at_end;

  void print_special_statistics() override {
    Base::print_special_statistics();
    checked = true;
    at_end = this->check_state();
  }
};

}  // namespace svm_test

#endif
