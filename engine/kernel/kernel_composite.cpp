// Composite kernels (aggregations, lintransform, regularized) and the user
// kernels.
#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>

#include "engine/data/example_set.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_reading.h"

using kernel_reading::for_each_line;
using kernel_reading::ignore_unknown;
using kernel_reading::invalid_value;
using kernel_reading::read_sub_kernel;
using kernel_reading::read_value;
using kernel_reading::read_whole_number;
using kernel_reading::read_word;

namespace {

// Writes the sub-kernel of a composite, or a placeholder for a composite
// built without one.
void output_sub_kernel(std::ostream& out, const kernel_c* sub) {
  // A missing sub-kernel is tolerated here so that an unfinished composite can still be written;
  // init of the same composites throws instead, because calculate_K uses the pointer unchecked.
  if (sub) {
    sub->output(out);
  } else {
    out << "# not defined\n" << "type null\n";
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Aggregations

void kernel_aggregation_c::input(std::istream& in) {
  // The composite's own lines are read first, then the part definitions follow one after the
  // other. Ranges and parts are matched by position alone: the i-th range belongs to the i-th part
  // kernel.
  long ranges_read = 0;
  for_each_line(in, [&](std::istream& s) {
    const std::string word = read_word(s);
    if (word == "number_parts") {
      // A positive count means it has already been set, so a second line is refused instead of
      // discarding the ranges read so far.
      if (number_parts > 0) {
        throw read_exception("Parameter 'number_parts' cannot be defined twice.");
      }
      const long n = read_whole_number(s, invalid_value("number_parts"), INT32_MIN, INT32_MAX);
      if (n <= 0) throw read_exception(invalid_value("number_parts"));
      number_parts = n;
      // Parts and ranges are added as they are read, so a huge count
      // allocates nothing up front.
      parts.clear();
      from.clear();
      to.clear();
    } else if (word == "range") {
      // This also enforces the order of lines: until number_parts is positive, even the first
      // range is one too many, so the count has to come before the ranges.
      if (ranges_read >= number_parts) {
        throw read_exception(
            "too much ranges defined in aggregation kernel or 'number_parts' not given.");
      }
      // Attributes count from 1 and are 32-bit; a range may be empty
      // (its first attribute after its last).
      const long first = read_whole_number(s, invalid_value("range"), 1, INT32_MAX);
      const long last = read_whole_number(s, invalid_value("range"), 0, INT32_MAX);
      // Only the first bound is shifted, which turns the inclusive range counted from 1 into a
      // half-open one counted from 0. "range 3 5" is stored as from 2 and to 5, covering indices
      // 2, 3 and 4, and "range 1 0" becomes 0 to 0, which is empty.
      from.push_back(first - 1);
      to.push_back(last);
      ++ranges_read;
    } else {
      throw read_exception("Unknown parameter in aggregation kernel.");
    }
  });
  if (number_parts <= 0) {
    throw read_exception("Parameter 'number_parts' not given in aggregation kernel.");
  }
  // Surplus ranges were refused while reading, so past this check there are exactly number_parts
  // entries in from and to, and the loops over the parts can index both freely.
  if (ranges_read < number_parts) {
    throw read_exception("Missing range in aggregation kernel.");
  }
  for (long i = 0; i < number_parts; ++i) {
    parts.push_back(read_sub_kernel(in, "Missing part kernel in aggregation kernel."));
  }
}

// Takes ownership of the part. The bounds are in the stored form, half-open and counted from 0,
// not in the form of a range line. Call init afterwards, since that is where a part receives the
// examples and its dimension.
void kernel_aggregation_c::add_part(std::unique_ptr<kernel_c> part, long from_index,
                                    long to_index) {
  parts.push_back(std::move(part));
  from.push_back(from_index);
  to.push_back(to_index);
  number_parts = static_cast<long>(parts.size());
}

// Writes the layout that input reads: the count, then all ranges, then all parts in the same
// order. Adding 1 to from alone undoes the shift made on reading, so 2 and 5 come out as "range 3
// 5" again.
void kernel_aggregation_c::output_aggregation(std::ostream& out) const {
  out << "number_parts " << number_parts << "\n";
  for (long i = 0; i < number_parts; ++i) {
    out << "range " << from[i] + 1 << " " << to[i] << "\n";
  }
  for (long i = 0; i < number_parts; ++i) {
    out << "# " << i + 1 << ". part of aggregation kernel\n";
    parts[i]->output(out);
  }
}

void kernel_aggregation_c::output(std::ostream& out) const {
  out << "type aggregation\n";
  output_aggregation(out);
}

void kernel_aggregation_c::init(long kernel_cache, example_set_c* new_examples) {
  // The base class goes first because the scratch size below is taken from dim.
  kernel_c::init(kernel_cache, new_examples);
  for (long i = 0; i < number_parts; ++i) {
    parts[i]->init(0, new_examples);
    // A part sees only its own slice, so its dimension is the width of the range, 3 for from 2 and
    // to 5. It is set after the part's init so that this width is the one that stays. Kernels that
    // count absent attributes, such as anova, depend on it.
    parts[i]->set_dim(to[i] - from[i]);
  }
  // A dim that is not positive gives empty scratch; cast directly, a negative one would become a
  // huge size.
  const size_t scratch = dim > 0 ? static_cast<size_t>(dim) : 0;
  x_storage.assign(scratch, attribute_pair{0.0, 0});
  y_storage.assign(scratch, attribute_pair{0.0, 0});
}

void kernel_aggregation_c::restrict_to_part(const svm_example& x, long i,
                                            std::vector<attribute_pair>& storage,
                                            svm_example& part) const {
  // The two scans rely on the pairs being sorted by ascending index: the first skips what lies
  // below the range, the second stops at its end. With from 2 and to 5, an example with indices 0,
  // 2, 4 and 7 yields the two pairs at 2 and 4.
  const long lo = from[i];
  const long hi = to[i];
  const attribute_pair* p = x.pairs;
  const attribute_pair* end = p + x.length;
  while (p < end && p->index < lo) ++p;
  const attribute_pair* start = p;
  while (p < end && p->index < hi) ++p;
  const long n = static_cast<long>(p - start);
  // An example from outside the bound set may hold more attributes than
  // the scratch was sized for.
  if (storage.size() < static_cast<size_t>(n)) storage.resize(static_cast<size_t>(n));
  // The pairs are copied because their indices change: each part counts its attributes from 0, so
  // 2 and 4 become 0 and 2 for a range starting at 2. The caller's example stays untouched.
  for (long k = 0; k < n; ++k) {
    storage[k].value = start[k].value;
    storage[k].index = static_cast<int32_t>(start[k].index - lo);
  }
  part.length = n;
  // Taken only after the resize above, which may move the buffer. The part is a view into storage
  // and holds until the next call with the same storage.
  part.pairs = storage.data();
  part.y = x.y;
  part.alpha = x.alpha;
}

double kernel_aggregation_c::calculate_K(const svm_example& x, const svm_example& y) const {
  double sum = 0.0;
  // Both views are alive during the part's evaluation, so x and y need separate scratch; with a
  // shared one the second call would overwrite the first. Each round of the loop reuses the two
  // buffers.
  svm_example x_part;
  svm_example y_part;
  for (long i = 0; i < number_parts; ++i) {
    restrict_to_part(x, i, x_storage, x_part);
    restrict_to_part(y, i, y_storage, y_part);
    sum += parts[i]->calculate_K(x_part, y_part);
  }
  return sum;
}

void kernel_prod_aggregation_c::output(std::ostream& out) const {
  out << "type prod_aggregation\n";
  output_aggregation(out);
}

double kernel_prod_aggregation_c::calculate_K(const svm_example& x, const svm_example& y) const {
  // Starts at 1, the neutral value of a product. A single part with value 0 makes the whole result
  // 0, whereas in the sum it would merely add nothing.
  double product = 1.0;
  svm_example x_part;
  svm_example y_part;
  for (long i = 0; i < number_parts; ++i) {
    restrict_to_part(x, i, x_storage, x_part);
    restrict_to_part(y, i, y_storage, y_part);
    product *= parts[i]->calculate_K(x_part, y_part);
  }
  return product;
}

// ---------------------------------------------------------------------------
// lintransform

void kernel_lintransform_c::input(std::istream& in) {
  for_each_line(in, [this](std::istream& s) {
    const std::string word = read_word(s);
    if (word == "a") {
      const double value = read_value<double>(s, invalid_value("a"));
      // A negative factor would flip the sign of the sub-kernel and so cost it positive
      // semidefiniteness. Zero is accepted and leaves the constant b.
      if (value < 0) throw read_exception(invalid_value("a"));
      a = value;
    } else if (word == "b") {
      b = read_value<double>(s, invalid_value("b"));
    } else {
      throw read_exception("Unknown parameter in lintransform kernel.");
    }
  });
  sub_kernel = read_sub_kernel(in, "Missing sub-kernel in lintransform kernel.");
}

void kernel_lintransform_c::output(std::ostream& out) const {
  out << "type lintransform\n" << "a " << a << "\n" << "b " << b << "\n";
  out << "# subkernel of lintransform kernel\n";
  output_sub_kernel(out, sub_kernel.get());
}

void kernel_lintransform_c::init(long kernel_cache, example_set_c* new_examples) {
  // Checked before anything is set up, as calculate_K dereferences the sub-kernel without a test.
  if (!sub_kernel) throw general_exception("Missing sub-kernel in lintransform kernel.");
  kernel_c::init(kernel_cache, new_examples);
  sub_kernel->init(0, new_examples);
  // The sub-kernel is given x and y whole, so it gets the full dimension, unlike the parts of an
  // aggregation.
  sub_kernel->set_dim(dim);
}

double kernel_lintransform_c::calculate_K(const svm_example& x, const svm_example& y) const {
  return a * sub_kernel->calculate_K(x, y) + b;
}

// ---------------------------------------------------------------------------
// regularized

void kernel_regularized_c::input(std::istream& in) {
  // This kernel has no parameters, so a line that reaches the callback is an error, while the user
  // kernels pass unknown words to ignore_unknown.
  for_each_line(in, [](std::istream&) {
    throw read_exception("Unknown parameter in regularized kernel.");
  });
  inner = read_sub_kernel(in, "Missing inner kernel in regularized kernel.");
}

void kernel_regularized_c::output(std::ostream& out) const {
  out << "type regularized\n" << "# inner kernel of regularized kernel\n";
  output_sub_kernel(out, inner.get());
}

void kernel_regularized_c::init(long kernel_cache, example_set_c* new_examples) {
  if (!inner) throw general_exception("Missing inner kernel in regularized kernel.");
  kernel_c::init(kernel_cache, new_examples);
  inner->init(0, new_examples);
  inner->set_dim(dim);
  // Holds sqrt(K(x, x)) of the inner kernel for each example, so that compute_row needs one inner
  // evaluation per entry. The inner kernel must be initialised and have its dimension before the
  // loop evaluates it.
  norms.assign(static_cast<size_t>(examples_size), 0.0);
  for (long i = 0; i < examples_size; ++i) {
    const svm_example e = new_examples->get_example(i);
    const double v = inner->calculate_K(e, e);
    // A value of 0 marks an example without length. It also keeps a negative inner value away from
    // the square root, and compute_row tests for it before dividing.
    norms[i] = v > 0 ? std::sqrt(v) : 0.0;
  }
}

void kernel_regularized_c::overwrite(long i, long j) {
  kernel_c::overwrite(i, j);
  std::swap(norms[i], norms[j]);
}

double kernel_regularized_c::calculate_K(const svm_example& x, const svm_example& y) const {
  const double kxx = inner->calculate_K(x, x);
  // The value of an example with itself is 1 (0 for an example the inner
  // kernel gives no length), so one inner evaluation settles it. An
  // enclosing regularized kernel asks exactly this three times per value:
  // nested ones then cost a few evaluations per level, not three times as
  // many per level.
  if (x.pairs == y.pairs && x.length == y.length) return kxx > 0 ? 1.0 : 0.0;
  // The examples need not belong to the bound set, so the lengths are computed afresh instead of
  // taken from norms. With inner values 4 for x, 9 for y and 3 for the pair, t is 36 and the
  // result is 3 / 6 = 0.5.
  const double t = inner->calculate_K(y, y) * kxx;
  if (t > 0) return inner->calculate_K(x, y) / std::sqrt(t);
  return 0.0;
}

void kernel_regularized_c::compute_row(long i, double* row) const {
  const double ni = norms[i];
  // The whole row is 0, its diagonal included, which agrees with the 0 that calculate_K gives such
  // an example with itself.
  if (ni <= 0) {
    for (long j = 0; j < examples_size; ++j) row[j] = 0.0;
    return;
  }
  const svm_example x = examples->get_example(i);
  for (long j = 0; j < examples_size; ++j) {
    const double nj = norms[j];
    // The same quotient as in calculate_K, from stored roots: 3 / (2 * 3) = 0.5 for inner values
    // 4, 9 and 3.
    row[j] = nj <= 0 ? 0.0 : inner->calculate_K(x, examples->get_example(j)) / (ni * nj);
  }
  // The diagonal is exactly 1, whatever the rounding of the inner kernel.
  if (i < examples_size) row[i] = 1.0;
}

// ---------------------------------------------------------------------------
// user kernels

void kernel_user_c::input(std::istream& in) {
  // Position k in these tables stands for the name ending in k + 1, so their order must match the
  // field numbers, as must the arrays in output.
  long* const ints[] = {&param_i_1, &param_i_2, &param_i_3, &param_i_4, &param_i_5};
  double* const reals[] = {&param_f_1, &param_f_2, &param_f_3, &param_f_4, &param_f_5};
  for_each_line(in, [&](std::istream& s) {
    const std::string word = read_word(s);
    for (int k = 0; k < 5; ++k) {
      if (word == "param_i_" + std::to_string(k + 1)) {
        *ints[k] = read_whole_number(s, invalid_value(word), INT32_MIN, INT32_MAX);
        // Leaves only the callback for this line; reading goes on with the next one. A word that
        // matches none of the ten names falls through to ignore_unknown.
        return;
      }
      if (word == "param_f_" + std::to_string(k + 1)) {
        *reals[k] = read_value<double>(s, invalid_value(word));
        return;
      }
    }
    ignore_unknown(word);
  });
}

void kernel_user_c::output(std::ostream& out) const {
  out << "type user\n";
  const long ints[] = {param_i_1, param_i_2, param_i_3, param_i_4, param_i_5};
  const double reals[] = {param_f_1, param_f_2, param_f_3, param_f_4, param_f_5};
  for (int k = 0; k < 5; ++k) out << "param_i_" << k + 1 << " " << ints[k] << "\n";
  for (int k = 0; k < 5; ++k) out << "param_f_" << k + 1 << " " << reals[k] << "\n";
}

double kernel_user_c::calculate_K(const svm_example& x, const svm_example& y) const {
  return innerproduct(x, y);
}

void kernel_user2_c::input(std::istream& in) {
  for_each_line(in, [this](std::istream& s) {
    const std::string word = read_word(s);
    if (word == "param_i" || word == "param_f") {
      const std::string illegal = "Illegal parameter index for " + word + ".";
      // Here the index is a separate word and counts from 0, unlike the names of the other user
      // kernel: "param_i 3 7" sets param_i[3] to 7. The bounds check keeps the write inside the
      // array, and a repeated index overwrites the earlier value.
      const long k = read_whole_number(s, illegal, 0, number_param - 1);
      if (word == "param_i") {
        param_i[k] = read_whole_number(s, invalid_value(word), INT32_MIN, INT32_MAX);
      } else {
        param_f[k] = read_value<double>(s, invalid_value(word));
      }
    } else {
      ignore_unknown(word);
    }
  });
}

void kernel_user2_c::output(std::ostream& out) const {
  out << "type user2\n";
  // Writes every slot with its index, in the form input accepts, so entries that were never set
  // explicitly are listed too.
  for (long k = 0; k < number_param; ++k) out << "param_i " << k << " " << param_i[k] << "\n";
  for (long k = 0; k < number_param; ++k) out << "param_f " << k << " " << param_f[k] << "\n";
}

double kernel_user2_c::calculate_K(const svm_example& x, const svm_example& y) const {
  return norm2(x, y);
}
