// The Learn command: window settings, kernel file, input file, training,
// model file, tests and predictions.
#include <utility>

#include "engine/version.h"
#include "app/commands.h"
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

  if (!parameters) parameters = default_parameters(training_set.get());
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

  if (p.search_C == 'n') {
    train();
  } else {
    calc_c();
    output_stream << "re-training without CV and C = " << p.C << std::endl;
    p.cross_validation = 0;
    p.verbosity -= 1;
    train();
    p.verbosity += 1;
  }

  const std::string model_filename = insert_filename(InputFilename, "-svm");
  const std::string prediction_filename = insert_filename(InputFilename, "-pred");

  if (p.cross_validation == 0) {
    if (p.verbosity > 1) output_stream << "Saving trained SVM to " << model_filename << std::endl;
    const bool written = write_file_atomically(model_filename, [&](std::ostream& out) {
      out.precision(16);
      out << *training_set;
    });
    if (!written) failed_to_open(model_filename);
  }

  if (p.cross_validation > 0 && test_sets) {
    p.cross_validation = 0;
    output_stream << "Re-training SVM on whole example set for testing" << std::endl;
    train();
  }

  if (test_sets) {
    output_stream << rule << std::endl;
    output_stream << "Starting tests" << std::endl;
    while (test_sets) {
      example_set_c& set = *test_sets->set;
      if (p.scale) {
        set.scale(training_set->get_exp(), training_set->get_var(), training_set->get_dim());
      }
      if (set.initialised_y()) {
        output_stream << "Testing examples from file " << set.get_filename() << std::endl;
        svm->test(&set, 1);
      } else {
        output_stream << "Predicting examples from file " << set.get_filename() << std::endl;
        svm->predict(&set);
        write_example_file(prediction_filename, set, true);
      }
      std::unique_ptr<example_set_list> rest = std::move(test_sets->next);
      test_sets = std::move(rest);
    }
  }

  svm.reset();
  kernel.reset();
  if (p.verbosity > 1) output_stream << "brindle ended successfully." << std::endl;
}

void learn() {
  const run_folder_lock folder_lock;
  reset_learn_globals();
  notes = training_notes();
  if (!begin_window_command()) return;
  learn_run();
  require_output_written();
  window().message_box(finished_text(), "Orvane",
                       notes.approximate > 0 ? box_icon::warning : box_icon::information);
  close_output_stream();
}
