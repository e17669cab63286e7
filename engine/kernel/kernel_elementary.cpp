// The ten elementary kernels: their values, readers and writers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <istream>
#include <ostream>

#include "engine/data/example_set.h"
#include "engine/kernel/fast_exp.h"
#include "engine/core/vector_clones.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_reading.h"

using kernel_reading::for_each_line;
using kernel_reading::ignore_unknown;
using kernel_reading::invalid_value;
using kernel_reading::read_value;
using kernel_reading::read_whole_number;
using kernel_reading::read_word;

namespace {

// Entries of a row (columns from .. to, or cols[from .. to)) through the
// pair value of a kernel class that is final, so that each value is
// computed without a virtual call.
template <class K>
void fill_part(const K& kernel, const example_set_c* examples, long i, const long* cols, long from,
               long to, double* out) {
  const svm_example x = examples->get_example(i);
  for (long c = from; c < to; ++c) {
    out[c - from] = kernel.K::calculate_K(x, examples->get_example(cols ? cols[c] : c));
  }
}

// The columns of a dense set in blocks: for each block, acc(s, k, y) adds
// attribute k of the block's examples (y[b], b < m) into the partial sums
// s, in the grouping innerproduct and norm2 use for two examples holding
// every attribute (four partial sums from 8 attributes on, one below), and
// finish(v) turns each sum into the kernel value.
//
// The example the columns are set against is attribute k at xs[k * stride]:
// example i of `d` itself (xs = values + i, stride n) or one outside it.
template <class Acc, class Finish>
void dense_blocks(const dense_columns& d, const double* xs, long stride, const long* cols,
                  long from, long to, double* out, Acc acc, Finish finish) {
  constexpr long block = 64;
  const long n = d.n;
  const long dim = d.dim;
  const double* v = d.values.data();
  double gathered[block];
  double s0[block], s1[block], s2[block], s3[block];
  for (long c0 = from; c0 < to; c0 += block) {
    const long m = std::min(block, to - c0);
    auto column = [&](long k) -> const double* {
      const double* col = v + static_cast<size_t>(k) * n;
      if (!cols) return col + c0;
      for (long b = 0; b < m; ++b) gathered[b] = col[cols[c0 + b]];
      return gathered;
    };
    auto x = [&](long k) { return xs[static_cast<size_t>(k) * stride]; };
    for (long b = 0; b < m; ++b) s0[b] = s1[b] = s2[b] = s3[b] = 0.0;
    double* o = out + (c0 - from);
    if (dim >= 8) {
      long k = 0;
      for (; k + 4 <= dim; k += 4) {
        acc(s0, x(k), column(k), m);
        acc(s1, x(k + 1), column(k + 1), m);
        acc(s2, x(k + 2), column(k + 2), m);
        acc(s3, x(k + 3), column(k + 3), m);
      }
      for (; k < dim; ++k) acc(s0, x(k), column(k), m);
      for (long b = 0; b < m; ++b) o[b] = finish((s0[b] + s1[b]) + (s2[b] + s3[b]));
    } else {
      for (long k = 0; k < dim; ++k) acc(s0, x(k), column(k), m);
      for (long b = 0; b < m; ++b) o[b] = finish(s0[b]);
    }
  }
}

// The two accumulations of a block, built for AVX2 and for the generic
// processor (vector_clones.h): both add the same terms in the same order.
BRINDLE_VECTOR_CLONES
void add_squared_differences(double* s, double xk, const double* y, long m) {
  for (long b = 0; b < m; ++b) {
    const double diff = xk - y[b];
    s[b] += diff * diff;
  }
}

BRINDLE_VECTOR_CLONES
void add_products(double* s, double xk, const double* y, long m) {
  for (long b = 0; b < m; ++b) s[b] += xk * y[b];
}

// Squared distances of `count` examples (example r's attributes in
// xs[r]) to the m examples first .. first + m - 1 of the columns v (n
// examples each), into sums[r]; in the same grouping as dense_blocks with
// add_squared_differences, so the values are the same bit for bit. Eight
// examples at a time keep their partial sums in registers across all
// attributes, and those eight examples' attributes serve every row while
// they are at hand.
BRINDLE_VECTOR_CLONES
void squared_distances(const double* v, long n, long dim, const double* const* xs, long count,
                       long first, long m, double* const* sums) {
  constexpr long w = 8;
  const bool grouped = dim >= 8;
  long b0 = first;
  const long end = first + m;
  for (; b0 + w <= end; b0 += w) {
    for (long r = 0; r < count; ++r) {
      const double* x = xs[r];
      double s0[w] = {}, s1[w] = {}, s2[w] = {}, s3[w] = {};
      long k = 0;
      if (grouped) {
        for (; k + 4 <= dim; k += 4) {
          const double* c0 = v + k * n + b0;
          const double* c1 = c0 + n;
          const double* c2 = c1 + n;
          const double* c3 = c2 + n;
          for (long u = 0; u < w; ++u) {
            const double d0 = x[k] - c0[u];
            const double d1 = x[k + 1] - c1[u];
            const double d2 = x[k + 2] - c2[u];
            const double d3 = x[k + 3] - c3[u];
            s0[u] += d0 * d0;
            s1[u] += d1 * d1;
            s2[u] += d2 * d2;
            s3[u] += d3 * d3;
          }
        }
      }
      for (; k < dim; ++k) {
        const double* c0 = v + k * n + b0;
        for (long u = 0; u < w; ++u) {
          const double d0 = x[k] - c0[u];
          s0[u] += d0 * d0;
        }
      }
      double* o = sums[r] + (b0 - first);
      if (grouped) {
        for (long u = 0; u < w; ++u) o[u] = (s0[u] + s1[u]) + (s2[u] + s3[u]);
      } else {
        for (long u = 0; u < w; ++u) o[u] = s0[u];
      }
    }
  }
  for (; b0 < end; ++b0) {
    for (long r = 0; r < count; ++r) {
      const double* x = xs[r];
      double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      long k = 0;
      if (grouped) {
        for (; k + 4 <= dim; k += 4) {
          const double d0 = x[k] - v[k * n + b0];
          const double d1 = x[k + 1] - v[(k + 1) * n + b0];
          const double d2 = x[k + 2] - v[(k + 2) * n + b0];
          const double d3 = x[k + 3] - v[(k + 3) * n + b0];
          s0 += d0 * d0;
          s1 += d1 * d1;
          s2 += d2 * d2;
          s3 += d3 * d3;
        }
      }
      for (; k < dim; ++k) {
        const double d0 = x[k] - v[k * n + b0];
        s0 += d0 * d0;
      }
      sums[r][b0 - first] = grouped ? (s0 + s1) + (s2 + s3) : s0;
    }
  }
}

// The attributes of example i of a dense copy, one after the other.
std::vector<double> attributes_of(const dense_columns& d, long i) {
  std::vector<double> xs(static_cast<size_t>(d.dim));
  for (long k = 0; k < d.dim; ++k) xs[static_cast<size_t>(k)] = d.values[static_cast<size_t>(k) * d.n + i];
  return xs;
}

// out[b] = e^(-gamma out[b]): the radial kernel's values from squared
// distances, a whole part of a row in vector registers.
BRINDLE_VECTOR_CLONES
void radial_values(double* out, long m, double gamma) {
  for (long b = 0; b < m; ++b) out[b] = fast_exp(-gamma * out[b]);
}

template <class Finish>
void dense_by_distance(const dense_columns& d, long i, const long* cols, long from, long to,
                       double* out, Finish finish) {
  if (cols != nullptr || d.dim == 0) {
    dense_blocks(d, d.values.data() + i, d.n, cols, from, to, out, add_squared_differences,
                 finish);
    return;
  }
  const std::vector<double> xs = attributes_of(d, i);
  const double* x = xs.data();
  squared_distances(d.values.data(), d.n, d.dim, &x, 1, from, to - from, &out);
  for (long b = 0; b < to - from; ++b) out[b] = finish(out[b]);
}

template <class Finish>
void dense_by_dot(const dense_columns& d, long i, const long* cols, long from, long to,
                  double* out, Finish finish) {
  dense_blocks(d, d.values.data() + i, d.n, cols, from, to, out, add_products, finish);
}

// The products routine for examples outside `d` (kernel_c::dense_values).
template <class Finish>
bool dense_values_by_dot(const dense_columns& d, const double* const* xs, long count, long from,
                         long to, double* const* out, Finish finish) {
  for (long r = 0; r < count; ++r) {
    dense_blocks(d, xs[r], 1, nullptr, from, to, out[r], add_products, finish);
  }
  return true;
}

// Walks the attributes present in x or y in ascending order and calls
// f(x_k - y_k) for each (an absent attribute counts as 0). Returns the
// number of present attributes.
template <class F>
long for_each_present(const svm_example& x, const svm_example& y, F f) {
  const attribute_pair* a = x.pairs;
  const attribute_pair* a_end = a + x.length;
  const attribute_pair* b = y.pairs;
  const attribute_pair* b_end = b + y.length;
  long present = 0;
  while (a < a_end && b < b_end) {
    if (a->index == b->index) {
      f(a->value - b->value);
      ++a;
      ++b;
    } else if (a->index < b->index) {
      f(a->value);
      ++a;
    } else {
      f(-b->value);
      ++b;
    }
    ++present;
  }
  for (; a < a_end; ++a, ++present) f(a->value);
  for (; b < b_end; ++b, ++present) f(-b->value);
  return present;
}

// Example x spread over a dense scratch of all attributes while the row of
// x is computed; the scratch is zero again when this object goes away.
class spread_example {
 public:
  spread_example(const svm_example& x, std::vector<double>& values,
                 std::vector<unsigned char>& present)
      : x_(x), values_(values), present_(present) {
    for (long k = 0; k < x.length; ++k) {
      values_[x.pairs[k].index] = x.pairs[k].value;
      present_[x.pairs[k].index] = 1;
    }
  }
  ~spread_example() {
    for (long k = 0; k < x_.length; ++k) {
      values_[x_.pairs[k].index] = 0.0;
      present_[x_.pairs[k].index] = 0;
    }
  }
  spread_example(const spread_example&) = delete;
  spread_example& operator=(const spread_example&) = delete;

