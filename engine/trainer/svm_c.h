// The decomposition trainer of the Brindle engine and its two plain
// variants, classification (svm_pattern_c) and epsilon-insensitive
// regression (svm_regression_c).
//
// svm_c keeps one signed multiplier alpha per training example, alpha in
// [-Cpos, Cneg]. Each iteration picks a small working set of examples that
// violate their optimality (KKT) conditions, lets smo_c optimise their
// alphas with all others fixed, writes the result back and updates the
// gradient cache `sum`, until every example satisfies its condition within
// `convergence_epsilon`. Examples that rest at a bound for long are shrunk
// out of the active range (examples 0..examples_total-1) and brought back
// before convergence is accepted.
//
// The nu and distribution trainers derive from svm_c and replace some of
// the virtual operations; the members they need are protected.
#ifndef BRINDLE_SVM_C_H
#define BRINDLE_SVM_C_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/data/example_set.h"
#include "engine/core/globals.h"
#include "engine/solver/smo.h"
#include "engine/core/thread_pool.h"
#include "engine/training_sink.h"

class kernel_c;
class parameters_c;
class row_cache_c;

// Statistics of a training run (print_statistics) or of a test (test).
// Fields that the producer does not compute are 0 (test leaves VCdim and
// the pred_* estimates at 0; regression reports -1 for the classification
// figures).
struct svm_result {
  double VCdim = 0;
  double loss = 0;
  double accuracy = 0;
  double precision = 0;
  double recall = 0;
  double MAE = 0;
  double MSE = 0;
  double loss_pos = 0;
  double loss_neg = 0;
  double pred_loss = 0;
  double pred_accuracy = 0;
  double pred_precision = 0;
  double pred_recall = 0;
  int32_t number_svs = 0;
  int32_t number_bsv = 0;
};

// Mean squared error of the last test or training statistics on this
// thread (Optimize records it after each run).
extern thread_local double global_MSE;

// A training that cannot give a model, with the reason: kernel values
// beyond what the trainer holds, an objective or multiplier that is no
// longer a finite number, a C that cannot be chosen from the examples.
class training_exception : public general_exception {
 public:
  using general_exception::general_exception;
};

class svm_c {
 public:
  svm_c();
  // Trainers are owned through base pointers by the driver.
  virtual ~svm_c();
  svm_c(const svm_c&) = delete;
  svm_c& operator=(const svm_c&) = delete;

  // Trains on `training_set` (the kernel must be bound to it and init()
  // called): writes the alphas and b into the set and returns the
  // statistics of the trained model.
  svm_result train(example_set_c* training_set);
  // Whether the last train() ended without a solution at the requested
  // precision: stopped at max_iterations, or converged only after the
  // KKT precision was relaxed. precision_reached() is the KKT precision
  // the model satisfies.
  bool approximate() const;
  bool stopped_at_iteration_limit() const { return time_up; }
  // The iterations the last train() ran (its optimiser steps).
  long iterations() const { return iterations_run; }
  // Where the trainer reports its progress and asks whether to stop (none:
  // it never stops early). A cancelled train() computes no threshold and
  // no statistics: the caller is to abandon the run.
  void set_sink(training_sink* the_sink) { sink = the_sink; }
  bool was_cancelled() const { return cancelled; }
  double precision_reached() const { return convergence_epsilon; }
  // Writes the working set's QP solution into the alphas and updates `sum`.
  void put_optimizer_values();
  // Attaches a stored model (alphas and b in `svs`) without training.
  void set_svs(example_set_c* svs);
  // Mean of K(i,i) over the active examples.
  double avg_norm2();
  // Releases every per-example and per-slot array of a run.
  void exit_optimizer();
  // Kernel values the trainer computed since init (rows and the sums of
  // returning or warm-started examples); a measure of its work that does
  // not depend on the machine.
  int64_t kernel_evaluations() const;

  // How well the current multipliers meet their conditions, measured afresh
  // over the active examples with K(i, j) (quadratic in their number). It
  // changes nothing; the optimiser's arrays must be alive, as they are
  // during train() (print_special_statistics runs then). For tests and
  // checks of the trainer.
  struct state_check {
    long active = 0;             // active examples
    double worst_lambda = 0;     // smallest KKT measure, 0 when none is negative
    double worst_sum_error = 0;  // largest |cached sum - sum recomputed from the alphas|
    double alpha_total = 0;      // sum of the active alphas
  };
  state_check check_state();

