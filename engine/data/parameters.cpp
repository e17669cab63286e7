#include "engine/data/parameters.h"

#include <cmath>
#include <istream>
#include <ostream>
#include <string>
#include <type_traits>

bool windows_is_pattern = false;
bool windows_is_regression = false;
bool windows_is_C = false;
double windows_C = 0;
bool windows_is_epsilon = false;
double windows_epsilon = 0;
bool windows_is_nu = false;
double windows_nu = 0;
bool windows_names_all = true;

void parameters_c::clear() {
  C = 0;
  Lpos = 1.0;
  Lneg = 1.0;
  L_given = 0;
  epsilon_pos = 0;
  epsilon_neg = 0;
  quadraticLossPos = 0;
  quadraticLossNeg = 0;
  balance_cost = 0;
  scale = 1;
  scale_y = 1;
  default_format = example_format();
  pattern = 0;
  is_linear = 1;
  distribution = 0;
  biased = 1;
  cross_validation = 0;
  cv_window = 0;
  cv_inorder = 0;
  search_C = 'n';
  search_stop = 0;
  Cmin = 1.0;
  Cmax = 1.0;
  Cdelta = 1.0;
  is_zero = 1e-10;
  nu = 0;
  nu_given = 0;
  max_iterations = 100000;
  working_set_size = 10;
  second_order = 1;
  second_order_solver = 1;
  bounded_nu_start = 1;
  shrink_const = 50;
  descend = 1e-15;
  convergence_epsilon = 0.001;
  kernel_cache = 256;
  use_min_prediction = 0;
  // min_prediction keeps its value: it only counts while use_min_prediction is 1.
  verbosity = 3;
  print_w = 0;
  loo_estim = 0;
}

namespace {

[[noreturn]] void invalid(const char* name) {
  throw read_exception(std::string("Invalid value for parameter '") + name + "'");
}

void check(bool ok, const char* name) {
  if (!ok) invalid(name);
}

// Numeric values use the stream's own extraction, which skips white space
// and line ends. A value it cannot read names the key instead of leaving
// the stream failed for the caller to loop on; so does a value the
// extraction reads only the start of ("3x", "1e9" or "2.5" for a whole
// number), which would otherwise pass as another value.
// Every value is a finite number: an infinite C, nu or precision would
// only come back as a training that never ends or a file that cannot be
// read again.
template <typename T>
T read_value(std::istream& in, const char* name) {
  T value{};
  if (!(in >> value)) invalid(name);
  const int next = in.peek();
  if (next != std::char_traits<char>::eof() && !is_svm_space(next) && next != '#') invalid(name);
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(value)) invalid(name);
  }
  return value;
}

// is_zero and convergence_epsilon go through the project's number grammar;
// a value it overflows ("1e400") is no finite number either.
double read_number_word(std::istream& in, const char* name) {
  std::string word;
  read_bounded_word(in, word);
  if (word.empty()) invalid(name);
  try {
    const double value = string2svmfloat(word);
    if (!std::isfinite(value)) invalid(name);
    return value;
  } catch (const no_number_exception&) {
    invalid(name);
  }
}

// True when nothing but blanks, tabs or carriage returns stand between the
// current position and the end of the line (or a comment, or end of input);
// those blanks are taken. A CR LF line end thus reads like a LF one.
bool value_missing(std::istream& in) {
  int c = in.peek();
  while (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
    in.get();
    c = in.peek();
  }
  return c == std::char_traits<char>::eof() || c == '\n' || c == '#';
}

void read_format(std::istream& in, example_format& format) {
  std::string word;
  read_bounded_word(in, word);
  if (word == "sparse") {
    format.sparse = 1;
    return;
  }
  format.sparse = 0;
  read_format_word(word, format, "Invalid default format for examples");
}

// The delimiter word: "','" gives a comma (second character), "," gives a
// comma, "' '" (split by the stream into "'", blank, "'") gives a blank,
// and no word at all gives a blank.
char read_delimiter(std::istream& in) {
  std::string word;
  read_bounded_word(in, word);
  if (word.size() >= 2) return word[1];
  if (word.empty()) return ' ';
  const char c = word[0];
  // Taking a lone blank is harmless: the section reader skips it anyway.
  if (in.peek() == ' ') {
    in.get();
    if (in.peek() == static_cast<unsigned char>(c)) {
      in.get();
      return ' ';
    }
  }
  return c;
}

