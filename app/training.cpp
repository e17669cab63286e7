// Training runs: once on the whole training set, k-fold or sliding-window
// cross-validation, and the search for the best C.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/predictions.h"
#include "app/report.h"
#include "app/results.h"
#include "app/run.h"
#include "app/window.h"
#include "engine/core/globals.h"
#include "engine/tasks/task_list.h"

namespace {

const char* const rule = "----------------------------------------";

// The task index of cross-validation's permutation, beside the folds'
// indices 0 .. folds - 1.
constexpr std::uint64_t permutation_task = ~std::uint64_t{0};

// One training of the search for C, as task `step` of the search: its folds
// and working sets draw the same numbers whatever steps ran before.
svm_result train_step(run_state& s, long step) {
  const task_scope this_step(static_cast<std::uint64_t>(step));
  return train(s);
}

// The nu tasks take nu as a share of the training examples: above 0 and at
// most 1. At 0 the nu trainers find no margin and give a model without
// support vectors. Optimize draws its nu from fixed values, 0 among them,
// and such a run is one of the points it compares: it keeps them.
void refuse_nu_out_of_range(const parameters_c& p) {
  if (!p.nu_given && !p.distribution) return;
  if (results.command == "Optimize") return;
  if (p.nu > 0 && p.nu <= 1) return;
  const std::string text = "nu = " + number_text(p.nu) +
                           " cannot be trained: nu is a share of the training examples, above 0 "
                           "and at most 1.";
  output_stream << "*** ERROR: " << text << std::endl;
  window().message_box(text, "*** ERROR: nu is out of range", box_icon::error);
  fatal_exit(-1);
}

}  // namespace

// note_training adds to these tallies and approximate_warning reads them. They add up over calls:
// a two-class cross-validation of 10 folds adds ten trainings.
training_notes notes;

// A training that converged raises the total and nothing else, so at_limit is part of approximate,
// and worst_precision is the largest KTT precision among the approximate trainings.
void note_training(const svm_c& trained) {
  notes.trainings++;
  if (!trained.approximate()) return;
  notes.approximate++;
  if (trained.stopped_at_iteration_limit()) notes.at_limit++;
  if (trained.precision_reached() > notes.worst_precision) {
    notes.worst_precision = trained.precision_reached();
  }
}

// An empty string means there is nothing to warn of, and finished_text relies on that. With 10
// trainings of which 3 were approximate the text says "3 of 10 trainings"; a single one at the
// iteration limit is enough to choose that wording. Without parameters the requested precision is
// shown as 0.001.
std::string approximate_warning(const run_state& s) {
  if (notes.approximate == 0) return std::string();
  std::ostringstream text;
  text << "The result is approximate: ";
  if (notes.trainings > 1) text << notes.approximate << " of " << notes.trainings << " trainings";
  else text << "the training";
  text << (notes.at_limit > 0 ? " stopped at the iteration limit" : " did not converge")
       << " (KKT precision reached " << notes.worst_precision << ", requested "
       << (s.parameters ? s.parameters->convergence_epsilon : 0.001)
       << "); see output.txt. Raise max_iterations or lower C.";
  return text.str();
}

std::string finished_text(const run_state& s) {
  const std::string warning = approximate_warning(s);
  return warning.empty() ? std::string("Finished") : "Finished. " + warning;
}

// One C is printed when both classes share it, and the pair (Cpos,Cneg) otherwise. The nu test
// comes first, so a run with nu or a distribution shows no C.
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

namespace {

// The window's folds field, when filled, replaces the input file's
// cross_validation for the training the run was asked for.
void take_window_folds(run_state& s) {
  if (s.folds_taken) return;
  s.folds_taken = true;
  const std::string folds = window().text(control::hwndEditFolds);
  if (!folds.empty()) s.parameters->cross_validation = std::atol(folds.c_str());
}

}  // namespace

