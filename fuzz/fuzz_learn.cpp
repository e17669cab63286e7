// A whole Learn run, as `brindle learn input.txt` runs it: the first byte
// chooses a few command-line options (fuzz_command_line), the rest is the
// input file. Every run ends in bounded time, and a model it writes is one
// that Predict takes.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/commands.h"
#include "engine/tasks/model_record.h"
#include "app/run.h"
#include "app/window.h"
#include "fuzz_common.h"

namespace {

// Whether the run's work stays small enough for a fuzzer's many runs: the
// input is read once as Learn reads it and its size and settings looked at.
// What is passed over is slow by design (many trainings of many examples,
// a log of every step), not a fault.
bool small_run() {
  std::ofstream("kernel.txt", std::ios::trunc).close();
  run_state s;
  try {
    read_input(s);
  } catch (const fatal_error&) {
    return true;  // Learn meets the same failure and ends.
  } catch (const general_exception&) {
    return true;
  }
  if (!s.training_set) return true;
  const long n = s.training_set->size();
  if (n > 300 || largest_dimension(s.training_set.get(), s.test_sets.get()) > 2000) return false;
  if (!s.parameters) return true;
  const parameters_c& p = *s.parameters;
  if (p.verbosity > 3) return false;
  long trainings = p.cross_validation > 0 ? p.cross_validation : 1;
  if (p.search_C != 'n') trainings *= 40;
  return trainings * n <= 3000;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet();
  fuzz_run_folder("orvane-fuzz-learn");
  InputFilename = "input.txt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static fuzz_window w;
  fuzz_command_line(w, data[0]);
  fuzz_write("input.txt", fuzz_text(data + 1, size - 1));
  std::remove("input-svm.txt");
  if (!small_run()) return 0;
  const bool ended = fuzz_command_ends([] { learn(learn_state); });
  learn_state.reset();
  if (!ended) return 0;
  std::ifstream written("input-svm.txt", std::ios::binary);
  if (!written) return 0;  // cross-validation writes no model
  std::ostringstream text;
  text << written.rdbuf();
  // The model reads back as an example set with a whole record.
  example_set_c model;
  std::istringstream as_set(text.str());
  try {
    as_set >> model;
  } catch (const general_exception& e) {
    FUZZ_CHECK(false, "a written model does not read back: " + e.error_msg);
  }
  std::istringstream as_record(text.str());
  try {
    FUZZ_CHECK(read_model_record(as_record).present, "a written model has no record");
  } catch (const general_exception& e) {
    FUZZ_CHECK(false, "a written model's record does not read back: " + e.error_msg);
  }
  return 0;
}