  // <x, y>: the products of the common attributes, added in ascending
  // index order as innerproduct adds them. Attributes of y that x lacks add
  // +0.0 (masked bits, no branch), which leaves the sum unchanged: a sum
  // started at +0.0 is never -0.0.
  double dot(const svm_example& y) const {
    double sum = 0.0;
    for (long k = 0; k < y.length; ++k) {
      const int32_t index = y.pairs[k].index;
      sum += masked(values_[index] * y.pairs[k].value, present_[index]);
    }
    return sum;
  }

  // <x, y> and <y, y> in one pass over y.
  void dot_and_square(const svm_example& y, double& xy, double& yy) const {
    double sum = 0.0;
    double squares = 0.0;
    for (long k = 0; k < y.length; ++k) {
      const int32_t index = y.pairs[k].index;
      const double value = y.pairs[k].value;
      sum += masked(values_[index] * value, present_[index]);
      squares += value * value;
    }
    xy = sum;
    yy = squares;
  }

 private:
  static double masked(double value, unsigned char keep) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits &= -static_cast<uint64_t>(keep);
    std::memcpy(&value, &bits, sizeof bits);
    return value;
  }

  svm_example x_;
  std::vector<double>& values_;
  std::vector<unsigned char>& present_;
};

// Entries of a row of a kernel that is a function of <x, y> alone.
template <class K, class F>
void fill_part_by_dot(const K& kernel, const example_set_c* examples, long i, const long* cols,
                      long from, long to, double* out, bool spread_ready,
                      kernel_c::row_scratch& scratch, F f) {
  if (!spread_ready) {
    fill_part(kernel, examples, i, cols, from, to, out);
    return;
  }
  const spread_example spread(examples->get_example(i), scratch.values, scratch.present);
  for (long c = from; c < to; ++c) {
    out[c - from] = f(spread.dot(examples->get_example(cols ? cols[c] : c)));
  }
}

