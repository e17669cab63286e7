// The text form of an example set: the reader, the writer and the label list.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/data/example_set.h"
#include "engine/core/number_text.h"
#include "engine/training_sink.h"

namespace {

const char* const class_no_number = "Class is no number - could not read example";
const char* const alpha_no_number = "Alpha is no number - could not read example";
const char* const attribute_no_number = "Attribute is no number - could not read example";
const char* const not_enough = "Not enough attributes - could not read examples";
// LIBSVM's own words for a line of another shape.
const char* const wrong_format = "Wrong input format";

// A "number" header reserves at most this many slots ahead, and only the
// first one of a set does; more examples still fit (the slots keep growing
// geometrically), but a wrong count in a file, or many of them, cannot ask
// for memory and copying before the examples are there.
const long max_reserved_slots = 1L << 16;

bool is_example_start(int c) {
  return c == '+' || c == '-' || c == 'y' || c == 'a' || (c >= '0' && c <= '9');
}

// A value the number grammar overflows to infinity or NaN ("1e999",
// "0e999") counts as no number: it would poison every kernel value and
// could not be written back.
bool to_number(const char* text, std::size_t length, double& value) {
  try {
    value = string2svmfloat(text, length);
    return std::isfinite(value);
  } catch (const no_number_exception&) {
    return false;
  }
}

}  // namespace

// Reads one example set from a stream; see operator>> below.
class example_set_reader {
 public:
  example_set_reader(std::istream& in, example_set_c& set)
      : src(in), set(set), format(set.format), d(set.get_dim()) {}

  void run() {
    // A dense layout handed over with the set must place the attributes
    // where a line is read (places 1 to 3), or no line would ever be taken.
    if (!format.sparse && (format.x_position < 1 || format.x_position > 3)) {
      throw read_exception("Invalid format for examples: x must be given");
    }
    for (;;) {
      int c = src.peek();
      if (src.eof() || c == '@') break;  // "@" starts the next section
      if (is_svm_space(c)) {
        src.take();
      } else if (c == '#') {
        skip_comment();
      } else if (is_example_start(c)) {
        read_example_line();
      } else {
        read_word(word);
        header(word);
      }
    }
    set.compress();
    if (expected > 0 && expected != stored) {
      set.set_declared_number(expected);
      default_sink().console() << "WARNING: Wrong number of examples read (" << stored
                               << " read instead of " << expected << ")." << std::endl;
    }
  }

  // LIBSVM's lines, as svm-train takes them: a label, then INDEX:VALUE
  // items with increasing indices; nothing else on a line. Blank lines and
  // comment lines are passed over; a line beginning with "@" ends the set.
  void run_libsvm() {
    format.sparse = 1;
    set.format.sparse = 1;
    for (;;) {
      skip_blanks();
      int c = src.peek();
      if (src.eof() || c == '@') break;
      if (c == '\n' || c == '\f') {
        src.take();
      } else if (c == '#') {
        skip_comment();
      } else {
        read_libsvm_line();
        set.put_example_pairs(set.size(), pairs.data(), static_cast<long>(pairs.size()), y, 0);
        stored++;
      }
    }
    set.compress();
  }

  // Makes the sparse items of `set` count from 0: every attribute moves
  // one place up, so that the item 0 read next finds its place free.
  static void count_from_zero(example_set_c& set) {
    if (set.format.first_index == 0) return;
    if (set.get_exp() != nullptr || set.get_var() != nullptr) {
      throw read_exception("A scaled set cannot count its attributes from 0");
    }
    if (set.get_dim() >= std::numeric_limits<int32_t>::max()) throw read_exception("Index number too large.");
    for (example_set_c::slot& s : set.slots) {
      if (!s.owned) continue;
      for (long k = 0; k < s.example.length; k++) s.example.pairs[k].index += 1;
    }
    set.set_dim(set.get_dim() + 1);
    set.format.first_index = 0;
  }

