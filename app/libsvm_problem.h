// A data file as LIBSVM's programs read it: one example a line, its label
// and then INDEX:VALUE items with ascending indices (from 0). Attributes
// keep the index the file gives them, so a model written from them names
// the same indices, and a precomputed kernel finds its place at index 0.
#ifndef ORVANE_APP_LIBSVM_PROBLEM_H
#define ORVANE_APP_LIBSVM_PROBLEM_H

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "engine/data/example_set.h"
#include "engine/core/globals.h"

struct libsvm_problem {
  std::vector<double> y;
  std::vector<std::vector<attribute_pair>> x;
  // The largest index of any attribute (0 for a file without attributes):
  // LIBSVM's number of features.
  long max_index = 0;
  // The index the example sets made of the problem give their attribute 0:
  // 1 as in our own files, or 0 when some example has an attribute 0 (a
  // precomputed kernel's place, a file counted from 0). Sets that hold
  // every attribute of every example are dense, which the kernels' fast
  // rows need.
  int first_index = 1;

  long size() const { return static_cast<long>(y.size()); }
  // The example of row i (it points into this problem's storage).
  svm_example example(long i) const;
  // The rows given, in that order.
  libsvm_problem subset(const std::vector<long>& rows) const;
};

// A line that is not an example; `line` counts from 1.
struct libsvm_format_error {
  long line = 0;
};

// Reads every line of `in`. Throws libsvm_format_error for the first line
// that is not LABEL followed by INDEX:VALUE items with ascending indices,
// every number whole and finite (an empty line, a missing value, a word
// that is no number). A '#' begins a comment to the end of the line.
libsvm_problem read_libsvm_problem(std::istream& in);

// Whether a word is a number as LIBSVM's files write them: an optional
// sign, digits with an optional point and digits, an optional exponent.
bool is_libsvm_number(const char* begin, const char* end);
// The number a whole text is in that form (and finite), or nothing.
std::optional<double> libsvm_number(const std::string& text);

// For a precomputed kernel: the reason the problem's examples do not each
// begin with their place (0:PLACE, PLACE from 1 to the number of columns),
// in LIBSVM's words, or empty.
std::string precomputed_problem(const libsvm_problem& problem);

// An example set of the rows of `problem` with the labels `ys` (one per
// row), each attribute at its index less first_index, without multipliers.
void fill_example_set(const libsvm_problem& problem, const std::vector<long>& rows,
                      const std::vector<double>& ys, example_set_c& set);

#endif