svm_result train(run_state& s) {
  take_window_folds(s);
  refuse_nu_out_of_range(*s.parameters);
  if (s.parameters->cross_validation > 0) return do_cv(s);
  if (s.classes.size() > 2) {
    s.machines = std::make_unique<one_vs_one_c>();
    return train_one_vs_one(s, *s.training_set, *s.machines);
  }
  s.kernel->init(s.parameters->kernel_cache, s.training_set.get());
  s.svm->init(s.kernel.get(), s.parameters.get());
  write_training_started(*s.parameters);
  s.svm->set_sink(&sink());
  const svm_result r = s.svm->train(s.training_set.get());
  stop_if_cancelled();
  note_training(*s.svm);
  results_training(r, s.training_set->size(), s.parameters->pattern != 0);
  return r;
}

svm_result do_cv(run_state& s) {
  refuse_nu_out_of_range(*s.parameters);
  parameters_c& p = *s.parameters;
  example_set_c& training_set = *s.training_set;
  const long n = training_set.size();
  long f = p.cross_validation;
  if (f > n || f <= 0) f = n;
  const int v = p.verbosity;
  long w = p.cv_window;
  // A window as wide as the folds leaves no step to run.
  if (w >= f) w = f - 1;
  if (w < 0) w = 0;

  if (!p.cv_inorder) {
    // The order is a task of its own, apart from the folds' trainings.
    const task_scope order(permutation_task);
    const random_scope draws;
    training_set.permute();
  }
  training_set.clear_alpha();

  example_set_c train_part;
  example_set_c test_part;
  // The folds' figures: their trainings' and their held-out parts'.
  result_sum trained;
  result_sum tested;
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
    const task_scope fold(static_cast<std::uint64_t>(i));
    if (v > 2) {
      output_stream << rule << std::endl;
      output_stream << i + 1 << ordinal_suffix(i + 1) << " step" << std::endl;
    }
    for (example_set_c* part : {&train_part, &test_part}) {
      part->clear();
      part->set_dim(training_set.get_dim());
      if (training_set.initialised_y()) part->set_initialised_y();
      if (training_set.get_exp() && training_set.get_var()) {
        part->put_Exp_Var(training_set.get_exp(), training_set.get_var());
      }
    }
    if (v > 3) output_stream << "Initing examples sets" << std::endl;
    if (w > 0) {
      for (long j = bound(i - w); j < bound(i); j++) {
        train_part.put_example(training_set.get_example(j));
      }
    } else {
      for (long j = 0; j < bound(i); j++) {
        train_part.put_example(training_set.get_example(j));
      }
      for (long j = bound(i + 1); j < n; j++) {
        train_part.put_example(training_set.get_example(j));
      }
    }
    for (long j = bound(i); j < bound(i + 1); j++) {
      test_part.put_example(training_set.get_example(j));
    }
    train_part.clear_alpha();
    test_part.clear_alpha();
    train_part.compress();
    test_part.compress();

    if (v > 3) output_stream << "Setting up the SVM" << std::endl;
    svm_result r_train;
    svm_result r_test;
    if (s.classes.size() > 2) {
      // The fold's error is the vote's, over all classes.
      sink().loop_progress("fold", i - w + 1, f - w);
      one_vs_one_c fold_machines;
      r_train = train_one_vs_one(s, train_part, fold_machines);
      if (v > 3) output_stream << "Testing" << std::endl;
      folds_table.merge(fold_machines.test(test_part, &r_test));
    } else {
      s.kernel->init(p.kernel_cache, &train_part);
      s.svm->init(s.kernel.get(), &p);
      if (v > 3) output_stream << "Training" << std::endl;
      sink().loop_progress("fold", i - w + 1, f - w);
      s.svm->set_sink(&sink());
      r_train = s.svm->train(&train_part);
      stop_if_cancelled();
      note_training(*s.svm);
      if (v > 3) output_stream << "Testing" << std::endl;
      r_test = s.svm->test(&test_part, 0);
    }

    trained += r_train;
    tested += r_test;

    if (v > 3) {
      output_stream << "Training set:" << std::endl;
      write_figures(output_stream, r_train, p, figures_block::training);
      output_stream << "Test set:" << std::endl;
      write_figures(output_stream, r_test, p, figures_block::held_out);
    }
  }
  p.verbosity = v;
  if (v > 1) {
    output_stream << rule << std::endl;
    output_stream << "Results of " << tested.count << "-fold cross-validation:" << std::endl;
    output_stream << "-- Training set: --" << std::endl;
    write_mean_figures(output_stream, trained, p, figures_block::training);
    output_stream << "-- Test set: --" << std::endl;
    write_mean_figures(output_stream, tested, p, figures_block::held_out_mean);
    if (s.classes.size() > 2) write_confusion_table(output_stream, folds_table);
  }
  const svm_result result = cross_validation_result(trained, tested);
  results_cross_validation(tested.count, result);
  return result;
}