// base to the power degree by repeated multiplication; 1.0 for degree <= 0.
double repeated_power(double base, long degree) {
  double result = 1.0;
  for (long k = 0; k < degree; ++k) result *= base;
  return result;
}

// Reads a definition that needs one parameter, named by any of `names`;
// other words are noted and ignored. `read` reads a value and `accept(value)`
// says whether it makes the definition valid (it may also throw to reject
// the value outright); the last value read decides, and without a valid one
// the read fails with `incomplete`.
template <class T, class Read, class Accept>
void read_required(std::istream& in, const std::string& incomplete,
                   std::initializer_list<const char*> names, T& value, Read read, Accept accept) {
  bool found = false;
  for_each_line(in, [&](std::istream& s) {
    const std::string word = read_word(s);
    if (std::find(names.begin(), names.end(), word) != names.end()) {
      value = read(s);
      found = accept(value);
    } else {
      ignore_unknown(word);
    }
  });
  if (!found) throw read_exception(incomplete);
}

void read_required(std::istream& in, const std::string& incomplete,
                   std::initializer_list<const char*> names, double& value) {
  read_required(
      in, incomplete, names, value,
      [&](std::istream& s) { return read_value<double>(s, incomplete); },
      [](double) { return true; });
}

// Powers are taken by repeated multiplication, one step per unit of the
// degree, and any degree beyond a few dozen overflows or vanishes anyway.
const long max_degree = 100;

