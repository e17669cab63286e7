// Helpers shared by the readers of kernel definitions (internal to the
// kernel files).
#ifndef BRINDLE_KERNEL_READING_H
#define BRINDLE_KERNEL_READING_H

#include <istream>
#include <memory>
#include <string>

#include "engine/core/globals.h"

class kernel_c;

namespace kernel_reading {

// Walks the lines of a kernel's parameter section up to a line beginning
// with '@' (left unread) or the end of input. White-space characters are
// taken one at a time, so a line of blanks or a CR LF line end reads like
// an empty line; comment lines ('#') are skipped. At every other character
// `on_line(in)` is called, and the rest of that line is skipped after it.
// A failed stream ends the walk like the end of input.
template <class F>
void for_each_line(std::istream& in, F on_line) {
  int c = peek_char(in);
  while (c != std::char_traits<char>::eof() && c != '@') {
    if (c == '#') {
      skip_line(in);
    } else if (is_svm_space(c)) {
      in.get();
    } else {
      on_line(in);
      skip_line(in);
    }
    c = peek_char(in);
  }
}

// Reads one word (leading white space skipped); one longer than
// max_word_length is refused.
inline std::string read_word(std::istream& in) {
  std::string word;
  read_bounded_word(in, word);
  return word;
}

// Reads a number with the stream's extraction; a missing value or one that
// is not a number throws read_exception with `message`.
template <class T>
T read_value(std::istream& in, const std::string& message) {
  T value{};
  if (!(in >> value)) throw read_exception(message);
  return value;
}

// Reads a whole number with the stream's word extraction: the word must be
// an optional sign and decimal digits only, with a value from `lowest` to
// `highest`; anything else ("2.5", "1e9", "3x", a missing value, a value
// out of range) throws read_exception with `message`.
long read_whole_number(std::istream& in, const std::string& message, long lowest, long highest);

// Notes a parameter word the kernel does not know; the line is skipped.
inline void ignore_unknown(const std::string& word) {
  output_stream << "Ignoring unknown parameter: " << word << "\n";
}

inline std::string invalid_value(const std::string& key) {
  return "Invalid value for parameter '" + key + "'.";
}

// How deep composite kernels may be nested in one definition. Reading
// recurses once per level, and evaluating a kernel costs more with every
// level, so a definition nested deeper is refused when it is read.
constexpr int max_kernel_nesting = 16;

// Reads the sub-kernel definition that follows a composite's parameter
// lines: the '@' line that introduces it, then one definition. Throws
// read_exception with `missing_message` when the input ends first, and
// when the sub-kernel would lie deeper than max_kernel_nesting.
std::unique_ptr<kernel_c> read_sub_kernel(std::istream& in, const std::string& missing_message);

}  // namespace kernel_reading

#endif