// Smaller is better, whatever the measure. For patterns a single training is judged by its
// predicted accuracy and a cross-validation by its accuracy, so 0.9 becomes 0.1; other runs use
// the loss.
double to_minimize(const svm_result& r, const parameters_c& p) {
  if (p.cross_validation <= 0 && p.pattern == 1) return 1 - r.pred_accuracy;
  if (p.pattern == 1) return 1 - r.accuracy;
  return r.loss;
}

namespace {

// Sets the C of `s` and carries the alphas over from the previous C:
// scaled by the ratio of the two, or cleared when the previous C was 0.
void move_to_C(run_state& s, double new_C, double& previous_C) {
  s.parameters->C = new_C;
  if (previous_C == 0) {
    s.training_set->clear_alpha();
  } else {
    // Alphas are bounded by C, so scaling keeps them within the new bound and keeps their balance
    // between the classes: from C = 1 to C = 2 an alpha of 1 at the old bound becomes 2, at the
    // new one.
    s.training_set->scale_alphas(new_C / previous_C);
  }
  // The caller's variable must follow each move, or the next ratio would be taken from the wrong
  // C.
  previous_C = new_C;
}

// The two add up to 1, and the square of the long one is the short one. That is why an inner point
// kept from one step falls in the right place for the next and needs no new training.
constexpr double golden_long = 0.618033989;
constexpr double golden_short = 0.381966011;

// The most trainings a search for C may ask for. Each is a whole training
// (or cross-validation); a tiny Cdelta would otherwise ask for millions.
constexpr double max_search_trainings = 1000;

// How many trainings the search of `p` asks for (infinity when it never
// ends by itself). The scans end early when they cannot advance.
double search_trainings(const parameters_c& p) {
  const double Cmin = p.Cmin, Cmax = p.Cmax, Cdelta = p.Cdelta;
  if (p.search_C == 'a') {
    // Cmin 0, Cmax 10 and Cdelta 2.5 give 4 + 1 = 5 trainings. A Cdelta of 0 gives infinity, or
    // NaN when Cmin equals Cmax; calc_c refuses both.
    return Cmin > Cmax ? 0 : std::floor((Cmax - Cmin) / Cdelta) + 1;
  }
  if (p.search_C == 'm') {
    if (Cmin > Cmax) return 0;
    if (Cmin <= 0 || Cdelta <= 1) return 1;  // stops after the first: cannot advance
    // Cmin 1, Cmax 100 and Cdelta 10 give 2 + 1 = 3 trainings, at 1, 10 and 100.
    return std::floor(std::log(Cmax / Cmin) / std::log(Cdelta)) + 1;
  }
  // Golden section: two trainings, then one per step; every step keeps
  // golden_long of the interval, until it is no wider than Cdelta * Cmin.
  const double width = Cmax - Cmin;
  const double enough = Cdelta * Cmin;
  if (!(width > enough)) return 2;
  // Cmin = 0 makes the target width 0, which no number of shrinking steps reaches.
  if (!(enough > 0)) return INFINITY;
  // Cmin 1, Cmax 11 and Cdelta 1 shrink a width of 10 to 1: log(10) / 0.481 is 4.8, so 5 steps and
  // 7 trainings. The loop in calc_c compares with Cdelta * a, and a only grows, so it may end
  // sooner.
  return 2 + std::ceil(std::log(width / enough) / -std::log(golden_long));
}

}  // namespace

