// The trained model's services: prediction, loss, the test of a labelled
// set and the statistics report of a training run.
#include "engine/trainer/svm_c.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "engine/kernel/kernel.h"
#include "engine/data/parameters.h"
#include "engine/trainer/svm_c_detail.h"
#include "engine/core/thread_pool.h"

using svm_detail::infinity_bound;

namespace {
// Number of decimal digits of a positive count, as the confusion table
// measures them.
long digits(double c) { return static_cast<long>(1 + std::log10(c)); }

// The sums that test and print_statistics keep over the predictions of a
// set: errors, losses by side of the tube, and the class counts.
struct prediction_tally {
  double abs_error = 0;
  double squared_error = 0;
  double loss_sum = 0;
  // The pos side holds predictions more than epsilon_pos above their target, the neg side those
  // more than epsilon_neg below. fill() divides each sum by its own count, not by the size of the
  // set.
  double loss_pos_sum = 0;
  double loss_neg_sum = 0;
  long count_pos = 0;
  long count_neg = 0;
  // Class counts by target, with y > 0 as positive. add() changes these four only for a
  // classifier, so in regression they stay 0.
  long positives = 0;
  long negatives = 0;
  long true_pos = 0;
  long true_neg = 0;

  // Adds prediction p of target y, whose loss is l.
  void add(double p, double y, double l, const parameters_c& parameters, bool pattern) {
    const double d = y - p;
    abs_error += std::fabs(d);
    squared_error += d * d;
    loss_sum += l;
    // The side is chosen by the tube alone, while l comes from loss(), which is 0 for a
    // classifier's prediction of the right sign. With y = 1, p = 2.5 and both epsilons 0,
    // count_pos rises by one and loss_pos_sum gains nothing.
    if (y < p - parameters.epsilon_pos) {
      loss_pos_sum += l;
      count_pos++;
    } else if (y > p + parameters.epsilon_neg) {
      loss_neg_sum += l;
      count_neg++;
    }
    // A target or a prediction of exactly 0 belongs to the negative class, the same split that
    // loss() uses.
    if (pattern) {
      if (y > 0) {
        positives++;
        if (p > 0) true_pos++;
      } else {
        negatives++;
        if (p <= 0) true_neg++;
      }
    }
  }

  // The averages over n predictions, and accuracy, precision and recall of
  // a classifier (-1 otherwise).
  void fill(svm_result& result, long n, bool pattern) const {
    const double dn = static_cast<double>(n);
    result.MAE = abs_error / dn;
    result.MSE = squared_error / dn;
    result.loss = loss_sum / dn;
    // The average is over the examples outside the tube on this side. A side without any gives 0
    // rather than 0/0.
    result.loss_pos = count_pos > 0 ? loss_pos_sum / count_pos : 0;
    result.loss_neg = count_neg > 0 ? loss_neg_sum / count_neg : 0;
    if (pattern) {
      const double tp = static_cast<double>(true_pos);
      const double tn = static_cast<double>(true_neg);
      const double P = static_cast<double>(positives);
      const double N = static_cast<double>(negatives);
      result.accuracy = (tp + tn) / (P + N);
      // N - tn is the number of negatives predicted as positive. With tp = 8, N = 10 and tn = 7
      // the precision is 8 / (8 + 3), about 0.73.
      result.precision = tp / (tp + N - tn);
      result.recall = tp / P;
    } else {
      result.accuracy = result.precision = result.recall = -1;
    }
  }

  // The lines after "Average loss": the losses by side and the errors.
  void print_errors(const svm_result& result) const {
    output_stream << "Avg. loss pos : " << result.loss_pos << "\t (" << count_pos
                  << " occurences)" << std::endl;
    output_stream << "Avg. loss neg : " << result.loss_neg << "\t (" << count_neg
                  << " occurences)" << std::endl;
    output_stream << "Mean absolute error : " << result.MAE << std::endl;
    output_stream << "Mean squared error  : " << result.MSE << std::endl;
  }
};
}  // namespace

