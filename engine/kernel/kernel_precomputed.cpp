/*
 * Looks kernel values up instead of computing them: one example supplies a place, and the other is
 * searched for the value it holds there. Full rows repeat this lookup for each example of the set,
 * while partial rows go through compute_K_part.
 */
#include "engine/kernel/kernel_precomputed.h"

#include <cmath>
#include <istream>
#include <ostream>

#include "engine/data/example_set.h"
#include "engine/kernel/kernel_reading.h"

long precomputed_place(const svm_example& e) {
  if (e.length == 0 || e.pairs[0].index != 0) return 0;
  const double place = e.pairs[0].value;
  // The negated test also rejects NaN, and the bound keeps the cast in range even for a 32-bit
  // long; 2.9 becomes 2.
  if (!(std::fabs(place) < 2147483648.0)) return 0;
  return static_cast<long>(place);
}

void kernel_precomputed_c::input(std::istream& in) {
  kernel_reading::for_each_line(
      in, [](std::istream& s) { kernel_reading::ignore_unknown(kernel_reading::read_word(s)); });
}

void kernel_precomputed_c::output(std::ostream& out) const { out << "type precomputed\n"; }

double kernel_precomputed_c::calculate_K(const svm_example& x, const svm_example& y) const {
  const long place = precomputed_place(x);
  return place > 0 ? x_i(y, place) : 0.0;
}

void kernel_precomputed_c::compute_row(long i, double* row) const {
  const svm_example x = examples->get_example(i);
  for (long j = 0; j < examples_size; ++j) row[j] = calculate_K(x, examples->get_example(j));
}

void kernel_precomputed_c::compute_row_part(long i, const long* cols, long from, long to,
                                            double* out, row_scratch&) const {
  compute_K_part(i, cols, from, to, out);
}
