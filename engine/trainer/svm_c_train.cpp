// The decomposition trainer: one optimisation step of the working set, the
// global KKT test and the training loop.
#include "engine/trainer/svm_c.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>

#include "engine/kernel/kernel.h"
#include "engine/data/parameters.h"
#include "engine/trainer/svm_c_detail.h"

using svm_detail::infinity_bound;

// ---------------------------------------------------------------------------
// One optimisation step

double svm_c::qp_objective(const double* p) const {
  // Computes p'Hp / 2 + c'p. H is taken as symmetric, so a pair (j, i) is visited once, with j <
  // i, and stands for both of its entries, while the diagonal is halved. With H = [[2, 1], [1,
  // 2]], c = (-1, -1) and p = (1, 1), row 0 adds 1 * (1 - 1) = 0 and row 1 adds 1 * (1 + 1 - 1) =
  // 1, so the result is 1.
  const long n = qp.n;
  const double* H = qp.H;
  double result = 0;
  for (long i = 0; i < n; i++) {
    double inner = H[i * n + i] * p[i] / 2;
    for (long j = 0; j < i; j++) inner += p[j] * H[j * n + i];
    result += p[i] * (inner + qp.c[i]);
  }
  return result;
}

// Solves the working set's QP in primal, then cleans the solution: values near a bound are put on
// it, the equality constraint is repaired and the objective is compared with the one at entry.
// all_alphas is only read here. It keeps the values from before the step until train() calls
// put_optimizer_values(), which is what makes the rollback at the end possible.
void svm_c::optimize() {
  const long start_time = get_time();
  const long n = working_set_size;
  // An empty training set has nothing to optimise (and the solver needs
  // at least one variable).
  if (n <= 0) return;
  const int v = verbosity();
  qp.n = n;
  double* p = primal.data();
  double total = 0;
  // The examples outside the working set stay fixed, so the step must preserve the sum of the
  // signed alphas inside it. Alphas of 0.5 and -0.2 give a right-hand side of 0.3.
  for (long k = 0; k < n; k++) total += all_alphas[working_set[k]];
  qp.b[0] = total;
  // Must be taken before the solver runs, because the solver leaves its result in the same array
  // p.
  double old_target = qp_objective(p);
  double new_target = old_target;
  double local_is_zero = is_zero;
  long n_free = n;
  bool error = false;

  smo.set_max_allowed_error(convergence_epsilon * kkt_unit);
  int result;
  // Without a bias there is no equality constraint, hence no multiplier for it: lambda_WS is then
  // 0, and the terms below that use it vanish.
  if (biased) {
    result = smo.smo_solve(&qp, p);
    lambda_WS = smo.get_lambda_eq();
  } else {
    result = smo.smo_solve_single(&qp, p);
    lambda_WS = 0;
  }

  // Regression: a variable at zero may do better on the other side of the
  // tube.
  if (!is_pattern) {
    const int quadratic_loss_neg = parameters->quadraticLossNeg;
    const int quadratic_loss_pos = parameters->quadraticLossPos;
    bool switched = true;
    // A flip changes the QP for the other variables too, so the solver runs again after the scan.
    // A scan that flips nothing ends the loop, and three passes are the limit.
    for (int pass = 0; pass < 3 && switched; pass++) {
      switched = false;
      for (long i = 0; i < n; i++) {
        // Written as a negated comparison so that a NaN is skipped as well as a value clearly
        // above zero.
        if (!(p[i] < is_zero)) continue;
        // Gradient the variable would have on the other side of the tube. The linear terms of the
        // two sides add up to epsilon_neg + epsilon_pos: with both at 0.1 and c = 0.5 here, the
        // other side has 0.2 - 0.5 = -0.3. The products with H change sign too, hence the
        // subtraction.
        double g = epsilon_neg + epsilon_pos - qp.c[i];
        for (long j = 0; j < n; j++) g -= p[j] * qp.H[i * n + j];
        if (qp.A[i] > 0) {
          g -= lambda_WS;
        } else {
          g += lambda_WS;
        }
        // A gradient below the negative tolerance means that growing on the other side would lower
        // the objective. The tolerance is the one given to the solver, so differences it regards
        // as noise cause no flip.
        if (g < -convergence_epsilon * kkt_unit) {
          switched = true;
          // A, which_alpha, p, c, u and H describe the same variable and have to change together.
          // Negating both A and p leaves the signed alpha A * p as it was, so the equality
          // constraint still holds.
          qp.A[i] = -qp.A[i];
          which_alpha[i] = -which_alpha[i];
          p[i] = -p[i];
          qp.c[i] = epsilon_neg + epsilon_pos - qp.c[i];
          // Cneg bounds the alphas above zero and Cpos those below zero. With quadratic loss this
          // bound is replaced further down.
          qp.u[i] = qp.A[i] > 0 ? Cneg : Cpos;
          // Row and column i are both negated. The diagonal entry is hit by both statements when j
          // == i and so keeps its sign.
          for (long j = 0; j < n; j++) {
            qp.H[i * n + j] = -qp.H[i * n + j];
            qp.H[j * n + i] = -qp.H[j * n + i];
          }
          // With quadratic loss the diagonal carries an extra term that belongs to one side.
          // which_alpha already holds the new side here: arriving on a side with quadratic loss
          // adds its term and lifts the upper bound, and leaving it takes the term off again.
          double& diag = qp.H[i * n + i];
          if (quadratic_loss_neg) {
            if (which_alpha[i] > 0) {
              diag += quadratic_neg;
              qp.u[i] = infinity_bound;
            } else {
              diag -= quadratic_neg;
            }
          }
          if (quadratic_loss_pos) {
            if (which_alpha[i] < 0) {
              diag += quadratic_pos;
              qp.u[i] = infinity_bound;
            } else {
              diag -= quadratic_pos;
            }
          }
        }
      }
      result = smo.smo_solve(&qp, p);
      if (biased) lambda_WS = smo.get_lambda_eq();
    }
  }

  if (v >= 5) {
    output_stream << "smo ended with result " << result << std::endl;
    output_stream << "lambda_WS = " << lambda_WS << std::endl;
    output_stream << "smo: Resulting values:" << std::endl;
    for (long k = 0; k < n; k++) output_stream << k << ": " << p[k] << std::endl;
  }
  // An undefined objective never descends: the loop below would wait for
  // it for ever.
  if (!finite_step(old_target, p, n)) {
    time_optimize += get_time() - start_time;
    return;
  }

  // Each round puts values within local_is_zero of a bound onto it, repairs the constraint and
  // tests for descent. If the objective did not fall, the tolerance is widened so that at least
  // the free value nearest to a bound gets snapped, and the round repeats.
  const double descend = parameters->descend;
  for (;;) {
    n_free = n;
    // Starts as the required sum and has each A * p subtracted, so it ends as the amount by which
    // the constraint is missed.
    double constraint_sum = qp.b[0];
    if (biased) {
      for (long i = 0; i < n; i++) {
        if (p[i] <= local_is_zero) {
          p[i] = qp.l[i];
          n_free--;
        } else if (qp.u[i] - p[i] <= local_is_zero) {
          p[i] = qp.u[i];
          n_free--;
        }
        constraint_sum -= qp.A[i] * p[i];
      }
      if (n_free < 1) {
        // With no free variable left, nothing can absorb the remainder. Setting old_target to the
        // lowest bound makes the descent test fail and leads to the branch that restores the old
        // alphas.
        if (std::fabs(constraint_sum) > n * is_zero) {
          if (v >= 5) {
            output_stream << "WARNING: No SVs, constraint_sum = " << constraint_sum
                          << std::endl;
          }
          old_target = -infinity_bound;
          error = true;
        }
      } else {
        // Spreads the remainder evenly over the free variables. With b = 0, A = (1, -1) and p =
        // (0.5, 0.3) the remainder is -0.2, so the share is -0.1 and both values become 0.4, which
        // sums to 0 again.
        constraint_sum /= n_free;
        if (v >= 5) {
          output_stream << "adjusting " << n_free << " alphas by " << constraint_sum
                        << std::endl;
        }
        for (long i = 0; i < n; i++) {
          if (qp.l[i] < p[i] && p[i] < qp.u[i]) p[i] += qp.A[i] * constraint_sum;
        }
      }
    }
    new_target = qp_objective(p);
    if (!finite_step(new_target, p, n)) break;
    if (new_target < old_target) {
      // A descent of at most descend is kept, as p is better than before, but it still counts as a
      // convergence error. A larger one clears the count.
      if (old_target - new_target > descend) {
        convergence_errors = 0;
      } else {
        error = true;
      }
      if (v >= 5) output_stream << "descend = " << old_target - new_target << std::endl;
      break;
    }
    // Another round could change nothing: either there is no free value left to snap, or the QP
    // has no bias and the snapping above is skipped.
    if (n_free < 1 || !biased) {
      if (v >= 5) {
        output_stream << "WARNING: no descend (" << old_target - new_target << " <= "
                      << descend << "), stopping." << std::endl;
      }
      error = true;
      break;
    }
    local_is_zero = infinity_bound;
    for (long i = 0; i < n; i++) {
      if (qp.l[i] < p[i] && p[i] < qp.u[i]) {
        local_is_zero = std::min(local_is_zero, p[i] - qp.l[i]);
        local_is_zero = std::min(local_is_zero, qp.u[i] - p[i]);
      }
    }
    // While no errors have piled up the tolerance goes to twice the smallest distance. If the
    // nearest free value is 0.001 from its bound, values within 0.002 are snapped in the next
    // round. After earlier errors it is the bare distance, which snaps fewer.
    if (convergence_errors == 0) local_is_zero *= 2;
    if (v >= 5) {
      output_stream << "WARNING: no descend (" << old_target - new_target << " <= "
                    << descend << "), adjusting is_zero to " << local_is_zero
                    << std::endl;
      output_stream << "new_target = " << new_target << std::endl;
    }
  }

  if (error) {
    convergence_errors++;
    // The step is undone only if it made the objective worse. all_alphas still holds the old
    // signed values, and multiplying by the current A gives the right primal even for variables
    // flipped above.
    if (new_target > old_target) {
      for (long k = 0; k < n; k++) p[k] = qp.A[k] * all_alphas[working_set[k]];
      if (v >= 5) {
        output_stream << "WARNING: Convergence error, restoring old primals" << std::endl;
      }
    }
  }
  // On the 51st error in the count the tolerance doubles, for instance from 0.001 to 0.002, and
  // counting starts afresh. feasible_epsilon follows it so that candidate selection and the KKT
  // test use the same precision.
  if (convergence_errors > 50) {
    convergence_epsilon *= 2;
    feasible_epsilon = convergence_epsilon;
    if (v >= 1) {
      output_stream << "WARNING: reducing KKT precision to " << convergence_epsilon
                    << std::endl;
    }
    convergence_errors = 0;
  }
  time_optimize += get_time() - start_time;
}