// ---------------------------------------------------------------------------
// Prediction, testing and statistics

double svm_c::predict(svm_example e) {
  // Starts from b and adds alpha_i K(x_i, e) in index order. The sum covers only
  // 0..examples_total-1, so it is the whole model only while every nonzero alpha lies in that
  // range. predict_all repeats these steps in the same order, and a change here has to be made
  // there too, or the two stop agreeing bit for bit.
  double f = examples->get_b();
  for (long i = 0; i < examples_total; i++) {
    const double a = all_alphas[i];
    if (a != 0) f += a * kernel->calculate_K(examples->get_example(i), e);
  }
  f = examples->unscale_y(f);
  // The floor is applied after unscaling, so min_prediction is compared in label units.
  if (parameters->use_min_prediction && parameters->min_prediction > f) {
    f = parameters->min_prediction;
  }
  return f;
}

double svm_c::predict(long i) { return predict(examples->get_example(i)); }

std::vector<double> svm_c::predict_all(const example_set_c& set) {
  const long n = set.size();
  std::vector<double> out(static_cast<std::size_t>(n));
  if (n == 0) return out;
  // The support vectors in the order predict() adds them.
  std::vector<svm_example> svs;
  // Runs parallel to svs: entry j of both belongs to the same support vector, and K[j] below
  // relies on that.
  std::vector<double> alphas;
  for (long i = 0; i < examples_total; i++) {
    if (all_alphas[i] != 0) {
      svs.push_back(examples->get_example(i));
      alphas.push_back(all_alphas[i]);
    }
  }
  // svs is moved from here, so the count is taken from support afterwards and not from the vector.
  const support_kernel_c support(*kernel, std::move(svs), examples->get_dim());
  const long m = support.size();
  const double b = examples->get_b();
  // Each prediction summed as predict() sums it, so that the values are
  // the same bit for bit and do not depend on the threads.
  support.rows_of(set, [&](long i, const double* K) {
    double f = b;
    for (long j = 0; j < m; j++) f += alphas[static_cast<std::size_t>(j)] * K[j];
    f = examples->unscale_y(f);
    if (parameters->use_min_prediction && parameters->min_prediction > f) {
      f = parameters->min_prediction;
    }
    // Each call writes only the slot of its own example, so calls on several threads need no lock
    // and their order does not matter.
    out[static_cast<std::size_t>(i)] = f;
  });
  return out;
}

void svm_c::predict(example_set_c* set) {
  test_set = set;
  // All predictions are finished before the first label is overwritten. The labels written are in
  // label units, since predict_all has already unscaled them.
  const std::vector<double> predictions = predict_all(*set);
  for (long i = 0; i < set->size(); i++) set->put_y(i, predictions[static_cast<std::size_t>(i)]);
  set->set_initialised_y();
  set->put_b(examples->get_b());
  if (verbosity() >= 4) output_stream << "Prediction generated" << std::endl;
}

double svm_c::loss(double prediction, double y) {
  double d = prediction - y;
  // A classifier pays nothing for the right sign, however small the margin. A wrong sign pays for
  // the full distance to the label: y = 1 and prediction -0.5 give d = -1.5, which with eps_neg =
  // 0 and Lneg = 2 costs 3 with linear loss and 4.5 with quadratic loss.
  if (is_pattern && ((y > 0 && prediction > 0) || (y <= 0 && prediction <= 0))) d = 0;
  const double eps_pos = parameters->epsilon_pos;
  const double eps_neg = parameters->epsilon_neg;
  if (d > eps_pos) {
    const double e = d - eps_pos;
    return parameters->quadraticLossPos ? e * parameters->Lpos * e : e * parameters->Lpos;
  }
  // Reached only with d <= eps_pos, so this is the inside of the tube, both edges included.
  if (d >= -eps_neg) return 0;
  const double e = -d - eps_neg;
  return parameters->quadraticLossNeg ? e * parameters->Lneg * e : e * parameters->Lneg;
}

