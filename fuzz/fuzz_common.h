// Shared by the fuzz harnesses: the input as a string, and a quiet process
// (the readers report to standard output and the output stream).
#ifndef ORVANE_FUZZ_COMMON_H
#define ORVANE_FUZZ_COMMON_H

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "app/front_end.h"
#include "app/window.h"
#include "engine/core/globals.h"

inline std::string fuzz_text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Messages of the readers and trainers go nowhere.
inline void fuzz_quiet() {
  std::cout.rdbuf(nullptr);
  redirect_output_stream(nullptr);
}

// A finding the sanitizers cannot see: the harness says what and stops.
#define FUZZ_CHECK(condition, what)                                  \
  do {                                                               \
    if (!(condition)) {                                              \
      std::cerr << "fuzz check failed: " << (what) << std::endl;     \
      std::abort();                                                  \
    }                                                                \
  } while (0)

// Whole runs (fuzz_learn, fuzz_predict_model_data): a folder of their own
// in memory, since every command writes output.txt, kernel.txt and its
// files there and syncs them, and one thread, so that a run's time is its
// own.
inline void fuzz_run_folder(const char* name) {
  setenv("BRINDLE_THREADS", "1", 1);
  std::string folder = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/") + name +
                       "-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) std::abort();
}

// The window of a whole run: the controls the harness sets, boxes that go
// nowhere, as the command line's window with some options named.
class fuzz_window : public window_interface {
 public:
  int checked(control c) override {
    auto it = checks.find(c);
    return it == checks.end() ? 0 : it->second;
  }
  std::string text(control c) override {
    auto it = texts.find(c);
    return it == texts.end() ? std::string() : it->second;
  }
  void set_text(control, const std::string&) override {}
  void message_box(const std::string&, const std::string&, box_icon) override {}
  std::map<control, int> checks;
  std::map<control, std::string> texts;
};

// The front end's state as the command line leaves it, with a few of its
// options chosen by the bits of `options`: the task, C, nu, a named
// kernel, LIBSVM format and decision values. Everything a former run set
// goes back to what a new process has.
inline void fuzz_command_line(fuzz_window& w, unsigned char options) {
  w.checks.clear();
  w.texts.clear();
  front_end = command_options();
  front_end.names_only = true;
  if (options & 1) w.checks[control::hwndEditPattern] = 1;
  if (options & 2) w.checks[control::hwndEditRegression] = 1;
  if (options & 4) w.texts[control::hwndEditC] = "1";
  if (options & 8) {
    w.checks[control::hwndEditNu] = 1;
    w.texts[control::hwndEditNu1] = "0.3";
  }
  if (options & 16) front_end.kernel_lines = std::vector<std::string>{"type radial", "gamma 0.5"};
  front_end.libsvm_format = (options & 32) != 0;
  front_end.decision_values = (options & 64) != 0;
  set_window(&w);
  svm_seed_random(1);
  summary_take();
}

// Runs a command as brindle's main does: true when it ran to its end, false
// after its own failure (a fatal_error with its box) or an error it did not
// handle (what main shows as "Program ended because of an error"). The
// output file is closed either way.
template <class Command>
bool fuzz_command_ends(Command command) {
  bool ended = true;
  try {
    command();
  } catch (const fatal_error&) {
    ended = false;
  } catch (const general_exception&) {
    ended = false;
  } catch (const std::exception&) {
    ended = false;
  }
  close_output_stream();
  return ended;
}

// Writes `text` to the file `name`.
inline void fuzz_write(const char* name, const std::string& text) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

#endif