 private:
  void read_libsvm_line() {
    y = 0;
    pairs.clear();
    std::size_t colon;
    src.token(token, ' ', colon);
    if (colon != std::string::npos) {
      throw read_exception(std::string(wrong_format) + ": the line begins with " + shown_word(token) +
                           ", not with a label");
    }
    if (!plain_number(token, y)) throw read_exception(std::string(class_no_number) + ": " + shown_word(token));
    set.set_initialised_y();
    long previous = -1;  // the index of the item before, as written
    for (;;) {
      // Any white space but the line end separates the items.
      int c = src.peek();
      while (!src.eof() && c != '\n' && is_svm_space(c)) {
        src.take();
        c = src.peek();
      }
      if (src.eof() || c == '\n') break;
      src.token(token, ' ', colon);
      if (colon == std::string::npos) {
        throw read_exception(std::string(wrong_format) + ": " + shown_word(token) +
                             " is no INDEX:VALUE item");
      }
      const long index = libsvm_index(colon);
      if (index == previous) {
        throw read_exception(std::string(wrong_format) + ": index " + std::to_string(index) +
                             " given twice");
      }
      if (index < previous) {
        throw read_exception(std::string(wrong_format) + ": index " + std::to_string(index) +
                             " after index " + std::to_string(previous) +
                             " (the indices of a line must increase)");
      }
      previous = index;
      double value;
      if (!plain_number(token.data() + colon + 1, token.size() - colon - 1, value)) {
        throw read_exception(std::string(attribute_no_number) + ": " + shown_word(token));
      }
      if (index == 0 && format.first_index == 1) {
        // The set counts from 0 (a file written so): what was read so far,
        // this line's items too, moves one place up.
        count_from_zero(set);
        format.first_index = 0;
        d = set.get_dim();
        for (attribute_pair& p : pairs) p.index = p.index + 1;
      }
      const long place = index - format.first_index;  // counted from 0
      if (place + 1 > d) {
        set.set_dim(place + 1);
        d = place + 1;
      }
      if (value != 0) pairs.push_back(attribute_pair{value, static_cast<int32_t>(place)});
    }
  }

  // The index of a LIBSVM item: decimal digits (a "+" before them is
  // allowed, as svm-train allows it), 0 or more.
  long libsvm_index(std::size_t colon) const {
    std::size_t pos = 0;
    if (colon > 0 && (token[0] == '+' || token[0] == '-')) pos = 1;
    if (pos == colon) throw read_exception("Index is no whole number - could not read example: " + shown_word(token));
    long long value = 0;
    for (std::size_t i = pos; i < colon; i++) {
      if (token[i] < '0' || token[i] > '9') {
        throw read_exception("Index is no whole number - could not read example: " + shown_word(token));
      }
      if (value <= std::numeric_limits<int32_t>::max()) value = value * 10 + (token[i] - '0');
    }
    if (token[0] == '-' && value != 0) throw read_exception("Index number negative - could not read example: " + shown_word(token));
    // Counting from 0 puts index 2^31 - 2 at the last place that fits.
    if (value >= std::numeric_limits<int32_t>::max()) throw read_exception("Index number too large.");
    return static_cast<long>(value);
  }

  void skip_comment() {
    for (;;) {
      int c = src.peek();
      if (src.eof()) return;
      src.take();
      if (c == '\n') return;
    }
  }

  // A whitespace-delimited word; the white space after it is left unread.
  void read_word(std::string& out) {
    out.clear();
    int c = src.peek();
    while (!src.eof() && is_svm_space(c)) {
      src.take();
      c = src.peek();
    }
    while (!src.eof() && !is_svm_space(c)) {
      if (out.size() >= max_word_length) throw read_exception(word_too_long());
      out.push_back(static_cast<char>(c));
      src.take();
      c = src.peek();
    }
  }

  // Blanks and tabs between the items of a line. A carriage return is
  // taken too, so that CR LF ends a line exactly like LF.
  void skip_blanks() {
    int c = src.peek();
    while (!src.eof() && (c == ' ' || c == '\t' || c == '\r')) {
      src.take();
      c = src.peek();
    }
  }