// Reads a degree: a whole number from 0 to max_degree, else `incomplete`
// with the reason.
long read_degree(std::istream& in, const std::string& incomplete) {
  return read_whole_number(
      in, incomplete + " The degree must be a whole number from 0 to " +
              std::to_string(max_degree) + ".",
      0, max_degree);
}

// Reads the optional `a` and `b` of a kernel a * <x, y> + b, which keep the
// values they hold when absent.
void read_a_and_b(std::istream& in, double& a, double& b) {
  for_each_line(in, [&](std::istream& s) {
    const std::string word = read_word(s);
    if (word == "a") {
      a = read_value<double>(s, invalid_value("a"));
    } else if (word == "b") {
      b = read_value<double>(s, invalid_value("b"));
    } else {
      ignore_unknown(word);
    }
  });
}

const double reg_fourier_pi = 3.1415926535;

}  // namespace

// ---------------------------------------------------------------------------
// dot

void kernel_dot_c::input(std::istream& in) {
  for_each_line(in, [](std::istream&) {
    output_stream << "WARNING: Parameters for dot kernel are ignored.\n";
  });
}

void kernel_dot_c::output(std::ostream& out) const { out << "type dot\n"; }

double kernel_dot_c::calculate_K(const svm_example& x, const svm_example& y) const {
  return innerproduct(x, y);
}

void kernel_dot_c::compute_row(long i, double* row) const {
  compute_row_part(i, nullptr, 0, examples_size, row, own_scratch);
}

void kernel_dot_c::compute_row_part(long i, const long* cols, long from, long to, double* out,
                                row_scratch& scratch) const {
  fill_part_by_dot(*this, examples, i, cols, from, to, out,
                   spread_row_ready(examples->get_example(i), scratch), scratch,
                   [](double xy) { return xy; });
}

void kernel_dot_c::compute_K_part(long i, const long* cols, long from, long to, double* out) const {
  fill_part(*this, examples, i, cols, from, to, out);
}

void kernel_dot_c::dense_part(const dense_columns& d, long i, const long* cols, long from, long to,
                          double* out) const {
  dense_by_dot(d, i, cols, from, to, out, [](double xy) { return xy; });
}

bool kernel_dot_c::dense_values(const dense_columns& d, const double* const* xs, long count,
                                long from, long to, double* const* out) const {
  return dense_values_by_dot(d, xs, count, from, to, out, [](double xy) { return xy; });
}

