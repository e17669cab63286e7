// What a front end may ask of the commands beyond the window's controls,
// and the results summary a command leaves for it. The window uses the
// defaults; the command line sets them from its options.
#ifndef ORVANE_APP_FRONT_END_H
#define ORVANE_APP_FRONT_END_H

#include <optional>
#include <string>
#include <vector>

struct command_options {
  // The window hands over all its controls. The command line names only
  // some: a setting it does not name leaves the input file's (the file's
  // task, C, epsilon or nu, and its "@kernel" section).
  bool names_only = false;
  // The kernel definition to write to the kernel file instead of the one
  // of the window's kernel radios; with names_only and none, the kernel
  // file stays empty and names no kernel.
  std::optional<std::vector<std::string>> kernel_lines;
  // The model, prediction and results files go to the working folder (the
  // command line's -o DIR) instead of beside the input file.
  bool files_in_working_folder = false;
  // Prediction files carry the decision value of each example as well.
  bool decision_values = false;
  // Every example set is read in LIBSVM's sparse format.
  bool libsvm_format = false;
  // Distribution (one-class) estimation, a task the window's two task
  // radios cannot name.
  bool distribution = false;
  // Scaling as named (--scale, --no-scale); unset leaves the input file's,
  // and a file without a parameters section is scaled only when it is in
  // our own format (LIBSVM's users scale with their own tool first).
  std::optional<bool> scale;
  // Learn fits probability outputs into the model; Learn and Predict
  // write the probability of every class into the prediction files.
  bool probability = false;
};

// The options of the running front end; the window leaves the defaults.
extern command_options front_end;

// Where a file named from the input file is written: `name` itself, or,
// with files_in_working_folder, its last component in the working folder.
std::string placed_file(const std::string& name);
// The file named from the input file `input` with `insert` (-svm, -pred),
// placed as placed_file says. A name that ends in a four-character
// extension (data.txt) gets the insert before it (data-svm.txt); another
// extension gets it before its dot (heart.libsvm: heart-svm.libsvm), and a
// name without one at its end (heart_scale: heart_scale-svm).
std::string derived_filename(const std::string& input, const std::string& insert);
// Optimize's results file, named and placed the same way: the extension
// replaced by "-opt.csv" (data.txt: data-opt.csv, heart_scale:
// heart_scale-opt.csv).
std::string derived_results_filename(const std::string& input);

// The results summary of the last command, a few lines: accuracy or MSE
// of the tests, support vectors, cross-validation, the C a search found,
// the files written. The command line prints it on standard output.
void summary_add(const std::string& line);
std::vector<std::string> summary_take();

#endif
