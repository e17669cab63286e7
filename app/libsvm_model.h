// LIBSVM's model files: the model as its text holds it, the text both
// ways, and the conversions between it and our own model (the trained set
// with its multipliers and threshold, and the model record beside it).
//
// A LIBSVM model keeps its support vectors grouped by class, in the order
// of its labels, each with nr_class - 1 coefficients: for the pair of
// classes i < j (positions among the labels) the support vectors of class i
// keep their coefficient in slot j - 1, those of class j in slot i. The
// pair's decision value is sum coef K(sv, x) - rho, positive for class i.
// Ours keeps the labels ascending, the smaller of a pair as -1 and the
// multipliers by the position of the example in the model's set, with
// f(x) = b + sum alpha K(sv, x) positive for the larger label; the
// conversions turn one into the other without changing a prediction.
#ifndef ORVANE_APP_LIBSVM_MODEL_H
#define ORVANE_APP_LIBSVM_MODEL_H

#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/tasks/model_record.h"
#include "engine/data/example_set.h"
#include "engine/kernel/kernel.h"

// LIBSVM's -s and -t numbers.
namespace libsvm_type {
enum : int { c_svc = 0, nu_svc = 1, one_class = 2, epsilon_svr = 3, nu_svr = 4 };
}
namespace libsvm_kernel_kind {
enum : int { linear = 0, polynomial = 1, rbf = 2, sigmoid = 3, precomputed = 4 };
}

// What the LIBSVM commands cannot do, with the reason (a model text that
// cannot be read, a model that has no LIBSVM form).
struct libsvm_failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct libsvm_model {
  int svm_type = libsvm_type::c_svc;
  int kernel_type = libsvm_kernel_kind::rbf;
  long degree = 3;
  double gamma = 0;
  double coef0 = 0;
  long nr_class = 2;
  // One per pair of classes (i, j), i < j, in the order (0,1), (0,2), ...
  // (1,2), ...; one for the other tasks.
  std::vector<double> rho;
  // Classification: the labels and the support vectors of each class.
  std::vector<double> labels;
  std::vector<long> nr_sv;
  // The sigmoids of the pairs (probA and probB, one per pair), or the
  // Laplace scale of a regression (probA alone); empty when the model was
  // trained without probability outputs.
  std::vector<double> probA;
  std::vector<double> probB;
  // Per support vector: its coefficients (nr_class - 1 of them; one for
  // the other tasks) and its attributes, indexed as the file writes them
  // (a precomputed kernel's vectors hold only attribute 0, their place).
  std::vector<std::vector<double>> coefficients;
  std::vector<std::vector<attribute_pair>> vectors;

  bool classification() const {
    return svm_type == libsvm_type::c_svc || svm_type == libsvm_type::nu_svc;
  }
  long total_sv() const { return static_cast<long>(vectors.size()); }
  bool has_probability() const;
  // The place of the pair of classes i < j among the rhos and sigmoids.
  long pair_index(long i, long j) const;
  // The first support vector of each class (classification).
  std::vector<long> class_starts() const;
};

// Writes the model as LIBSVM writes it.
void write_libsvm_model(std::ostream& out, const libsvm_model& model);
// Reads a model text. Throws libsvm_failure naming the line on anything
// that is not a model: an unknown keyword, a missing or inconsistent
// count, a line of support vectors that cannot be read.
libsvm_model read_libsvm_model(std::istream& in);
// Whether a text begins as a LIBSVM model (its first word is "svm_type").
// The stream is left where it was.
bool is_libsvm_model_text(std::istream& in);

// The names LIBSVM's files give the tasks and kernels.
const char* libsvm_svm_type_name(int svm_type);
const char* libsvm_kernel_type_name(int kernel_type);

// The engine kernel that computes LIBSVM's kernel of the model's type with
// its degree, gamma and coef0: the dot kernel, the polynomial kernel
// (gamma <x,y> + coef0)^degree, the radial kernel, the neural kernel
// tanh(gamma <x,y> + coef0), or the precomputed kernel.
std::unique_ptr<kernel_c> libsvm_kernel(int kernel_type, long degree, double gamma, double coef0);
std::unique_ptr<kernel_c> libsvm_kernel(const libsvm_model& model);

// Our model as LIBSVM's: `set` is the model's example set as Predict reads
// it (the support vectors with their multipliers and the threshold),
// `record` its record. `label_order` gives the order of the labels in the
// LIBSVM model (the record's labels, ascending, when empty). Throws
// libsvm_failure with the reason when the model has no LIBSVM form: a
// kernel LIBSVM does not have, attributes scaled by the model itself, a
// least prediction.
// `first_index` is the index LIBSVM's text gives the set's attribute 0: 1
// for sets read from our files (whose text counts from 1), 0 for sets made
// from LIBSVM's files by svm-train, which keep the file's indices.
libsvm_model libsvm_from_model(const example_set_c& set, const model_record& record,
                               const std::vector<double>& label_order = {}, int first_index = 1);

// LIBSVM's model as our model text: the example set of its support vectors
// with their multipliers, then the record (task, labels, one-vs-one
// machines, kernel), so that Predict applies it as any model it wrote
// itself. Throws libsvm_failure for the precomputed kernel, whose
// values no example set of ours carries.
std::string model_text_from_libsvm(const libsvm_model& model);

#endif