// ---------------------------------------------------------------------------
// lin_dot

void kernel_lin_dot_c::input(std::istream& in) {
  a = 1.0;
  b = 0.0;
  read_a_and_b(in, a, b);
}

void kernel_lin_dot_c::output(std::ostream& out) const {
  out << "type lin_dot\n" << "a " << a << "\n" << "b " << b << "\n";
}

double kernel_lin_dot_c::calculate_K(const svm_example& x, const svm_example& y) const {
  return a * innerproduct(x, y) + b;
}

void kernel_lin_dot_c::compute_row(long i, double* row) const {
  compute_row_part(i, nullptr, 0, examples_size, row, own_scratch);
}

void kernel_lin_dot_c::compute_row_part(long i, const long* cols, long from, long to, double* out,
                                row_scratch& scratch) const {
  fill_part_by_dot(*this, examples, i, cols, from, to, out,
                   spread_row_ready(examples->get_example(i), scratch), scratch,
                   [this](double xy) { return a * xy + b; });
}

void kernel_lin_dot_c::compute_K_part(long i, const long* cols, long from, long to, double* out) const {
  fill_part(*this, examples, i, cols, from, to, out);
}

void kernel_lin_dot_c::dense_part(const dense_columns& d, long i, const long* cols, long from, long to,
                          double* out) const {
  dense_by_dot(d, i, cols, from, to, out, [this](double xy) { return a * xy + b; });
}

bool kernel_lin_dot_c::dense_values(const dense_columns& d, const double* const* xs, long count,
                                    long from, long to, double* const* out) const {
  return dense_values_by_dot(d, xs, count, from, to, out, [this](double xy) { return a * xy + b; });
}

// ---------------------------------------------------------------------------
// polynomial

void kernel_polynomial_c::input(std::istream& in) {
  const std::string incomplete =
      "The parameters did not contain a valid description of a polynomial kernel.";
  a = 1.0;
  b = 1.0;
  bool found = false;
  for_each_line(in, [&](std::istream& s) {
    const std::string word = read_word(s);
    if (word == "degree") {
      degree = read_degree(s, incomplete);
      found = true;
    } else if (word == "a") {
      a = read_value<double>(s, invalid_value("a"));
    } else if (word == "b") {
      b = read_value<double>(s, invalid_value("b"));
    } else {
      ignore_unknown(word);
    }
  });
  if (!found) throw read_exception(incomplete);
}

void kernel_polynomial_c::output(std::ostream& out) const {
  out << "type polynomial\n" << "degree " << degree << "\n";
  // Definitions that never name a and b read and write as they always did.
  if (a != 1.0 || b != 1.0) out << "a " << a << "\n" << "b " << b << "\n";
}

double kernel_polynomial_c::calculate_K(const svm_example& x, const svm_example& y) const {
  return repeated_power(a * innerproduct(x, y) + b, degree);
}

void kernel_polynomial_c::compute_row(long i, double* row) const {
  compute_row_part(i, nullptr, 0, examples_size, row, own_scratch);
}

void kernel_polynomial_c::compute_row_part(long i, const long* cols, long from, long to, double* out,
                                row_scratch& scratch) const {
  fill_part_by_dot(*this, examples, i, cols, from, to, out,
                   spread_row_ready(examples->get_example(i), scratch), scratch,
                   [this](double xy) { return repeated_power(a * xy + b, degree); });
}

void kernel_polynomial_c::compute_K_part(long i, const long* cols, long from, long to, double* out) const {
  fill_part(*this, examples, i, cols, from, to, out);
}

void kernel_polynomial_c::dense_part(const dense_columns& d, long i, const long* cols, long from, long to,
                          double* out) const {
  dense_by_dot(d, i, cols, from, to, out, [this](double xy) { return repeated_power(a * xy + b, degree); });
}