void read_key(std::istream& in, const std::string& key, parameters_c& p) {
  if (key == "C" || key == "c") {
    p.C = read_value<double>(in, "C");
  } else if (key == "L") {
    p.Lpos = read_value<double>(in, "L");
    p.Lneg = p.Lpos;
    p.L_given = 1;
    check(p.Lpos > 0, "L");
  } else if (key == "L+" || key == "Lpos") {
    p.Lpos = read_value<double>(in, "L+");
    p.L_given = 1;
    check(p.Lpos >= 0, "L+");
  } else if (key == "L-" || key == "Lneg") {
    p.Lneg = read_value<double>(in, "L-");
    p.L_given = 1;
    check(p.Lneg >= 0, "L-");
  } else if (key == "epsilon") {
    p.epsilon_pos = read_value<double>(in, "epsilon");
    p.epsilon_neg = p.epsilon_pos;
    check(p.epsilon_pos >= 0, "epsilon");
  } else if (key == "epsilon+") {
    p.epsilon_pos = read_value<double>(in, "epsilon+");
    check(p.epsilon_pos >= 0, "epsilon+");
  } else if (key == "epsilon-") {
    p.epsilon_neg = read_value<double>(in, "epsilon-");
    check(p.epsilon_neg >= 0, "epsilon-");
  } else if (key == "distribution") {
    p.distribution = 1;
    p.pattern = 1;
  } else if (key == "biased") {
    p.biased = 1;
  } else if (key == "unbiased") {
    p.biased = 0;
  } else if (key == "balance_cost") {
    p.balance_cost = 1;
  } else if (key == "nu") {
    p.nu = read_value<double>(in, "nu");
    p.nu_given = 1;
    check(p.nu >= 0, "nu");
  } else if (key == "quadraticLoss+" || key == "quadraticloss+") {
    p.quadraticLossPos = 1;
  } else if (key == "quadraticLoss-" || key == "quadraticloss-") {
    p.quadraticLossNeg = 1;
  } else if (key == "quadraticLoss" || key == "quadraticloss") {
    p.quadraticLossPos = 1;
    p.quadraticLossNeg = 1;
  } else if (key == "search_C" || key == "search_c") {
    std::string word;
    read_bounded_word(in, word);
    switch (word.empty() ? '\0' : word[0]) {
      case 'N': case 'n': p.search_C = 'n'; break;
      case 'A': case 'a': p.search_C = 'a'; break;
      case 'M': case 'm': p.search_C = 'm'; break;
      case 'G': case 'g': p.search_C = 'g'; break;
      default: invalid("search_C");
    }
  } else if (key == "search_stop") {
    p.search_stop = read_value<int>(in, "search_stop");
    check(p.search_stop >= 0, "search_stop");
  } else if (key == "Cmin" || key == "cmin") {
    p.Cmin = read_value<double>(in, "Cmin");
    check(p.Cmin >= 0, "Cmin");
  } else if (key == "Cmax" || key == "cmax") {
    p.Cmax = read_value<double>(in, "Cmax");
    check(p.Cmax > 0, "Cmax");
  } else if (key == "Cdelta" || key == "cdelta") {
    p.Cdelta = read_value<double>(in, "Cdelta");
    check(p.Cdelta > 0, "Cdelta");
  } else if (key == "pattern") {
    p.pattern = 1;
  } else if (key == "regression") {
    p.pattern = 0;
  } else if (key == "scale") {
    p.scale = 1;
    p.scale_y = 1;
  } else if (key == "no_scale") {
    p.scale = 0;
    p.scale_y = 0;
  } else if (key == "cross_validation" || key == "cv") {
    // Without a value on its line the key means ten folds.
    p.cross_validation =
        value_missing(in) ? 10 : read_value<int>(in, "cross_validation");
    check(p.cross_validation >= 0, "cross_validation");
  } else if (key == "cv_window") {
    p.cv_window = read_value<int>(in, "cv_window");
    check(p.cv_window >= 0, "cv_window");
    p.cv_inorder = 1;
  } else if (key == "cv_inorder") {
    p.cv_inorder = 1;
  } else if (key == "working_set_size") {
    p.working_set_size = read_value<int>(in, "working_set_size");
    check(p.working_set_size > 1, "working_set_size");
  } else if (key == "first_order_selection") {
    p.second_order = 0;
  } else if (key == "second_order_selection") {
    p.second_order = 1;
  } else if (key == "first_order_solver") {
    p.second_order_solver = 0;
  } else if (key == "second_order_solver") {
    p.second_order_solver = 1;
  } else if (key == "spread_nu_start") {
    p.bounded_nu_start = 0;
  } else if (key == "bounded_nu_start") {
    p.bounded_nu_start = 1;
  } else if (key == "max_iterations") {
    p.max_iterations = read_value<int>(in, "max_iterations");
    check(p.max_iterations >= 0, "max_iterations");
  } else if (key == "shrink_const") {
    p.shrink_const = read_value<int>(in, "shrink_const");
    check(p.shrink_const > 0, "shrink_const");
  } else if (key == "descend") {
    p.descend = read_value<double>(in, "descend");
    check(p.descend >= 0, "descend");
  } else if (key == "is_zero") {
    p.is_zero = read_number_word(in, "is_zero");
    check(p.is_zero > 0, "is_zero");
  } else if (key == "kernel_cache") {
    p.kernel_cache = read_value<int>(in, "kernel_cache");
    check(p.kernel_cache >= 0, "kernel_cache");
  } else if (key == "convergence_epsilon") {
    p.convergence_epsilon = read_number_word(in, "convergence_epsilon");
    check(p.convergence_epsilon >= 0, "convergence_epsilon");
  } else if (key == "verbosity") {
    p.verbosity = read_value<int>(in, "verbosity");
  } else if (key == "min_prediction") {
    p.min_prediction = read_value<double>(in, "min_prediction");
    p.use_min_prediction = 1;
  } else if (key == "print_w") {
    p.print_w = 1;
  } else if (key == "loo_estim") {
    p.loo_estim = 1;
  } else if (key == "no_loo_estim") {
    p.loo_estim = 0;
  } else if (key == "format") {
    read_format(in, p.default_format);
  } else if (key == "delimiter") {
    const char delimiter = read_delimiter(in);
    if (!usable_delimiter(delimiter)) throw read_exception("Invalid delimiter for examples");
    p.default_format.delimiter = delimiter;
  } else {
    throw read_exception("Unknown parameter: " + shown_word(key));
  }
}