  long read_integer(const std::string& key) {
    read_word(value_word);
    const std::string& w = value_word;
    std::size_t pos = 0;
    bool negative = false;
    if (pos < w.size() && (w[pos] == '+' || w[pos] == '-')) {
      negative = w[pos] == '-';
      pos++;
    }
    if (pos == w.size()) throw read_exception("Invalid value for parameter '" + key + "'");
    long long value = 0;
    for (; pos < w.size(); pos++) {
      if (w[pos] < '0' || w[pos] > '9' || value > std::numeric_limits<int32_t>::max()) {
        throw read_exception("Invalid value for parameter '" + key + "'");
      }
      value = value * 10 + (w[pos] - '0');
    }
    if (value > std::numeric_limits<int32_t>::max()) {
      throw read_exception("Invalid value for parameter '" + key + "'");
    }
    return static_cast<long>(negative ? -value : value);
  }

  void header(const std::string& key) {
    if (key == "dimension" || key == "dim") {
      long n = read_integer(key);
      set.set_dim(n);
      d = n;
    } else if (key == "number") {
      long n = read_integer(key);
      expected = n;
      if (n > 0 && !reserved) {
        reserved = true;
        long want = set.size() + std::min(n, max_reserved_slots);
        if (want > set.get_slot_count()) set.resize(want);
      }
    } else if (key == "b") {
      read_word(value_word);
      double value;
      if (!to_number(value_word.data(), value_word.size(), value)) {
        throw read_exception("Threshold b is no number");
      }
      set.put_b(value);
    } else if (key == "delimiter") {
      read_word(value_word);
      char delimiter = ' ';
      if (value_word.size() >= 2) {
        delimiter = value_word[1];  // the quoted form ','
      } else if (value_word.size() == 1) {
        delimiter = value_word[0];
        // A quoted blank ' ' arrives as the word "'" followed by " '"; a
        // quoted tab likewise, so every delimiter the writer writes reads back.
        int c = src.peek();
        if (!src.eof() && (c == ' ' || c == '\t')) {
          const char space = static_cast<char>(c);
          src.take();
          c = src.peek();
          if (!src.eof() && c == static_cast<unsigned char>(value_word[0])) {
            src.take();
            delimiter = space;
          }
        }
      }
      if (!usable_delimiter(delimiter)) throw read_exception("Invalid delimiter for examples");
      format.delimiter = delimiter;
      set.format.delimiter = delimiter;
    } else if (key == "format") {
      read_word(value_word);
      example_format f = format;
      if (value_word == "sparse") {
        f.sparse = 1;
      } else {
        f.sparse = 0;
        read_format_word(value_word, f, "Invalid format for examples");
      }
      format = f;
      set.format = f;
      if (f.y_position == 0) set.y_initialised = 0;
      if (f.alpha_position == 0) set.alpha_initialised = 0;
    } else if (key == "first_index") {
      // Written by sets whose sparse items count attributes from 0.
      const long first = read_integer(key);
      if (first != 0 && first != 1) throw read_exception("Invalid value for parameter 'first_index'");
      if (first != format.first_index && stored > 0) {
        throw read_exception("first_index must come before the examples");
      }
      format.first_index = static_cast<int>(first);
      set.format.first_index = format.first_index;
    } else if (names_no_finite_number(key)) {
      // "nan 1:2" or "inf 0.5 1": a line whose first field is not a
      // number, and no header word.
      throw read_exception(std::string(first_field_message()) + ": " + shown_word(key));
    } else {
      throw read_exception("Unknown parameter: " + shown_word(key));
    }
  }

