// The Learn command: window settings, kernel file, input file, training,
// model file, tests and predictions.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

#include "engine/version.h"
#include "engine/tasks/classes.h"
#include "app/commands.h"
#include "app/front_end.h"
#include "engine/tasks/model_record.h"
#include "app/predictions.h"
#include "app/probability_outputs.h"
#include "app/results.h"
#include "app/run.h"
#include "app/set_tests.h"
#include "app/window.h"
#include "engine/core/globals.h"

namespace {

const char* const rule = "----------------------------------------";

// The summary line of a training: the support vectors of the model.
void summarise_training(const svm_result& r, const parameters_c& p, long examples,
                        const std::vector<double>& classes) {
  // The multi-class line gives the count of machines, k * (k - 1) / 2, so 4 classes read as 6
  // machines. It leaves out the examples at the bound, because train_one_vs_one sums that number
  // over the machines and one example can be in it several times.
  if (classes.size() > 2) {
    const std::size_t k = classes.size();
    summary_add("Trained " + task_name(p) + " of " + std::to_string(k) + " classes (" +
                std::to_string(k * (k - 1) / 2) + " one-vs-one machines) on " +
                std::to_string(examples) + " examples: " + std::to_string(r.number_svs) +
                " support vectors");
    return;
  }
  summary_add("Trained " + task_name(p) + " on " + std::to_string(examples) + " examples: " +
              std::to_string(r.number_svs) + " support vectors, " +
              std::to_string(r.number_bsv) + " at the bound");
}

// The summary line of a cross-validation: the averages over the held-out
// parts.
void summarise_cross_validation(const svm_result& r, const parameters_c& p,
                                const std::vector<double>& classes) {
  std::string line = "Cross-validation (" + std::to_string(p.cross_validation) + " folds): ";
  if (p.pattern) line += "accuracy " + number_text(r.accuracy);
  // The squared error of class labels says nothing beside the accuracy.
  if (classes.size() <= 2) {
    if (p.pattern) line += ", ";
    line += "MSE " + number_text(r.MSE) + ", MAE " + number_text(r.MAE);
  }
  summary_add(line);
}

// A classification learns the classes of its training set: two labels
// train as -1 and +1 (the smaller label as -1), more than two one-vs-one.
// One label trains as one side and predicts that label, with a warning.
void find_classes(run_state& s) {
  example_set_c& training_set = *s.training_set;
  const std::vector<double> labels = distinct_labels(training_set);
  if (labels.empty()) return;
  s.classes = labels;
  if (labels.size() == 1) {
    const std::string text = "The training set holds one class only (label " +
                             number_text(labels[0]) + "): the model predicts " +
                             number_text(labels[0]) + " for every example.";
    output_stream << "WARNING: " << text << std::endl;
    window().message_box(text, "Warning", box_icon::warning);
    labels_to_sides(training_set, labels);
    return;
  }
  if (plain_sides(labels)) return;
  if (labels.size() == 2) {
    output_stream << "Classes: " << labels[0] << " as -1, " << labels[1] << " as +1" << std::endl;
    labels_to_sides(training_set, labels);
  } else {
    output_stream << "Classes: " << classes_text(labels) << std::endl;
  }
}

// A file without a parameters section trains a classification unless a
// task is named; labels that are not whole numbers are no classes, and
// treating them as such would silently train a machine per distinct value.
void check_labels_are_classes(const run_state& s) {
  if (windows_is_pattern || windows_is_regression || front_end.distribution) return;
  const example_set_c& set = *s.training_set;
  for (long i = 0; i < set.size(); i++) {
    const double y = set.get_y(i);
    if (y == std::floor(y)) continue;
    const std::string text = "The label " + number_text(y) + " of " + set.get_filename() +
                             " is not a whole number, so the labels are not classes: name "
                             "--regression to fit them (or --pattern to classify them).";
    output_stream << "*** ERROR: " << text << std::endl;
    window().message_box(text, "*** ERROR: Labels are not classes", box_icon::error);
    fatal_exit(-1);
  }
}

// The nu of a nu-classification is the share of the examples that may be
// margin errors; each class holds half of it at bounds of L/n per example,
// so a pair of classes cannot carry more than twice its smaller (weighted)
// share. An infeasible nu would train to some other solution without a word.
void check_nu_feasible(const run_state& s) {
  const parameters_c& p = *s.parameters;
  if (!p.nu_given || !p.pattern || p.distribution || s.classes.size() < 2) return;
  const example_set_c& set = *s.training_set;
  std::vector<long> counts(s.classes.size(), 0);
  for (long i = 0; i < set.size(); i++) {
    double y = set.get_y(i);
    // Two classes are already trained as their sides.
    if (s.classes.size() == 2) y = y > 0 ? s.classes[1] : s.classes[0];
    const long k = class_index(s.classes, y);
    if (k >= 0) counts[static_cast<std::size_t>(k)]++;
  }
  double largest = 1;
  for (std::size_t a = 0; a < counts.size(); a++) {
    for (std::size_t b = a + 1; b < counts.size(); b++) {
      const double n = static_cast<double>(counts[a] + counts[b]);
      double neg = static_cast<double>(counts[a]) * p.Lneg;
      double pos = static_cast<double>(counts[b]) * p.Lpos;
      if (p.balance_cost) {
        neg = static_cast<double>(counts[a]) * counts[a] / n;
        pos = static_cast<double>(counts[b]) * counts[b] / n;
      }
      largest = std::min(largest, 2 * std::min(neg, pos) / n);
    }
  }
  if (p.nu <= largest * (1 + 1e-12)) return;
  const std::string text = "nu = " + number_text(p.nu) +
                           " is infeasible for this training set: the largest feasible nu is " +
                           number_text(largest) +
                           " (twice the smaller class's share of a pair of classes).";
  output_stream << "*** ERROR: " << text << std::endl;
  window().message_box(text, "*** ERROR: nu is infeasible", box_icon::error);
  fatal_exit(-1);
}

// Writes the model file: the training set in the file's labels, then the
// record.
void write_model(const run_state& s, const std::string& model_filename) {
  const parameters_c& p = *s.parameters;
  model_record record = make_model_record(p, *s.kernel, s.training_set.get());
  if (!s.classes.empty()) record.labels = s.classes;
  if (s.machines) record.machines = s.machines->machines;
  record.sigmoids = s.sigmoids;
  record.laplace_scale = s.laplace_scale;
  // One or two classes are trained as sides; the model speaks their labels.
  const bool relabelled =
      !s.classes.empty() && s.classes.size() <= 2 && !plain_sides(s.classes);
  if (relabelled) sides_to_labels(*s.training_set, s.classes);
  const bool written = write_file_atomically(model_filename, [&](std::ostream& out) {
    out.precision(16);
    out << *s.training_set;
    write_model_record(out, record);
  });
  if (relabelled) labels_to_sides(*s.training_set, s.classes);
  if (!written) failed_to_open(model_filename);
}

}  // namespace

