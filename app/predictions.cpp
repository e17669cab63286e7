#include "app/predictions.h"

#include <cmath>
#include <sstream>

#include "engine/core/number_text.h"


std::vector<double> predictions_of(svm_c& svm, example_set_c& set) {
  // Batched against the support vectors, on the pool: the values of
  // svm.predict, bit for bit.
  return svm.predict_all(set);
}

namespace {

#ifdef _WIN32
const char* const folder_separators = "/\\";
#else
const char* const folder_separators = "/";
#endif

}  // namespace

// The dot must lie beyond the first character of the name, so dots in folders do not count:
// "out.d/data" with k = 3 has its dot at 3 and its name at 6, and becomes "out.d/data3".
std::string numbered_filename(const std::string& base, long k) {
  if (k <= 1) return base;
  // The folder part is kept as written (a path object would turn its
  // separators into the platform's).
  const std::size_t slash = base.find_last_of(folder_separators);
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = base.find_last_of('.');
  // A leading dot starts a hidden file's name, not an extension.
  const std::size_t cut = dot == std::string::npos || dot <= start ? base.size() : dot;
  return base.substr(0, cut) + std::to_string(k) + base.substr(cut);
}

void write_prediction_file(const std::string& filename, const std::vector<double>& values,
                           const parameters_c& p, const std::vector<double>& labels,
                           bool decision_values) {
  // Without labels the classes are written as -1 and 1.
  const double negative = labels.empty() ? -1 : labels.front();
  const double positive = labels.empty() ? 1 : labels.back();
  const bool written = write_file_atomically(filename, [&](std::ostream& out) {
    out << (decision_values ? "# examples ys values" : "# examples ys") << "\n";
    const number_writer number(out);
    for (double value : values) {
      // A decision value of 0 is on the negative side, as the tests count it.
      number(p.pattern ? (value > 0 ? positive : negative) : value);
      if (decision_values) {
        out << ' ';
        number(value);
      }
      out << '\n';
    }
  });
  if (!written) failed_to_open(filename);
}

std::string test_summary(const std::string& what, const svm_result& r, long set_size,
                         const parameters_c& p) {
  std::ostringstream line;
  line << what << " (" << set_size << " examples): ";
  if (p.pattern) {
    // Rounding, not truncation: 0.29 of 100 examples comes out just below 29 in floating point.
    const long correct = std::lround(r.accuracy * static_cast<double>(set_size));
    line << "accuracy " << r.accuracy << " (" << correct << " of " << set_size << "), ";
  }
  line << "MSE " << r.MSE << ", MAE " << r.MAE;
  return line.str();
}

std::string task_name(const parameters_c& p) {
  // Distribution estimation is tested first, so it wins whatever the pattern and nu settings say.
  if (p.distribution) return "distribution estimation";
  if (p.nu_given) return p.pattern ? "nu-classification" : "nu-regression";
  return p.pattern ? "classification" : "regression";
}

long list_length(const example_set_list* list) {
  long n = 0;
  for (; list; list = list->next.get()) n++;
  return n;
}

// Large values turn to exponents: 1000000 gives "1e+06".
std::string number_text(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}
