// The precomputed kernel of LIBSVM's -t 4: every example carries its
// kernel values with the training examples as its attributes, and its own
// place among them (counted from 1) as attribute 0. K(x, y) is the value y
// holds at the attribute x's place names, so a model needs of each support
// vector only its place, and a new example needs its values against the
// training examples. The matrix given is taken as symmetric.
#ifndef BRINDLE_KERNEL_PRECOMPUTED_H
#define BRINDLE_KERNEL_PRECOMPUTED_H

#include <iosfwd>

#include "engine/kernel/kernel.h"

class kernel_precomputed_c final : public kernel_c {
 public:
  using kernel_c::calculate_K;
  void input(std::istream& in) override;
  void output(std::ostream& out) const override;
  double calculate_K(const svm_example& x, const svm_example& y) const override;
  void compute_row(long i, double* row) const override;
  void compute_row_part(long i, const long* cols, long from, long to, double* out,
                        row_scratch& scratch) const override;
  bool rows_in_parallel() const override { return true; }
};

// The place an example of a precomputed set names (its attribute 0,
// truncated to a whole number); 0 when it has none.
long precomputed_place(const svm_example& e);

#endif