  // Words that spell a number which is none a file may hold (and which
  // would otherwise be taken for an unknown header word).
  static bool names_no_finite_number(const std::string& word) {
    std::string lower;
    for (char ch : word) lower.push_back(static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch));
    return lower == "nan" || lower == "inf" || lower == "infinity";
  }

  // The message for a first field of a line that is not a number.
  const char* first_field_message() const {
    if (format.sparse || format.y_position == 1) return class_no_number;
    if (format.alpha_position == 1) return alpha_no_number;
    return attribute_no_number;
  }

  void read_example_line() {
    y = 0;
    alpha = 0;
    pairs.clear();
    bool complete = format.sparse ? read_sparse_line() : read_dense_line();
    if (complete) {
      set.put_example_pairs(set.size(), pairs.data(), static_cast<long>(pairs.size()), y, alpha);
      stored++;
    }
  }

  // Items index:value, y:value, a:value or a bare label. The pairs are
  // collected as they come; a later item for an attribute overrides an
  // earlier one and zeros are not stored, which gives the same example as
  // filling a dense row, in time proportional to the items of the line.
  bool read_sparse_line() {
    for (;;) {
      int c = src.peek();
      if (src.eof() || c == '\n') break;
      std::size_t colon;
      src.token(token, format.delimiter, colon);
      if (token.empty()) break;  // end of input
      if (colon == std::string::npos) {
        if (!to_number(token.data(), token.size(), y)) throw read_exception(class_no_number);
        set.set_initialised_y();
      } else if (colon > 0 && token[colon - 1] == 'a') {
        if (!to_number(token.data() + colon + 1, token.size() - colon - 1, alpha)) {
          throw read_exception(alpha_no_number);
        }
        set.set_initialised_alpha();
      } else if (colon > 0 && token[colon - 1] == 'y') {
        if (!to_number(token.data() + colon + 1, token.size() - colon - 1, y)) {
          throw read_exception(class_no_number);
        }
        set.set_initialised_y();
      } else {
        // The attribute's place counted from 1.
        const long index = parse_index(colon) + 1 - format.first_index;
        if (index > d) {
          set.set_dim(index);
          d = index;
        }
        double value;
        if (!to_number(token.data() + colon + 1, token.size() - colon - 1, value)) {
          throw read_exception(std::string(attribute_no_number) + ": " + shown_word(token));
        }
        pairs.push_back(attribute_pair{value, static_cast<int32_t>(index - 1)});
      }
      skip_blanks();
    }
    normalise_pairs();
    return true;
  }

  // The index before the colon: an optional sign and decimal digits only
  // (no digits give 0), from first_index to 2^31 - 1 (2^31 - 2 counting
  // from 0, so that every attribute's place fits in 32 bits).
  long parse_index(std::size_t colon) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) {
      negative = token[pos] == '-';
      pos++;
    }
    long long value = 0;
    bool too_large = false;
    for (; pos < token.size() && token[pos] >= '0' && token[pos] <= '9'; pos++) {
      value = value * 10 + (token[pos] - '0');
      if (value > std::numeric_limits<int32_t>::max()) {
        too_large = true;
        value = static_cast<long long>(std::numeric_limits<int32_t>::max()) + 1;
      }
    }
    if (negative || value < format.first_index) {
      throw read_exception(format.first_index == 0 ? "Index number negative." : "Index number not positive.");
    }
    if (too_large || value + 1 - format.first_index > std::numeric_limits<int32_t>::max()) {
      throw read_exception("Index number too large.");
    }
    // "3x:1" or "1.5:2" would otherwise pass as attribute 3 or 1.
    if (pos != colon) {
      throw read_exception("Index is no whole number - could not read example: " + shown_word(token));
    }
    return static_cast<long>(value);
  }

  // Sorts the pairs by index (stable, so the last item for an index wins),
  // keeps one pair per index and drops zeros. Lines in order cost one pass.
  void normalise_pairs() {
    bool ordered = true;
    for (std::size_t i = 0; i < pairs.size(); i++) {
      if (pairs[i].value == 0 || (i > 0 && pairs[i - 1].index >= pairs[i].index)) {
        ordered = false;
        break;
      }
    }
    if (ordered) return;
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const attribute_pair& l, const attribute_pair& r) { return l.index < r.index; });
    std::size_t w = 0;
    for (std::size_t i = 0; i < pairs.size(); i++) {
      if (i + 1 < pairs.size() && pairs[i + 1].index == pairs[i].index) continue;  // overridden
      if (pairs[i].value != 0) pairs[w++] = pairs[i];  // a NaN is kept
    }
    pairs.resize(w);
  }

  // Reads one required token of a dense line; false at end of input.
  void required_token() {
    readnext(src, token, format.delimiter);
    if (token.empty()) throw read_exception(not_enough);
  }

  bool read_dense_line() {
    bool complete = false;
    for (int position = 1; position <= 3; position++) {
      if (position == format.x_position) {
        if (d > 0) {
          for (long i = 0; i < d; i++) {
            required_token();
            double value;
            if (!to_number(token.data(), token.size(), value)) {
              throw read_exception(std::string(attribute_no_number) + ": " + shown_word(token));
            }
            if (value != 0) pairs.push_back(attribute_pair{value, static_cast<int32_t>(i)});
          }
          complete = true;
        } else {
          discover_dimension();
          return true;
        }
      } else if (position == format.y_position) {
        required_token();
        if (!to_number(token.data(), token.size(), y)) throw read_exception(class_no_number);
        set.set_initialised_y();
      } else if (position == format.alpha_position) {
        required_token();
        if (!to_number(token.data(), token.size(), alpha)) throw read_exception(alpha_no_number);
        set.set_initialised_alpha();
      }
    }
    return complete;
  }

  // The dimension is unknown: the values up to the end of this line are the
  // attributes, followed by the fields the format places after them.
  void discover_dimension() {
    values.clear();
    for (;;) {
      skip_blanks();
      int c = src.peek();
      if (src.eof() || c == '\n') break;
      readnext(src, token, format.delimiter);
      if (token.empty()) break;  // end of input
      double value;
      if (!to_number(token.data(), token.size(), value)) throw read_exception(attribute_no_number);
      values.push_back(value);
    }
    // Fields after the attribute block, in format order.
    int after[2];
    int after_count = 0;
    for (int position = format.x_position + 1; position <= 3; position++) {
      if (position == format.y_position) after[after_count++] = 'y';
      else if (position == format.alpha_position) after[after_count++] = 'a';
    }
    if (values.size() < static_cast<std::size_t>(after_count)) throw read_exception(not_enough);
    long count = static_cast<long>(values.size()) - after_count;
    for (int k = 0; k < after_count; k++) {
      double value = values[count + k];
      if (after[k] == 'y') {
        y = value;
        set.set_initialised_y();
      } else {
        alpha = value;
        set.set_initialised_alpha();
      }
    }
    if (count > std::numeric_limits<int32_t>::max()) throw read_exception("Index number too large.");
    set.set_dim(count);
    d = count;
    for (long i = 0; i < count; i++) {
      if (values[i] != 0) pairs.push_back(attribute_pair{values[i], static_cast<int32_t>(i)});
    }
  }

  char_source src;
  example_set_c& set;
  example_format format;  // layout of the lines that follow
  long d;                 // the current dimension
  long expected = 0;
  bool reserved = false;  // a "number" header has reserved slots
  long stored = 0;
  double y = 0;
  double alpha = 0;
  std::string word;
  std::string value_word;
  std::string token;
  std::vector<attribute_pair> pairs;
  std::vector<double> values;
};

