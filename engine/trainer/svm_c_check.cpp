// svm_c::check_state: the trainer's conditions recomputed from the
// multipliers, apart from the training loop's own bookkeeping.
#include <algorithm>
#include <cmath>

#include "engine/kernel/kernel.h"
#include "engine/trainer/svm_c.h"

svm_c::state_check svm_c::check_state() {
  state_check c;
  c.active = examples_total;
  for (long i = 0; i < examples_total; i++) {
    c.worst_lambda = std::min(c.worst_lambda, lambda(i));
    double s = 0;
    for (long j = 0; j < examples_total; j++) s += all_alphas[j] * kernel->calculate_K(i, j);
    c.worst_sum_error = std::max(c.worst_sum_error, std::fabs(s - sum[i]));
    c.alpha_total += all_alphas[i];
  }
  return c;
}
