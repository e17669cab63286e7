// The Predict command: applies a model saved by Learn, given as the first
// example set of the input file, to the sets that follow it.
#include "engine/version.h"
#include "app/commands.h"
#include "app/run.h"
#include "app/window.h"
#include "engine/globals.h"

namespace {

const char* const rule = "----------------------------------------";

void reset_predict_globals() {
  svmp.reset();
  kernelp.reset();
  test_setsp.reset();
  training_setp.reset();
  parametersp.reset();
  is_linearp = 1;
  for (std::string& line : kp) line.clear();
}

// Writes `line` to the output file, shows `text` under `title` and ends
// the process with status 1.
[[noreturn]] void predict_fails(const std::string& line, const std::string& text,
                                const std::string& title) {
  output_stream << line << std::endl;
  window().message_box(text, title, box_icon::information);
  fatal_exit(1);
}

}  // namespace

void predict() {
  const run_folder_lock folder_lock;
  reset_predict_globals();
  if (!begin_window_command()) return;

  // The precision is the one a Learn or Optimize before left, else 6.
  output_stream << "*** Brindle version " << BRINDLE_VERSION << " ***" << std::endl;
  output_stream << "Reading " << InputFilename << std::endl;

  if (!input_file_readable(InputFilename)) {
    predict_fails("ERROR: Could not read file \"" + InputFilename + "\", exiting.", InputFilename,
                  "ERROR: Could not read file ");
  }
  try {
    read_inputp();
  } catch (const general_exception& e) {
    predict_fails("*** Error while reading input: " + e.error_msg, e.error_msg,
                  "*** Error while reading input: ");
  } catch (...) {
    const std::string line = "*** Program ended because of unknown error while reading input";
    predict_fails(line, "Error", line);
  }

  if (!parametersp) parametersp = default_parameters(training_setp.get());
  if (!kernelp) kernelp = std::make_unique<kernel_dot_c>();
  if (!training_setp) {
    const std::string line = "*** ERROR: You did not enter the training set";
    predict_fails(line, "Error", line);
  }

  parameters_c& p = *parametersp;
  const long dim = largest_dimension(training_setp.get(), test_setsp.get());
  if (!attribute_arrays_fit(dim)) {
    const std::string line = "*** ERROR: Not enough memory for the attributes of the examples";
    predict_fails(line, "dimension = " + std::to_string(dim), line);
  }
  svmp = make_svm(p).svm;

  if (p.scale) training_setp->scale(p.scale_y);
  kernelp->init(p.kernel_cache, training_setp.get());
  svmp->init(kernelp.get(), parametersp.get());
  svmp->set_svs(training_setp.get());

  const std::string prediction_filename = insert_filename(InputFilename, "-pred");
  if (test_setsp) {
    output_stream << rule << std::endl;
    output_stream << "Predicting" << std::endl;
    while (test_setsp) {
      example_set_c& set = *test_setsp->set;
      if (training_setp->initialised_scale()) {
        set.scale(training_setp->get_exp(), training_setp->get_var(), training_setp->get_dim());
      }
      if (set.initialised_y()) {
        output_stream << "Testing examples from file " << set.get_filename() << std::endl;
        svmp->test(&set, 1);
      }
      output_stream << "Predicting examples from file " << set.get_filename() << std::endl;
      svmp->predict(&set);
      const bool written = write_file_atomically(
          prediction_filename, [&](std::ostream& out) { set.output_ys(out); });
      if (!written) failed_to_open(prediction_filename);
      output_stream << "Prediction saved in file " << prediction_filename << std::endl;
      std::unique_ptr<example_set_list> rest = std::move(test_setsp->next);
      test_setsp = std::move(rest);
    }
  }
  if (p.verbosity > 1) output_stream << "brindle ended successfully." << std::endl;
  svmp.reset();
  kernelp.reset();
  require_output_written();
  close_output_stream();
  window().message_box("Finished", "Orvane", box_icon::information);
}
