// The Learn command: window settings, kernel file, input file, training,
// model file, tests and predictions.
#include <sstream>
#include <utility>

#include "engine/version.h"
#include "app/commands.h"
#include "app/front_end.h"
#include "app/model_record.h"
#include "app/predictions.h"
#include "app/run.h"
#include "app/window.h"
#include "engine/globals.h"

namespace {

const char* const rule = "----------------------------------------";

// Releases every object of the Learn/Optimize globals.
void reset_learn_globals() {
  svm.reset();
  kernel.reset();
  test_sets.reset();
  training_set.reset();
  parameters.reset();
  is_linear = 1;
  for (std::string& line : k) line.clear();
}

// The summary line of a training: the support vectors of the model.
void summarise_training(const svm_result& r, const parameters_c& p, long examples) {
  summary_add("Trained " + task_name(p) + " on " + std::to_string(examples) + " examples: " +
              std::to_string(r.number_svs) + " support vectors, " +
              std::to_string(r.number_bsv) + " at the bound");
}

// The summary line of a cross-validation: the averages over the held-out
// parts.
void summarise_cross_validation(const svm_result& r, const parameters_c& p) {
  std::string line = "Cross-validation (" + std::to_string(p.cross_validation) + " folds): ";
  if (p.pattern) line += "accuracy " + number_text(r.accuracy) + ", ";
  line += "MSE " + number_text(r.MSE) + ", MAE " + number_text(r.MAE);
  summary_add(line);
}

}  // namespace

void learn_run() {
  reset_learn_globals();
  output_stream << "*** Brindle version " << BRINDLE_VERSION << " ***" << std::endl;
  output_stream.precision(8);
  output_stream << "Reading " << InputFilename << std::endl;

  if (!input_file_readable(InputFilename)) {
    window().message_box(InputFilename, "ERROR: Could not read file", box_icon::information);
    fatal_exit(-1);
  }
  try {
    read_input();
  } catch (const general_exception& e) {
    window().message_box(e.error_msg, "*** Error while reading input: ", box_icon::information);
    fatal_exit(-1);
  } catch (...) {
    window().message_box("Error", "*** Program ended because of unknown error while reading input",
                         box_icon::information);
    fatal_exit(-1);
  }

  if (!parameters) {
    parameters = default_parameters(training_set.get());
    apply_named_settings(*parameters);
  }
  parameters->is_linear = is_linear;
  if (!kernel) kernel = std::make_unique<kernel_dot_c>();

  if (!training_set) {
    window().message_box("Error", "*** ERROR: You did not enter the training set",
                         box_icon::information);
    fatal_exit(-1);
  }
  if (training_set->size() < 2) {
    window().message_box("Error", "*** ERROR: Need at least two examples to learn.",
                         box_icon::information);
    fatal_exit(-1);
  }

  parameters_c& p = *parameters;
  const long dim = largest_dimension(training_set.get(), test_sets.get());
  if (!attribute_arrays_fit(dim)) {
    window().message_box("dimension = " + std::to_string(dim),
                         "*** ERROR: Not enough memory for the attributes of the examples",
                         box_icon::information);
    fatal_exit(-1);
  }
  const char* const pattern_warning =
      "WARNING: Parameters set a pattern SVM, but the training ys are not in {-1,1}.";
  if (!p.distribution && p.pattern && !training_set->initialised_pattern_y()) {
    output_stream << pattern_warning << std::endl;
  }
  chosen_svm chosen = make_svm(p);
  svm = std::move(chosen.svm);
  output_stream << chosen.generated_line << std::endl;

  if (p.scale) training_set->scale(p.scale_y);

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
    trained = train();
  } else {
    calc_c();
    summary_add("Best C found by the search: " + number_text(p.C));
    output_stream << "re-training without CV and C = " << p.C << std::endl;
    p.cross_validation = 0;
    p.verbosity -= 1;
    trained = train();
    p.verbosity += 1;
  }
  if (p.cross_validation > 0) {
    summarise_cross_validation(trained, p);
  } else {
    summarise_training(trained, p, training_set->size());
  }

  const std::string model_filename = derived_filename(InputFilename, "-svm");
  const std::string prediction_filename = derived_filename(InputFilename, "-pred");

  if (p.cross_validation == 0) {
    if (p.verbosity > 1) output_stream << "Saving trained SVM to " << model_filename << std::endl;
    const model_record record = make_model_record(p, *kernel);
    const bool written = write_file_atomically(model_filename, [&](std::ostream& out) {
      out.precision(16);
      out << *training_set;
      write_model_record(out, record);
    });
    if (!written) failed_to_open(model_filename);
    summary_add("Model: " + model_filename);
  }

  if (p.cross_validation > 0 && test_sets) {
    p.cross_validation = 0;
    output_stream << "Re-training SVM on whole example set for testing" << std::endl;
    summarise_training(train(), p, training_set->size());
  }

  if (test_sets) {
    output_stream << rule << std::endl;
    output_stream << "Starting tests" << std::endl;
    // The list is newest first; sets are numbered in file order.
    long number = list_length(test_sets.get());
    // The summary lines of each set, newest first.
    std::vector<std::vector<std::string>> lines;
    while (test_sets) {
      example_set_c& set = *test_sets->set;
      if (p.scale) {
        set.scale(training_set->get_exp(), training_set->get_var(), training_set->get_dim());
      }
      const std::string what = "Test set " + std::to_string(number);
      lines.emplace_back();
      if (set.initialised_y()) {
        output_stream << "Testing examples from file " << set.get_filename() << std::endl;
        lines.back().push_back(test_summary(what, svm->test(&set, 1), set.size(), p));
      } else {
        output_stream << "Predicting examples from file " << set.get_filename() << std::endl;
      }
      const std::string name = numbered_filename(prediction_filename, number);
      write_prediction_file(name, predictions_of(*svm, set), p, {-1, 1},
                            front_end.decision_values);
      output_stream << "Prediction saved in file " << name << std::endl;
      lines.back().push_back("Predictions for set " + std::to_string(number) + ": " + name);
      std::unique_ptr<example_set_list> rest = std::move(test_sets->next);
      test_sets = std::move(rest);
      number--;
    }
    // The summary names the sets in file order.
    for (auto set = lines.rbegin(); set != lines.rend(); ++set) {
      for (const std::string& line : *set) summary_add(line);
    }
  }

  svm.reset();
  kernel.reset();
  if (p.verbosity > 1) output_stream << "brindle ended successfully." << std::endl;
}

void learn() {
  reset_learn_globals();
  notes = training_notes();
  if (!begin_window_command()) return;
  learn_run();
  window().message_box(finished_text(), "Orvane",
                       notes.approximate > 0 ? box_icon::warning : box_icon::information);
  close_output_stream();
}