  // The two bounded heaps of the working-set selection. The min heap lives
  // in slots 0..h-1 (h = working_set_size/2) and keeps the h smallest keys,
  // its largest at the root; the max heap lives in slots h.. and keeps the
  // largest keys, its smallest at the root. They return the new count.
  long minheap_add(long count, long index, double key);
  long maxheap_add(long count, long index, double key);
  void minheap_heapify(long start, long size);
  void maxheap_heapify(long start, long size);

  // The model's output for one example, in label units.
  double predict(svm_example e);
  // predict() of example i of the training set.
  double predict(long i);
  // predict() of every example of `set`, bit for bit: the kernel values
  // of a block of examples against all support vectors at once, on the
  // thread pool when the kernel allows it.
  std::vector<double> predict_all(const example_set_c& set);
  // Replaces every label of `set` by its prediction and gives it the
  // training set's b.
  void predict(example_set_c* set);
  // Loss of the prediction `prediction` for the label `y`.
  double loss(double prediction, double y);
  // Loss of training example i.
  double loss(long i);
  // Tests the model on a labelled set; writes the report when `verbose`.
  // `predictions`, when given, are the set's predictions (predict_all's),
  // which are then not computed again.
  svm_result test(example_set_c* set, int verbose,
                  const std::vector<double>* predictions = nullptr);
  // Statistics of the model on its training set (called at the end of
  // train()).
  svm_result print_statistics();

  // Virtual operations, in this order.
  // Candidate test of the working-set selection: 1 when example i violates
  // its condition by at least feasible_epsilon and has not rested at a
  // bound for shrink_const checks. Updates the at-bound counter.
  virtual int feasible(long i, double* nabla, double* lambda,
                       int* at_bound_flag);
  // Gradient of the objective with respect to the magnitude of alpha_i.
  virtual double nabla(long i);
  // KKT measure of example i; negative means violated.
  virtual double lambda(long i);
  // +1 or -1: the side of zero alpha_i belongs to.
  virtual int is_alpha_neg(long i);
  virtual void calculate_working_set();
  virtual void optimize();
  // 1 when every active example satisfies its condition; updates lambda_eq.
  virtual int convergence();
  virtual void init_working_set();
  virtual void update_working_set();
  virtual void shrink();
  virtual void reset_shrinked();
  virtual void project_to_constraint();
  // The threshold when no multiplier is free, for a trainer whose rule
  // differs from the generic one (the mean over the examples at zero):
  // true and b set, or false.
  virtual bool threshold_without_free(double& b) const;
  // Extra lines of the statistics report; empty here.
  virtual void print_special_statistics();
  virtual void init_optimizer();
  virtual void init(kernel_c* kernel, parameters_c* parameters);