// all_ys holds scaled labels while predict(i) returns label units, so the label is unscaled before
// the two are compared.
double svm_c::loss(long i) { return loss(predict(i), examples->unscale_y(all_ys[i])); }

void svm_c::print_confusion_table(double tp, double p_count, double tn,
                                  double n_count) {
  const double all = p_count + n_count;
  // The width comes from the total, the largest number the table can hold: 150 examples give 1 +
  // log10(150), cut to 3. An empty table skips digits(), because log10(0) is minus infinity and
  // has no value as a long.
  const long w = all > 0 ? digits(all) : 1;
  auto pad = [w](double c) {
    std::string blanks;
    if (c > 0) {
      const long k = w - digits(c) - 1;
      if (k > 0) blanks.assign(static_cast<std::size_t>(k), ' ');
    }
    return blanks;
  };
  const std::string blanks(static_cast<std::size_t>(w), ' ');
  const std::string dashes(static_cast<std::size_t>(w + 2), '-');
  output_stream << std::endl;
  output_stream << "Predicted values:" << std::endl;
  output_stream << "   |" << blanks << "+  |" << blanks << "-" << std::endl;
  output_stream << "---+" << dashes << "-+-" << dashes << std::endl;
  // Rows are the true class and columns the predicted one. With 10 positives of which 8 were
  // found, this row reads 8 and 2.
  output_stream << " + |  " << pad(tp) << tp << "  |  " << pad(p_count - tp)
                << p_count - tp << "    (true pos)" << std::endl;
  output_stream << " - |  " << pad(n_count - tn) << n_count - tn << "  |  " << pad(tn)
                << tn << "    (true neg)" << std::endl;
  output_stream << std::endl;
}

svm_result svm_c::test(example_set_c* set, int verbose, const std::vector<double>* given) {
  svm_result result;
  test_set = set;
  const long n = set->size();
  prediction_tally tally;
  std::vector<double> computed;
  // Predictions handed in are used only when their number matches the set. Nothing else is
  // checked, so the caller must pass them in the set's order and from this model.
  if (given == nullptr || static_cast<long>(given->size()) != n) {
    computed = predict_all(*set);
    // Points at the local vector, which is declared outside this block so that it lives until the
    // end of the function.
    given = &computed;
  }
  const std::vector<double>& predictions = *given;
  for (long i = 0; i < n; i++) {
    const svm_example e = set->get_example(i);
    const double p = predictions[static_cast<std::size_t>(i)];
    // Labels are unscaled with the training set's scaling, the one the predictions went through,
    // so that loss() compares like with like.
    const double y = examples->unscale_y(e.y);
    tally.add(p, y, loss(p, y), *parameters, is_pattern);
  }
  tally.fill(result, n, is_pattern);
  global_MSE = result.MSE;
  // The support vector counts are not worked out in a test; print_statistics fills them for the
  // training set.
  result.number_svs = 0;
  result.number_bsv = 0;
  if (verbose) {
    output_stream << "Average loss  : " << result.loss << std::endl;
    tally.print_errors(result);
    if (is_pattern) {
      output_stream << "Accuracy  : " << result.accuracy << std::endl;
      output_stream << "Precision : " << result.precision << std::endl;
      output_stream << "Recall    : " << result.recall << std::endl;
      print_confusion_table(static_cast<double>(tally.true_pos),
                            static_cast<double>(tally.positives),
                            static_cast<double>(tally.true_neg),
                            static_cast<double>(tally.negatives));
    }
  }
  return result;
}