bool kernel_polynomial_c::dense_values(const dense_columns& d, const double* const* xs,
                                       long count, long from, long to, double* const* out) const {
  return dense_values_by_dot(d, xs, count, from, to, out,
                             [this](double xy) { return repeated_power(xy + 1.0, degree); });
}

// ---------------------------------------------------------------------------
// radial

void kernel_radial_c::input(std::istream& in) {
  const std::string incomplete =
      "The parameters did not contain a valid description of a radial kernel.";
  read_required(
      in, incomplete, {"gamma"}, gamma,
      [&](std::istream& s) { return read_value<double>(s, incomplete); },
      [](double value) {
        if (value <= 0) throw read_exception("ERROR: Gamma must be > 0.");
        return true;
      });
}

void kernel_radial_c::output(std::ostream& out) const {
  out << "type radial\n" << "gamma " << gamma << "\n";
}

double kernel_radial_c::calculate_K(const svm_example& x, const svm_example& y) const {
  return fast_exp(-gamma * norm2(x, y));
}

void kernel_radial_c::compute_row(long i, double* row) const {
  compute_row_part(i, nullptr, 0, examples_size, row, own_scratch);
}

void kernel_radial_c::compute_row_part(long i, const long* cols, long from, long to, double* out,
                                       row_scratch& scratch) const {
  const svm_example x = examples->get_example(i);
  if (!spread_row_ready(x, scratch)) {
    fill_part(*this, examples, i, cols, from, to, out);
    return;
  }
  // On sparse examples ||x - y||^2 = <x, x> + <y, y> - 2 <x, y> needs no
  // merge of the two lists. It is used only where no cancellation can
  // spoil it (the result is at least half of <x, x> + <y, y>, so its error
  // stays within a few roundings of the direct sum); otherwise the
  // distance is summed directly.
  const spread_example spread(x, scratch.values, scratch.present);
  const double xx = innerproduct(x, x);
  for (long c = from; c < to; ++c) {
    const svm_example y = examples->get_example(cols ? cols[c] : c);
    double xy;
    double yy;
    spread.dot_and_square(y, xy, yy);
    const double scale = xx + yy;
    const double distance = scale - 2.0 * xy;
    out[c - from] = fast_exp(-gamma * (distance >= 0.5 * scale ? distance : norm2(x, y)));
  }
}

void kernel_radial_c::compute_K_part(long i, const long* cols, long from, long to,
                                     double* out) const {
  fill_part(*this, examples, i, cols, from, to, out);
}

void kernel_radial_c::dense_part(const dense_columns& d, long i, const long* cols, long from,
                                 long to, double* out) const {
  dense_by_distance(d, i, cols, from, to, out, [](double distance) { return distance; });
  radial_values(out, to - from, gamma);
}

void kernel_radial_c::dense_rows(const dense_columns& d, const long* rows, long count, long from,
                                 long to, double* const* out) const {
  if (d.dim == 0) {
    kernel_c::dense_rows(d, rows, count, from, to, out);
    return;
  }
  std::vector<std::vector<double>> xs;
  std::vector<const double*> x;
  for (long r = 0; r < count; ++r) {
    xs.push_back(attributes_of(d, rows[r]));
    x.push_back(xs.back().data());
  }
  squared_distances(d.values.data(), d.n, d.dim, x.data(), count, from, to - from, out);
  for (long r = 0; r < count; ++r) radial_values(out[r], to - from, gamma);
}

bool kernel_radial_c::dense_values(const dense_columns& d, const double* const* xs, long count,
                                   long from, long to, double* const* out) const {
  if (d.dim == 0) return false;
  squared_distances(d.values.data(), d.n, d.dim, xs, count, from, to - from, out);
  for (long r = 0; r < count; ++r) radial_values(out[r], to - from, gamma);
  return true;
}

// ---------------------------------------------------------------------------
// neural

void kernel_neural_c::input(std::istream& in) {
  a = 1.0;
  b = 1.0;
  read_a_and_b(in, a, b);
}

void kernel_neural_c::output(std::ostream& out) const {
  out << "type neural\n" << "a " << a << "\n" << "b " << b << "\n";
}