 protected:
  // Objective 1/2 p'Hp + c'p of the working-set QP at `p` (qp.n entries).
  double qp_objective(const double* p) const;
  // Writes the confusion table of a classification test.
  void print_confusion_table(double tp, double p_count, double tn,
                             double n_count);
  // Writes the working-set dump of verbosity 5.
  void print_working_set();
  // Smallest of 0 and lambda(i) over the active examples.
  double min_lambda();
  // The second-order selection into the two heaps (see the definition);
  // false when it does not apply (first-order rule chosen, no equality
  // constraint), and then nothing was tested.
  bool select_by_gain(long& count_min, long& count_max);
  // The ways the signed multiplier of candidate i may move (move_up,
  // move_down), from the flag and side its candidate test gave.
  static constexpr unsigned char move_up = 1;
  static constexpr unsigned char move_down = 2;
  unsigned char moves_of(long i, int flag, int side) const;
  // What a step on a pair lowers the objective by (up to the factor 1/2),
  // the measure the second-order selection ranks partners by: `gap` is the
  // pair's key gap, the curvature is d_a + d_b - 2 k_ab from the two
  // diagonal entries and the (single-precision) cached kernel value. The
  // curvature is taken no smaller than the rounding of that cached value
  // can blur it, or near-twins would look like endless gains and take the
  // working set in every iteration.
  static double step_gain(double gap, double d_a, double d_b, double k_ab) {
    const double eta = d_a + d_b - 2 * k_ab;
    const double floor = 1e-6 * (std::fabs(d_a) + std::fabs(d_b)) + 1e-12;
    return gap * gap / std::max(eta, floor);
  }
  // Runs part(begin, end, worker) over the active examples: on the thread
  // pool when they are many enough to repay waking it (the per-iteration
  // passes are short), else at once on this thread.
  template <class F>
  void run_over_active(F part) {
    if (examples_total >= parallel_pass_minimum) {
      thread_pool_c::shared().run(examples_total, part, parallel_pass_minimum / 2);
    } else {
      part(0, examples_total, 0);
    }
  }
  static constexpr long parallel_pass_minimum = 4096;
  // The candidate tests of examples begin .. end - 1 for the second-order
  // selection: the key and the moves of each (selection_keys,
  // selection_moves), and the part's top and bottom (-1: none). A trainer
  // whose tests are fixed overrides it to make them without a virtual call
  // per example (test_candidates_with its own test and side).
  virtual void test_candidates(long begin, long end, long& top, long& bottom);
  // The top and bottom of examples begin .. end - 1 from their keys and
  // moves, as test_candidates_with finds them while testing (the first of
  // equal keys wins); top and bottom may come in set.
  void find_ends(long begin, long end, long& top, long& bottom) const;
  template <class Test, class Side>
  void test_candidates_with(long begin, long end, long& top, long& bottom, Test test,
                            Side side_of) {
    double the_nabla;
    double the_lambda;
    int flag;
    for (long i = begin; i < end; i++) {
      unsigned char moves = 0;
      if (test(i, &the_nabla, &the_lambda, &flag)) {
        const int side = side_of(i);
        const double key = side <= 0 ? the_nabla : -the_nabla;
        selection_keys[i] = key;
        moves = moves_of(i, flag, side);
        if ((moves & move_up) && (top < 0 || key > selection_keys[top])) top = i;
        if ((moves & move_down) && (bottom < 0 || key < selection_keys[bottom])) bottom = i;
      }
      selection_moves[i] = moves;
    }
  }
  // The convergence test's sums: alpha_total over every active example,
  // and the gradient sum (signed as lambda_eq takes it) and count over the
  // free ones. A trainer whose gradient is fixed overrides it to sum
  // without a virtual call per example (free_gradient_sums_with).
  virtual void free_gradient_sums(double& alpha_total, double& total, long& count);
  template <class Nabla>
  void free_gradient_sums_with(double& alpha_total, double& total, long& count,
                               Nabla nabla_of) {
    // Summed in locals: through the references every add would wait for
    // the store of the one before.
    double alphas = alpha_total;
    double gradients = total;
    long free_count = count;
    for (long i = 0; i < examples_total; i++) {
      const double a = all_alphas[i];
      alphas += a;
      if (is_zero < a && a < Cneg) {
        gradients -= nabla_of(i);
        free_count++;
      } else if (-Cpos < a && a < -is_zero) {
        gradients += nabla_of(i);
        free_count++;
      }
    }
    alpha_total = alphas;
    total = gradients;
    count = free_count;
  }
  // Fills `diagonal` with K(i, i) unless it holds them already.
  void ensure_diagonal();
  // Drops the examples that sit in both heaps from the fuller one.
  void remove_duplicates(long& count_min, long& count_max);
  // Swaps examples i and j of the training set and tells everything that
  // follows the set's order: the kernel and the row cache.
  void swap_examples(long i, long j);
  // sum_j += alpha_i K(i, j) for every i in `from` (in that order) and
  // every active j in [first, last): the gradient part of those alphas.
  void add_to_sums(const std::vector<long>& from, long first, long last);
  int verbosity() const;

