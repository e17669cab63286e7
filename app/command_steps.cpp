// Steps the three commands share: the window's settings, the kernel file,
// the command's files, the SVM class of a run, and the files written from
// example sets.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "app/commands.h"
#include "app/front_end.h"
#include "app/run.h"
#include "app/set_tests.h"
#include "app/window.h"
#include "engine/core/globals.h"

void seed_commands(unsigned int seed) { svm_seed_random(seed); }

int run_guarded(const std::function<void()>& command, const std::string& title, box_icon icon) {
  int status = 0;
  try {
    command();
  } catch (const fatal_error& e) {
    show_fatal_box(e);
    status = e.status;
  } catch (const general_exception& e) {
    window().message_box(e.error_msg.empty() ? "Error" : e.error_msg, title, icon);
    status = -1;
  } catch (const std::bad_alloc&) {
    window().message_box("Not enough memory", title, icon);
    status = -1;
  } catch (const std::exception& e) {
    const std::string text = e.what();
    window().message_box(text.empty() ? "Error" : text, title, icon);
    status = -1;
  } catch (...) {
    window().message_box("Unknown error", title, icon);
    status = -1;
  }
  close_output_stream();
  return status;
}

void start_run(run_state& s) {
  // Must come before any reading: read_sections throws on parameters or a kernel already present,
  // and takes a set as training set only while there is none.
  s.reset();
  command_results = class_tables();
}

bool input_file_readable(const std::string& name) {
  // A folder opens like a file on some systems but holds no text.
  std::error_code error;
  // With the error_code overload a failed query does not throw; it counts as no folder, and
  // opening the file decides.
  if (std::filesystem::is_directory(name, error)) return false;
  std::ifstream input_file(name);
  return static_cast<bool>(input_file);
}

void read_window_settings() {
  window_interface& w = window();
  windows_is_pattern = w.checked(control::hwndEditPattern) == 1;
  windows_is_regression = w.checked(control::hwndEditRegression) == 1;
  const std::string c_text = w.text(control::hwndEditC);
  // The flag tells an empty field from a typed 0, which atof alone cannot: it returns 0 for both.
  windows_is_C = !c_text.empty();
  windows_C = std::atof(c_text.c_str());
  windows_is_epsilon = w.checked(control::hwndEditE) == 1;
  windows_epsilon = std::atof(w.text(control::hwndEditE1).c_str());
  windows_is_nu = w.checked(control::hwndEditNu) == 1;
  windows_nu = std::atof(w.text(control::hwndEditNu1).c_str());
  windows_names_all = !front_end.names_only;
}

void apply_front_end_settings(parameters_c& p) {
  // An empty parameter section applies the window's settings (or the named
  // ones) and nothing else.
  std::istringstream no_lines;
  no_lines >> p;
}

void apply_named_task_and_scaling(parameters_c& p) {
  if (front_end.distribution) {
    p.distribution = 1;
    p.pattern = 1;
    p.scale_y = 0;
    // A one-class model is made of nu: without one the usual share.
    if (!(p.nu > 0)) p.nu = 0.5;
  }
  if (front_end.scale) {
    p.scale = *front_end.scale ? 1 : 0;
    p.scale_y = p.scale && !p.pattern ? 1 : 0;
  }
}

// The first checked radio in this order decides. Field texts are passed on unparsed: radial with
// 0.5 gives the lines "type radial" and "gamma 0.5". With none checked the list is empty, and
// read_kernel_file then keeps the input file's kernel.
std::vector<std::string> window_kernel_lines() {
  window_interface& w = window();
  if (w.checked(control::hwndEditD) == 1) return {"type dot"};
  if (w.checked(control::hwndEditP) == 1) {
    return {"type polynomial", "degree " + w.text(control::hwndEditP1)};
  }
  if (w.checked(control::hwndEditR) == 1) {
    return {"type radial", "gamma " + w.text(control::hwndEditR1)};
  }
  if (w.checked(control::hwndEditN) == 1) {
    return {"type neural", "a " + w.text(control::hwndEditN1), "b " + w.text(control::hwndEditN2)};
  }
  if (w.checked(control::hwndEditA) == 1) {
    return {"type anova", "gamma " + w.text(control::hwndEditA1),
            "degree " + w.text(control::hwndEditA2)};
  }
  return {};
}

bool probability_outputs() {
  return front_end.probability || window().checked(control::hwndEditProbability) == 1;
}

void write_kernel_file(const std::vector<std::string>& lines) {
  std::ofstream kernel_file(kernel_filename, std::ios::out | std::ios::trunc);
  if (!kernel_file) failed_to_open(kernel_filename);
  for (const std::string& line : lines) kernel_file << line << "\n";
  // Buffered lines may reach the disk only on closing, so the stream is closed before its state is
  // tested; a full disk would otherwise go unnoticed.
  kernel_file.close();
  if (kernel_file.fail()) failed_to_open(kernel_filename);
}

void open_command_files() {
  if (!open_output_stream(output_filename)) failed_to_open(output_filename);
  // Empties the kernel file and shows early that it can be written; its lines follow in
  // write_chosen_kernel_file.
  std::ofstream kernel_file(kernel_filename, std::ios::out | std::ios::trunc);
  if (!kernel_file) failed_to_open(kernel_filename);
}

bool begin_window_command() {
  // An input file named output.txt or kernel.txt would be emptied before
  // it is read.
  refuse_output_over_input(hand_off_files(), {{"the input file", InputFilename}}, -1);
  open_command_files();
  if (InputFilename.empty()) {
    window().message_box("No training file selected", "Error", box_icon::information);
    close_output_stream();
    return false;
  }
  read_window_settings();
  write_chosen_kernel_file();
  return true;
}

void write_chosen_kernel_file() {
  // Explicit lines win, even with names_only. An empty list still truncates the file, so no kernel
  // of an earlier run is read again.
  if (front_end.kernel_lines) {
    write_kernel_file(*front_end.kernel_lines);
  } else if (front_end.names_only) {
    write_kernel_file({});
  } else {
    write_kernel_file(window_kernel_lines());
  }
}

std::unique_ptr<parameters_c> default_parameters(bool libsvm) {
  auto p = std::make_unique<parameters_c>();
  // Classification, as every other SVM tool does for a plain labelled file;
  // a class label is never standardised.
  p->pattern = 1;
  p->scale_y = 0;
  if (libsvm) p->scale = 0;
  apply_front_end_settings(*p);
  return p;
}

void write_example_file(const std::string& filename, example_set_c& set, bool as_section) {
  // The set goes to a temporary file that replaces the target only once complete, so a failed
  // write leaves an existing file as it was.
  const bool written = write_file_atomically(filename, [&](std::ostream& out) {
    if (as_section) out << "@examples" << std::endl;
    out << set;
  });
  // A file the user asked for that cannot be written must not pass as a
  // successful run.
  if (!written) failed_to_open(filename);
}
