/*
 * Helpers shared by the commands: starting the right svm program, reading numeric options, writing
 * output files, leaving with a message and summing up predictions. The prediction figures are kept
 * as running sums, so add() is called for each pair before a figure is asked for and no pair is
 * stored.
 */
#include "cli/libsvm_commands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/libsvm_problem.h"
#include "app/run.h"

namespace {

struct program {
  const char* name;
  int (*run)(int, char**);
};

const program programs[] = {
    {"svm-train", svm_train_main},
    {"svm-predict", svm_predict_main},
    {"svm-scale", svm_scale_main},
};

std::string base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
#ifdef _WIN32
  const char* backslash = std::strrchr(path, '\\');
  // Both separators can occur in one Windows path, and the later one ends the folder part.
  if (backslash && (!slash || backslash > slash)) slash = backslash;
#endif
  std::string name = slash ? slash + 1 : path;
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  return name;
}

}  // namespace

std::optional<int> run_libsvm_command(int argc, char** argv) {
  if (argc < 1) return std::nullopt;
  const std::string self = base_name(argv[0]);
  for (const program& p : programs) {
    // brindle-svm-train ..., or brindle svm-train ...
    if (self == std::string("brindle-") + p.name) return p.run(argc, argv);
    // Shifted by one so that the program finds its own name in argv[0], just as when it is started
    // directly.
    if (argc >= 2 && std::strcmp(argv[1], p.name) == 0) return p.run(argc - 1, argv + 1);
  }
  return std::nullopt;
}

std::optional<double> number_option(const std::string& text) { return libsvm_number(text); }

std::optional<long> whole_option(const std::string& text) {
  const std::optional<double> v = number_option(text);
  // NaN fails the comparison with its floor and infinity fails the range test. The limit also
  // keeps the cast valid where long has 32 bits.
  if (!v || *v != std::floor(*v) || std::fabs(*v) > 2147483647.0) return std::nullopt;
  return static_cast<long>(*v);
}

bool write_output_file(const std::string& name, const std::function<void(std::ostream&)>& write) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(name, error);
  // An existing target that is no regular file, such as a pipe or /dev/null, is written in place.
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    std::ofstream out(name, std::ios::binary);
    if (!out) return false;
    write(out);
    // Flushed before the test, so an error in writing the last buffered bytes counts as a failure.
    out.flush();
    return static_cast<bool>(out);
  }
  return write_file_atomically(name, write);
}

void exit_with_usage(const char* usage) {
  std::cout << usage << std::flush;
  std::exit(1);
}

void exit_with_message(const std::string& message) {
  // Output already produced appears before the message when both go to the same terminal.
  std::cout.flush();
  std::cerr << message << std::endl;
  std::exit(1);
}

std::string g_text(double v, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, v);
  return text;
}

void prediction_figures::add(double v, double y) {
  count++;
  // Counts exact equality only, so a near miss adds to the error but not to the correct ones.
  correct += v == y;
  error += (v - y) * (v - y);
  sv += v;
  sy += y;
  svv += v * v;
  syy += y * y;
  svy += v * y;
}

double prediction_figures::accuracy_percent() const {
  return count > 0 ? 100.0 * static_cast<double>(correct) / static_cast<double>(count) : 0;
}

double prediction_figures::mean_squared_error() const { return error / static_cast<double>(count); }

double prediction_figures::squared_correlation() const {
  const double n = static_cast<double>(count);
  // For the pairs (1, 2) and (2, 4) the sums give (2*10 - 3*6)^2 = 4 over (2*5 - 9) * (2*20 - 36)
  // = 4, so 1.
  return ((n * svy - sv * sy) * (n * svy - sv * sy)) / ((n * svv - sv * sv) * (n * syy - sy * sy));
}