  smo_c smo;
  double* all_alphas = nullptr;  // the training set's alphas (borrowed)
  double* all_ys = nullptr;      // the training set's labels (borrowed)
  long examples_total = 0;       // active examples: 0..examples_total-1
  long working_set_size = 0;
  long shrink_const = 0;
  // Examples that reached shrink_const since the last shrink; counted by
  // the candidate tests, which may run on several threads.
  std::atomic<long> to_shrink{0};
  double is_zero = 1e-10;
  double Cpos = 0;
  double Cneg = 0;
  double epsilon_pos = 0;
  double epsilon_neg = 0;
  double lambda_eq = 0;
  double lambda_WS = 0;
  long convergence_errors = 0;
  double sum_alpha = 0;  // sum of the alphas of the shrunk examples
  int biased = 1;
  example_set_c* examples = nullptr;  // training set (borrowed)
  example_set_c* test_set = nullptr;  // set last trained, tested or predicted
  kernel_c* kernel = nullptr;         // borrowed
  parameters_c* parameters = nullptr; // borrowed
  std::vector<double> sum;            // one per example: gradient cache
  std::unique_ptr<row_cache_c> row_cache;  // kernel rows during a run
  int64_t evaluations_done = 0;       // kernel values of finished runs
  std::vector<long> which_alpha;      // one per slot: +1 or -1
  std::vector<long> at_bound;         // one per example
  quadratic_program qp;               // points into the qp_* arrays below
  std::vector<double> primal;         // one per slot: QP variables
  std::vector<long> working_set;      // one per slot: example indices
  std::vector<double> working_set_values;  // one per slot: selection keys
  // Second-order selection: K(i, i) per example (follows the swaps), and
  // per active example its key and the ways it may move (1 up, 2 down).
  std::vector<double> diagonal;
  std::vector<double> selection_keys;
  std::vector<unsigned char> selection_moves;
  std::vector<double> gains_min, gains_max;
  // Per part of the gains pass: the examples it passes on to the heaps, and
  // its best gains so far (two per part: min side, max side).
  std::vector<std::vector<long>> part_offers;
  std::vector<std::vector<double>> part_best;
  // Per part of the candidate tests: the top and bottom it found.
  std::vector<std::pair<long, long>> ends_found;
  double sigfig = 0;
  int is_pattern = 0;
  double convergence_epsilon = 0.001;
  double feasible_epsilon = 0.001;
  bool time_up = false;  // the last train() stopped at max_iterations
  bool cancelled = false;  // the last train() was stopped by the sink
  long iterations_run = 0;  // the iterations of the last train()
  // The last optimisation step met a value that is no finite number (the
  // objective, or a multiplier the solver returned): train() stops.
  bool step_not_finite = false;
  // Whether the step's objective and the solver's values are finite; sets
  // step_not_finite when not.
  bool finite_step(double objective, const double* values, long n);
  // Refuses, before any step, kernel values the trainer cannot hold: the
  // rows are kept in single precision, and a kernel value beyond that
  // range (or an infinite or undefined one) would make every sum and
  // multiplier undefined. K(i, i) bounds every |K(i, j)| of a positive
  // semi-definite kernel.
  void refuse_overflowing_kernel();
  training_sink* sink = nullptr;
  // Where this trainer's console messages go (the sink's, else the default
  // sink's: standard output).
  std::ostream& console() const { return (sink != nullptr ? *sink : default_sink()).console(); }
  // Tells the sink where training stands; true when it asks to stop.
  bool report_progress(long iteration, long limit);
  // The unit in which lambda() and the two epsilons are meant, in the
  // multipliers' own scale. 1 for the C-SVMs. Trainers whose multipliers
  // live on a much smaller scale (bounds C/n, or a sum nu spread over the
  // examples) have gradients that much smaller too; their lambda() divides
  // by this unit, and the solver's tolerance is multiplied by it, so that
  // convergence_epsilon means the same precision for every task.
  double kkt_unit = 1.0;
  long time_init = 0;
  long time_optimize = 0;
  long time_convergence = 0;
  long time_update = 0;
  long time_calc = 0;
  long time_all = 0;

  // With quadratic loss on a side, that side has no upper bound (Cpos or
  // Cneg is 1e20) and 1/C of the side (C * L+ or C * L-) is added to the
  // diagonal of the QP; the gradient of such an alpha carries the same
  // term, |alpha| / C. 0 when the side's loss is linear.
  double quadratic_pos = 0;
  double quadratic_neg = 0;
  // |alpha_i| times the diagonal term of its side.
  // The state of multiplier i, asked in one place by every tolerant bound
  // test of the trainers (tolerance is_zero): at the upper bound Cneg, at
  // the lower bound -Cpos, at zero, or free on the positive side (inside
  // (0, Cneg)) or the negative side (inside (-Cpos, 0)). The classification
  // variant's own tests are exact and do not use these.
  bool at_upper(long i) const { return all_alphas[i] - Cneg >= -is_zero; }
  bool at_lower(long i) const { return all_alphas[i] + Cpos <= is_zero; }
  bool at_zero(long i) const {
    const double a = all_alphas[i];
    return -is_zero <= a && a <= is_zero;
  }
  bool at_a_bound(long i) const { return at_upper(i) || at_zero(i) || at_lower(i); }
  bool is_free_pos(long i) const {
    const double a = all_alphas[i];
    return is_zero < a && a - Cneg < -is_zero;
  }
  bool is_free_neg(long i) const {
    const double a = all_alphas[i];
    return a < -is_zero && is_zero < Cpos + a;
  }
  bool is_free(long i) const { return is_free_pos(i) || is_free_neg(i); }

