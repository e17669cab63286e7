/*
 * Reads and writes LIBSVM's text models and translates between them and the program's own form, a
 * set of examples with multipliers plus a model_record. Both directions go through libsvm_model:
 * text is parsed into it and printed from it, libsvm_from_model fills it from a trained model, and
 * model_text_from_libsvm turns it into model text of our own. The two forms differ in the sign of
 * the threshold, the order of the classes and the place of the multipliers, so each conversion
 * maps class numbers and turns some machines round. Input that cannot be read or expressed ends in
 * a libsvm_failure with the reason.
 */
#include "app/libsvm_model.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <istream>
#include <map>
#include <ostream>
#include <sstream>

#include "engine/tasks/classes.h"
#include "engine/kernel/kernel_precomputed.h"

namespace {

// The order counts: index_of stores a name's position as the type number, and the name functions
// look a number up by position. It must agree with the constants of libsvm_type and
// libsvm_kernel_kind, and a new name also needs the bounds of 5 raised where the arrays are used.
const char* const svm_type_names[] = {"c_svc", "nu_svc", "one_class", "epsilon_svr", "nu_svr"};
const char* const kernel_type_names[] = {"linear", "polynomial", "rbf", "sigmoid", "precomputed"};

// printf's %.*g: the notation LIBSVM's files use (17 digits for the model's
// numbers, 8 for the attributes).
std::string g_text(double v, int digits) {
  // At most 17 digits are asked for, so sign, point and exponent fit well within 64 characters.
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, v);
  return text;
}

