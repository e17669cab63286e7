// The Predict command: applies a model saved by Learn, given as the first
// example set of the input file (or as a model file beside a data file),
// to the sets that follow it.
#include <sstream>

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
#include "engine/version.h"

namespace {

const char* const rule = "----------------------------------------";

// Writes `line` to the output file, shows `text` under `title` and ends
// the process with status 1.
[[noreturn]] void predict_fails(const std::string& line, const std::string& text,
                                const std::string& title) {
  output_stream << line << std::endl;
  window().message_box(text, title, box_icon::information);
  fatal_exit(1);
}

[[noreturn]] void cannot_read(const std::string& name) {
  predict_fails("ERROR: Could not read file \"" + name + "\", exiting.", name,
                "ERROR: Could not read file ");
}

// Runs a reader of the input, turning its exceptions into Predict's boxes.
template <class F>
void read_or_fail(F read) {
  try {
    read();
  } catch (const general_exception& e) {
    predict_fails("*** Error while reading input: " + e.error_msg, e.error_msg,
                  "*** Error while reading input: ");
  } catch (...) {
    const std::string line = "*** Program ended because of unknown error while reading input";
    predict_fails(line, "Error", line);
  }
}

void warn(const std::string& text) {
  output_stream << "WARNING: " << text << std::endl;
  window().message_box(text, "Warning", box_icon::warning);
}

// Parameters for a model file without a parameters section. A model
// without its record (an older version's) is a classification when its
// labels are -1 and +1, as such models always were read; the record, when
// there is one, decides in its place.
std::unique_ptr<parameters_c> model_parameters(const example_set_c* model) {
  auto p = std::make_unique<parameters_c>();
  if (model && model->initialised_pattern_y()) {
    p->pattern = 1;
    p->scale_y = 0;
  }
  apply_front_end_settings(*p);
  return p;
}

// Chooses the kernel: the one the window or the command line names, else
// the model's own, else the input file's section (or the dot kernel).
void choose_kernel(run_state& s, const model_record& record) {
  bool named = false;
  for (const std::string& line : s.k) named = named || !line.empty();
  if (record.present && !named) {
    read_or_fail([&] { s.kernel = record_kernel(record); });
    return;
  }
  if (!s.kernel) s.kernel = std::make_unique<kernel_dot_c>();
  const std::string used = kernel_definition(*s.kernel);
  if (!record.present) {
    if (!named) {
      warn("The model file does not record its kernel; predicting with " +
           kernel_summary(used));
    }
    return;
  }
  // A kernel given for a model trained with another one changes every
  // prediction: say so.
  std::string recorded = record.kernel_definition;
  read_or_fail([&] { recorded = kernel_definition(*record_kernel(record)); });
  if (recorded != used) {
    warn("The model was trained with the kernel " + kernel_summary(recorded) +
         "; predicting with the kernel given, " + kernel_summary(used));
  }
}

// The task as the settings name it, nu or not.
const char* task_kind(int pattern, int distribution) {
  if (distribution) return "distribution estimation";
  return pattern ? "classification" : "regression";
}

// The model's record decides its task, scaling and min_prediction: a model
// applied with other ones predicts something else. Says so for every such
// setting that was named (on the command line, or in the parameters
// section of Predict's input file, `from_section`) and differs from the
// record. A section's value that is the default cannot be told from one
// left out, and is not taken as named.
void warn_overridden_settings(const model_record& record, const parameters_c& p,
                              bool from_section) {
  const parameters_c defaults;
  const bool task_named = (front_end.names_only && (windows_is_pattern || windows_is_regression)) ||
                          front_end.distribution ||
                          (from_section && (p.pattern != defaults.pattern ||
                                            p.distribution != defaults.distribution));
  const std::string named_task = task_kind(p.pattern, p.distribution);
  const std::string model_task = task_kind(record.pattern, record.distribution);
  if (task_named && named_task != model_task) {
    warn("The model was trained for " + model_task + "; the " + named_task +
         " named is not used");
  }
  const bool scale_named = front_end.scale.has_value() || (from_section && p.scale != defaults.scale);
  if (scale_named && (p.scale != 0) != (record.scale != 0)) {
    warn(std::string("The model was trained ") + (record.scale ? "with" : "without") +
         " scaling; the " + (p.scale ? "scaling" : "no_scale") + " named is not used");
  }
  if (from_section && p.use_min_prediction &&
      (!record.use_min_prediction || record.min_prediction != p.min_prediction)) {
    warn("The model records " +
         (record.use_min_prediction ? "min_prediction " + number_text(record.min_prediction)
                                    : std::string("no min_prediction")) +
         "; the min_prediction " + number_text(p.min_prediction) + " named is not used");
  }
}

// A set of another dimension than the model's holds other attributes than
// the model was trained on, or not all of them; its predictions are made
// all the same, with a warning that names both. A sparse set names only
// the attributes it uses, so fewer than the model's are no mismatch.
void warn_other_dimension(const example_set_c& model, const example_set_c& set) {
  const long model_dim = model.get_dim();
  const long dim = set.get_dim();
  if (dim == model_dim || (dim < model_dim && set.get_format().sparse)) return;
  std::string effect;
  if (dim > model_dim) {
    effect = "attributes above " + std::to_string(model_dim) + " were not part of the training";
  } else if (dim + 1 == model_dim) {
    effect = "attribute " + std::to_string(model_dim) + " is taken as 0";
  } else {
    effect = "attributes " + std::to_string(dim + 1) + " to " + std::to_string(model_dim) +
             " are taken as 0";
  }
  warn("The examples of " + set.get_filename() + " have dimension " + std::to_string(dim) +
       ", the model's have dimension " + std::to_string(model_dim) + ": " + effect);
}

// Applies the model in `s` to the sets after it. `model_text`
// is the model's text, which holds its record; `prediction_base` names the
// prediction file of the first set to predict.
void apply_model(run_state& s, const std::string& model_text,
                 const std::string& prediction_base, const std::vector<command_file>& inputs) {
  model_record record;
  read_or_fail([&] {
    std::istringstream in(model_text);
    record = read_model_record(in);
  });
  const bool from_section = s.parameters != nullptr;
  if (!s.parameters) s.parameters = model_parameters(s.training_set.get());
  if (!s.training_set) {
    const std::string line = "*** ERROR: You did not enter the training set";
    predict_fails(line, "Error", line);
  }
  if (s.training_set->get_declared_number() > s.training_set->size()) {
    // A model cut short would predict something else without a word; the
    // sets to predict keep the warning alone.
    const std::string text = "The model file is incomplete: it declares " +
                             std::to_string(s.training_set->get_declared_number()) +
                             " examples and holds " + std::to_string(s.training_set->size());
    predict_fails("*** ERROR: " + text, text, "*** Error while reading input: ");
  }
  if (!record.present) {
    // Learn always writes the record; without one the file must be a whole
    // model of an older version, not a cut one or a data file.
    const std::string problem = unrecorded_model_problem(
        model_text, s.training_set->size(), s.training_set->initialised_alpha() != 0);
    if (!problem.empty()) {
      const std::string text = problem + " (" + s.training_set->get_filename() + ")";
      predict_fails("*** ERROR: " + text, text, "*** Error while reading input: ");
    }
  }
  // The model's task, scaling and loss are properties of the model, not
  // settings: a model applied with other ones predicts something else.
  apply_named_task_and_scaling(*s.parameters);
  if (record.present) {
    warn_overridden_settings(record, *s.parameters, from_section);
    apply_model_record(record, *s.parameters);
  }
  choose_kernel(s, record);
  if (!s.test_sets) {
    const std::string line = "*** ERROR: Nothing to predict";
    predict_fails(line, "No example set follows the model", line);
  }

  parameters_c& p = *s.parameters;
  const long dim = largest_dimension(s.training_set.get(), s.test_sets.get());
  if (!attribute_arrays_fit(dim)) {
    const std::string line = "*** ERROR: Not enough memory for the attributes of the examples";
    predict_fails(line, "dimension = " + std::to_string(dim), line);
  }
  s.svm = make_svm(p).svm;

  if (p.scale) s.training_set->scale(p.scale_y, record.scale_form);
  s.kernel->init(p.kernel_cache, s.training_set.get());
  s.svm->init(s.kernel.get(), s.parameters.get());
  s.svm->set_svs(s.training_set.get());

  model_in_use model;
  model.svm = s.svm.get();
  model.classes = model_classes(p, record.labels);
  model.p = &p;
  one_vs_one_c machines;
  if (model.classes.size() > 2) {
    machines.labels = record.labels;
    machines.machines = record.machines;
    read_or_fail([&] { machines.bind(s.training_set.get(), s.kernel.get(), &p); });
    model.machines = &machines;
  }
  // One prediction file per set: none of them may be a file read.
  long number = list_length(s.test_sets.get());
  std::vector<command_file> predictions;
  for (long k = 1; k <= number; k++) {
    predictions.push_back({"the prediction file", numbered_filename(prediction_base, k)});
  }
  refuse_output_over_input(predictions, inputs, 1);
  const bool probability = probability_outputs();
  if (probability && !probability_note(record, model.classes).empty()) {
    warn(probability_note(record, model.classes));
  }
  output_stream << rule << std::endl;
  output_stream << "Predicting" << std::endl;
  // The list is newest first; sets are numbered in file order.
  set_reports reports;
  while (s.test_sets) {
    example_set_c& set = *s.test_sets->set;
    warn_other_dimension(*s.training_set, set);
    if (s.training_set->initialised_scale()) {
      const example_set_c& model_set = *s.training_set;
      set.scale(model_set.get_exp(), model_set.get_var(), model_set.get_dim());
    }
    reports.start_set();
    set_predictions predictions = predict_set(model, set);
    const set_probabilities probabilities =
        probability ? apply_probabilities(model, record.sigmoids, predictions) : set_probabilities();
    if (set.initialised_y()) {
      output_stream << "Testing examples from file " << set.get_filename() << std::endl;
      reports.add_line(test_set(model, set, "Set " + std::to_string(number), predictions));
    } else {
      results_test(set, false, p.pattern != 0, svm_result());
    }
    report_probabilities(model, set, probabilities);
    output_stream << "Predicting examples from file " << set.get_filename() << std::endl;
    reports.save(model, predictions, prediction_base, number, front_end.decision_values);
    if (!probabilities.labels.empty()) {
      write_probability_predictions(model, predictions, probabilities,
                                    numbered_filename(prediction_base, number),
                                    front_end.decision_values);
    }
    std::unique_ptr<example_set_list> rest = std::move(s.test_sets->next);
    s.test_sets = std::move(rest);
    number--;
  }
  reports.report();
  if (p.verbosity > 1) output_stream << "brindle ended successfully." << std::endl;
  s.svm.reset();
  s.kernel.reset();
  require_output_written();
  close_output_stream();
  window().message_box("Finished", "Orvane", box_icon::information);
}

void write_banner() {
  // The precision is the one a Learn or Optimize before left, else 6.
  output_stream << "*** Brindle version " << BRINDLE_VERSION << " ***" << std::endl;
}

}  // namespace

