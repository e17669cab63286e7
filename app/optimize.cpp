// The Optimize command: repeated Learn runs with settings drawn at random
// from fixed tables, one results line per run.
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "app/commands.h"
#include "app/front_end.h"
#include "app/predictions.h"
#include "app/results.h"
#include "app/run.h"
#include "app/window.h"
#include "engine/core/globals.h"

namespace {

// optimize picks from these tables with literal index bounds (0 to 8, 0 to 6 and 0 to 5), so a
// change in a table's length needs the matching bound changed there.
const double C_values[] = {0.01, 0.1, 1, 10, 100, 1000, 10000, 100000, 1000000};
const double epsilon_values[] = {1e-6, 1e-5, 1e-4, 0.001, 0.01, 0.1, 1};
const double nu_values[] = {0, 0.2, 0.4, 0.6, 0.8, 1};

// Indices up to 10 give tenths (7 gives 0.7); the later ones are listed singly and not in rising
// order. draw_kernel passes 1 to 19, so 19 reaches the default, 1000.
float radial_gamma(int i) {
  if (i <= 10) return static_cast<float>(i * 0.1);
  switch (i) {
    case 11: return 1.5f;
    case 12: return 2.0f;
    case 13: return 5.0f;
    case 14: return 10.0f;
    case 15: return 100.0f;
    case 16: return 0.001f;
    case 17: return 0.01f;
    case 18: return 0.05f;
    default: return 1000.0f;
  }
}

// "name value" with the value in the stream's default notation.
template <typename T>
std::string kernel_line(const char* name, T value) {
  std::ostringstream line;
  line << name << value;
  return line.str();
}

// Draws a kernel and its parameters, in table order.
std::vector<std::string> draw_kernel() {
  // At most three lines come back, the type first, to fit the three kernel columns of a results
  // line.
  switch (random_range(1, 5)) {
    case 1:
      return {"type dot"};
    case 2:
      return {"type polynomial", kernel_line("degree ", random_range(2, 6))};
    case 3:
      return {"type radial", kernel_line("gamma ", radial_gamma(random_range(1, 19)))};
    case 4: {
      // The divisor 10.0 keeps the fraction: a draw of 3 gives 0.3, where an integer division
      // would give 0.
      const float a = static_cast<float>(random_range(0, 10) / 10.0);
      const float b = static_cast<float>(random_range(0, 10) / 10.0);
      return {"type neural", kernel_line("a ", a), kernel_line("b ", b)};
    }
    default: {
      // This gamma can be 0, unlike the radial one, whose index starts at 1.
      const float gamma = static_cast<float>(random_range(0, 10) * 0.1);
      const int degree = random_range(1, 5);
      return {"type anova", kernel_line("gamma ", gamma), kernel_line("degree ", degree)};
    }
  }
}

// The settings of one Optimize run.
struct drawn_run {
  double C = 0;
  bool nu_run = false;
  double epsilon = 0;
  double nu = 0;
  std::vector<std::string> kernel_lines;
};

// Every run's settings, drawn before the first run trains, so that run k's
// settings do not depend on what runs 1 .. k-1 drew (and runs can be shared
// out in any order).
std::vector<drawn_run> draw_runs(int runs) {
  const task_scope settings(0);
  const random_scope draws;
  std::vector<drawn_run> drawn(static_cast<std::size_t>(runs > 0 ? runs : 0));
  for (drawn_run& d : drawn) {
    d.C = C_values[random_range(0, 8)];
    d.nu_run = random_range(0, 1) == 1;
    if (d.nu_run) {
      d.nu = nu_values[random_range(0, 5)];
    } else {
      d.epsilon = epsilon_values[random_range(0, 6)];
    }
    d.kernel_lines = draw_kernel();
  }
  return drawn;
}

}  // namespace

// Needs run below runs, because the tens are written as one character; at 100 percent they would
// be 10, past '9'. Run 1 of 3 is 33.3, shown as 33%, and 1 of 16 is 6.25, shown as 6% with a blank
// for the tens.
std::string counter_text(int run, int runs) {
  const float p = static_cast<float>(run) / static_cast<float>(runs) * 100.0f;
  const int tens = static_cast<int>(p / 10.0f);
  const int units = static_cast<int>(std::fmod(p, 10.0f));
  std::string text = " ";
  text += tens == 0 ? ' ' : static_cast<char>('0' + tens);
  text += static_cast<char>('0' + units);
  text += '%';
  return text;
}