double kernel_neural_c::calculate_K(const svm_example& x, const svm_example& y) const {
  return std::tanh(a * innerproduct(x, y) + b);
}

void kernel_neural_c::compute_row(long i, double* row) const {
  compute_row_part(i, nullptr, 0, examples_size, row, own_scratch);
}

void kernel_neural_c::compute_row_part(long i, const long* cols, long from, long to, double* out,
                                row_scratch& scratch) const {
  fill_part_by_dot(*this, examples, i, cols, from, to, out,
                   spread_row_ready(examples->get_example(i), scratch), scratch,
                   [this](double xy) { return std::tanh(a * xy + b); });
}

void kernel_neural_c::compute_K_part(long i, const long* cols, long from, long to, double* out) const {
  fill_part(*this, examples, i, cols, from, to, out);
}

void kernel_neural_c::dense_part(const dense_columns& d, long i, const long* cols, long from, long to,
                          double* out) const {
  dense_by_dot(d, i, cols, from, to, out, [this](double xy) { return std::tanh(a * xy + b); });
}

bool kernel_neural_c::dense_values(const dense_columns& d, const double* const* xs, long count,
                                   long from, long to, double* const* out) const {
  return dense_values_by_dot(d, xs, count, from, to, out,
                             [this](double xy) { return std::tanh(a * xy + b); });
}

// ---------------------------------------------------------------------------
// anova

void kernel_anova_c::input(std::istream& in) {
  const std::string incomplete =
      "The parameters did not contain a valid description of an anova kernel.";
  bool found_gamma = false;
  bool found_degree = false;
  for_each_line(in, [&](std::istream& s) {
    const std::string word = read_word(s);
    if (word == "gamma") {
      gamma = read_value<double>(s, incomplete);
      found_gamma = true;
    } else if (word == "degree") {
      degree = read_degree(s, incomplete);
      found_degree = true;
    } else {
      ignore_unknown(word);
    }
  });
  if (!found_gamma || !found_degree) throw read_exception(incomplete);
}

void kernel_anova_c::output(std::ostream& out) const {
  out << "type anova\n" << "gamma " << gamma << "\n" << "degree " << degree << "\n";
}

double kernel_anova_c::calculate_K(const svm_example& x, const svm_example& y) const {
  double sum = 0.0;
  const long present =
      for_each_present(x, y, [&](double d) { sum += std::exp(-gamma * (d * d)); });
  // Attributes absent from both examples each contribute exp(0) = 1.
  sum += static_cast<double>(dim - present);
  return repeated_power(sum, degree);
}

void kernel_anova_c::compute_row(long i, double* row) const {
  fill_part(*this, examples, i, nullptr, 0, examples_size, row);
}

void kernel_anova_c::compute_row_part(long i, const long* cols, long from, long to, double* out,
                                row_scratch&) const {
  fill_part(*this, examples, i, cols, from, to, out);
}

// ---------------------------------------------------------------------------
// exponential

void kernel_exponential_c::input(std::istream& in) {
  read_required(in, "The parameters did not contain a valid description of an exponential kernel.",
                {"lambda"}, lambda);
}

void kernel_exponential_c::output(std::ostream& out) const {
  out << "type exponential\n" << "lambda " << lambda << "\n";
}

double kernel_exponential_c::calculate_K(const svm_example& x, const svm_example& y) const {
  const attribute_pair* a = x.pairs;
  const attribute_pair* a_end = a + x.length;
  const attribute_pair* b = y.pairs;
  const attribute_pair* b_end = b + y.length;
  double sum = 0.0;
  double power = 1.0;  // lambda^k, built one index step at a time
  long k = 0;
  while (a < a_end && b < b_end) {
    if (a->index == b->index) {
      for (; k < a->index; ++k) power *= lambda;
      sum += power * a->value * b->value;
      ++a;
      ++b;
    } else if (a->index < b->index) {
      ++a;
    } else {
      ++b;
    }
  }
  return sum;
}

void kernel_exponential_c::compute_row(long i, double* row) const {
  fill_part(*this, examples, i, nullptr, 0, examples_size, row);
}

