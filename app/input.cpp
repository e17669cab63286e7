// The input file reader: sections "@parameters", "@kernel" and
// "@examples", comments, then the kernel file written from the window.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <vector>

#include "app/commands.h"
#include "app/front_end.h"
#include "app/libsvm_model.h"
#include "app/run.h"
#include "app/window.h"
#include "engine/core/globals.h"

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
  // The sets read as LIBSVM lines; they are owned by `state` (or by the
  // state whose sets are put together with them).
  std::vector<example_set_c*> libsvm_sets = {};
};

// " (FILE, line N)": where a reader of `in`, a stream on the file
// `filename` (or on `text`, when given), stopped. The line is the one
// holding the character the reader would have taken next; at the end of
// the input, the last line.
std::string where(std::istream& in, const std::string& filename, const std::string* text = nullptr) {
  in.clear();
  const std::streampos stop = in.tellg();
  if (stop == std::streampos(-1)) return " (" + filename + ")";
  const bool at_end = in.peek() == std::char_traits<char>::eof();
  in.clear();
  long long line = 1;
  char last = 0;
  auto count = [&](const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; i++) {
      if (bytes[i] == '\n') line++;
    }
    if (n > 0) last = bytes[n - 1];
  };
  const std::streamoff offset = stop;
  const std::size_t length = static_cast<std::size_t>(offset);
  if (text) {
    count(text->data(), std::min(length, text->size()));
  } else {
    // Only a file's positions are lines of it (a device reports anything).
    std::error_code error;
    const auto size = std::filesystem::file_size(filename, error);
    if (error || !std::filesystem::is_regular_file(filename, error) || offset < 0 ||
        static_cast<std::uintmax_t>(offset) > size) {
      return " (" + filename + ")";
    }
    std::ifstream again(filename, std::ios::binary);
    std::vector<char> block(1 << 16);
    for (std::size_t left = length; left > 0 && again;) {
      again.read(block.data(), static_cast<std::streamsize>(std::min(left, block.size())));
      const std::size_t got = static_cast<std::size_t>(again.gcount());
      if (got == 0) break;
      count(block.data(), got);
      left -= got;
    }
  }
  if (at_end && last == '\n' && line > 1) line--;
  return " (" + filename + ", line " + std::to_string(line) + ")";
}

// Runs a reader of `in`; an error it ends with names the file and the
// line after the reader's own text.
template <class F>
void located(std::istream& in, const std::string& filename, F read,
             const std::string* text = nullptr) {
  try {
    read();
  } catch (general_exception& e) {
    e.error_msg += where(in, filename, text);
    throw;
  } catch (const std::bad_alloc&) {
    throw read_exception("Error while reading from stream: not enough memory" +
                         where(in, filename, text));
  }
}

// How much of a set's start the LIBSVM test looks at, at most.
const std::size_t libsvm_look_ahead = std::size_t(1) << 20;

// The shape of a LIBSVM item: an index of decimal digits (a sign allowed),
// then a colon. What follows is for the reader to judge, so that a set of
// LIBSVM lines with a bad value is refused with LIBSVM's rules, not read
// under another layout.
bool looks_like_item(const std::string& token) {
  const std::size_t colon = token.find(':');
  if (colon == std::string::npos) return false;
  std::size_t pos = token[0] == '+' || token[0] == '-' ? 1 : 0;
  if (pos == colon) return false;
  for (; pos < colon; pos++) {
    if (token[pos] < '0' || token[pos] > '9') return false;
  }
  return true;
}

// What the start of an example set shows.
enum class set_start {
  libsvm_lines,  // a LIBSVM line
  own_header,    // a header line of our own text ("dimension 3", "format sparse")
  other,
};

bool is_header_word(const std::string& word) {
  for (const char* key : {"dimension", "dim", "number", "b", "delimiter", "format", "first_index"}) {
    if (word == key) return true;
  }
  return false;
}

// Looks at the example set starting here: it is written in LIBSVM's format
// when its first line that holds more than a label is a label (no colon in
// it) followed by an INDEX:VALUE item; lines of a label alone (examples
// without attributes), empty lines and comments before it do not decide.
// Only the first libsvm_look_ahead bytes are looked at; the stream is left
// where it was, and a stream that cannot go back is not looked at.
set_start look_at_set_start(std::istream& in) {
  const std::streampos start = in.tellg();
  if (start == std::streampos(-1)) return set_start::other;
  std::streambuf* buf = in.rdbuf();
  constexpr int end = std::char_traits<char>::eof();
  std::vector<std::string> tokens;
  std::string token;
  bool decided = false;
  set_start kind = set_start::other;
  std::size_t taken = 0;
  // Judges a line from its tokens; false while it does not decide.
  auto judge = [&]() {
    if (tokens.empty() || tokens[0][0] == '#') return false;
    if (tokens[0][0] == '@') return true;  // the next section
    if (is_header_word(tokens[0])) {
      kind = set_start::own_header;
      return true;
    }
    if (tokens.size() == 1 && tokens[0].find(':') == std::string::npos) return false;
    if (tokens.size() >= 2 && tokens[0].find(':') == std::string::npos &&
        looks_like_item(tokens[1])) {
      kind = set_start::libsvm_lines;
    }
    return true;
  };
  for (int c = buf->sgetc(); c != end && taken < libsvm_look_ahead && !decided;
       c = buf->snextc(), taken++) {
    if (c == '\n' || is_svm_space(c)) {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
      if (c == '\n') {
        decided = judge();
        tokens.clear();
      }
    } else if (tokens.size() < 2) {
      // Only the first two tokens of a line matter.
      token.push_back(static_cast<char>(c));
    }
  }
  if (!decided && taken < libsvm_look_ahead) {
    // The input ended: its last line, without a line end.
    if (!token.empty()) tokens.push_back(token);
    judge();
  }
  in.clear();
  in.seekg(start);
  return kind;
}