void optimize(run_state& s) {
  const run_folder_lock folder_lock;
  results_begin("Optimize", InputFilename);
  notes = training_notes();
  refuse_output_over_input(hand_off_files(), {{"the input file", InputFilename}}, -1);
  if (!open_output_stream(output_filename)) failed_to_open(output_filename);
  const std::string results_name = derived_results_filename(InputFilename);
  // The results are kept in memory and the file is replaced after every
  // line, so it always holds a whole header and whole lines.
  std::ostringstream results;
  // A line has seven fields: the kernel's definition takes up to three
  // (its type line and one line per parameter).
  results << "MSE,C,epsilon,nu,kernel,kernel_parameter_1,kernel_parameter_2" << std::endl;
  auto save_results = [&]() {
    return write_file_atomically(results_name, [&](std::ostream& out) { out << results.str(); });
  };
  if (!save_results()) {
    window().message_box(results_name, "Failed to open file", box_icon::information);
    close_output_stream();
    return;
  }
  const std::string runs_text = window().text(control::hwndEditRuns);
  const int runs = runs_text.empty() ? 0 : std::atoi(runs_text.c_str());

  const std::vector<drawn_run> drawn = draw_runs(runs);
  window().set_text(control::hwndEditCounter, "  0%");
  int best_run = 0;
  double best_MSE = 0;
  std::string best_settings;
  for (int run = 1; run <= runs; run++) {
    sink().loop_progress("run", run, runs);
    stop_if_cancelled();
    // learn_run resets the run state itself.
    windows_is_pattern = window().checked(control::hwndEditPattern) == 1;
    windows_is_regression = window().checked(control::hwndEditRegression) == 1;
    if (InputFilename.empty()) {
      window().message_box("No training file selected", "Error", box_icon::information);
      continue;
    }
    const drawn_run& d = drawn[static_cast<std::size_t>(run - 1)];
    windows_C = d.C;
    windows_is_C = true;
    output_stream << std::endl << "C " << windows_C << std::endl;
    const bool nu_run = d.nu_run;
    if (!nu_run) {
      windows_is_epsilon = true;
      windows_is_nu = false;
      windows_epsilon = d.epsilon;
      output_stream << "epsilon " << windows_epsilon << std::endl;
    } else {
      windows_is_nu = true;
      windows_is_epsilon = false;
      windows_nu = d.nu;
      output_stream << "nu " << windows_nu << std::endl;
    }
    const std::vector<std::string>& kernel_lines = d.kernel_lines;
    write_kernel_file(kernel_lines);
    for (const std::string& line : kernel_lines) output_stream << line << std::endl;

    // Each run is its own task: its folds and working sets draw the same
    // numbers whatever ran before it.
    const task_scope this_run(static_cast<std::uint64_t>(run));
    learn_run(s);
    // One summary for all runs, below.
    summary_take();
    if (best_run == 0 || global_MSE < best_MSE) {
      best_run = run;
      best_MSE = global_MSE;
      best_settings = "C " + number_text(windows_C) +
                      (nu_run ? ", nu " + number_text(windows_nu)
                              : ", epsilon " + number_text(windows_epsilon));
      for (const std::string& line : s.k) {
        if (!line.empty()) best_settings += ", " + line;
      }
    }

    if (!nu_run) {
      results << global_MSE << "," << windows_C << "," << windows_epsilon << ", ,";
    } else {
      results << global_MSE << "," << windows_C << ", ," << windows_nu << ",";
    }
    results << s.k[0] << "," << s.k[1] << "," << s.k[2] << std::endl;
    if (!save_results()) failed_to_open(results_name);
    results_file(results_name);
    optimize_run record;
    record.run = run;
    record.MSE = global_MSE;
    record.C = windows_C;
    record.nu_run = nu_run;
    record.epsilon = windows_epsilon;
    record.nu = windows_nu;
    record.kernel_lines = kernel_lines;
    results_optimize_run(record);
    // After the last run the counter shows "100%" at once.
    if (run < runs) window().set_text(control::hwndEditCounter, counter_text(run, runs));
  }
  window().set_text(control::hwndEditCounter, "100%");
  require_output_written();
  close_output_stream();
  summary_add("Results of " + std::to_string(runs > 0 ? runs : 0) + " runs: " + results_name);
  if (best_run > 0) {
    summary_add("Lowest MSE " + number_text(best_MSE) + " in run " + std::to_string(best_run) +
                ": " + best_settings);
  }
  const std::string warning = approximate_warning(s);
  if (!warning.empty()) window().message_box(warning, "Orvane", box_icon::warning);
}