namespace {

template <class F>
void reading(F read) {
  try {
    read();
  } catch (const general_exception&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw read_exception("Error while reading from stream: not enough memory for the examples");
  } catch (const std::exception&) {
    throw read_exception("Error while reading from stream");
  }
}

}  // namespace

std::istream& operator>>(std::istream& in, example_set_c& set) {
  reading([&] {
    example_set_reader reader(in, set);
    reader.run();
  });
  return in;
}

void read_libsvm(std::istream& in, example_set_c& set) {
  reading([&] {
    example_set_reader reader(in, set);
    reader.run_libsvm();
  });
}

void count_attributes_from_zero(example_set_c& set) { example_set_reader::count_from_zero(set); }

namespace {

// Dense lines may hold this many times more values than the set stores
// (pairs, and one per example) before the writer turns to sparse lines.
const long max_dense_factor = 16;

bool dense_lines_unfit(const example_set_c& set) {
  const long n = set.size();
  const long dim = set.get_dim();
  if (n == 0) return false;
  if (dim == 0) return !set.initialised_y() && !set.initialised_alpha();
  double stored = static_cast<double>(n);
  for (long i = 0; i < n; i++) stored += static_cast<double>(set.get_example(i).length);
  return static_cast<double>(n) * static_cast<double>(dim) > max_dense_factor * stored;
}

double unscaled(double v, const double* exp, const double* var, long j) {
  if (exp == nullptr || var == nullptr) return v;
  return var[j] != 0 ? v * var[j] + exp[j] : v + exp[j];
}

}  // namespace