void kernel_exponential_c::compute_row_part(long i, const long* cols, long from, long to, double* out,
                                row_scratch&) const {
  fill_part(*this, examples, i, cols, from, to, out);
}

// ---------------------------------------------------------------------------
// fourier

void kernel_fourier_c::input(std::istream& in) {
  const std::string incomplete =
      "The parameters did not contain a valid description of a fourier kernel.";
  read_required(
      in, incomplete, {"N", "n"}, N,
      [&](std::istream& s) {
        return read_whole_number(s, incomplete + " N must be a whole number.", INT32_MIN,
                                 INT32_MAX);
      },
      [](long) { return true; });
}

void kernel_fourier_c::output(std::ostream& out) const {
  out << "type fourier\n" << "N " << N << "\n";
}

double kernel_fourier_c::calculate_K(const svm_example& x, const svm_example& y) const {
  const double n = static_cast<double>(N);
  const double half_width = (2 * n + 1) / 2.0;
  double product = 1.0;
  const long present = for_each_present(x, y, [&](double d) {
    const double s = std::sin(d / 2.0);
    product *= (s == 0.0) ? n : std::sin(half_width * d) / s;
  });
  const long z = dim - present;
  if (z > 0) product *= std::pow(n, static_cast<double>(z));
  return product;
}

void kernel_fourier_c::compute_row(long i, double* row) const {
  fill_part(*this, examples, i, nullptr, 0, examples_size, row);
}

void kernel_fourier_c::compute_row_part(long i, const long* cols, long from, long to, double* out,
                                row_scratch&) const {
  fill_part(*this, examples, i, cols, from, to, out);
}

// ---------------------------------------------------------------------------
// reg_fourier

void kernel_reg_fourier_c::input(std::istream& in) {
  // The value is stored either way; the definition is valid when the last
  // value read lies in (0, 1), so a later q outside that range is never
  // passed over for an earlier valid one.
  const std::string incomplete =
      "The parameters did not contain a valid description of a regularized fourier kernel.";
  read_required(
      in, incomplete, {"q", "Q"}, q,
      [&](std::istream& s) { return read_value<double>(s, incomplete); },
      [](double value) { return value > 0 && value < 1; });
}

void kernel_reg_fourier_c::output(std::ostream& out) const {
  out << "type reg_fourier\n" << "q " << q << "\n";
}

double kernel_reg_fourier_c::calculate_K(const svm_example& x, const svm_example& y) const {
  const double numerator = 1 - q * q;
  const double q2 = q * q;
  double product = 1.0;
  const long present = for_each_present(x, y, [&](double d) {
    product *= numerator / (2 * (1 - 2 * q * std::cos(reg_fourier_pi * d) + q2));
  });
  const long z = dim - present;
  if (z > 0) {
    const double g0 = (1 + q) / (2 * (1 - q));
    product *= std::pow(g0, static_cast<double>(z));
  }
  return product;
}

void kernel_reg_fourier_c::compute_row(long i, double* row) const {
  fill_part(*this, examples, i, nullptr, 0, examples_size, row);
}

void kernel_reg_fourier_c::compute_row_part(long i, const long* cols, long from, long to, double* out,
                                row_scratch&) const {
  fill_part(*this, examples, i, cols, from, to, out);
}

// ---------------------------------------------------------------------------
// zero

void kernel_zero_c::input(std::istream& in) {
  for_each_line(in, [](std::istream&) {});
}

void kernel_zero_c::output(std::ostream& out) const { out << "type zero\n"; }

double kernel_zero_c::calculate_K(const svm_example&, const svm_example&) const { return 0.0; }

void kernel_zero_c::compute_row(long, double* row) const {
  for (long j = 0; j < examples_size; ++j) row[j] = 0.0;
}

void kernel_zero_c::compute_row_part(long, const long*, long from, long to, double* out,
                                     row_scratch&) const {
  for (long c = from; c < to; ++c) out[c - from] = 0.0;
}
