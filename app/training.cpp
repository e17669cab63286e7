// Training runs: once on the whole training set, k-fold or sliding-window
// cross-validation, and the search for the best C.
#include <cmath>
#include <sstream>

#include "app/run.h"
#include "app/window.h"
#include "engine/globals.h"

namespace {

const char* const rule = "----------------------------------------";

bool loss_sides_differ(const parameters_c& p) {
  // Also true when either weight is not a number.
  return !(p.Lpos == p.Lneg);
}

}  // namespace

training_notes notes;

void note_training(const svm_c& trained) {
  notes.trainings++;
  if (!trained.approximate()) return;
  notes.approximate++;
  if (trained.stopped_at_iteration_limit()) notes.at_limit++;
  if (trained.precision_reached() > notes.worst_precision) {
    notes.worst_precision = trained.precision_reached();
  }
}

std::string approximate_warning() {
  if (notes.approximate == 0) return std::string();
  std::ostringstream text;
  text << "The result is approximate: ";
  if (notes.trainings > 1) text << notes.approximate << " of " << notes.trainings << " trainings";
  else text << "the training";
  text << (notes.at_limit > 0 ? " stopped at the iteration limit" : " did not converge")
       << " (KKT precision reached " << notes.worst_precision << ", requested "
       << (parameters ? parameters->convergence_epsilon : 0.001)
       << "); see output.txt. Raise max_iterations or lower C.";
  return text.str();
}

std::string finished_text() {
  const std::string warning = approximate_warning();
  return warning.empty() ? std::string("Finished") : "Finished. " + warning;
}

void write_training_started(const parameters_c& p) {
  if (p.nu_given || p.distribution) {
    output_stream << "Training started with nu = " << p.nu << "." << std::endl;
  } else if (p.get_Cpos() == p.get_Cneg()) {
    output_stream << "Training started with C = " << p.get_Cpos() << "." << std::endl;
  } else {
    output_stream << "Training started with C = (" << p.get_Cpos() << "," << p.get_Cneg()
                  << ")." << std::endl;
  }
}

svm_result train() {
  if (parameters->cross_validation > 0) return do_cv();
  if (run_classes.size() > 2) {
    run_machines = std::make_unique<one_vs_one_c>();
    return train_one_vs_one(*training_set, *run_machines);
  }
  kernel->init(parameters->kernel_cache, training_set.get());
  svm->init(kernel.get(), parameters.get());
  write_training_started(*parameters);
  svm->set_sink(&sink());
  const svm_result r = svm->train(training_set.get());
  stop_if_cancelled();
  note_training(*svm);
  return r;
}

