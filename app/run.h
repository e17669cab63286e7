// The steps the three commands share, each on the run state it is handed
// (app/run_state.h): reading the input file, training (once,
// cross-validated, or searching for C), the names of the files derived from
// the input file, and writing those files so that they are either complete
// or absent.
#ifndef ORVANE_APP_RUN_H
#define ORVANE_APP_RUN_H

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "engine/data/example_set.h"
#include "engine/data/parameters.h"
#include "engine/trainer/svm_c.h"
#include "engine/tasks/trainers.h"

// Name of the kernel file the commands write from the window and read back.
extern const char* const kernel_filename;
// Name of the output file every command writes its messages to.
extern const char* const output_filename;

// What the trainings of one command leave to say beside their reports:
// how many ended without a solution at the requested precision (at the
// iteration limit, or with a relaxed KKT precision) and the worst
// precision they reached. Reset when a command starts.
struct training_notes {
  long trainings = 0;
  long approximate = 0;
  long at_limit = 0;
  double worst_precision = 0;
};
extern training_notes notes;
// Records the outcome of the training `trained` has just finished.
void note_training(const svm_c& trained);
// The closing box's text: "Finished", followed by a warning when a training
// of the command did not reach its precision (the precision `s` asked for).
std::string finished_text(const run_state& s);
// The warning alone (empty when every training converged).
std::string approximate_warning(const run_state& s);

// Reads InputFilename and then the kernel file into `s`: Learn's and
// Optimize's reader, or (read_inputp) Predict's. Throws
// input_exception on a repeated section and lets the section readers'
// exceptions pass; ends the process when the kernel file (or, for
// read_inputp, the input file) cannot be opened. An empty kernel file
// names no kernel and leaves the input file's "@kernel" section.
// `model_text`, when given, receives the text of the first example set
// (the saved model and its record).
void read_input(run_state& s);
void read_inputp(run_state& s, std::string* model_text = nullptr);
// Predict's reader for a model file and a separate data file, into `s`:
// the model file's first set is the saved model, every set of the data file
// is to be predicted. Sections of the model file come first, the data
// file's fill what it lacks. Both files must be readable.
void read_model_and_data(run_state& s, const std::string& model, const std::string& data,
                         std::string* model_text);

// Trains the SVM of `s` on its training set: once, or cross-validated when
// cross_validation is 1 or more.
svm_result train(run_state& s);
svm_result do_cv(run_state& s);
// Trains every pair of the classes of `s` on `set` with its kernel and
// trainer, one after the other, into `machine`, and binds it to `set`
// (the kernel is bound to `set` again afterwards). Writes the progress and
// reports to output.txt; returns the figures of the vote on `set` itself,
// with the support vectors of all machines.
svm_result train_one_vs_one(run_state& s, example_set_c& set, one_vs_one_c& machine);
// A kernel of its own, unbound, for a training beside the run's own (a
// one-vs-one pair on another thread, a fold of the probability fit): read
// from the run's kernel definition text, so its every value is the same.
std::unique_ptr<kernel_c> own_kernel(const run_state& s);
// The line that opens every training: "Training started with C = ..." (or
// nu, or the two C of unequal losses).
void write_training_started(const parameters_c& p);
// Searches for the best C (search_C a, m or g) and leaves it in the
// parameters of `s`.
svm_result calc_c(run_state& s);
// The figure a search for C with parameters `p` makes small.
double to_minimize(const svm_result& r, const parameters_c& p);

// lo..hi inclusive from the process-wide generator; lo > hi are swapped.
int random_range(int lo, int hi);

// Optimize's counter after `run` of `runs`: a blank, the tens digit
// (blank for 0), the units digit and "%" (" 33%", "  0%").
std::string counter_text(int run, int runs);

// "st", "nd", "rd" or "th" for n (11th, 12th, 13th, 111th ...).
const char* ordinal_suffix(long n);

// The input file's name with `insert` placed before its last four
// characters (data.txt, -svm: data-svm.txt); a name shorter than four
// characters gets the insert at its end.
std::string insert_filename(const std::string& name, const std::string& insert);
// The Optimize results file: the last four characters replaced by
// "-opt", then ".csv" (data.txt: data-opt.csv); short names get
// "-opt.csv" appended.
std::string results_filename(const std::string& name);

