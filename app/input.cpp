// The input file reader: sections "@parameters", "@kernel" and
// "@examples", comments, then the kernel file written from the window.
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/commands.h"
#include "app/front_end.h"
#include "app/libsvm_model.h"
#include "app/run.h"
#include "app/window.h"
#include "engine/globals.h"

std::string InputFilename = "input.txt";

namespace {

// The run state one reader fills, and how the readers differ.
struct input_targets {
  run_state& state;
  // Predict's reader skips only line feeds between sections, so a blank
  // starts an example set there.
  bool skip_all_space;
  // Where the report lines and the "multiply defined" lines go.
  std::ostream& report;
  // The file being read, recorded as each set's file name.
  const std::string& filename;
  // When set, receives the text of the training set (for the model record).
  std::string* training_text = nullptr;
};

bool is_number(const std::string& token) {
  if (token.empty()) return false;
  try {
    string2svmfloat(token);
    return true;
  } catch (const no_number_exception&) {
    return false;
  }
}

// A line of LIBSVM's format: a label, then INDEX:VALUE items, at least one.
bool is_libsvm_line(const std::string& line) {
  std::istringstream tokens(line);
  std::string token;
  if (!(tokens >> token) || !is_number(token)) return false;
  long pairs = 0;
  while (tokens >> token) {
    const std::size_t colon = token.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; i++) {
      if (token[i] < '0' || token[i] > '9') return false;
    }
    if (!is_number(token.substr(colon + 1))) return false;
    pairs++;
  }
  return pairs > 0;
}

// Whether the example set starting here is written in LIBSVM's format: its
// first line that is neither empty nor a comment is a LIBSVM line. The
// stream is left where it was; a stream that cannot go back is not looked
// at.
bool starts_libsvm_set(std::istream& in) {
  const std::streampos start = in.tellg();
  if (start == std::streampos(-1)) return false;
  bool libsvm = false;
  std::string line;
  while (std::getline(in, line)) {
    std::size_t first = 0;
    while (first < line.size() && is_svm_space(static_cast<unsigned char>(line[first]))) first++;
    if (first == line.size() || line[first] == '#') continue;
    libsvm = is_libsvm_line(line);
    break;
  }
  in.clear();
  in.seekg(start);
  return libsvm;
}

void read_example_set(std::istream& in, input_targets& t) {
  auto set = std::make_unique<example_set_c>();
  if (t.state.parameters) set->set_format(t.state.parameters->default_format);
  // LIBSVM's lines read as sparse lines of a labelled set; in a dense
  // layout they could only fail.
  if (front_end.libsvm_format || (!set->get_format().sparse && starts_libsvm_set(in))) {
    example_format sparse = set->get_format();
    sparse.sparse = 1;
    set->set_format(sparse);
  }
  const bool first = !t.state.training_set;
  const std::streampos start = first && t.training_text ? in.tellg() : std::streampos(-1);
  in >> *set;
  if (start != std::streampos(-1)) {
    const std::streampos end = in.tellg();
    std::ifstream again(t.filename, std::ios::binary);
    again.seekg(start);
    std::ostringstream text;
    if (end == std::streampos(-1)) {
      text << again.rdbuf();
    } else {
      std::string bytes(static_cast<std::size_t>(end - start), '\0');
      again.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<std::size_t>(again.gcount()));
      text << bytes;
    }
    *t.training_text = text.str();
  }
  set->set_filename(t.filename);
  example_set_c* read = set.get();
  if (first) {
    t.state.training_set = std::move(set);
  } else {
    auto node = std::make_unique<example_set_list>();
    node->set = std::move(set);
    node->next = std::move(t.state.test_sets);
    t.state.test_sets = std::move(node);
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
    for (std::string& line : t.state.k) line.clear();
    if (!t.state.kernel) {
      t.state.kernel = std::make_unique<kernel_dot_c>();
      t.state.is_linear = 1;
    }
    return;
  }
  kernel_container_c container;
  {
    std::ifstream kernel_file(kernel_filename, std::ios::binary);
    if (!kernel_file) failed_to_open(kernel_filename);
    std::ostringstream text;
    text << kernel_file.rdbuf();
    const std::string definition = text.str();
    bool names_a_kernel = false;
    for (char c : definition) names_a_kernel = names_a_kernel || !is_svm_space(static_cast<unsigned char>(c));
    if (names_a_kernel || !t.state.kernel) {
      std::istringstream in(definition);
      in >> container;
      t.state.kernel = container.get_kernel();
      t.state.is_linear = container.is_linear;
    }
  }
  std::ifstream kernel_file(kernel_filename, std::ios::binary);
  if (!kernel_file) failed_to_open(kernel_filename);
  for (std::string& line : t.state.k) line.clear();
  // Only the first three lines are kept; further lines are ignored.
  for (std::string& line : t.state.k) {
    if (!std::getline(kernel_file, line)) break;
    // A kernel file with Windows line ends keeps no CR in the results file.
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
}