svm_result do_cv() {
  parameters_c& p = *parameters;
  const long n = training_set->size();
  long f = p.cross_validation;
  if (f > n || f <= 0) f = n;
  const int v = p.verbosity;
  long w = p.cv_window;
  // A window as wide as the folds leaves no step to run.
  if (w >= f) w = f - 1;
  if (w < 0) w = 0;

  if (!p.cv_inorder) training_set->permute();
  training_set->clear_alpha();

  example_set_c train_part;
  example_set_c test_part;
  double sum_VCdim = 0, sum_loss = 0, sum_loss_pos = 0, sum_loss_neg = 0, sum_MAE = 0,
         sum_MSE = 0, sum_pred_loss = 0, sum_accuracy = 0, sum_precision = 0,
         sum_recall = 0;
  long sum_svs = 0, sum_bsv = 0;
  svm_result result;
  // More than two classes: the held-out parts' votes, all folds together.
  confusion_table folds_table;

  if (v > 2) {
    if (w > 0) {
      output_stream << "beginning " << f - w << " sliding window steps" << std::endl;
    } else {
      output_stream << "beginning " << f << "-fold crossvalidation" << std::endl;
    }
  }
  auto bound = [n, f](long j) { return static_cast<long>((static_cast<long long>(j) * n) / f); };

  for (long i = w; i < f; i++) {
    if (v > 2) {
      output_stream << rule << std::endl;
      output_stream << i + 1 << ordinal_suffix(i + 1) << " step" << std::endl;
    }
    for (example_set_c* part : {&train_part, &test_part}) {
      part->clear();
      part->set_dim(training_set->get_dim());
      if (training_set->initialised_y()) part->set_initialised_y();
      if (training_set->get_exp() && training_set->get_var()) {
        part->put_Exp_Var(training_set->get_exp(), training_set->get_var());
      }
    }
    if (v > 3) output_stream << "Initing examples sets" << std::endl;
    if (w > 0) {
      for (long j = bound(i - w); j < bound(i); j++) {
        train_part.put_example(training_set->get_example(j));
      }
    } else {
      for (long j = 0; j < bound(i); j++) {
        train_part.put_example(training_set->get_example(j));
      }
      for (long j = bound(i + 1); j < n; j++) {
        train_part.put_example(training_set->get_example(j));
      }
    }
    for (long j = bound(i); j < bound(i + 1); j++) {
      test_part.put_example(training_set->get_example(j));
    }
    train_part.clear_alpha();
    test_part.clear_alpha();
    train_part.compress();
    test_part.compress();

    if (v > 3) output_stream << "Setting up the SVM" << std::endl;
    svm_result r_train;
    svm_result r_test;
    if (run_classes.size() > 2) {
      // The fold's error is the vote's, over all classes.
      sink().loop_progress("fold", i - w + 1, f - w);
      one_vs_one_c fold_machines;
      r_train = train_one_vs_one(train_part, fold_machines);
      if (v > 3) output_stream << "Testing" << std::endl;
      folds_table.merge(fold_machines.test(test_part, &r_test));
    } else {
      kernel->init(p.kernel_cache, &train_part);
      svm->init(kernel.get(), parameters.get());
      if (v > 3) output_stream << "Training" << std::endl;
      sink().loop_progress("fold", i - w + 1, f - w);
      svm->set_sink(&sink());
      r_train = svm->train(&train_part);
      stop_if_cancelled();
      note_training(*svm);
      if (v > 3) output_stream << "Testing" << std::endl;
      r_test = svm->test(&test_part, 0);
    }

    sum_VCdim += r_train.VCdim;
    sum_loss += r_train.loss;
    sum_loss_pos += r_train.loss_pos;
    sum_loss_neg += r_train.loss_neg;
    sum_MAE += r_train.MAE;
    sum_MSE += r_train.MSE;
    sum_pred_loss += r_train.pred_loss;
    sum_accuracy += r_train.accuracy;
    sum_precision += r_train.precision;
    sum_recall += r_train.recall;
    sum_svs += r_train.number_svs;
    sum_bsv += r_train.number_bsv;
    result.loss += r_test.loss;
    result.loss_pos += r_test.loss_pos;
    result.loss_neg += r_test.loss_neg;
    result.MAE += r_test.MAE;
    result.MSE += r_test.MSE;
    result.accuracy += r_test.accuracy;
    result.precision += r_test.precision;
    result.recall += r_test.recall;

    if (v > 3) {
      output_stream << "Training set:" << std::endl;
      output_stream << "Loss: " << r_train.loss << std::endl;
      if (loss_sides_differ(p)) {
        output_stream << "  Loss+: " << r_train.loss_pos << std::endl;
        output_stream << "  Loss-: " << r_train.loss_neg << std::endl;
      }
      output_stream << "MAE: " << r_train.MAE << std::endl;
      output_stream << "MSE: " << r_train.MSE << std::endl;
      output_stream << "VCdim: " << r_train.VCdim << std::endl;
      if (p.pattern) {
        output_stream << "Accuracy  : " << r_train.accuracy << std::endl;
        output_stream << "Precision : " << r_train.precision << std::endl;
        output_stream << "Recall    : " << r_train.recall << std::endl;
      }
      output_stream << "Support Vectors : " << r_train.number_svs << std::endl;
      output_stream << "Bounded SVs     : " << r_train.number_bsv << std::endl;
      output_stream << "Test set:" << std::endl;
      output_stream << "Loss: " << r_test.loss << std::endl;
      if (loss_sides_differ(p)) {
        output_stream << "  Loss+: " << r_test.loss_pos << std::endl;
        output_stream << "  Loss-: " << r_test.loss_neg << std::endl;
      }
      if (p.pattern) {
        output_stream << "Accuracy  : " << r_test.accuracy << std::endl;
        output_stream << "Precision : " << r_test.precision << std::endl;
        output_stream << "Recall    : " << r_test.recall << std::endl;
      }
    }
  }
  p.verbosity = v;
  const long s = f - w;
  const double ds = static_cast<double>(s);
  if (v > 1) {
    output_stream << rule << std::endl;
    output_stream << "Results of " << s << "-fold cross-validation:" << std::endl;
    output_stream << "-- Training set: --" << std::endl;
    output_stream << "Loss: " << sum_loss / ds << std::endl;
    if (loss_sides_differ(p)) {
      output_stream << "  Loss+: " << sum_loss_pos / ds << std::endl;
      output_stream << "  Loss-: " << sum_loss_neg / ds << std::endl;
    }
    output_stream << "MAE: " << sum_MAE / ds << std::endl;
    output_stream << "MSE: " << sum_MSE / ds << std::endl;
    output_stream << "VCdim: " << sum_VCdim / ds << std::endl;
    if (p.pattern) {
      output_stream << "Accuracy  : " << sum_accuracy / ds << std::endl;
      output_stream << "Precision : " << sum_precision / ds << std::endl;
      output_stream << "Recall    : " << sum_recall / ds << std::endl;
    }
    output_stream << "Support Vectors : " << static_cast<double>(sum_svs) / ds << std::endl;
    output_stream << "Bounded SVs     : " << static_cast<double>(sum_bsv) / ds << std::endl;
    output_stream << "-- Test set: --" << std::endl;
    output_stream << "Loss: " << result.loss / ds << std::endl;
    if (loss_sides_differ(p)) {
      output_stream << "  Loss+: " << result.loss_pos / ds << std::endl;
      output_stream << "  Loss-: " << result.loss_neg / ds << std::endl;
    }
    output_stream << "MAE: " << result.MAE / ds << std::endl;
    output_stream << "MSE: " << result.MSE / ds << std::endl;
    if (p.pattern) {
      output_stream << "Accuracy  : " << result.accuracy / ds << std::endl;
      output_stream << "Precision : " << result.precision / ds << std::endl;
      output_stream << "Recall    : " << result.recall / ds << std::endl;
    }
    if (run_classes.size() > 2) write_confusion_table(output_stream, folds_table);
  }
  result.VCdim = sum_VCdim / ds;
  result.loss /= ds;
  result.loss_pos /= ds;
  result.loss_neg /= ds;
  result.MAE /= ds;
  result.MSE /= ds;
  result.accuracy /= ds;
  result.precision /= ds;
  result.recall /= ds;
  result.pred_loss = sum_pred_loss / ds;
  result.number_svs = static_cast<int32_t>(sum_svs / s);
  result.number_bsv = static_cast<int32_t>(sum_bsv / s);
  return result;
}