// The bytes of `filename` from `start` to `end` (to its end when `end` is
// not known); nothing when `start` is not known.
std::string text_between(const std::string& filename, std::streampos start, std::streampos end) {
  if (start == std::streampos(-1)) return std::string();
  std::ifstream again(filename, std::ios::binary);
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
  return text.str();
}

void read_example_set(std::istream& in, input_targets& t) {
  auto set = std::make_unique<example_set_c>();
  if (t.state.parameters) set->set_format(t.state.parameters->default_format);
  // LIBSVM's lines are read by LIBSVM's rules into a sparse labelled set;
  // in a dense layout they could only fail.
  // --format libsvm reads every set so, but for one of our own text (a
  // model file, with its header lines).
  const set_start kind = front_end.libsvm_format || !set->get_format().sparse
                             ? look_at_set_start(in)
                             : set_start::other;
  const bool libsvm = kind == set_start::libsvm_lines ||
                      (front_end.libsvm_format && kind != set_start::own_header);
  const bool first = !t.state.training_set;
  if (libsvm && first) t.state.training_set_libsvm = true;
  const std::streampos start = first && t.training_text ? in.tellg() : std::streampos(-1);
  if (libsvm) {
    t.libsvm_sets.push_back(set.get());
    read_libsvm(in, *set);
  } else {
    in >> *set;
  }
  if (start != std::streampos(-1)) *t.training_text = text_between(t.filename, start, in.tellg());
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
      located(in, kernel_filename, [&] { in >> container; }, &definition);
      t.state.kernel = container.get_kernel();
      t.state.kernel_text = definition;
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

// Puts the sets read as LIBSVM lines on one numbering. A set that counts
// its items from 0 (it holds index 0) makes every other LIBSVM set of the
// run count from 0 too, so that one index is one attribute throughout,
// whether or not a set happens to hold index 0. A `model` in our own
// format has its numbering already: the LIBSVM sets follow it, and index 0
// cannot be applied to a model that counts from 1.
void agree_on_numbering(const std::vector<example_set_c*>& libsvm, const example_set_c* model) {
  const bool model_decides =
      model && std::find(libsvm.begin(), libsvm.end(), model) == libsvm.end();
  bool from_zero = model_decides && model->get_format().first_index == 0;
  if (!model_decides) {
    for (const example_set_c* set : libsvm) from_zero = from_zero || set->get_format().first_index == 0;
  }
  for (example_set_c* set : libsvm) {
    if (set->get_format().first_index == 0 && !from_zero) {
      throw read_exception("Index 0 in the LIBSVM lines of " + set->get_filename() +
                           ", but the model counts its attributes from 1: it has no attribute 0");
    }
    if (from_zero) count_attributes_from_zero(*set);
  }
}

void read_each_section(std::istream& in, input_targets& t) {
  kernel_container_c container;
  // An editor's byte order mark before the first section is no text.
  skip_byte_order_mark(in);
  int c = peek_char(in);
  while (in && c != EOF) {
    if (c == '#') {
      // A comment of any length is skipped whole.
      skip_line(in);
    } else if (c == '\n' || (t.skip_all_space && is_svm_space(c))) {
      in.get();
    } else if (c == '@') {
      // The whole word is read; one that matches no keyword is skipped.
      std::string word;
      read_bounded_word(in, word);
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
        const std::streampos start = in.tellg();
        in >> container;
        t.state.kernel = container.get_kernel();
        t.state.kernel_text = text_between(t.filename, start, in.tellg());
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

void read_sections(std::istream& in, input_targets& t) {
  located(in, t.filename, [&] { read_each_section(in, t); });
}

}  // namespace

void read_input(run_state& s) {
  // The command has checked that the file can be read.
  // Binary: the readers take CR LF themselves, and the positions they go
  // back to (tellg/seekg) are exact only without the text-mode translation.
  std::ifstream in(InputFilename, std::ios::binary);
  input_targets t{s, true, std::cout, InputFilename};
  read_sections(in, t);
  agree_on_numbering(t.libsvm_sets, nullptr);
  read_kernel_file(t);
}

void read_inputp(run_state& s, std::string* model_text) {
  std::ifstream in(InputFilename, std::ios::binary);
  if (!in) failed_to_open(InputFilename);
  input_targets t{s, false, output_stream, InputFilename, model_text};
  read_sections(in, t);
  agree_on_numbering(t.libsvm_sets, s.training_set.get());
  read_kernel_file(t);
}

void read_model_and_data(run_state& s, const std::string& model, const std::string& data,
                         std::string* model_text) {
  std::vector<example_set_c*> libsvm_sets;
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
      libsvm_sets = t.libsvm_sets;
    }
  }
  // Every example set of the data file is predicted, its first one too:
  // the data file's "training set" is its first set to predict.
  run_state from_data;
  std::ifstream in(data, std::ios::binary);
  input_targets d{from_data, true, output_stream, data};
  read_sections(in, d);
  libsvm_sets.insert(libsvm_sets.end(), d.libsvm_sets.begin(), d.libsvm_sets.end());
  agree_on_numbering(libsvm_sets, s.training_set.get());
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