  // The candidate test of feasible once the KKT measure of example i is
  // known: counts its rest at a bound (*at_bound_flag 1 there, else 0).
  int feasible_given(long i, double the_lambda, int* at_bound_flag) {
    if (at_a_bound(i)) {
      *at_bound_flag = 1;
      count_at_bound(i, the_lambda);
    } else {
      *at_bound_flag = 0;
      at_bound[i] = 0;
    }
    return (the_lambda < feasible_epsilon && at_bound[i] < shrink_const) ? 1 : 0;
  }

  // One more check of example i at a bound: a multiplier content there
  // (lambda >= 0) lengthens its run toward being shrunk, any other
  // outcome restarts the run.
  void count_at_bound(long i, double the_lambda) {
    if (the_lambda >= 0) {
      at_bound[i]++;
      if (at_bound[i] == shrink_const) to_shrink++;
    } else {
      at_bound[i] = 0;
    }
  }

  double quadratic_term(long i) const {
    const double a = all_alphas[i];
    return a > 0 ? a * quadratic_neg : -a * quadratic_pos;
  }

  // Storage behind qp's arrays (c, A, l, u: one per slot; H: slots^2;
  // b: at least two entries so a two-constraint variant fits).
  std::vector<double> qp_c, qp_H, qp_A, qp_b, qp_l, qp_u;
};

// Two-class classification: labels +1 and -1, alpha has the sign of y,
// QP lower bounds 0. The bound tests are exact (the solver snaps onto the
// bounds).
class svm_pattern_c : public svm_c {
 public:
  svm_pattern_c();
  int feasible(long i, double* nabla, double* lambda,
               int* at_bound_flag) override;
  double nabla(long i) override;
  double lambda(long i) override;
  int is_alpha_neg(long i) override;
  void init_optimizer() override;

 protected:
  void test_candidates(long begin, long end, long& top, long& bottom) override;
  void free_gradient_sums(double& alpha_total, double& total, long& count) override;
  // The classifier's gradient, and its candidate test given the gradient:
  // the virtual operations are made of these, and a plain classifier's
  // candidate pass calls them directly.
  double own_nabla(long i) const {
    if (all_ys[i] > 0) return sum[i] - 1 + epsilon_neg + quadratic_term(i);
    return -1 - sum[i] + epsilon_pos + quadratic_term(i);
  }
  int feasible_from(long i, double g, double* the_lambda, int* at_bound_flag) {
    // Exact comparisons: the solver snaps alphas exactly onto their bounds.
    int candidate = at_bound[i] < shrink_const ? 1 : 0;
    const double a = all_alphas[i];
    bool bounded = true;
    if (a == Cneg) {
      *at_bound_flag = 1;
      *the_lambda = -lambda_eq - g;
    } else if (a == 0) {
      *at_bound_flag = -1;
      *the_lambda = all_ys[i] > 0 ? lambda_eq + g : g - lambda_eq;
    } else if (a == -Cpos) {
      *at_bound_flag = 1;
      *the_lambda = lambda_eq - g;
    } else {
      bounded = false;
      *at_bound_flag = 0;
      *the_lambda = all_ys[i] > 0 ? -std::fabs(g + lambda_eq) : -std::fabs(lambda_eq - g);
      at_bound[i] = 0;
    }
    if (bounded) count_at_bound(i, *the_lambda);
    if (*the_lambda >= feasible_epsilon) candidate = 0;
    return candidate;
  }
};

// Epsilon-insensitive regression: alpha > 0 on the lower side of the tube
// (bounded by Cneg), alpha < 0 on the upper side (bounded by -Cpos).
class svm_regression_c : public svm_c {
 public:
  svm_regression_c();
  int feasible(long i, double* nabla, double* lambda,
               int* at_bound_flag) override;
  double nabla(long i) override;
  double lambda(long i) override;
  int is_alpha_neg(long i) override;
};

#endif