double to_minimize(const svm_result& r) {
  if (parameters->cross_validation <= 0 && parameters->pattern == 1) return 1 - r.pred_accuracy;
  if (parameters->pattern == 1) return 1 - r.accuracy;
  return r.loss;
}

namespace {

// Sets the parameters' C and carries the alphas over from the previous C:
// scaled by the ratio of the two, or cleared when the previous C was 0.
void move_to_C(double new_C, double& previous_C) {
  parameters->C = new_C;
  if (previous_C == 0) {
    training_set->clear_alpha();
  } else {
    training_set->scale_alphas(new_C / previous_C);
  }
  previous_C = new_C;
}

constexpr double golden_long = 0.618033989;
constexpr double golden_short = 0.381966011;

}  // namespace

svm_result calc_c() {
  parameters_c& p = *parameters;
  const int v = p.verbosity;
  p.verbosity -= 2;
  const double Cmin = p.Cmin;
  const double Cmax = p.Cmax;
  const double Cdelta = p.Cdelta;
  if (v > 2) output_stream << "starting search for C" << std::endl;

  svm_result result;
  const bool golden = p.search_C != 'a' && p.search_C != 'm';
  double a = Cmin, b = Cmax;
  if (!golden) {
    double best_value = 1e20;
    double best_C = Cmin;
    double previous_C = Cmin;
    double C = Cmin;
    training_set->clear_alpha();
    long counter = 0;
    long step = 0;
    while (C <= Cmax) {
      sink().loop_progress("C", ++step, 0);
      if (v > 2) output_stream << "C = " << C << " :" << std::endl;
      move_to_C(C, previous_C);
      if (v > 3) output_stream << "C = " << C << std::endl;
      const svm_result r = train();
      if (v > 2) {
        output_stream << "loss = " << r.loss << std::endl;
        if (p.pattern) {
          output_stream << "accuracy = " << r.accuracy << std::endl;
          output_stream << "predicted accuracy = " << r.pred_accuracy << std::endl;
        }
      }
      const double x = to_minimize(r);
      counter++;
      if (x < best_value && !std::isnan(x)) {
        best_value = x;
        best_C = C;
        result = r;
        counter = 0;
      }
      const double next_C = p.search_C == 'a' ? C + Cdelta : C * Cdelta;
      if (!(next_C > C)) {
        // Multiplying 0, or by a factor of at most 1, never reaches Cmax.
        if (p.search_C == 'm') {
          output_stream << "ERROR: search for C cannot advance (Cmin = 0 or Cdelta <= 1)"
                        << std::endl;
        } else {
          output_stream << "ERROR: search for C cannot advance (Cdelta too small for C)"
                        << std::endl;
        }
        break;
      }
      C = next_C;
      if (p.search_stop > 0 && counter >= p.search_stop) C = 2 * Cmax;
    }
    p.C = best_C;
  } else {
    double c1 = golden_long * a + golden_short * b;
    double c2 = golden_short * a + golden_long * b;
    p.C = c1;
    double previous_C = c1;
    training_set->clear_alpha();
    result = train();
    double f1 = to_minimize(result);
    move_to_C(c2, previous_C);
    result = train();
    double f2 = to_minimize(result);
    long step = 2;
    while (b - a > Cdelta * a) {
      sink().loop_progress("C", ++step, 0);
      if (v > 2) output_stream << "C in [" << a << "," << b << "]" << std::endl;
      if (f2 > f1) {
        b = c2;
        c2 = c1;
        f2 = f1;
        c1 = golden_long * a + golden_short * b;
        move_to_C(c1, previous_C);
        result = train();
        f1 = to_minimize(result);
      } else {
        a = c1;
        c1 = c2;
        f1 = f2;
        c2 = golden_short * a + golden_long * b;
        move_to_C(c2, previous_C);
        result = train();
        f2 = to_minimize(result);
      }
    }
    if (f2 > f1) {
      b = c2;
    } else {
      a = c1;
    }
    p.C = (a + b) / 2;
  }

  if (v > 0) {
    output_stream << "*** Optimal C is " << p.C;
    if (golden) output_stream << " +/-" << (b - a) / 2;
    output_stream << std::endl;
  }
  if (v > 1) {
    output_stream << "result:" << std::endl;
    output_stream << "Loss: " << result.loss << std::endl;
    if (loss_sides_differ(p)) {
      output_stream << "  Loss+: " << result.loss_pos << std::endl;
      output_stream << "  Loss-: " << result.loss_neg << std::endl;
    }
    if (p.pattern) output_stream << "predicted Loss: " << result.pred_loss << std::endl;
    output_stream << "MAE: " << result.MAE << std::endl;
    output_stream << "MSE: " << result.MSE << std::endl;
    output_stream << "VCdim <= " << result.VCdim << std::endl;
    if (p.pattern) {
      output_stream << "Accuracy  : " << result.accuracy << std::endl;
      output_stream << "Precision : " << result.precision << std::endl;
      output_stream << "Recall    : " << result.recall << std::endl;
      if (p.cross_validation == 0) {
        output_stream << "predicted Accuracy  : " << result.pred_accuracy << std::endl;
        output_stream << "predicted Precision : " << result.pred_precision << std::endl;
        output_stream << "predicted Recall    : " << result.pred_recall << std::endl;
      }
    }
    output_stream << "Support Vectors : " << result.number_svs << std::endl;
    output_stream << "Bounded SVs     : " << result.number_bsv << std::endl;
    if (golden) {
      output_stream << "(WARNING: this is the last result attained and may slightly differ "
                       "from the result of the optimal C!)"
                    << std::endl;
    }
  }
  p.verbosity = v;
  return result;
}