// Writes a file completely or not at all: `write` fills a temporary file
// in the same folder, which then replaces `filename`. Returns false (and
// leaves `filename` untouched) when the file cannot be written.
bool write_file_atomically(const std::string& filename,
                           const std::function<void(std::ostream&)>& write);

// Ends the command with "Failed to write file" for the output file (status
// -1) when anything written to it so far did not reach it (a full disk),
// so that such a run never reports "Finished".
void require_output_written();

// Holds the folder of the hand-off files (output.txt and kernel.txt) for
// the life of one command, through an advisory lock on the folder: a second
// command there, from this program, brindle or the window alike, waits
// until the first has ended, so the two never mix their kernels or their
// messages. The system releases the lock also when the process ends.
class run_folder_lock {
 public:
  run_folder_lock();
  ~run_folder_lock();
  run_folder_lock(const run_folder_lock&) = delete;
  run_folder_lock& operator=(const run_folder_lock&) = delete;

 private:
  int fd_ = -1;           // POSIX: the folder, locked with flock
  void* handle_ = nullptr;  // Windows: the lock file, open without sharing
};

// The largest dimension among `training` and the sets of `tests`.
long largest_dimension(const example_set_c* training, const example_set_list* tests);
// Whether the per-attribute arrays of a run over `dim` attributes (the
// kernel's scratch, the scaling data of every set) fit comfortably in
// this machine's memory. A sparse file can name attribute 2147483647.
bool attribute_arrays_fit(long dim);

// A file a command reads or writes, with what it is to the command ("the
// model file").
struct command_file {
  std::string role;
  std::string name;
};
// Ends the command with a box (and `status`) when one of `outputs` is the
// same file as one of `inputs`, by any name or link: writing it would
// replace what the command reads. Names that do not exist yet are new files.
void refuse_output_over_input(const std::vector<command_file>& outputs,
                              const std::vector<command_file>& inputs, int status);
// output.txt and kernel.txt, which every command rewrites first.
std::vector<command_file> hand_off_files();

// Shows "Failed to open file" for `filename` and ends the process with -1.
[[noreturn]] void failed_to_open(const std::string& filename);

// True when `name` can be opened for reading as a file (not a folder).
bool input_file_readable(const std::string& name);
// Reads the task, C, epsilon and nu controls into the window settings.
void read_window_settings();
// Applies the window's task, C, epsilon or nu (the command line: those it
// named) to parameters that did not come from a parameters section.
void apply_front_end_settings(parameters_c& p);
// Applies what the command line names beyond the window's controls (the
// distribution task, scaling on or off) to the run's parameters, from a
// section or not.
void apply_named_task_and_scaling(parameters_c& p);
// The kernel file's lines for the selected kernel radio and its edits.
std::vector<std::string> window_kernel_lines();
// Whether the run has probability outputs: brindle's --probability, or the
// window's check box.
bool probability_outputs();
// Rewrites the kernel file; ends the process when it cannot be opened.
void write_kernel_file(const std::vector<std::string>& lines);
// Writes the kernel file from the kernel the front end chose: the window's
// radios, or the command line's definition (none when it named none).
void write_chosen_kernel_file();
// Opens output.txt (truncated) and empties the kernel file; ends the
// process when either cannot be opened.
void open_command_files();
// The opening of Learn and Predict after their states are reset: opens the
// command files and, with an input file chosen, reads the window settings
// and writes the kernel file. Without one it shows "No training file
// selected", closes the output and returns false.
bool begin_window_command();

// Parameters for an input file without a parameters section: a
// classification with its labels left unscaled, the examples scaled unless
// the training set is in LIBSVM's format (`libsvm`), then the front end's
// settings applied (the window's controls, or what the command line named).
std::unique_ptr<parameters_c> default_parameters(bool libsvm);

// Writes `set` (after "@examples" when `as_section`) to `filename`
// atomically; ends the process when it cannot be written.
void write_example_file(const std::string& filename, example_set_c& set, bool as_section);

// Starts a command or an Optimize run on `s`: releases what a run before
// left in it and forgets the class tables of the command before.
void start_run(run_state& s);

// Learn's steps from the banner to the closing line (everything but the
// "Finished" box) on `s`; Optimize runs them once per run.
void learn_run(run_state& s);

#endif
