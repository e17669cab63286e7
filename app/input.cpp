// The input file reader: sections "@parameters", "@kernel" and
// "@examples", comments, then the kernel file written from the window.
#include <fstream>
#include <iostream>

#include "app/commands.h"
#include "app/run.h"
#include "app/window.h"
#include "engine/globals.h"

std::string InputFilename = "input.txt";

namespace {

// The globals one reader fills, and how it differs between the two.
struct input_targets {
  std::unique_ptr<parameters_c>& parameters;
  std::unique_ptr<kernel_c>& kernel;
  int& is_linear;
  std::unique_ptr<example_set_c>& training_set;
  std::unique_ptr<example_set_list>& test_sets;
  std::string (&k)[3];
  // Predict's reader skips only line feeds between sections, so a blank
  // starts an example set there.
  bool skip_all_space;
  // Where the report lines and the "multiply defined" lines go.
  std::ostream& report;
};

void read_example_set(std::istream& in, input_targets& t) {
  auto set = std::make_unique<example_set_c>();
  if (t.parameters) set->set_format(t.parameters->default_format);
  in >> *set;
  set->set_filename(InputFilename);
  example_set_c* read = set.get();
  if (!t.training_set) {
    t.training_set = std::move(set);
  } else {
    auto node = std::make_unique<example_set_list>();
    node->set = std::move(set);
    node->next = std::move(t.test_sets);
    t.test_sets = std::move(node);
  }
  t.report << "   read " << read->size() << " examples, format " << read->get_format()
           << ", dimension = " << read->get_dim() << "." << std::endl;
}

// True when the kernel file holds nothing but blanks and line ends: the
// window chose the input file's own kernel.
bool kernel_file_is_empty() {
  std::ifstream kernel_file(kernel_filename);
  if (!kernel_file) failed_to_open(kernel_filename);
  char c = 0;
  while (kernel_file.get(c)) {
    if (!is_svm_space(c) && c != '\n' && c != '\r') return false;
  }
  return true;
}

// Reads the kernel definition the command wrote from the window; it
// replaces any "@kernel" section of the input file. An empty kernel file
// leaves that section's kernel (or, without one, the dot kernel) in force.
void read_kernel_file(input_targets& t) {
  if (kernel_file_is_empty()) {
    for (std::string& line : t.k) line.clear();
    if (!t.kernel) {
      t.kernel = std::make_unique<kernel_dot_c>();
      t.is_linear = 1;
    }
    return;
  }
  kernel_container_c container;
  {
    std::ifstream kernel_file(kernel_filename);
    if (!kernel_file) failed_to_open(kernel_filename);
    kernel_file >> container;
    t.kernel = container.get_kernel();
    t.is_linear = container.is_linear;
  }
  std::ifstream kernel_file(kernel_filename);
  if (!kernel_file) failed_to_open(kernel_filename);
  for (std::string& line : t.k) line.clear();
  // Only the first three lines are kept; further lines are ignored.
  for (std::string& line : t.k) {
    if (!std::getline(kernel_file, line)) break;
  }
}

void read_input_into(std::istream& in, input_targets t) {
  kernel_container_c container;
  int c = peek_char(in);
  while (in && c != EOF) {
    if (c == '#') {
      // A comment of any length is skipped whole.
      skip_line(in);
    } else if (c == '\n' || (t.skip_all_space && is_svm_space(c))) {
      in.get();
    } else if (c == '@') {
      // The whole word is read, however long; one that matches no keyword
      // is skipped.
      std::string word;
      in >> word;
      if (word == "@parameters") {
        if (t.parameters) {
          t.report << "*** ERROR: Parameters multiply defined" << std::endl;
          throw input_exception("*** ERROR: Parameters multiply defined");
        }
        t.parameters = std::make_unique<parameters_c>();
        in >> *t.parameters;
      } else if (word == "@examples") {
        read_example_set(in, t);
      } else if (word == "@kernel") {
        if (t.kernel) {
          t.report << "*** ERROR: Kernel multiply defined" << std::endl;
          throw input_exception("*** ERROR: Kernel multiply defined");
        }
        in >> container;
        t.kernel = container.get_kernel();
        t.is_linear = container.is_linear;
      }
    } else {
      read_example_set(in, t);
    }
    // A reader that left the stream failed without throwing cannot be
    // read on: stop rather than loop.
    if (in.fail() && !in.eof()) {
      throw read_exception("Error while reading from stream");
    }
    c = peek_char(in);
  }
  read_kernel_file(t);
}

}  // namespace

void read_input() {
  // The command has checked that the file can be read.
  std::ifstream in(InputFilename);
  read_input_into(in, input_targets{parameters, kernel, is_linear, training_set, test_sets,
                                    k, true, std::cout});
}

void read_inputp() {
  std::ifstream in(InputFilename);
  if (!in) failed_to_open(InputFilename);
  read_input_into(in, input_targets{parametersp, kernelp, is_linearp, training_setp,
                                    test_setsp, kp, false, output_stream});
}