svm_result calc_c(run_state& s) {
  take_window_folds(s);
  parameters_c& p = *s.parameters;
  const double Cmin = p.Cmin;
  const double Cmax = p.Cmax;
  const double Cdelta = p.Cdelta;
  const double trainings = search_trainings(p);
  if (!(trainings <= max_search_trainings)) {
    std::ostringstream text;
    text << "The search for C would ";
    if (std::isinf(trainings)) {
      text << "never end";
    } else {
      text << "train " << trainings << " times";
    }
    text << " (Cmin " << Cmin << ", Cmax " << Cmax << ", Cdelta " << Cdelta << "); at most "
         << max_search_trainings << " trainings are allowed. Choose a larger Cdelta or a "
         << "narrower range.";
    output_stream << "*** ERROR: " << text.str() << std::endl;
    fatal_box(text.str(), "*** ERROR: search for C", box_icon::information, -1);
  }
  const int v = p.verbosity;
  p.verbosity -= 2;
  if (v > 2) output_stream << "starting search for C" << std::endl;

  svm_result result;
  const bool golden = p.search_C != 'a' && p.search_C != 'm';
  double a = Cmin, b = Cmax;
  if (!golden) {
    double best_value = 1e20;
    double best_C = Cmin;
    double previous_C = Cmin;
    double C = Cmin;
    s.training_set->clear_alpha();
    long counter = 0;
    long step = 0;
    while (C <= Cmax) {
      sink().loop_progress("C", ++step, 0);
      if (v > 2) output_stream << "C = " << C << " :" << std::endl;
      move_to_C(s, C, previous_C);
      if (v > 3) output_stream << "C = " << C << std::endl;
      const svm_result r = train_step(s, step);
      if (v > 2) {
        output_stream << "loss = " << r.loss << std::endl;
        if (p.pattern) {
          output_stream << "accuracy = " << r.accuracy << std::endl;
          output_stream << "predicted accuracy = " << r.pred_accuracy << std::endl;
        }
      }
      const double x = to_minimize(r, p);
      results_c_point(C, x);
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
    s.training_set->clear_alpha();
    result = train_step(s, 1);
    double f1 = to_minimize(result, p);
    results_c_point(c1, f1);
    move_to_C(s, c2, previous_C);
    result = train_step(s, 2);
    double f2 = to_minimize(result, p);
    results_c_point(c2, f2);
    // The count is met in exact arithmetic; the bound also ends an interval
    // that rounding keeps from shrinking any further.
    long step = 2;
    while (b - a > Cdelta * a && step < trainings + 2) {
      sink().loop_progress("C", ++step, 0);
      if (v > 2) output_stream << "C in [" << a << "," << b << "]" << std::endl;
      if (f2 > f1) {
        b = c2;
        c2 = c1;
        f2 = f1;
        c1 = golden_long * a + golden_short * b;
        move_to_C(s, c1, previous_C);
        result = train_step(s, step);
        f1 = to_minimize(result, p);
        results_c_point(c1, f1);
      } else {
        a = c1;
        c1 = c2;
        f1 = f2;
        c2 = golden_short * a + golden_long * b;
        move_to_C(s, c2, previous_C);
        result = train_step(s, step);
        f2 = to_minimize(result, p);
        results_c_point(c2, f2);
      }
    }
    if (f2 > f1) {
      b = c2;
    } else {
      a = c1;
    }
    p.C = (a + b) / 2;
  }

  results_best_C(p.C);
  if (v > 0) {
    output_stream << "*** Optimal C is " << p.C;
    if (golden) output_stream << " +/-" << (b - a) / 2;
    output_stream << std::endl;
  }
  if (v > 1) {
    output_stream << "result:" << std::endl;
    write_figures(output_stream, result, p, figures_block::search);
    if (golden) {
      output_stream << "(WARNING: this is the last result attained and may slightly differ "
                       "from the result of the optimal C!)"
                    << std::endl;
    }
  }
  p.verbosity = v;
  return result;
}

std::unique_ptr<kernel_c> own_kernel(const run_state& s) {
  std::istringstream definition(s.kernel_text.empty() ? std::string("type dot\n") : s.kernel_text);
  kernel_container_c container;
  definition >> container;
  return container.get_kernel();
}

svm_result train_one_vs_one(run_state& s, example_set_c& set, one_vs_one_c& machine) {
  parameters_c& p = *s.parameters;
  const std::vector<double>& labels = s.classes;
  const long k = static_cast<long>(labels.size());
  const long pairs = k * (k - 1) / 2;
  machine = one_vs_one_c();
  machine.labels = labels;
  output_stream << "One-vs-one classification of " << k << " classes (" << classes_text(labels)
                << "): " << pairs << " machines" << std::endl;
  // C left out is the whole set's 1 / mean K(i,i), one C for every pair
  // (the pairs train side by side and must not set it for each other).
  if (!p.nu_given && !(p.C > 0) && set.size() > 0) {
    s.kernel->init(p.kernel_cache, &set);
    double diagonal = 0;
    for (long i = 0; i < set.size(); i++) diagonal += s.kernel->calculate_K(i, i);
    p.C = static_cast<double>(set.size()) / diagonal;
    if (p.verbosity >= 2) output_stream << "C set to " << p.C << " (automatic)" << std::endl;
  }
  // The pairs train side by side, each with its own kernel, trainer and
  // parameters, and a share of the cache; their logs and machines are
  // gathered in pair order.
  struct pair_task {
    long negative = 0, positive = 0;
    pair_machine machine;
    svm_result result;
    // The trainer keeps a pointer to its parameters: both live to the end.
    parameters_c parameters;
    std::unique_ptr<svm_c> trainer;
  };
  std::vector<pair_task> tasks;
  for (long a = 0; a < k; a++) {
    for (long c = a + 1; c < k; c++) {
      pair_task t;
      t.negative = a;
      t.positive = c;
      tasks.push_back(std::move(t));
    }
  }
  const long at_once = std::min<long>(pairs, tasks_at_once());
  const std::vector<std::string> logs = run_tasks(
      pairs,
      [&](long m, training_sink& task_sink) {
        pair_task& t = tasks[static_cast<std::size_t>(m)];
        parameters_c& own = t.parameters;
        own = p;
        own.kernel_cache = std::max(1, p.kernel_cache / static_cast<int>(at_once));
        output_stream << "Machine " << m + 1 << " of " << pairs << ": class "
                      << labels[static_cast<std::size_t>(t.negative)] << " as -1 against class "
                      << labels[static_cast<std::size_t>(t.positive)] << " as +1" << std::endl;
        write_training_started(own);
        std::unique_ptr<kernel_c> kernel = own_kernel(s);
        t.trainer = make_svm(own).svm;
        t.machine = train_pair(set, labels, t.negative, t.positive, *kernel, *t.trainer, own,
                               &task_sink, &t.result);
      },
      sink());
  long bounded = 0;
  for (std::size_t m = 0; m < tasks.size(); m++) {
    output_stream << logs[m];
    sink().loop_progress("machine", static_cast<long>(m) + 1, pairs);
    note_training(*tasks[m].trainer);
    bounded += tasks[m].result.number_bsv;
    machine.machines.push_back(std::move(tasks[m].machine));
  }
  stop_if_cancelled();
  s.kernel->init(p.kernel_cache, &set);
  machine.bind(&set, s.kernel.get(), &p);

  // The vote on the training set (a kernel evaluation per example and
  // support vector) is the training's figure: a search for C without
  // cross-validation judges a C by it, and Optimize records its squared
  // error when there is no test set.
  svm_result figures;
  const confusion_table table = machine.test(set, &figures);
  figures.number_svs = static_cast<int32_t>(machine.support_vectors());
  // An example at the bound of several machines counts once per machine.
  figures.number_bsv = static_cast<int32_t>(bounded);
  if (p.verbosity >= 2) {
    output_stream << "----------------------------------------" << std::endl;
    output_stream << "One-vs-one machines of " << k << " classes on " << set.size()
                  << " examples:" << std::endl;
    output_stream << "Support Vectors : " << figures.number_svs << std::endl;
    output_stream << "Accuracy  : " << figures.accuracy << std::endl;
    write_confusion_table(output_stream, table);
  }
  return figures;
}
