/*
 * Reads training or test text, one example per line as a label followed by index:value items, and
 * hands it on as views, subsets or a filled example set. read_libsvm_problem passes each line to
 * read_line, which checks it word by word and appends it while tracking the largest index and
 * whether index 0 occurs. Indices stay as the text has them until fill_example_set shifts them to
 * count from 0. The number checks also serve single words through libsvm_number, and
 * precomputed_problem tests the extra rules of a precomputed kernel.
 */
#include "app/libsvm_problem.h"

#include <algorithm>
#include <cmath>
#include <istream>

#include "engine/kernel/kernel_precomputed.h"

namespace {

// Counting '\r' as blank lets lines that end in "\r\n" be read, as getline removes only the '\n'.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number of a word, or false when the word is none (or overflows).
bool number_of(const char* begin, const char* end, double& value) {
  // The form is checked first, so words such as "nan", "inf" or hexadecimal numbers never reach
  // the conversion.
  if (!is_libsvm_number(begin, end)) return false;
  try {
    value = string2svmfloat(begin, static_cast<std::size_t>(end - begin));
  } catch (const no_number_exception&) {
    return false;
  }
  return std::isfinite(value);
}

bool index_of(const char* begin, const char* end, long& index) {
  // 2147483647 has ten digits, so a longer word is refused before the loop, even one padded with
  // leading zeros.
  if (begin == end || end - begin > 10) return false;
  long value = 0;
  for (const char* c = begin; c < end; c++) {
    if (!is_digit(*c)) return false;
    value = value * 10 + (*c - '0');
  }
  // The index is stored as an int32_t, which holds no more than this.
  if (value > 2147483647L) return false;
  index = value;
  return true;
}

// Reads one line into the problem; false when it is not an example.
bool read_line(const std::string& line, libsvm_problem& problem) {
  const char* c = line.data();
  const char* const end = c + line.size();
  auto skip_blanks = [&]() {
    while (c < end && is_blank(*c)) c++;
  };
  auto word_end = [&]() {
    const char* e = c;
    while (e < end && !is_blank(*e)) e++;
    return e;
  };
  skip_blanks();
  // A blank line or one holding only a comment has no label, so it counts as no example and ends
  // the reading with an error.
  if (c == end || *c == '#') return false;
  const char* label_end = word_end();
  double y;
  if (!number_of(c, label_end, y)) return false;
  c = label_end;
  std::vector<attribute_pair> pairs;
  // Starting at -1 admits index 0 as the first; after that the indices must rise strictly, so "1
  // 3:0.5 3:1" is refused.
  long previous = -1;
  for (;;) {
    skip_blanks();
    // A '#' starts a comment only at the beginning of a word; inside an item it makes the value
    // unreadable.
    if (c == end || *c == '#') break;
    const char* item_end = word_end();
    const char* colon = c;
    while (colon < item_end && *colon != ':') colon++;
    long index;
    double value;
    // The order of the tests matters: index is set only once index_of has succeeded, and only then
    // may it be compared.
    if (colon == item_end || !index_of(c, colon, index) || index <= previous ||
        !number_of(colon + 1, item_end, value)) {
      return false;
    }
    attribute_pair pair;
    pair.index = static_cast<int32_t>(index);
    pair.value = value;
    pairs.push_back(pair);
    previous = index;
    c = item_end;
  }
  // The problem is touched only after the whole line has been read, so a refused line leaves
  // nothing behind.
  if (previous > problem.max_index) problem.max_index = previous;
  // The indices rise, so an index 0 can only be in front.
  if (!pairs.empty() && pairs.front().index == 0) problem.first_index = 0;
  problem.y.push_back(y);
  problem.x.push_back(std::move(pairs));
  return true;
}

}  // namespace

// Digits are needed on at least one side of the point and after an exponent sign: "5.", ".5" and
// "1e-3" pass, while ".", "1e" and an empty word fail.
bool is_libsvm_number(const char* begin, const char* end) {
  const char* c = begin;
  if (c < end && (*c == '+' || *c == '-')) c++;
  long digits = 0;
  while (c < end && is_digit(*c)) c++, digits++;
  if (c < end && *c == '.') {
    c++;
    while (c < end && is_digit(*c)) c++, digits++;
  }
  if (digits == 0) return false;
  if (c < end && (*c == 'e' || *c == 'E')) {
    c++;
    if (c < end && (*c == '+' || *c == '-')) c++;
    long exponent_digits = 0;
    while (c < end && is_digit(*c)) c++, exponent_digits++;
    if (exponent_digits == 0) return false;
  }
  return c == end;
}

// The result points into x, so it holds only as long as that row is neither changed nor moved.
svm_example libsvm_problem::example(long i) const {
  svm_example e;
  const std::vector<attribute_pair>& pairs = x[static_cast<std::size_t>(i)];
  e.length = static_cast<long>(pairs.size());
  // svm_example does not promise constness; nothing that reads an example
  // writes through its pairs.
  e.pairs = const_cast<attribute_pair*>(pairs.data());
  e.y = y[static_cast<std::size_t>(i)];
  return e;
}

libsvm_problem libsvm_problem::subset(const std::vector<long>& rows) const {
  libsvm_problem part;
  part.y.reserve(rows.size());
  part.x.reserve(rows.size());
  for (long r : rows) {
    part.y.push_back(y[static_cast<std::size_t>(r)]);
    part.x.push_back(x[static_cast<std::size_t>(r)]);
  }
  // The whole problem's range is kept, even if the chosen rows use fewer indices, so that every
  // subset gets the same dimension and shift.
  part.max_index = max_index;
  part.first_index = first_index;
  return part;
}

libsvm_problem read_libsvm_problem(std::istream& in) {
  libsvm_problem problem;
  std::string line;
  long number = 0;
  while (std::getline(in, line)) {
    number++;
    if (!read_line(line, problem)) throw libsvm_format_error{number};
  }
  return problem;
}

void fill_example_set(const libsvm_problem& problem, const std::vector<long>& rows,
                      const std::vector<double>& ys, example_set_c& set) {
  set.clear();
  // With a largest index of 5 the dimension is 5 when indices count from 1 and 6 when they count
  // from 0.
  set.set_dim(std::max<long>(problem.max_index + 1 - problem.first_index, 0));
  set.set_initialised_y();
  set.resize(static_cast<long>(rows.size()));
  std::vector<attribute_pair> shifted;
  for (std::size_t r = 0; r < rows.size(); r++) {
    // Shifting works on a copy, which leaves the problem's own indices as read; the buffer is
    // reused from row to row.
    shifted = problem.x[static_cast<std::size_t>(rows[r])];
    for (attribute_pair& pair : shifted) pair.index -= problem.first_index;
    set.put_example_pairs(static_cast<long>(r), shifted.data(), static_cast<long>(shifted.size()),
                          ys[r], 0);
  }
}

std::optional<double> libsvm_number(const std::string& text) {
  double value;
  if (!number_of(text.data(), text.data() + text.size(), value)) return std::nullopt;
  return value;
}

// Returns the message for the first row that fails, or an empty string when all pass. With a
// max_index of 4, the places 1 to 4 are accepted and 0 or 5 refused.
std::string precomputed_problem(const libsvm_problem& problem) {
  for (long i = 0; i < problem.size(); i++) {
    const svm_example e = problem.example(i);
    if (e.length == 0 || e.pairs[0].index != 0) {
      return "Wrong input format: first column must be 0:sample_serial_number";
    }
    const long place = precomputed_place(e);
    if (place <= 0 || place > problem.max_index) {
      return "Wrong input format: sample_serial_number out of range";
    }
  }
  return "";
}
