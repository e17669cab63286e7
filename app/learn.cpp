// The Learn command: window settings, kernel file, input file, training,
// model file, tests and predictions.
#include <sstream>
#include <utility>

#include "engine/version.h"
#include "app/classes.h"
#include "app/commands.h"
#include "app/front_end.h"
#include "app/model_record.h"
#include "app/predictions.h"
#include "app/probability_outputs.h"
#include "app/results.h"
#include "app/run.h"
#include "app/set_tests.h"
#include "app/window.h"
#include "engine/globals.h"

namespace {

const char* const rule = "----------------------------------------";

// The summary line of a training: the support vectors of the model.
void summarise_training(const svm_result& r, const parameters_c& p, long examples,
                        const std::vector<double>& classes) {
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
// One label is not a classification; it trains as the two-class machine
// always has, with a warning.
void find_classes(run_state& s) {
  example_set_c& training_set = *s.training_set;
  const std::vector<double> labels = distinct_labels(training_set);
  if (labels.size() < 2) {
    if (!training_set.initialised_pattern_y()) {
      output_stream << "WARNING: Parameters set a pattern SVM, but the training ys are not in {-1,1}."
                    << std::endl;
    }
    const std::string text = "The training set holds one class only" +
                             (labels.empty() ? std::string() : " (label " +
                                                                   number_text(labels[0]) + ")") +
                             ": the model cannot tell classes apart.";
    output_stream << "WARNING: " << text << std::endl;
    window().message_box(text, "Warning", box_icon::warning);
    return;
  }
  s.classes = labels;
  if (plain_sides(labels)) return;
  if (labels.size() == 2) {
    output_stream << "Classes: " << labels[0] << " as -1, " << labels[1] << " as +1" << std::endl;
    labels_to_sides(training_set, labels);
  } else {
    output_stream << "Classes: " << classes_text(labels) << std::endl;
  }
}

// Writes the model file: the training set in the file's labels, then the
// record.
void write_model(const run_state& s, const std::string& model_filename) {
  const parameters_c& p = *s.parameters;
  model_record record = make_model_record(p, *s.kernel);
  if (!s.classes.empty()) record.labels = s.classes;
  if (s.machines) record.machines = s.machines->machines;
  record.sigmoids = s.sigmoids;
  record.laplace_scale = s.laplace_scale;
  const bool relabelled = s.classes.size() == 2 && !plain_sides(s.classes);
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

  if (!s.parameters) {
    s.parameters = default_parameters(s.training_set.get());
    apply_named_settings(*s.parameters);
  }
  s.parameters->is_linear = s.is_linear;
  if (!s.kernel) s.kernel = std::make_unique<kernel_dot_c>();

  if (!s.training_set) {
    window().message_box("Error", "*** ERROR: You did not enter the training set",
                         box_icon::information);
    fatal_exit(-1);
  }
  if (s.training_set->size() < 2) {
    window().message_box("Error", "*** ERROR: Need at least two examples to learn.",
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
  if (p.pattern && !p.distribution) find_classes(s);
  chosen_svm chosen = make_svm(p);
  s.svm = std::move(chosen.svm);
  output_stream << chosen.generated_line << std::endl;
  results_svm(chosen.generated_line, p.pattern != 0);

  if (p.scale) s.training_set->scale(p.scale_y);

  // C bounds every multiplier of the epsilon and classification SVMs: at 0
  // nothing can be learned, and the model predicts one constant.
  if (!p.nu_given && !p.distribution && p.search_C == 'n' && !(p.C > 0)) {
    const std::string text = "C is " + number_text(p.C) +
                             ": the model cannot learn anything and predicts a constant. "
                             "Give C (-C, the C field, or C in the parameters section).";
    output_stream << "WARNING: " << text << std::endl;
    window().message_box(text, "Warning", box_icon::warning);
  }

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
  if (p.cross_validation > 0) {
    summarise_cross_validation(trained, p, s.classes);
  } else {
    summarise_training(trained, p, s.training_set->size(), s.classes);
  }

  if (front_end.probability && p.cross_validation == 0) fit_probability_outputs(s);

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
  notes = training_notes();
  if (!begin_window_command()) return;
  learn_run(s);
  require_output_written();
  window().message_box(finished_text(s), "Orvane",
                       notes.approximate > 0 ? box_icon::warning : box_icon::information);
  close_output_stream();
}