// The window decides C always, epsilon or nu always, and the task type
// whenever one of its task buttons is set. A front end that names only some
// settings (windows_names_all false) decides only those.
void apply_window_settings(parameters_c& p) {
  if (p.pattern) p.scale_y = 0;
  if (windows_names_all || windows_is_C) p.C = windows_C;
  if (windows_is_epsilon) {
    p.nu_given = 0;
    p.epsilon_pos = windows_epsilon;
    check(p.epsilon_pos >= 0, "epsilon");
    p.epsilon_neg = p.epsilon_pos;
  } else if (windows_names_all || windows_is_nu) {
    p.nu = windows_nu;
    p.nu_given = 1;
    check(p.nu >= 0, "nu");
  }
  if (windows_is_pattern) p.pattern = 1;
  if (p.pattern) p.scale_y = 0;
  if (windows_is_regression) p.pattern = 0;
}

}  // namespace

std::istream& operator>>(std::istream& in, parameters_c& parameters) {
  constexpr int end = std::char_traits<char>::eof();
  std::string key;
  for (int c = peek_char(in); c != end && c != '@'; c = peek_char(in)) {
    if (is_svm_space(c)) {
      in.get();
    } else if (c == '#') {
      skip_line(in);
    } else {
      // The key runs up to the next white space; any length.
      key.clear();
      while (c != end && !is_svm_space(c)) {
        if (key.size() >= max_word_length) throw read_exception(word_too_long());
        key.push_back(static_cast<char>(in.get()));
        c = in.peek();
      }
      read_key(in, key, parameters);
    }
  }
  apply_window_settings(parameters);
  return in;
}

std::ostream& operator<<(std::ostream& out, const parameters_c& p) {
  out << "C " << p.C << "\n";
  if (p.balance_cost == 1) {
    out << "balance_cost\n";
  } else if (p.Lpos != 1.0 || p.Lneg != 1.0 || p.L_given) {
    out << "L+ " << p.Lpos << "\n";
    out << "L- " << p.Lneg << "\n";
  }
  if (p.epsilon_pos == p.epsilon_neg) {
    out << "epsilon " << p.epsilon_pos << "\n";
  } else {
    out << "epsilon+ " << p.epsilon_pos << "\n";
    out << "epsilon- " << p.epsilon_neg << "\n";
  }
  if (p.distribution == 1) out << "distribution\n";
  if (p.nu_given == 1) out << "nu " << p.nu << "\n";
  if (p.quadraticLossPos) out << "quadraticLoss+\n";
  if (p.quadraticLossNeg) out << "quadraticLoss-\n";
  if (p.search_C != 'n') {
    out << "search_C " << p.search_C << "\n";
    out << "search_stop " << p.search_stop << "\n";
    out << "Cmin " << p.Cmin << "\n";
    out << "Cmax " << p.Cmax << "\n";
    out << "Cdelta " << p.Cdelta << "\n";
  }
  if (p.pattern) {
    out << "pattern\n";
  } else if (p.distribution) {
    // "distribution" reads as a pattern task; this keeps the task as it was.
    out << "regression\n";
  }
  if (p.scale) out << "scale\n";
  if (p.cross_validation > 0) out << "cross_validation " << p.cross_validation << "\n";
  if (p.cv_window > 0) out << "cv_window " << p.cv_window << "\n";
  if (p.cv_inorder) out << "cv_inorder\n";
  out << "# optimization parameters\n";
  out << "working_set_size " << p.working_set_size << "\n";
  out << "max_iterations " << p.max_iterations << "\n";
  out << "shrink_const " << p.shrink_const << "\n";
  out << "descend " << p.descend << "\n";
  out << "convergence_epsilon " << p.convergence_epsilon << "\n";
  out << "kernel_cache " << p.kernel_cache << "\n";
  out << "verbosity " << p.verbosity << "\n";
  // Only the non-default choice is written, so files of the default
  // settings read the same everywhere.
  if (!p.second_order) out << "first_order_selection\n";
  if (!p.second_order_solver) out << "first_order_solver\n";
  if (!p.bounded_nu_start) out << "spread_nu_start\n";
  return out;
}