void read_sections(std::istream& in, input_targets& t) {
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
        if (t.state.parameters) {
          t.report << "*** ERROR: Parameters multiply defined" << std::endl;
          throw input_exception("*** ERROR: Parameters multiply defined");
        }
        t.state.parameters = std::make_unique<parameters_c>();
        in >> *t.state.parameters;
      } else if (word == "@examples") {
        read_example_set(in, t);
      } else if (word == "@kernel") {
        if (t.state.kernel) {
          t.report << "*** ERROR: Kernel multiply defined" << std::endl;
          throw input_exception("*** ERROR: Kernel multiply defined");
        }
        in >> container;
        t.state.kernel = container.get_kernel();
        t.state.is_linear = container.is_linear;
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
}

}  // namespace

void read_input(run_state& s) {
  // The command has checked that the file can be read.
  // Binary: the readers take CR LF themselves, and the positions they go
  // back to (tellg/seekg) are exact only without the text-mode translation.
  std::ifstream in(InputFilename, std::ios::binary);
  input_targets t{s, true, std::cout, InputFilename};
  read_sections(in, t);
  read_kernel_file(t);
}

void read_inputp(run_state& s, std::string* model_text) {
  std::ifstream in(InputFilename, std::ios::binary);
  if (!in) failed_to_open(InputFilename);
  input_targets t{s, false, output_stream, InputFilename, model_text};
  read_sections(in, t);
  read_kernel_file(t);
}

void read_model_and_data(run_state& s, const std::string& model, const std::string& data,
                         std::string* model_text) {
  {
    std::ifstream in(model, std::ios::binary);
    input_targets t{s, true, output_stream, model, model_text};
    if (is_libsvm_model_text(in)) {
      // LIBSVM's model, read as the model file of ours it stands for.
      std::string text;
      try {
        text = model_text_from_libsvm(read_libsvm_model(in));
      } catch (const libsvm_failure& e) {
        throw read_exception(e.what());
      }
      std::istringstream converted(text);
      input_targets from_text{s, true, output_stream, model};
      read_sections(converted, from_text);
      if (model_text) *model_text = text;
    } else {
      read_sections(in, t);
    }
  }
  // Every example set of the data file is predicted, its first one too:
  // the data file's "training set" is its first set to predict.
  run_state from_data;
  std::ifstream in(data, std::ios::binary);
  input_targets d{from_data, true, output_stream, data};
  read_sections(in, d);
  // The model's sections come first; the data file's fill what it lacks.
  if (!s.parameters) s.parameters = std::move(from_data.parameters);
  if (!s.kernel && from_data.kernel) {
    s.kernel = std::move(from_data.kernel);
    s.is_linear = from_data.is_linear;
  }
  if (from_data.training_set) {
    // The list holds the sets newest first: the data file's later sets,
    // then its first one, then any the model file had after the model.
    auto node = std::make_unique<example_set_list>();
    node->set = std::move(from_data.training_set);
    node->next = std::move(s.test_sets);
    s.test_sets = std::move(node);
    if (from_data.test_sets) {
      example_set_list* tail = from_data.test_sets.get();
      while (tail->next) tail = tail->next.get();
      tail->next = std::move(s.test_sets);
      s.test_sets = std::move(from_data.test_sets);
    }
  }
  input_targets k_targets{s, true, output_stream, model};
  read_kernel_file(k_targets);
}
