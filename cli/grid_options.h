// svm-train's options (LIBSVM 3.24) as the engine's settings: what the
// grid needs to train each cell as svm-train would with the same command
// line. Kept apart from the grid itself so that it can join a parser of
// the whole svm-train command line.
//
//   -s type   0 C-SVC, 1 nu-SVC, 2 one-class, 3 epsilon-SVR, 4 nu-SVR
//   -t kernel 0 linear, 1 polynomial, 2 RBF (default), 3 sigmoid
//             (4, precomputed, has no kernel the engine could evaluate)
//   -d degree -g gamma (default 1 / number of features) -r coef0
//   -c cost   -n nu   -p epsilon of the loss   -m cache MB   -e tolerance
//   -h shrinking (0/1)   -wi weight (C of class i is weight x C)   -q
//
// LIBSVM's kernels in the engine's terms, each the same function:
//   linear      <x,y>                      dot
//   polynomial  (gamma <x,y> + coef0)^d    prod_aggregation of d parts
//                                          lin_dot(a gamma, b coef0), each
//                                          over every attribute
//   RBF         exp(-gamma |x-y|^2)        radial
//   sigmoid     tanh(gamma <x,y> + coef0)  neural(a gamma, b coef0)
// and its tasks: nu-SVR's bound is LIBSVM's C divided by the number of
// training examples; no scaling; class weights per label.
#ifndef ORVANE_CLI_GRID_OPTIONS_H
#define ORVANE_CLI_GRID_OPTIONS_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <brindle/brindle.h>

struct svm_train_options {
  int svm_type = 0;
  int kernel_type = 2;
  int degree = 3;
  std::optional<double> gamma;  // none: 1 / number of features
  double coef0 = 0;
  double C = 1;
  double nu = 0.5;
  double epsilon = 0.1;  // -p
  double cache_mb = 100;
  double tolerance = 0.001;  // -e
  bool shrinking = true;
  bool quiet = false;
  // -wi: (label, factor on C), in the order given.
  std::vector<std::pair<double, double>> weights;

  bool regression() const { return svm_type == 3 || svm_type == 4; }
  // Whether C bounds the multipliers of the task (its grid walks along C).
  bool bounded_by_C() const { return svm_type == 0 || svm_type == 3 || svm_type == 4; }
  // Whether the kernel has a gamma.
  bool has_gamma() const { return kernel_type != 0; }
};

// Whether `name` (such as "-c", "-w-1" or "-q") is an svm-train option
// this translation knows, and whether it takes a value.
bool is_svm_train_option(const std::string& name, bool* takes_value);

// Reads the option `name` with its `value` (empty for -q) into `o`. Returns
// an empty text, or what is wrong ("-c needs a number, not 'x'").
std::string read_svm_train_option(const std::string& name, const std::string& value,
                                  svm_train_options& o);

// What svm-train would refuse in `o` (its own words: "C <= 0", "nu <= 0 or
// nu > 1" ...) or what the engine cannot do exactly (-t 4); empty when
// the options can be used.
std::string check_svm_train_options(const svm_train_options& o);

// The settings of one training with C `C` and gamma `gamma` (both as svm-train
// reads them) of a set of `examples` examples and `features` features.
brindle::settings to_settings(const svm_train_options& o, double C, double gamma, long examples,
                              long features);

// The gamma svm-train uses when -g is not given.
double default_gamma(long features);

#endif