void predict(run_state& s) {
  const run_folder_lock folder_lock;
  results_begin("Predict", InputFilename);
  start_run(s);
  if (!begin_window_command()) return;
  write_banner();
  output_stream << "Reading " << InputFilename << std::endl;
  if (!input_file_readable(InputFilename)) cannot_read(InputFilename);
  std::string model_text;
  read_or_fail([&] { read_inputp(s, &model_text); });
  apply_model(s, model_text, derived_filename(InputFilename, "-pred"),
              {{"the input file", InputFilename}});
}

void predict_model_data(run_state& s, const std::string& model, const std::string& data,
                        const std::string& out) {
  const run_folder_lock folder_lock;
  results_begin("Predict", model);
  start_run(s);
  // Nothing is written before it is clear that no output replaces a file
  // the command reads: output.txt and kernel.txt are emptied first.
  const std::vector<command_file> inputs = {{"the model file", model}, {"the data file", data}};
  std::vector<command_file> outputs = hand_off_files();
  if (!out.empty()) {
    refuse_output_over_input({{"the prediction file", out}}, outputs, 1);
    outputs.push_back({"the prediction file", out});
  }
  refuse_output_over_input(outputs, inputs, 1);
  open_command_files();
  read_window_settings();
  write_chosen_kernel_file();
  write_banner();
  output_stream << "Reading " << model << std::endl;
  output_stream << "Reading " << data << std::endl;
  if (!input_file_readable(model)) cannot_read(model);
  if (!input_file_readable(data)) cannot_read(data);
  std::string model_text;
  read_or_fail([&] { read_model_and_data(s, model, data, &model_text); });
  apply_model(s, model_text, out.empty() ? derived_filename(data, "-pred") : out, inputs);
}