// Checks the objective first and then the values up to the first one that is not finite. The flag
// is set here but not cleared: train() resets it at its start and turns it into a failure after
// the step.
bool svm_c::finite_step(double objective, const double* values, long n) {
  bool finite = std::isfinite(objective);
  for (long k = 0; k < n && finite; k++) finite = std::isfinite(values[k]);
  if (!finite) step_not_finite = true;
  return finite;
}

namespace {

// The largest value a kernel row holds (they are kept in single precision).
const double largest_row_value = 3.4028234663852886e38;

// A stream writes six significant digits and switches to exponents, which keeps very large and
// very small values readable. std::to_string would print fixed notation, with dozens of digits for
// 3.4e38 and 0.000000 for a tiny value.
std::string number_text(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

const char* const overflow_advice =
    "Choose kernel parameters whose values stay smaller (a lower degree, a smaller a, lambda "
    "or gamma) or scale the examples.";

}  // namespace

void svm_c::refuse_overflowing_kernel() {
  for (long i = 0; i < examples_total; i++) {
    const double value = kernel->calculate_K(i, i);
    // The negated form also refuses a NaN. Testing the diagonal suffices for a positive
    // semidefinite kernel, where |K(x, y)| is at most the larger of K(x, x) and K(y, y).
    if (!(std::fabs(value) <= largest_row_value)) {
      throw training_exception(
          "The kernel's values overflow on the training set: K(x, x) of a training example is " +
          number_text(value) + ", beyond the " + number_text(largest_row_value) +
          " the training can hold. " + overflow_advice);
    }
  }
}

// ---------------------------------------------------------------------------
// Training loop and convergence test

void svm_c::free_gradient_sums(double& alpha_total, double& total, long& count) {
  free_gradient_sums_with(alpha_total, total, count, [this](long i) { return nabla(i); });
}

// Returns 1 if the KKT conditions hold on the active examples to within convergence_epsilon.
// lambda_eq has to be settled first because lambda(i) reads it. The call is not a pure test: it
// stores lambda_eq, and it projects the alphas when the equality constraint is violated.
int svm_c::convergence() {
  const long start_time = get_time();
  const int v = verbosity();
  int result = 1;
  if (!biased) {
    lambda_eq = 0;
  } else {
    double alpha_total = 0;
    double total = 0;
    long count = 0;
    free_gradient_sums(alpha_total, total, count);
    if (v >= 4) output_stream << "lambda_eq = " << total / count << std::endl;
    if (count == 0) {
      lambda_eq = lambda_WS;
      if (v >= 4) {
        output_stream << "*** no SVs in convergence(), lambda_eq = " << lambda_eq << "."
                      << std::endl;
      }
    } else {
      lambda_eq = total / count;
    }
    // The more errors have piled up, the less the average over the free alphas counts. From 3 to
    // 20 errors the solver's multiplier is used. From 21 on the two are blended: 21 errors give it
    // a weight of 1/20, 30 a half and 40 the whole.
    if (convergence_errors > 2) {
      if (convergence_errors < 21) {
        lambda_eq = lambda_WS;
        if (v >= 5) {
          output_stream << "Re-calculated lambda_eq from WS: " << lambda_eq << std::endl;
        }
      } else {
        lambda_eq = ((convergence_errors - 20) * lambda_WS +
                     (40 - convergence_errors) * lambda_eq) / 20;
        if (v >= 5) {
          output_stream << "Re-Re-calculated lambda from WS: " << lambda_eq << std::endl;
        }
        // Beyond 40 errors lambda_eq is chosen so that the gradient condition of one working-set
        // example holds exactly. The index follows the error count, so successive errors try
        // different examples.
        if (convergence_errors > 40 && working_set_size > 0) {
          const long e = working_set[convergence_errors % working_set_size];
          lambda_eq = is_alpha_neg(e) <= 0 ? nabla(e) : -nabla(e);
          if (v >= 5) {
            output_stream << "set lambda_eq to nabla(" << e << "): " << lambda_eq
                          << std::endl;
          }
        }
      }
    }
    // Snapping and rounding can make the sum drift. The alphas are corrected at once, but the
    // result is still 0, so training goes on with another step.
    if (std::fabs(sum_alpha + alpha_total) > convergence_epsilon) {
      project_to_constraint();
      if (v >= 4) {
        output_stream << "No convergence: equality constraint violated: |"
                      << sum_alpha + alpha_total << "| >> 0" << std::endl;
      }
      result = 0;
    }
  }
  // Stops at the first violator and is skipped if the constraint test has already failed.
  for (long i = 0; i < examples_total && result; i++) {
    if (lambda(i) < -convergence_epsilon) result = 0;
  }
  time_convergence += get_time() - start_time;
  return result;
}

// Starting from 0 keeps the result at or below 0, so its negation is the largest KKT violation:
// lambdas of 0.3 and -0.002 give -0.002, a reached precision of 0.002.
double svm_c::min_lambda() {
  double m = 0;
  for (long i = 0; i < examples_total; i++) m = std::min(m, lambda(i));
  return m;
}

void svm_c::print_working_set() {
  output_stream << "WS is: ";
  for (long k = 0; k < working_set_size; k++) {
    const long e = working_set[k];
    const int side = is_alpha_neg(e);
    if (side > 0) output_stream << "+" << e << " ";
    if (side < 0) output_stream << "-" << e << " ";
  }
  output_stream << std::endl << "WS alphas: ";
  for (long k = 0; k < working_set_size; k++) {
    const double a = all_alphas[working_set[k]];
    output_stream << a;
    // The caret marks an alpha at its upper bound in size, close to Cneg above zero or to -Cpos
    // below it.
    if (a > Cneg - is_zero || a < is_zero - Cpos) output_stream << "^";
    output_stream << " ";
  }
  output_stream << std::endl << "WS nablas: ";
  for (long k = 0; k < working_set_size; k++) {
    output_stream << nabla(working_set[k]) << " ";
  }
  output_stream << std::endl << "WS lambdas: ";
  for (long k = 0; k < working_set_size; k++) {
    output_stream << lambda(working_set[k]) << " ";
  }
  output_stream << std::endl << "WS at_bounds: ";
  for (long k = 0; k < working_set_size; k++) {
    output_stream << at_bound[working_set[k]] << " ";
  }
  output_stream << std::endl;
}

// Repeats optimise, write back, test, shrink and select until the KKT test holds for the whole set
// or the iteration limit is reached, then derives the threshold b and stores the model in
// training_set. A cancelled run returns an empty svm_result, and a numeric failure throws
// training_exception.
svm_result svm_c::train(example_set_c* training_set) {
  // The random fill of small working sets draws from the generator of this
  // training's task, never from one that earlier trainings moved on.
  const random_scope draws;
  examples = training_set;
  test_set = training_set;
  const int v = verbosity();
  if (v >= 4) output_stream << "training started" << std::endl;
  // Both fields hold the start time for now and are replaced by the elapsed time later.
  time_init = time_all = get_time();
  examples_total = training_set->size();
  all_alphas = training_set->get_alphas();
  all_ys = training_set->get_ys();

  const long param_working_set_size = parameters->working_set_size;
  // The working set cannot exceed the number of examples. The caller's parameter is changed for
  // the run, so each way out below puts param_working_set_size back.
  if (examples_total < param_working_set_size) {
    parameters->working_set_size = examples_total;
    working_set_size = examples_total;
  }

  // What ends the training without a model: the arrays are released and
  // the parameters left as they were given.
  auto fail = [&](const std::string& text) {
    // Also reached before init_optimizer() has run, from the kernel and C checks below, so
    // exit_optimizer() has to cope with that.
    exit_optimizer();
    parameters->working_set_size = param_working_set_size;
    output_stream << "*** ERROR: " << text << std::endl;
    throw training_exception(text);
  };
  step_not_finite = false;
  try {
    refuse_overflowing_kernel();
  } catch (const training_exception& e) {
    fail(e.error_msg);
  }
  // A C of 0 or less asks for an automatic value: a mean K(x, x) of 4 gives C = 0.25. Cpos and
  // Cneg depend on C and are read again.
  if (parameters->C <= 0 && examples_total > 0) {
    // C = 1 / mean K(i, i) needs a mean above 0: a kernel that is 0 on
    // every example (attributes that are all constant, scaled to 0) gives
    // no finite C, and the multipliers would grow without end.
    const double mean = avg_norm2();
    if (!(mean > 0) || !std::isfinite(1 / mean)) {
      fail("C cannot be set automatically: the mean of K(x, x) over the training examples is " +
           number_text(mean) + ", so 1 / mean K(x, x) is no C above 0 (are all attributes "
           "constant?). Give C.");
    }
    parameters->C = 1 / mean;
    Cpos = parameters->get_Cpos();
    Cneg = parameters->get_Cneg();
    if (v >= 2) output_stream << "C set to " << parameters->C << " (automatic)" << std::endl;
  }
  // With 30 positive examples out of 100, Lpos becomes 0.3 and Lneg 0.7. This must follow the
  // choice of C, since both bounds are read anew here.
  if (parameters->balance_cost && training_set->size() > 0) {
    const double n = static_cast<double>(training_set->size());
    parameters->Lpos = training_set->size_pos() / n;
    parameters->Lneg = training_set->size_neg() / n;
    Cpos = parameters->get_Cpos();
    Cneg = parameters->get_Cneg();
  }

  if (v >= 4) output_stream << "Initing optimizer" << std::endl;
  init_optimizer();
  long iteration = 0;
  const long limit = parameters->max_iterations;
  if (v >= 4) output_stream << "Initing working set" << std::endl;
  init_working_set();
  time_init = get_time() - time_init;

  bool converged = false;
  time_up = false;
  cancelled = false;
  while (iteration < limit) {
    // Leaving here keeps converged false. The code after the loop looks at cancelled first, to
    // tell an abandoned run from one that ran out of iterations.
    if (sink != nullptr && report_progress(iteration, limit)) break;
    iteration++;
    if (v >= 5) print_working_set();
    if (v >= 4) {
      output_stream << "optimizer iteration " << iteration << std::endl;
    } else if (v == 3) {
      output_stream << "." << std::flush;
    }
    optimize();
    // Has to come before put_optimizer_values(), so that a value that is not finite does not get
    // into the alphas and sums.
    if (step_not_finite) {
      fail("The training stopped at iteration " + std::to_string(iteration) +
           ": the objective or a multiplier is no longer a finite number (the kernel's values "
           "or C overflow). " + overflow_advice);
    }
    put_optimizer_values();
    converged = convergence();
    if (converged) {
      if (v >= 3) output_stream << std::endl;
      // Regression can leave alphas within is_zero of zero. Setting them to 0 changes the total,
      // so the constraint is projected again. The classifier's QP has a lower bound of exactly 0
      // and needs no such step.
      if (!is_pattern) {
        for (long i = 0; i < examples_total; i++) {
          if (std::fabs(all_alphas[i]) <= is_zero) all_alphas[i] = 0;
        }
        project_to_constraint();
      }
      // So far the test covered the active examples only, and with errors pending it may have used
      // a substitute lambda_eq. The shrunk examples are brought back and the whole set is tested
      // before convergence is believed.
      if (examples_total < training_set->size() || convergence_errors > 0) {
        if (v >= 2) {
          output_stream << "***** Checking convergence for all variables" << std::endl;
        }
        const long remembered = convergence_errors;
        reset_shrinked();
        converged = convergence();
        // Training goes on, so the error count from before the reset is put back and the kernel is
        // told the current number of examples.
        if (!converged) {
          kernel->set_examples_size(examples_total);
          convergence_errors = remembered;
        }
      }
      if (!is_pattern && converged) {
        // The examples that were shrunk come back with the leftovers the
        // solver gave them (+-is_zero); they are put at zero like the
        // active ones above, so that the model carries no such alphas.
        bool snapped = false;
        for (long i = 0; i < examples_total; i++) {
          if (std::fabs(all_alphas[i]) <= is_zero) {
            snapped = snapped || all_alphas[i] != 0;
            all_alphas[i] = 0;
            at_bound[i]++;
          }
        }
        if (snapped) project_to_constraint();
        // Snapping and projecting moved alphas after the last test, so the result has to be
        // confirmed. If it fails, training continues.
        converged = convergence();
      }
      if (converged) {
        if (v >= 1) output_stream << "*** Convergence" << std::endl;
        // Replaces the requested tolerance by the precision measured, in particular when repeated
        // errors had loosened it.
        if (v >= 2 || convergence_epsilon > parameters->convergence_epsilon) {
          convergence_epsilon = -min_lambda();
        }
        break;
      }
      // Shrinking had set aside examples that still mattered. The counters restart, and an example
      // now has to stay content at its bound for ten more tests before it is shrunk.
      shrink_const += 10;
      for (long i = 0; i < examples_total; i++) at_bound[i] = 0;
    }
    // The order matters: shrinking changes which examples are active, the selection picks from
    // those, and the QP is then filled for the selection.
    shrink();
    calculate_working_set();
    update_working_set();
    if (v >= 4) {
      long at_lower = 0;
      long at_upper = 0;
      long shrinked = 0;
      for (long i = 0; i < examples_total; i++) {
        const double a = all_alphas[i];
        if (std::fabs(a) < is_zero) {
          at_lower++;
        } else if (a - Cneg > -is_zero || a + Cpos < is_zero) {
          at_upper++;
        }
        if (at_bound[i] >= shrink_const) shrinked++;
      }
      output_stream << examples_total << " variables total, " << at_lower
                    << " variables at lower bound, " << at_upper
                    << " variables at upper bound, " << shrinked << " variables shrinked"
                    << std::endl;
    }
  }

  iterations_run = iteration;
  if (cancelled) {
    // The run is abandoned: no threshold, no statistics.
    if (examples_total < training_set->size()) reset_shrinked();
    exit_optimizer();
    parameters->working_set_size = param_working_set_size;
    return svm_result();
  }
  if (!converged) {
    time_up = true;
    output_stream << "*** No convergence: Time up." << std::endl;
    // Brings the shrunk examples back first, so that the precision and the threshold below cover
    // the whole set.
    if (examples_total < training_set->size()) reset_shrinked();
    // The statistics state the precision actually reached.
    convergence_epsilon = -min_lambda();
  }
  time_all = get_time() - time_all;
  // A multiplier or sum that overflowed between the steps' checks (the
  // variants' own steps, the gradient sums) leaves no model.
  for (long i = 0; i < examples_total; i++) {
    if (!std::isfinite(all_alphas[i]) || !std::isfinite(sum[i])) {
      fail("The training ended with a multiplier or a decision value that is no finite number "
           "(the kernel's values or C overflow). " + std::string(overflow_advice));
    }
  }

  // Threshold: from the free alphas, else from those at zero, else from all.
  double total = 0;
  long count = 0;
  for (long i = 0; i < examples_total; i++) {
    // A free alpha lies exactly on the edge of the margin or tube, so it determines b. In
    // regression with y = 2, sum = 1.5, epsilon_neg = 0.1 and no quadratic term, b is 0.4 and the
    // prediction 1.9, just 0.1 below y. The average over the free alphas evens out rounding.
    if (is_free_pos(i)) {
      total += all_ys[i] - sum[i] - epsilon_neg - quadratic_term(i);
      count++;
    } else if (is_free_neg(i)) {
      total += all_ys[i] - sum[i] + epsilon_pos + quadratic_term(i);
      count++;
    }
    training_set->put_alpha(i, all_alphas[i]);
  }
  double b_without_free = 0;
  // A variant may supply a threshold of its own here. It is taken as a single sample, so the
  // fallbacks below are skipped.
  if (count == 0 && threshold_without_free(b_without_free)) {
    total = b_without_free;
    count = 1;
  }
  if (count == 0) {
    for (long i = 0; i < examples_total; i++) {
      const double a = all_alphas[i];
      if (-is_zero < a && a < is_zero) {
        total += all_ys[i] - sum[i];
        count++;
      }
    }
  }
  if (count == 0) {
    for (long i = 0; i < examples_total; i++) {
      total += all_ys[i] - sum[i];
      count++;
    }
  }
  // The last fallback counts each example, so a count of 0 is left only for an empty training set,
  // whose threshold is 0.
  const double b = count > 0 ? total / count : 0.0;
  if (!std::isfinite(b)) {
    fail("The training ended with a threshold b that is no finite number (the kernel's values "
         "or C overflow). " + std::string(overflow_advice));
  }
  training_set->put_b(b);

  if (v >= 2) {
    output_stream << "Done training: " << iteration << " iterations." << std::endl;
    double target = 0;
    for (long i = 0; i < examples_total; i++) {
      target += all_alphas[i] * (sum[i] / 2 - all_ys[i] + epsilon_pos);
    }
    output_stream << "Target function: " << target << std::endl;
  }

  // The statistics must be taken before exit_optimizer() releases the arrays.
  svm_result result = print_statistics();
  exit_optimizer();
  training_set->set_initialised_alpha();
  parameters->working_set_size = param_working_set_size;
  return result;
}