std::ostream& operator<<(std::ostream& out, example_set_c& set) {
  example_format& format = set.format;
  const char delimiter = format.delimiter;
  const long dim = set.get_dim();
  const double* exp = set.get_exp();
  const double* var = set.get_var();
  if (exp == nullptr || var == nullptr) {
    exp = nullptr;
    var = nullptr;
  }
  out << "# svm example set\n";
  out << "dimension " << dim << "\n";
  out << "number " << set.size() << "\n";
  out << "b " << set.get_b() << "\n";
  if (delimiter != ' ') out << "delimiter '" << delimiter << "'\n";
  const int first_index = format.first_index;
  if (first_index != 1) out << "first_index " << first_index << "\n";
  // A set whose dense lines would be mostly zeros (a high attribute index in
  // a few examples), or would hold no field at all (no attributes and no
  // labels), is written as sparse lines: they read back to the same examples
  // and keep the text in proportion to the values stored.
  const bool sparse = format.sparse || dense_lines_unfit(set);
  if (!sparse) {
    if (format.y_position == 0 && set.initialised_y()) format.y_position = 4;
    if (format.alpha_position == 0 && set.initialised_alpha()) format.alpha_position = 5;
  }
  // Dense lines hold the labels and alphas only when the set knows them: a
  // column of unknown labels would read back as labels. (Without lines the
  // layout is only a word, kept as it is.)
  example_format layout = format;
  if (set.size() > 0 && !set.initialised_y()) layout.y_position = 0;
  if (set.size() > 0 && !set.initialised_alpha()) layout.alpha_position = 0;
  if (sparse) {
    out << "format sparse\n";
  } else {
    out << "format " << layout << "\n";
  }
  const number_writer number(out);
  const long slots = set.get_slot_count();
  for (long i = 0; i < slots; i++) {
    if (!set.slots[i].owned) continue;
    const svm_example e = set.get_example(i);
    if (sparse) {
      bool first = true;
      auto separate = [&]() {
        if (!first) out << delimiter;
        first = false;
      };
      for (long k = 0; k < e.length; k++) {
        separate();
        long j = e.pairs[k].index;
        out << j + first_index << ':';
        number(unscaled(e.pairs[k].value, exp, var, j));
      }
      if (set.initialised_y()) {
        separate();
        out << "y:";
        number(unscaled(e.y, exp, var, dim));
      }
      if (set.initialised_alpha() && e.alpha != 0) {
        separate();
        out << "a:";
        number(e.alpha);
      }
      if (first) {
        // Nothing to write: an attribute item of value 0 still makes the
        // line an example without attributes.
        if (dim > 0) {
          out << first_index << ":0";
        } else {
          out << "a:0";
        }
      }
    } else {
      // Fields in position order, separated by the delimiter.
      bool first = true;
      for (int position = 1; position <= 5; position++) {
        if (position == layout.x_position) {
          if (dim == 0) continue;
          if (!first) out << delimiter;
          first = false;
          long k = 0;
          for (long j = 0; j < dim; j++) {
            if (j > 0) out << delimiter;
            while (k < e.length && e.pairs[k].index < j) k++;
            if (k < e.length && e.pairs[k].index == j) {
              number(unscaled(e.pairs[k].value, exp, var, j));
            } else {
              out << '0';
            }
          }
        } else if (position == layout.y_position) {
          if (!first) out << delimiter;
          first = false;
          number(unscaled(e.y, exp, var, dim));
        } else if (position == layout.alpha_position) {
          if (!first) out << delimiter;
          first = false;
          number(e.alpha);
        }
      }
    }
    out << "\n";
  }
  return out;
}

void example_set_c::output_ys(std::ostream& out) const {
  out << "# examples ys\n";
  for (const slot& s : slots) {
    if (s.owned) out << s.example.y << "\n";
  }
}