// The shortest text that reads back as `v`.
std::string exact_text(double v) {
  // Without a precision, to_chars gives the shortest form that round-trips, and it ignores the
  // locale. It writes no terminating zero, so the string is built from the two pointers.
  char text[64];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

// The number of machines for k classes: 4 classes give 4 * 3 / 2 = 6, two give 1 and one gives 0.
long pairs_of(long k) { return k * (k - 1) / 2; }

// Reads the model text line by line, with the line number for messages.
class model_reader {
 public:
  explicit model_reader(std::istream& in) : in_(in) {}

  // Reads header lines in whatever order they come until SV, then exactly total_sv vector lines;
  // text after the last of these is left unread. A repeated keyword replaces the earlier value,
  // except nr_sv, whose values are appended and then have to pass check_counts.
  libsvm_model read() {
    libsvm_model m;
    bool have_type = false, have_kernel = false, have_total = false;
    long total = 0;
    std::string line;
    bool at_vectors = false;
    while (next_line(line)) {
      std::istringstream words(line);
      std::string key;
      // Blank lines are skipped in the header only; among the support vectors a blank line fails
      // for want of coefficients.
      if (!(words >> key)) continue;
      if (key == "svm_type") {
        m.svm_type = index_of(words, svm_type_names, 5, key);
        have_type = true;
      } else if (key == "kernel_type") {
        m.kernel_type = index_of(words, kernel_type_names, 5, key);
        have_kernel = true;
      } else if (key == "degree") {
        m.degree = whole(one(words, key), key);
      } else if (key == "gamma") {
        m.gamma = number(one(words, key), key);
      } else if (key == "coef0") {
        m.coef0 = number(one(words, key), key);
      } else if (key == "nr_class") {
        m.nr_class = whole(one(words, key), key);
        if (m.nr_class < 1) fail("nr_class must be 1 or more");
      } else if (key == "total_sv") {
        total = whole(one(words, key), key);
        if (total < 0) fail("total_sv must not be negative");
        have_total = true;
      } else if (key == "rho") {
        m.rho = numbers(words, key);
      } else if (key == "label") {
        m.labels = numbers(words, key);
      } else if (key == "probA") {
        m.probA = numbers(words, key);
      } else if (key == "probB") {
        m.probB = numbers(words, key);
      } else if (key == "nr_sv") {
        for (double v : numbers(words, key)) m.nr_sv.push_back(whole_value(v, key));
      } else if (key == "SV") {
        at_vectors = true;
        break;
      } else {
        fail("unknown keyword '" + key + "'");
      }
    }
    // These four have no sensible default, so their absence is an error, while degree, gamma and
    // the like keep the values libsvm_model starts with.
    if (!have_type) fail("the model names no svm_type");
    if (!have_kernel) fail("the model names no kernel_type");
    if (!have_total) fail("the model gives no total_sv");
    if (!at_vectors) fail("the model has no SV section");
    // The counts are checked before any vector is read, because the number of coefficients per
    // line follows from nr_class and the class ranges later follow from nr_sv.
    check_counts(m, total);
    // A support vector has one coefficient for each other class: 3 classes give 2 columns. With a
    // single class there is still one column.
    const long slots = m.nr_class > 1 ? m.nr_class - 1 : 1;
    for (long s = 0; s < total; s++) {
      if (!next_line(line)) fail("the model ends after " + std::to_string(s) + " of " +
                                 std::to_string(total) + " support vectors");
      read_vector(line, slots, m);
    }
    return m;
  }

 private:
  // Counts a line only once it has been read, so an error at the end of the file names the last
  // line there was. A trailing carriage return is dropped, which lets files with Windows line ends
  // parse alike.
  bool next_line(std::string& line) {
    if (!std::getline(in_, line)) return false;
    line_number_++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

  // Being noreturn, it may stand as the last statement of the functions that return a value.
  [[noreturn]] void fail(const std::string& problem) const {
    throw libsvm_failure("Cannot read the LIBSVM model: " + problem + " (line " +
                         std::to_string(line_number_) + ")");
  }

  // Exactly one word must follow the keyword: none fails, and so does a second one.
  std::string one(std::istringstream& words, const std::string& key) const {
    std::string word, extra;
    if (!(words >> word) || (words >> extra)) fail(key + " needs one value");
    return word;
  }

  // An infinity or a NaN parses but is refused here, and falls through to the same message as a
  // word that is no number.
  double number(const std::string& word, const std::string& key) const {
    try {
      const double v = string2svmfloat(word);
      if (std::isfinite(v)) return v;
    } catch (const no_number_exception&) {
    }
    fail("the value '" + word + "' of " + key + " is no number");
  }

  // The limit of 2147483647 keeps the cast in range even where long has 32 bits, and lets
  // read_vector narrow an index to int32_t. A value such as 3.5 is refused, not rounded.
  long whole_value(double v, const std::string& key) const {
    if (v != std::floor(v) || std::fabs(v) > 2147483647.0) {
      fail("the value " + exact_text(v) + " of " + key + " is no whole number");
    }
    return static_cast<long>(v);
  }

  long whole(const std::string& word, const std::string& key) const {
    return whole_value(number(word, key), key);
  }

  // Takes the rest of the line, which may be empty; whether the number of values is right is left
  // to check_counts, since nr_class may come later in the file.
  std::vector<double> numbers(std::istringstream& words, const std::string& key) const {
    std::vector<double> values;
    std::string word;
    while (words >> word) values.push_back(number(word, key));
    return values;
  }

  int index_of(std::istringstream& words, const char* const* names, int count,
               const std::string& key) const {
    const std::string word = one(words, key);
    for (int i = 0; i < count; i++) {
      if (word == names[i]) return i;
    }
    fail("unknown " + key + " '" + word + "'");
  }

  // Establishes the sizes that the conversions index by. For 3 classes there must be 3 values each
  // of rho, label and nr_sv, and the nr_sv must sum to total_sv, so that the ranges from
  // class_starts cover the vectors exactly. Other model types have a single rho and at most one
  // probA.
  void check_counts(const libsvm_model& m, long total) const {
    const long k = m.nr_class;
    if (m.classification()) {
      if (static_cast<long>(m.rho.size()) != pairs_of(k)) fail("rho needs one value per pair of classes");
      if (static_cast<long>(m.labels.size()) != k) fail("label needs one value per class");
      if (static_cast<long>(m.nr_sv.size()) != k) fail("nr_sv needs one value per class");
      long sum = 0;
      for (long n : m.nr_sv) {
        if (n < 0) fail("nr_sv must not be negative");
        sum += n;
      }
      if (sum != total) fail("nr_sv does not add up to total_sv");
      const std::size_t pairs = static_cast<std::size_t>(pairs_of(k));
      // Both lists are absent or both are complete; one without the other fails on its size.
      if ((!m.probA.empty() || !m.probB.empty()) &&
          (m.probA.size() != pairs || m.probB.size() != pairs)) {
        fail("probA and probB need one value per pair of classes");
      }
    } else {
      if (m.rho.size() != 1) fail("rho needs one value");
      if (m.probA.size() > 1) fail("probA needs one value");
    }
  }

  // Reads `slots` coefficients and then the INDEX:VALUE pairs. Both results are appended together
  // at the end, so row s of coefficients and row s of vectors belong to the same support vector.
  void read_vector(const std::string& line, long slots, libsvm_model& m) const {
    std::istringstream words(line);
    std::vector<double> coefficients;
    std::string word;
    for (long c = 0; c < slots; c++) {
      if (!(words >> word)) fail("a support vector needs " + std::to_string(slots) + " coefficients");
      coefficients.push_back(number(word, "a coefficient"));
    }
    std::vector<attribute_pair> pairs;
    while (words >> word) {
      const std::size_t colon = word.find(':');
      if (colon == std::string::npos || colon == 0) fail("'" + word + "' is not INDEX:VALUE");
      const long index = whole(word.substr(0, colon), "an index");
      // Indices ascend strictly: "1:2 3:1" passes, "3:1 3:2" does not. model_text_from_libsvm
      // relies on this when it takes the last index of a vector as its largest. Index 0 is allowed
      // because precomputed kernels use it.
      if (index < 0 || (!pairs.empty() && index <= pairs.back().index)) {
        fail("the indices of a support vector must ascend from 0");
      }
      attribute_pair pair;
      pair.index = static_cast<int32_t>(index);
      pair.value = number(word.substr(colon + 1), "an attribute");
      pairs.push_back(pair);
    }
    m.coefficients.push_back(std::move(coefficients));
    m.vectors.push_back(std::move(pairs));
  }

  std::istream& in_;
  long line_number_ = 0;
};

// The LIBSVM parameters of one of our kernels; false when it has none.
bool libsvm_kernel_of(const kernel_c& k, libsvm_model& m) {
  // The kernel's dynamic type decides, and only the parameters that this kernel uses are set; the
  // others stay as they were in `m`.
  if (dynamic_cast<const kernel_dot_c*>(&k)) {
    m.kernel_type = libsvm_kernel_kind::linear;
  } else if (const auto* p = dynamic_cast<const kernel_polynomial_c*>(&k)) {
    m.kernel_type = libsvm_kernel_kind::polynomial;
    m.degree = p->degree;
    m.gamma = p->a;
    m.coef0 = p->b;
  } else if (const auto* l = dynamic_cast<const kernel_lin_dot_c*>(&k)) {
    // a <x,y> + b is the polynomial of degree 1.
    m.kernel_type = libsvm_kernel_kind::polynomial;
    m.degree = 1;
    m.gamma = l->a;
    m.coef0 = l->b;
  } else if (const auto* r = dynamic_cast<const kernel_radial_c*>(&k)) {
    m.kernel_type = libsvm_kernel_kind::rbf;
    m.gamma = r->gamma;
  } else if (const auto* n = dynamic_cast<const kernel_neural_c*>(&k)) {
    m.kernel_type = libsvm_kernel_kind::sigmoid;
    m.gamma = n->a;
    m.coef0 = n->b;
  } else if (dynamic_cast<const kernel_precomputed_c*>(&k)) {
    m.kernel_type = libsvm_kernel_kind::precomputed;
  } else {
    return false;
  }
  return true;
}

// Works on a copy, so shifting the indices by first_index leaves the example itself alone. For a
// precomputed kernel just the first pair is kept, and only if its index is 0 after the shift;
// otherwise the row comes out empty.
std::vector<attribute_pair> pairs_of_example(const svm_example& e, bool precomputed,
                                             int first_index) {
  std::vector<attribute_pair> pairs(e.pairs, e.pairs + e.length);
  for (attribute_pair& pair : pairs) pair.index += first_index;
  // LIBSVM keeps a support vector of a precomputed kernel by its place.
  if (precomputed && !pairs.empty()) pairs.resize(pairs[0].index == 0 ? 1 : 0);
  return pairs;
}

[[noreturn]] void no_libsvm_form(const std::string& why) {
  throw libsvm_failure("The model cannot be written as a LIBSVM model: " + why);
}

}  // namespace

// A classification needs both sigmoid parameters for its pairs, a regression only probA, which
// holds the scale of its Laplace noise. A one-class model never counts as having probabilities
// here.
bool libsvm_model::has_probability() const {
  if (classification()) return !probA.empty() && !probB.empty();
  return (svm_type == libsvm_type::epsilon_svr || svm_type == libsvm_type::nu_svr) &&
         !probA.empty();
}

// Needs i < j. With 4 classes the pair (1,3) is 1 * 4 - 1 * 2 / 2 + (3 - 1 - 1) = 4, after (0,1),
// (0,2), (0,3) and (1,2).
long libsvm_model::pair_index(long i, long j) const {
  // Pairs (0,1) .. (0,k-1) come first, then (1,2) ...
  return i * nr_class - i * (i + 1) / 2 + (j - i - 1);
}

// The vectors are stored class after class, so the starts are running sums: nr_sv of 3, 2, 4 gives
// 0, 3, 5.
std::vector<long> libsvm_model::class_starts() const {
  std::vector<long> starts(nr_sv.size(), 0);
  for (std::size_t c = 1; c < nr_sv.size(); c++) starts[c] = starts[c - 1] + nr_sv[c - 1];
  return starts;
}

const char* libsvm_svm_type_name(int svm_type) {
  return svm_type >= 0 && svm_type < 5 ? svm_type_names[svm_type] : "unknown";
}

const char* libsvm_kernel_type_name(int kernel_type) {
  return kernel_type >= 0 && kernel_type < 5 ? kernel_type_names[kernel_type] : "unknown";
}

// Writes the header in one piece and then a line per support vector. Only the parameters that the
// kernel uses appear, and label and nr_sv only for a classification. Attributes are rounded to 8
// digits, so a model read back may differ slightly in them, whereas coefficients and thresholds
// keep 17.
void write_libsvm_model(std::ostream& out, const libsvm_model& m) {
  std::string text;
  auto line_of = [&text](const std::string& key, const std::vector<double>& values, int digits) {
    text += key;
    for (double v : values) text += " " + g_text(v, digits);
    text += "\n";
  };
  text += std::string("svm_type ") + libsvm_svm_type_name(m.svm_type) + "\n";
  text += std::string("kernel_type ") + libsvm_kernel_type_name(m.kernel_type) + "\n";
  if (m.kernel_type == libsvm_kernel_kind::polynomial) {
    text += "degree " + std::to_string(m.degree) + "\n";
  }
  if (m.kernel_type == libsvm_kernel_kind::polynomial || m.kernel_type == libsvm_kernel_kind::rbf ||
      m.kernel_type == libsvm_kernel_kind::sigmoid) {
    text += "gamma " + g_text(m.gamma, 17) + "\n";
  }
  if (m.kernel_type == libsvm_kernel_kind::polynomial ||
      m.kernel_type == libsvm_kernel_kind::sigmoid) {
    text += "coef0 " + g_text(m.coef0, 17) + "\n";
  }
  text += "nr_class " + std::to_string(m.nr_class) + "\n";
  text += "total_sv " + std::to_string(m.total_sv()) + "\n";
  line_of("rho", m.rho, 17);
  if (m.classification()) line_of("label", m.labels, 17);
  if (!m.probA.empty()) line_of("probA", m.probA, 17);
  if (!m.probB.empty()) line_of("probB", m.probB, 17);
  if (m.classification()) {
    text += "nr_sv";
    for (long n : m.nr_sv) text += " " + std::to_string(n);
    text += "\n";
  }
  text += "SV\n";
  out << text;
  for (std::size_t s = 0; s < m.vectors.size(); s++) {
    text.clear();
    for (double c : m.coefficients[s]) text += g_text(c, 17) + " ";
    for (const attribute_pair& pair : m.vectors[s]) {
      text += std::to_string(pair.index) + ":";
      if (m.kernel_type == libsvm_kernel_kind::precomputed) {
        // The value is the place of the example in the kernel matrix, so it is printed as a whole
        // number and not in the g notation.
        text += std::to_string(static_cast<long>(static_cast<double>(pair.value)));
      } else {
        text += g_text(pair.value, 8);
      }
      text += " ";
    }
    text += "\n";
    out << text;
  }
}

libsvm_model read_libsvm_model(std::istream& in) { return model_reader(in).read(); }

// Looks at the start of the stream and puts the position back, so the caller can go on to read the
// file from there. The stream must therefore be seekable.
bool is_libsvm_model_text(std::istream& in) {
  const std::streampos start = in.tellg();
  // Only the first word's first characters are looked at: a file without
  // blanks (/dev/zero, a binary) must not be read whole into one word.
  std::string word;
  int c = in.get();
  while (c != std::char_traits<char>::eof() && std::isspace(c) && word.empty()) c = in.get();
  // The limit of 9 is one more than the length of "svm_type": a longer word yields a ninth
  // character and compares unequal, without being read to its end.
  while (c != std::char_traits<char>::eof() && !std::isspace(c) && word.size() < 9) {
    word.push_back(static_cast<char>(c));
    c = in.get();
  }
  const bool ends = c == std::char_traits<char>::eof() || std::isspace(c);
  // Running into the end of a short file sets the fail bit, and seekg would then do nothing, so
  // the state is cleared first.
  in.clear();
  in.seekg(start);
  return word == "svm_type" && ends;
}

// A number that is none of the named kinds also reaches the default branch and becomes a radial
// kernel, so the range has to be checked before, as model_text_from_libsvm does.
std::unique_ptr<kernel_c> libsvm_kernel(int kernel_type, long degree, double gamma, double coef0) {
  switch (kernel_type) {
    case libsvm_kernel_kind::linear:
      return std::make_unique<kernel_dot_c>();
    case libsvm_kernel_kind::polynomial:
      return std::make_unique<kernel_polynomial_c>(degree, gamma, coef0);
    case libsvm_kernel_kind::sigmoid:
      return std::make_unique<kernel_neural_c>(gamma, coef0);
    case libsvm_kernel_kind::precomputed:
      return std::make_unique<kernel_precomputed_c>();
    default:
      return std::make_unique<kernel_radial_c>(gamma);
  }
}

std::unique_ptr<kernel_c> libsvm_kernel(const libsvm_model& m) {
  return libsvm_kernel(m.kernel_type, m.degree, m.gamma, m.coef0);
}

// Builds the LIBSVM form of a trained model. label_order is empty, for our ascending order, or a
// permutation of the model's labels; first_index is added to every attribute index. Regression and
// one-class models are copied directly, while a classification is regrouped by class and each
// machine is turned to LIBSVM's orientation.
libsvm_model libsvm_from_model(const example_set_c& set, const model_record& record,
                               const std::vector<double>& label_order, int first_index) {
  libsvm_model m;
  // The LIBSVM format has no field for scaling or for a least prediction, so a model written
  // without them would predict differently; both are refused.
  if (record.scale) {
    no_libsvm_form("it scales the attributes from its own examples (train it with --no-scale, "
                   "or scale the data with svm-scale first)");
  }
  if (record.use_min_prediction) no_libsvm_form("it records a least prediction");
  // The precomputed kernel is no kernel our definitions can name: it comes
  // from svm-train only, which records it by its type line.
  std::unique_ptr<kernel_c> kernel;
  try {
    // rfind with position 0 tests whether the definition starts with this text.
    kernel = record.kernel_definition.rfind("type precomputed", 0) == 0
                 ? std::make_unique<kernel_precomputed_c>()
                 : record_kernel(record);
  } catch (const general_exception& e) {
    no_libsvm_form("its kernel cannot be read: " + e.error_msg);
  }
  if (!libsvm_kernel_of(*kernel, m)) {
    no_libsvm_form("LIBSVM has no kernel " + kernel_summary(record.kernel_definition));
  }
  const bool precomputed = m.kernel_type == libsvm_kernel_kind::precomputed;

  // Regression is settled first, then one-class, which our record marks as a pattern task with
  // distribution set; nu_given separates the nu variants from the others.
  if (!record.pattern) {
    m.svm_type = record.nu_given ? libsvm_type::nu_svr : libsvm_type::epsilon_svr;
  } else if (record.distribution) {
    m.svm_type = libsvm_type::one_class;
  } else {
    m.svm_type = record.nu_given ? libsvm_type::nu_svc : libsvm_type::c_svc;
  }
  if (!m.classification()) {
    m.nr_class = 2;
    // LIBSVM subtracts rho where our decision function adds b, so the sign changes: b = 0.5
    // becomes rho = -0.5. Examples with a multiplier of 0 add nothing to the decision and are left
    // out below.
    m.rho = {-set.get_b()};
    if (record.laplace_scale > 0) m.probA = {record.laplace_scale};
    for (long i = 0; i < set.size(); i++) {
      const double a = set.get_alpha(i);
      if (a == 0) continue;
      m.coefficients.push_back({a});
      m.vectors.push_back(pairs_of_example(set.get_example(i), precomputed, first_index));
    }
    return m;
  }

  // Classification. Our labels ascend; LIBSVM's come in `label_order`.
  const std::vector<double>& ours = record.labels;
  const long k = static_cast<long>(ours.size());
  if (k < 2) no_libsvm_form("it does not record two classes or more");
  m.labels = label_order.empty() ? ours : label_order;
  // Comparing a sorted copy with our ascending labels shows that the order is a permutation: 2, 1,
  // 3 fits 1, 2, 3, but 2, 2, 3 does not. The search that fills `place` relies on it to find each
  // label.
  std::vector<double> sorted = m.labels;
  std::sort(sorted.begin(), sorted.end());
  if (sorted != ours) no_libsvm_form("the label order given does not hold the model's labels");
  for (double label : ours) {
    if (label != std::floor(label) || std::fabs(label) > 2147483647.0) {
      no_libsvm_form("LIBSVM's labels are whole numbers, and this model has " + exact_text(label));
    }
  }
  m.nr_class = k;
  // place[c]: the position among LIBSVM's labels of our class c.
  std::vector<long> place(static_cast<std::size_t>(k));
  // With our labels -1, 1 and LIBSVM's order 1, -1, place becomes 1, 0.
  for (long c = 0; c < k; c++) {
    place[static_cast<std::size_t>(c)] = static_cast<long>(
        std::find(m.labels.begin(), m.labels.end(), ours[static_cast<std::size_t>(c)]) -
        m.labels.begin());
  }

  // Every machine of ours as (negative class, positive class, threshold,
  // the multipliers by example); two classes keep theirs in the set.
  std::vector<pair_machine> machines = record.machines;
  // Two classes are put into the same shape as a one-vs-one machine, so that the steps below need
  // no special case for them.
  if (k == 2) {
    pair_machine only;
    only.negative = 0;
    only.positive = 1;
    only.b = set.get_b();
    for (long i = 0; i < set.size(); i++) {
      if (set.get_alpha(i) == 0) continue;
      only.examples.push_back(i);
      only.alphas.push_back(set.get_alpha(i));
    }
    machines = {only};
  }
  if (static_cast<long>(machines.size()) != pairs_of(k)) {
    no_libsvm_form("it does not hold one machine per pair of classes");
  }

  // The class of every support vector: the side of its multiplier in any
  // machine (a positive multiplier belongs to the machine's positive class).
  std::map<long, long> class_of;  // example -> our class
  for (const pair_machine& machine : machines) {
    for (std::size_t j = 0; j < machine.examples.size(); j++) {
      if (machine.alphas[j] == 0) continue;
      const long c = machine.alphas[j] > 0 ? machine.positive : machine.negative;
      // emplace keeps the class found first, and later machines must agree with it: LIBSVM stores
      // each support vector once, under a single class, so a conflict cannot be expressed.
      const auto [it, fresh] = class_of.emplace(machine.examples[j], c);
      if (!fresh && it->second != c) {
        no_libsvm_form("example " + std::to_string(machine.examples[j] + 1) +
                       " is a support vector of two classes");
      }
    }
  }
  // Checked before any example is fetched, because the numbers come from the record and not from
  // the set.
  for (const auto& [example, c] : class_of) {
    if (example < 0 || example >= set.size()) no_libsvm_form("a machine names an example it lacks");
  }

  // Support vectors grouped by LIBSVM's class order, each group in the
  // order of the examples.
  std::vector<std::vector<long>> groups(static_cast<std::size_t>(k));
  // The map iterates by ascending example number, which gives each group its order.
  for (const auto& [example, c] : class_of) {
    groups[static_cast<std::size_t>(place[static_cast<std::size_t>(c)])].push_back(example);
  }
  std::map<long, long> row_of;  // example -> row in the model
  for (const std::vector<long>& group : groups) {
    m.nr_sv.push_back(static_cast<long>(group.size()));
    for (long example : group) {
      row_of[example] = static_cast<long>(m.vectors.size());
      m.vectors.push_back(pairs_of_example(set.get_example(example), precomputed, first_index));
      // All k - 1 coefficients start at 0; a machine that does not use this vector leaves its
      // column so.
      m.coefficients.push_back(std::vector<double>(static_cast<std::size_t>(k - 1), 0.0));
    }
  }
  m.rho.assign(static_cast<std::size_t>(pairs_of(k)), 0.0);
  // Sigmoids are taken over only if there is one per machine; otherwise probA and probB stay empty
  // and the writer omits them.
  const bool sigmoids = record.sigmoids.size() == machines.size();
  if (sigmoids) {
    m.probA.assign(m.rho.size(), 0.0);
    m.probB.assign(m.rho.size(), 0.0);
  }
  for (std::size_t at = 0; at < machines.size(); at++) {
    const pair_machine& machine = machines[at];
    const long a = place[static_cast<std::size_t>(machine.negative)];
    const long c = place[static_cast<std::size_t>(machine.positive)];
    const long i = std::min(a, c), j = std::max(a, c);
    // LIBSVM's pair is positive for its first class: our positive class
    // when that comes first, else the machine turned round.
    const double sign = c == i ? 1.0 : -1.0;
    const std::size_t pair = static_cast<std::size_t>(m.pair_index(i, j));
    // If our positive class comes first in the pair, sign is 1 and rho = -b. Otherwise the
    // decision value f + b turns into -f - b, so rho = b and the multipliers below change sign as
    // well.
    m.rho[pair] = -sign * machine.b;
    if (sigmoids) {
      // The probability of the other class of the pair: the sigmoid of
      // the turned decision value with B turned too.
      m.probA[pair] = record.sigmoids[at].A;
      // With LIBSVM's sigmoid 1 / (1 + exp(A f + B)), the complement is 1 / (1 + exp(A (-f) - B)):
      // A keeps its value and only B changes sign.
      m.probB[pair] = sign * record.sigmoids[at].B;
    }
    for (std::size_t e = 0; e < machine.examples.size(); e++) {
      if (machine.alphas[e] == 0) continue;
      const long example = machine.examples[e];
      const long own = place[static_cast<std::size_t>(class_of.at(example))];
      // A vector's columns skip its own class, so classes after it move down by one. Among 3
      // classes, a vector of class 1 has its coefficient against class 0 in column 0 and against
      // class 2 in column 1.
      const long slot = own == i ? j - 1 : i;
      m.coefficients[static_cast<std::size_t>(row_of.at(example))][static_cast<std::size_t>(slot)] =
          sign * machine.alphas[e];
    }
  }
  return m;
}

// Produces the text of one of our model files: a sparse example set holding the support vectors,
// followed by the model record. It expects the sizes that check_counts establishes, and undoes the
// sign and order changes of libsvm_from_model.
std::string model_text_from_libsvm(const libsvm_model& m) {
  if (m.kernel_type == libsvm_kernel_kind::precomputed) {
    throw libsvm_failure(
        "A LIBSVM model of a precomputed kernel is applied by svm-predict only: its support "
        "vectors hold their places, not their attributes");
  }
  if (m.kernel_type < 0 || m.kernel_type > 4) throw libsvm_failure("Unknown kernel_type");
  const long n = m.total_sv();
  model_record record;
  record.present = true;
  // A LIBSVM model carries no scaling, so its attributes are to be used as they stand.
  record.scale = 0;
  record.scale_y = 0;
  record.pattern = m.classification() || m.svm_type == libsvm_type::one_class;
  record.distribution = m.svm_type == libsvm_type::one_class;
  {
    std::ostringstream definition;
    // 17 significant digits are enough for a double to read back unchanged.
    definition.precision(17);
    definition << *libsvm_kernel(m);
    record.kernel_definition = definition.str();
  }

  // Per support vector: its label and multiplier in the set; the threshold.
  std::vector<double> ys(static_cast<std::size_t>(n), 0.0);
  // Multipliers stay 0 here for more than two classes, whose machines hold their own.
  std::vector<double> alphas(static_cast<std::size_t>(n), 0.0);
  double b = 0;
  const long k = m.nr_class;
  if (!m.classification()) {
    b = -m.rho.at(0);
    if (!m.probA.empty() && m.probA[0] > 0) record.laplace_scale = m.probA[0];
    for (long s = 0; s < n; s++) {
      alphas[static_cast<std::size_t>(s)] = m.coefficients[static_cast<std::size_t>(s)].at(0);
      if (record.distribution) ys[static_cast<std::size_t>(s)] = 1;
    }
    if (record.distribution) record.labels = {-1, 1};
  } else {
    record.labels = m.labels;
    std::sort(record.labels.begin(), record.labels.end());
    // After sorting, equal labels are neighbours. A repeated label would leave two LIBSVM classes
    // with the same class number of ours.
    if (std::adjacent_find(record.labels.begin(), record.labels.end()) != record.labels.end()) {
      throw libsvm_failure("The LIBSVM model names a label twice");
    }
    const std::vector<long> starts = m.class_starts();
    // ours[i]: our class of LIBSVM's class i.
    std::vector<long> ours(static_cast<std::size_t>(k));
    for (long i = 0; i < k; i++) {
      // For LIBSVM labels 3, 1, 2 the sorted labels are 1, 2, 3, and `ours` becomes 2, 0, 1.
      ours[static_cast<std::size_t>(i)] = class_index(record.labels, m.labels[static_cast<std::size_t>(i)]);
      for (long s = starts[static_cast<std::size_t>(i)];
           s < starts[static_cast<std::size_t>(i)] + m.nr_sv[static_cast<std::size_t>(i)]; s++) {
        ys[static_cast<std::size_t>(s)] = m.labels[static_cast<std::size_t>(i)];
      }
    }
    // The machine of our classes a < c (LIBSVM's pair turned round when
    // LIBSVM has them in the other order).
    for (long a = 0; a < k; a++) {
      for (long c = a + 1; c < k; c++) {
        // Looks up `ours` backwards. With ours = 2, 0, 1 our classes 0 and 2 are LIBSVM's 1 and 0:
        // the positive class comes first and sign is 1. Our classes 0 and 1 are LIBSVM's 1 and 2,
        // so that machine is turned round.
        const long pa = static_cast<long>(std::find(ours.begin(), ours.end(), a) - ours.begin());
        const long pc = static_cast<long>(std::find(ours.begin(), ours.end(), c) - ours.begin());
        const long i = std::min(pa, pc), j = std::max(pa, pc);
        const double sign = pc == i ? 1.0 : -1.0;
        pair_machine machine;
        machine.negative = a;
        machine.positive = c;
        const std::size_t pair = static_cast<std::size_t>(m.pair_index(i, j));
        // The inverse of rho = -sign * b, as sign * sign is 1.
        machine.b = -sign * m.rho[pair];
        // Sigmoids are appended in the order of the machines, so equal positions belong together.
        if (m.has_probability()) {
          sigmoid_c sigmoid;
          sigmoid.A = m.probA[pair];
          sigmoid.B = sign * m.probB[pair];
          record.sigmoids.push_back(sigmoid);
        }
        for (long cls : {i, j}) {
          const long slot = cls == i ? j - 1 : i;
          const long from = starts[static_cast<std::size_t>(cls)];
          for (long s = from; s < from + m.nr_sv[static_cast<std::size_t>(cls)]; s++) {
            const double coefficient =
                m.coefficients[static_cast<std::size_t>(s)][static_cast<std::size_t>(slot)];
            // A vector may support other pairs and not this one; a 0 in this column means it takes
            // no part here.
            if (coefficient == 0) continue;
            machine.examples.push_back(s);
            machine.alphas.push_back(sign * coefficient);
          }
        }
        // The machine's examples ascend, as one_vs_one_c keeps them.
        std::vector<std::size_t> order(machine.examples.size());
        // Sorting a list of positions lets the examples and their multipliers be moved by the same
        // permutation, so each multiplier stays with its example.
        for (std::size_t e = 0; e < order.size(); e++) order[e] = e;
        std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
          return machine.examples[x] < machine.examples[y];
        });
        pair_machine sorted = machine;
        for (std::size_t e = 0; e < order.size(); e++) {
          sorted.examples[e] = machine.examples[order[e]];
          sorted.alphas[e] = machine.alphas[order[e]];
        }
        record.machines.push_back(std::move(sorted));
      }
    }
    if (k == 2) {
      // Two classes keep their multipliers in the set itself.
      const pair_machine& only = record.machines[0];
      b = only.b;
      for (std::size_t e = 0; e < only.examples.size(); e++) {
        alphas[static_cast<std::size_t>(only.examples[e])] = only.alphas[e];
      }
      // `only` refers into this vector, so it is cleared after the last use. The sigmoid of the
      // pair stays in the record.
      record.machines.clear();
    }
  }

  // The dimension is the largest index in use, found from the last pair of each vector; vectors
  // without attributes are passed over.
  long dim = 0;
  for (const auto& pairs : m.vectors) {
    if (!pairs.empty()) dim = std::max<long>(dim, pairs.back().index);
  }
  std::string text = "# svm example set (converted from a LIBSVM model)\n";
  text += "dimension " + std::to_string(dim) + "\n";
  text += "number " + std::to_string(n) + "\n";
  // With more than two classes this b stays 0, as each machine in the record has its own
  // threshold.
  text += "b " + exact_text(b) + "\n";
  text += "format sparse\n";
  // Row s is written in the order of the LIBSVM vectors, which keeps the example numbers stored in
  // the machines valid. A multiplier of 0 is left out of the line.
  for (long s = 0; s < n; s++) {
    for (const attribute_pair& pair : m.vectors[static_cast<std::size_t>(s)]) {
      text += std::to_string(pair.index) + ":" + exact_text(pair.value) + " ";
    }
    text += "y:" + exact_text(ys[static_cast<std::size_t>(s)]);
    if (alphas[static_cast<std::size_t>(s)] != 0) {
      text += " a:" + exact_text(alphas[static_cast<std::size_t>(s)]);
    }
    text += "\n";
  }
  std::ostringstream out;
  write_model_record(out, record);
  return text + out.str();
}