svm_result svm_c::print_statistics() {
  svm_result result;
  const int v = verbosity();
  if (v >= 2) output_stream << std::string(40, '-') << std::endl;
  if (test_set == nullptr || test_set->size() == 0) {
    if (v >= 0) output_stream << "No training set given" << std::endl;
    // A loss of -1 marks that there was nothing to measure. global_MSE keeps its earlier value on
    // this path.
    result.loss = -1;
    return result;
  }
  const long n = examples_total;
  const int loo = parameters->loo_estim;

  double norm_w = 0;
  double max_norm_x = 0;
  for (long i = 0; i < n; i++) {
    // sum[i] is the output of example i without b, so the total of alpha_i * sum[i] is alpha' K
    // alpha, the squared length of the weight vector.
    norm_w += all_alphas[i] * sum[i];
    // Only support vectors count toward the largest K(i,i), which is a squared norm in feature
    // space.
    if (all_alphas[i] != 0) max_norm_x = std::max(max_norm_x, kernel->calculate_K(i, i));
  }
  double D = max_norm_x;
  if (loo) {
    // For the leave-one-out estimate, D is the largest K(j,j) - K(i,j) over all ordered pairs. It
    // starts at 0, which the pairs with i = j give anyway. The double loop asks for two kernel
    // values per pair, so loo_estim costs time quadratic in n.
    D = 0;
    for (long i = 0; i < n; i++) {
      for (long j = 0; j < n; j++) {
        D = std::max(D, kernel->calculate_K(j, j) - kernel->calculate_K(i, j));
      }
    }
  }

  // The decision values of the training examples. predict(i) would sum
  // alpha_j K(x_j, x_i) over the support vectors once more; the gradient
  // cache already holds that sum for every example (exact up to rounding,
  // since every change of an alpha was added to it and returning examples
  // were summed afresh), so b + sum_i gives the same value without a
  // kernel evaluation. Without the cache (a stored model) predict is used.
  std::vector<double> predictions(static_cast<std::size_t>(n));
  const bool from_cache = static_cast<long>(sum.size()) >= n;
  const double threshold = examples->get_b();
  for (long i = 0; i < n; i++) {
    if (!from_cache) {
      predictions[i] = predict(i);
      continue;
    }
    // The same steps as the end of predict(): add b, unscale, then apply the floor. They must stay
    // in step, or the statistics would differ from what the model predicts.
    double f = examples->unscale_y(threshold + sum[i]);
    if (parameters->use_min_prediction && parameters->min_prediction > f) {
      f = parameters->min_prediction;
    }
    predictions[i] = f;
  }

  // Starts beyond any bounded alpha, so the first example replaces it. Zero alphas take part too,
  // so the "min SV" and "max SV" lines can show 0.
  double min_alpha = infinity_bound;
  double max_alpha = -infinity_bound;
  prediction_tally tally;
  double loo_loss = 0;
  long svs = 0;
  long bsv = 0;
  long estimated_pos_errors = 0;
  long estimated_neg_errors = 0;
  for (long i = 0; i < n; i++) {
    const double a = all_alphas[i];
    min_alpha = std::min(min_alpha, a);
    max_alpha = std::max(max_alpha, a);
    const double p = predictions[i];
    const double y = examples->unscale_y(all_ys[i]);
    const double l = loss(p, y);
    tally.add(p, y, l, *parameters, is_pattern);
    // Without the estimator the plain losses are summed, and pred_loss is then set to the ordinary
    // average loss.
    if (!loo) {
      loo_loss += l;
    } else if (std::fabs(a) > is_zero) {
      // The assumed shift of the prediction if example i were left out. With |a| = 0.5, K(i,i) = 1
      // and D = 1 it is 0.5 * (2 + 1) = 1.5.
      const double s = std::fabs(a) * (2 * kernel->calculate_K(i, i) + D);
      // The shift goes away from the target: a negative alpha belongs to a prediction above its
      // target, so that one moves up and the other moves down. Examples with alpha at zero add
      // nothing to the estimate.
      if (is_alpha_neg(i) < 0) {
        loo_loss += loss(p + s + 2 * epsilon_pos, y);
      } else {
        loo_loss += loss(p - (s + 2 * epsilon_neg), y);
      }
    }
    // bsv is counted inside svs, so the free support vectors are svs - bsv. Both tests use the
    // tolerance is_zero.
    if (std::fabs(a) > is_zero) {
      svs++;
      if (at_upper(i) || at_lower(i)) bsv++;
    }
    if (is_pattern) {
      if (y > 0) {
        // xi is how far the prediction falls short of the margin at 1. The example counts as a
        // likely leave-one-out error when 2 a D + xi reaches 1: p = 0.4, a = 0.3 and D = 1 give
        // 0.6 + 0.6 = 1.2, an error. These counts are used only when loo is set.
        const double xi = p > 1 ? 0 : 1 - p;
        if (2 * a * D + xi >= 1) estimated_pos_errors++;
      } else {
        const double xi = p < -1 ? 0 : p + 1;
        // The alpha of a negative example is at most 0, so the minus sign makes this the mirror
        // image of the positive case.
        if (-2 * a * D + xi >= 1) estimated_neg_errors++;
      }
    }
  }

  const double dn = static_cast<double>(n);
  tally.fill(result, n, is_pattern);
  global_MSE = result.MSE;
  // Squared weight length times the largest squared norm, plus 1: a norm_w of 4 and a max_norm_x
  // of 2 give 9.
  result.VCdim = norm_w * max_norm_x + 1;
  result.pred_loss = loo ? loo_loss / dn : result.loss;
  result.number_svs = static_cast<int32_t>(svs);
  result.number_bsv = static_cast<int32_t>(bsv);
  const double tp = static_cast<double>(tally.true_pos);
  const double tn = static_cast<double>(tally.true_neg);
  const double P = static_cast<double>(tally.positives);
  const double N = static_cast<double>(tally.negatives);
  if (is_pattern) {
    if (loo) {
      const double ep = static_cast<double>(estimated_pos_errors);
      const double en = static_cast<double>(estimated_neg_errors);
      // With P = N = 10, ep = 2 and en = 1 the estimates are accuracy 1 - 3/20 = 0.85, precision
      // 8/9 and recall 0.8.
      result.pred_accuracy = 1 - (ep + en) / (P + N);
      result.pred_precision = (P - ep) / ((P - ep) + en);
      result.pred_recall = 1 - ep / P;
    } else {
      result.pred_accuracy = result.accuracy;
      result.pred_precision = result.precision;
      result.pred_recall = result.recall;
    }
  } else {
    result.pred_accuracy = result.pred_precision = result.pred_recall = -1;
  }

  if (time_up) {
    output_stream << "WARNING: Training did not converge: it stopped after max_iterations ("
                  << parameters->max_iterations << ") iterations, so the model is approximate."
                  << std::endl;
  }
  // The member holds the precision in force at the end of the run, and parameters holds the one
  // asked for. A larger member means the run relaxed it, and that warning is printed at every
  // verbosity.
  if (convergence_epsilon > parameters->convergence_epsilon) {
    output_stream << "WARNING: The results were obtained using a relaxed epsilon of "
                  << convergence_epsilon << " on the KKT conditions!" << std::endl;
  } else if (v >= 2) {
    output_stream << "The results are valid with an epsilon of " << convergence_epsilon
                  << " on the KKT conditions." << std::endl;
  }

  if (v >= 2) {
    output_stream << "Average loss  : " << result.loss << " (loo-estim: "
                  << result.pred_loss << ")" << std::endl;
    tally.print_errors(result);
    output_stream << "Support Vectors : " << svs << std::endl;
    output_stream << "Bounded SVs     : " << bsv << std::endl;
    output_stream << "min SV: " << min_alpha << std::endl;
    output_stream << "max SV: " << max_alpha << std::endl;
    output_stream << "|w| = " << std::sqrt(norm_w) << std::endl;
    output_stream << "max |x| = " << std::sqrt(max_norm_x) << std::endl;
    output_stream << "VCdim <= " << result.VCdim << std::endl;
    print_special_statistics();
    if (is_pattern && !parameters->distribution) {
      if (!loo) {
        output_stream << "performance :" << std::endl;
        output_stream << "Accuracy  : " << result.accuracy << std::endl;
        output_stream << "Precision : " << result.precision << std::endl;
        output_stream << "Recall    : " << result.recall << std::endl;
      } else {
        output_stream << "performance (+estimators):" << std::endl;
        output_stream << "Accuracy  : " << result.accuracy << " ("
                      << result.pred_accuracy << ")" << std::endl;
        output_stream << "Precision : " << result.precision << " ("
                      << result.pred_precision << ")" << std::endl;
        output_stream << "Recall    : " << result.recall << " (" << result.pred_recall
                      << ")" << std::endl;
      }
      print_confusion_table(tp, P, tn, N);
    }
  }

  // Weight vector of a linear model, in the units of the data as read.
  const long dim = examples->get_dim();
  // print_w forces the dump; otherwise it appears only at verbosity 2 or more and below 100
  // dimensions, to keep the report short.
  if (parameters->is_linear && (parameters->print_w == 1 || (dim < 100 && v >= 2))) {
    std::vector<double> w(static_cast<std::size_t>(dim), 0.0);
    for (long i = 0; i < n; i++) {
      const svm_example e = examples->get_example(i);
      const double a = examples->get_alpha(i);
      for (long k = 0; k < e.length; k++) {
        const long j = e.pairs[k].index;
        // Feature indices at or beyond dim have no slot in w and are skipped.
        if (j < dim) w[j] += a * e.pairs[k].value;
      }
    }
    double b = examples->get_b();
    // Entries 0..dim-1 describe the features and entry dim the label. A var of 0 means that no
    // division or multiplication is applied for it.
    const double* exp = examples->get_exp();
    const double* var = examples->get_var();
    if (exp != nullptr && var != nullptr) {
      // f(x) = (sum_j w_j (x_j - exp_j) / var_j + b) * var_d + exp_d.
      if (var[dim] != 0) b *= var[dim];
      // b is already in label units here, so each w[j] must be fully rescaled before its shift is
      // taken off. With w = 2, b = 1, var = 4, exp = 3, label var 10 and label exp 5: b becomes
      // 10, w becomes 2/4*10 = 5, b becomes 10 - 15 = -5, and adding 5 gives f(x) = 5x.
      for (long j = 0; j < dim; j++) {
        if (var[j] != 0) w[j] /= var[j];
        if (var[dim] != 0) w[j] *= var[dim];
        b -= w[j] * exp[j];
      }
      b += exp[dim];
    }
    for (long j = 0; j < dim; j++) output_stream << "w[" << j << "] = " << w[j] << std::endl;
    output_stream << "b = " << b << std::endl;
    if (dim == 1) output_stream << "y = " << w[0] << "*x+" << b << std::endl;
    if (dim == 2 && is_pattern) {
      // The decision boundary w0*x0 + w1*x1 + b = 0 solved for x1: w = (2, 4) and b = -8 print
      // slope -0.5 and offset 2.
      output_stream << "x1 = " << -w[0] / w[1] << "*x0+" << -b / w[1] << std::endl;
    }
  }

  if (v >= 2) {
    output_stream << "Time for learning:" << std::endl;
    // The counters are whole hundredths of a second and the division is an integer one, so 250
    // prints as 2s.
    output_stream << "init        : " << time_init / 100 << "s" << std::endl;
    output_stream << "optimizer   : " << time_optimize / 100 << "s" << std::endl;
    output_stream << "convergence : " << time_convergence / 100 << "s" << std::endl;
    output_stream << "update ws   : " << time_update / 100 << "s" << std::endl;
    output_stream << "calc ws     : " << time_calc / 100 << "s" << std::endl;
    output_stream << "=============" << std::endl;
    output_stream << "all         : " << time_all / 100 << "s" << std::endl;
  }
  return result;
}

// print_statistics calls this at verbosity 2 or more, between the VCdim line and the performance
// figures.
void svm_c::print_special_statistics() {}

// Leaves b untouched, so the generic rule decides the threshold.
bool svm_c::threshold_without_free(double&) const { return false; }
