// What the three nu trainers share beyond their class declarations.
#ifndef BRINDLE_SVM_NU_DETAIL_H
#define BRINDLE_SVM_NU_DETAIL_H

#include <algorithm>

namespace svm_nu_detail {

// The multiplier of the k-th example (from 0) of a side that holds `half`
// in all, none above `bound`: the first ones at the bound, the next the
// rest, the others 0.
inline double bounded_share(long k, double half, double bound) {
  return std::min(bound, std::max(0.0, half - k * bound));
}

}  // namespace svm_nu_detail

#endif