void learn_run(run_state& s) {
  start_run(s);
  output_stream << "*** Brindle version " << BRINDLE_VERSION << " ***" << std::endl;
  output_stream.precision(8);
  output_stream << "Reading " << InputFilename << std::endl;

  if (!input_file_readable(InputFilename)) {
    window().message_box(InputFilename, "ERROR: Could not read file", box_icon::information);
    fatal_exit(-1);
  }
  try {
    read_input(s);
  } catch (const general_exception& e) {
    window().message_box(e.error_msg, "*** Error while reading input: ", box_icon::information);
    fatal_exit(-1);
  } catch (...) {
    window().message_box("Error", "*** Program ended because of unknown error while reading input",
                         box_icon::information);
    fatal_exit(-1);
  }

  const bool from_section = s.parameters != nullptr;
  if (!from_section) s.parameters = default_parameters(s.training_set_libsvm);
  apply_named_task_and_scaling(*s.parameters);
  s.parameters->is_linear = s.is_linear;
  if (!s.kernel) s.kernel = std::make_unique<kernel_dot_c>();

  if (!s.training_set) {
    window().message_box("Error", "*** ERROR: You did not enter the training set",
                         box_icon::information);
    fatal_exit(-1);
  }
  // One example trains (as svm-train trains it: a model that predicts its
  // label); none cannot.
  if (s.training_set->size() < 1) {
    window().message_box("Error", "*** ERROR: Need at least one example to learn.",
                         box_icon::information);
    fatal_exit(-1);
  }

  parameters_c& p = *s.parameters;
  const long dim = largest_dimension(s.training_set.get(), s.test_sets.get());
  if (!attribute_arrays_fit(dim)) {
    window().message_box("dimension = " + std::to_string(dim),
                         "*** ERROR: Not enough memory for the attributes of the examples",
                         box_icon::information);
    fatal_exit(-1);
  }
  if (!from_section && p.pattern && !p.distribution) check_labels_are_classes(s);
  if (p.pattern && !p.distribution) find_classes(s);
  check_nu_feasible(s);
  chosen_svm chosen = make_svm(p);
  s.svm = std::move(chosen.svm);
  output_stream << chosen.generated_line << std::endl;
  results_svm(chosen.generated_line, p.pattern != 0);

  if (p.scale) s.training_set->scale(p.scale_y);

  // C left out (0) is set by the trainer from the kernel's diagonal; the
  // summary says which C that was.
  const bool automatic_C = !p.nu_given && !p.distribution && p.search_C == 'n' && !(p.C > 0);
  svm_result trained;
  if (p.search_C == 'n') {
    trained = train(s);
  } else {
    calc_c(s);
    summary_add("Best C found by the search: " + number_text(p.C));
    output_stream << "re-training without CV and C = " << p.C << std::endl;
    p.cross_validation = 0;
    p.verbosity -= 1;
    trained = train(s);
    p.verbosity += 1;
  }
  if (automatic_C && p.C > 0) summary_add("C set to " + number_text(p.C) + " (automatic)");
  if (p.cross_validation > 0) {
    summarise_cross_validation(trained, p, s.classes);
  } else {
    summarise_training(trained, p, s.training_set->size(), s.classes);
  }

  if (probability_outputs() && p.cross_validation == 0) fit_probability_outputs(s);

  const std::string model_filename = derived_filename(InputFilename, "-svm");
  const std::string prediction_filename = derived_filename(InputFilename, "-pred");

  if (p.cross_validation == 0) {
    if (p.verbosity > 1) output_stream << "Saving trained SVM to " << model_filename << std::endl;
    write_model(s, model_filename);
    summary_add("Model: " + model_filename);
    results_file(model_filename);
  }

  if (p.cross_validation > 0 && s.test_sets) {
    p.cross_validation = 0;
    output_stream << "Re-training SVM on whole example set for testing" << std::endl;
    summarise_training(train(s), p, s.training_set->size(), s.classes);
  }

  // The map shows one two-class machine; a one-vs-one model has none to show.
  if (results_model_maps && p.cross_validation == 0 && results.command == "Learn" &&
      !s.machines) {
    results_model_map(*s.svm, *s.training_set, p);
    if (s.sigmoids.size() == 1) map_probabilities(results.map, s.sigmoids.front());
    stop_if_cancelled();
  }

  if (s.test_sets) {
    output_stream << rule << std::endl;
    output_stream << "Starting tests" << std::endl;
    model_in_use model;
    model.svm = s.svm.get();
    model.machines = s.machines.get();
    model.classes = model_classes(p, s.classes);
    model.p = &p;
    // The list is newest first; sets are numbered in file order.
    long number = list_length(s.test_sets.get());
    set_reports reports;
    while (s.test_sets) {
      example_set_c& set = *s.test_sets->set;
      if (p.scale) {
        const example_set_c& training = *s.training_set;
        set.scale(training.get_exp(), training.get_var(), training.get_dim());
      }
      const std::string what = "Test set " + std::to_string(number);
      reports.start_set();
      set_predictions predictions = predict_set(model, set);
      const set_probabilities probabilities = apply_probabilities(model, s.sigmoids, predictions);
      if (set.initialised_y()) {
        output_stream << "Testing examples from file " << set.get_filename() << std::endl;
        reports.add_line(test_set(model, set, what, predictions));
      } else {
        output_stream << "Predicting examples from file " << set.get_filename() << std::endl;
        results_test(set, false, p.pattern != 0, svm_result());
      }
      report_probabilities(model, set, probabilities);
      reports.save(model, predictions, prediction_filename, number, front_end.decision_values);
      if (!probabilities.labels.empty()) {
        write_probability_predictions(model, predictions, probabilities,
                                      numbered_filename(prediction_filename, number),
                                      front_end.decision_values);
      }
      std::unique_ptr<example_set_list> rest = std::move(s.test_sets->next);
      s.test_sets = std::move(rest);
      number--;
    }
    reports.report();
  }

  s.machines.reset();
  s.svm.reset();
  s.kernel.reset();
  if (p.verbosity > 1) output_stream << "brindle ended successfully." << std::endl;
}

void learn(run_state& s) {
  const run_folder_lock folder_lock;
  results_begin("Learn", InputFilename);
  start_run(s);
  // Set afresh before training, because the closing message takes its icon from notes.approximate.
  notes = training_notes();
  if (!begin_window_command()) return;
  learn_run(s);
  require_output_written();
  window().message_box(finished_text(s), "Orvane",
                       notes.approximate > 0 ? box_icon::warning : box_icon::information);
  close_output_stream();
}
