// example_set_c: the container of examples and its scaling.
#include "engine/data/example_set.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

example_set_c::example_set_c() { init(0, 0); }

example_set_c::example_set_c(long ignored, long new_dim) { init(ignored, new_dim); }

example_set_c::~example_set_c() { clear(); }

void example_set_c::init(long, long new_dim) {
  free_caches();
  slots.clear();
  slots.shrink_to_fit();
  example_count = 0;
  b = 0;
  exp.reset();
  var.reset();
  y_initialised = 0;
  alpha_initialised = 0;
  scale_initialised = 0;
  applied_form = scale_form::chosen;
  pattern_y_initialised = 1;
  filename.clear();
  dim = 0;
  set_dim(new_dim);
  format = example_format();
}

void example_set_c::clear() {
  free_caches();
  slots.clear();
  slots.shrink_to_fit();
  exp.reset();
  var.reset();
  example_count = 0;
  dim = 0;
  b = 0;
  y_initialised = 0;
  alpha_initialised = 0;
  scale_initialised = 0;
  applied_form = scale_form::chosen;
}

void example_set_c::free_caches() {
  alphas_cache.reset();
  alphas_cache_length = 0;
  ys_cache.reset();
  ys_cache_length = 0;
}

void example_set_c::set_format(const example_format& new_format) { format = new_format; }
const example_format& example_set_c::get_format() const { return format; }
void example_set_c::set_filename(const std::string& name) { filename = name; }
const std::string& example_set_c::get_filename() const { return filename; }

void example_set_c::set_dim(long d) {
  if (d < dim) {
    throw general_exception("ERROR: Trying to decrease dimension of examples");
  }
  dim = d;
  // Scaling data never survives a change of dimension.
  exp.reset();
  var.reset();
}

long example_set_c::get_dim() const { return dim; }

long example_set_c::size() const { return example_count; }

long example_set_c::size_pos() const {
  long count = 0;
  for (const slot& s : slots) {
    if (s.example.y > 0) count++;
  }
  return count;
}

long example_set_c::size_neg() const {
  long count = 0;
  for (const slot& s : slots) {
    if (s.example.y < 0) count++;
  }
  return count;
}

long example_set_c::get_slot_count() const { return static_cast<long>(slots.size()); }

void example_set_c::label_rule(double y) {
  if (y != 1 && y != -1) pattern_y_initialised = 0;
}

void example_set_c::store(long pos, std::unique_ptr<attribute_pair[]> pairs, long length,
                          double y, double alpha) {
  // One growth step (2n + 1) per call in normal use; a position further out
  // takes as many steps as it needs instead of writing past the slots.
  while (get_slot_count() <= pos) {
    resize(2 * get_slot_count() + 1);
  }
  slot& s = slots[pos];
  if (!s.owned) {
    example_count++;
    // The caches have no entry for a new example: drop them rather than
    // leave them out of step.
    free_caches();
  }
  s.owned = std::move(pairs);
  s.example.pairs = s.owned.get();
  s.example.length = length;
  s.example.y = y;
  s.example.alpha = alpha;
  if (alphas_cache && pos < alphas_cache_length) alphas_cache[pos] = alpha;
  if (ys_cache && pos < ys_cache_length) ys_cache[pos] = y;
  label_rule(y);
}

void example_set_c::put_example(long pos, const double* values) {
  long length = 0;
  for (long i = 0; i < dim; i++) {
    if (values[i] != 0) length++;  // a NaN counts as non-zero
  }
  std::unique_ptr<attribute_pair[]> pairs(new attribute_pair[length]);
  long k = 0;
  for (long i = 0; i < dim; i++) {
    if (values[i] != 0) {
      pairs[k].value = values[i];
      pairs[k].index = static_cast<int32_t>(i);
      k++;
    }
  }
  store(pos, std::move(pairs), length, values[dim], values[dim + 1]);
}

void example_set_c::put_example(const double* values) { put_example(example_count, values); }

void example_set_c::put_example_pairs(long pos, const attribute_pair* pairs, long length,
                                      double y, double alpha) {
  std::unique_ptr<attribute_pair[]> copy(new attribute_pair[length]);
  for (long i = 0; i < length; i++) copy[i] = pairs[i];
  store(pos, std::move(copy), length, y, alpha);
}

void example_set_c::put_example(long pos, const svm_example& e) {
  put_example_pairs(pos, e.pairs, e.length, e.y, e.alpha);
}

void example_set_c::put_example(const svm_example& e) { put_example(example_count, e); }

svm_example example_set_c::get_example(long i) const { return slots[i].example; }

void example_set_c::put_y(long i, double y) {
  slots[i].example.y = y;
  if (ys_cache && i < ys_cache_length) ys_cache[i] = y;
  label_rule(y);
}

double example_set_c::get_y(long i) const { return slots[i].example.y; }

void example_set_c::put_alpha(long i, double a) {
  slots[i].example.alpha = a;
  if (alphas_cache && i < alphas_cache_length) alphas_cache[i] = a;
}

double example_set_c::get_alpha(long i) const { return slots[i].example.alpha; }
void example_set_c::put_b(double new_b) { b = new_b; }
double example_set_c::get_b() const { return b; }

double* example_set_c::get_alphas() {
  if (!alphas_cache) {
    alphas_cache.reset(new double[example_count]);
    alphas_cache_length = example_count;
    for (long i = 0; i < example_count; i++) alphas_cache[i] = get_alpha(i);
  }
  return alphas_cache.get();
}

double* example_set_c::get_ys() {
  if (!ys_cache) {
    ys_cache.reset(new double[example_count]);
    ys_cache_length = example_count;
    for (long i = 0; i < example_count; i++) ys_cache[i] = get_y(i);
  }
  return ys_cache.get();
}

int example_set_c::initialised_y() const { return y_initialised; }
int example_set_c::initialised_alpha() const { return alpha_initialised; }
int example_set_c::initialised_scale() const { return scale_initialised; }
int example_set_c::initialised_pattern_y() const { return pattern_y_initialised; }
void example_set_c::set_initialised_y() { y_initialised = 1; }
void example_set_c::set_initialised_alpha() { alpha_initialised = 1; }

void example_set_c::resize(long n) {
  if (n < 0) n = 0;
  long count = get_slot_count();
  if (n == count) return;  // the caches are kept
  if (n < count) {
    for (long i = n; i < count; i++) {
      if (slots[i].owned) example_count--;
    }
    slots.resize(n);
    slots.shrink_to_fit();
  } else {
    // Reserve exactly: the slot count, not the vector, decides growth.
    slots.reserve(n);
    slots.resize(n);
  }
  free_caches();
}

void example_set_c::compress() {
  long w = 0;
  long count = get_slot_count();
  for (long i = 0; i < count; i++) {
    if (slots[i].owned) {
      if (w != i) {
        slots[w] = std::move(slots[i]);
        slots[i] = slot();
      }
      w++;
    }
  }
  resize(w);
}

void example_set_c::swap(long i, long j) {
  std::swap(slots[i], slots[j]);
  if (alphas_cache && i < alphas_cache_length && j < alphas_cache_length) {
    std::swap(alphas_cache[i], alphas_cache[j]);
  }
  if (ys_cache && i < ys_cache_length && j < ys_cache_length) {
    std::swap(ys_cache[i], ys_cache[j]);
  }
}

void example_set_c::permute() {
  // Every slot takes part, the last one included, so that each order is
  // equally likely: slot i changes place with a slot drawn from 0..i.
  long count = get_slot_count();
  for (long i = 0; i < count; i++) {
    long j = static_cast<long>((i + 1) * static_cast<double>(svm_random()) / 32768.0);
    std::swap(slots[i], slots[j]);
  }
  if (alphas_cache) {
    for (long i = 0; i < alphas_cache_length; i++) alphas_cache[i] = get_alpha(i);
  }
  if (ys_cache) {
    for (long i = 0; i < ys_cache_length; i++) ys_cache[i] = get_y(i);
  }
}

void example_set_c::clear_alpha() {
  long count = get_slot_count();
  for (long i = 0; i < count; i++) put_alpha(i, 0);
  if (alphas_cache) {
    for (long i = 0; i < alphas_cache_length; i++) alphas_cache[i] = 0;
  }
}

double example_set_c::sum() const {
  double total = 0;
  for (const slot& s : slots) total += s.example.alpha;
  return total;
}

// ---- Scaling ----

void example_set_c::new_scaling_arrays() {
  // Zeroed by the allocator: a large block comes straight from the system
  // and its pages cost memory only once written, so the attributes that
  // hold no value anywhere (a high index in a sparse set) cost nothing.
  const std::size_t entries = static_cast<std::size_t>(dim) + 1;
  exp.reset(static_cast<double*>(std::calloc(entries, sizeof(double))));
  var.reset(static_cast<double*>(std::calloc(entries, sizeof(double))));
  if (!exp || !var) throw std::bad_alloc();
}

namespace {

// A block of doubles from calloc, zero: like the scaling arrays, it costs
// memory only where it is written.
struct calloc_deleter {
  void operator()(double* p) const { std::free(p); }
};
using zeroed_doubles = std::unique_ptr<double[], calloc_deleter>;

zeroed_doubles zeroed(std::size_t entries) {
  zeroed_doubles block(static_cast<double*>(std::calloc(entries, sizeof(double))));
  if (!block) throw std::bad_alloc();
  return block;
}

// Values whose magnitude reaches this (a quarter of the largest double)
// cannot be scaled: a value less its mean, a spread, or the way back
// (v * spread + mean) could pass the largest double. Below it all of them
// stay finite.
const double largest_scalable = std::ldexp(1.0, 1022);

// v / 2^shift, exactly (shift 0: v).
double shrunk(double v, double shift) {
  return shift == 0 ? v : std::ldexp(v, -static_cast<int>(shift));
}

std::string figure(double v) {
  std::ostringstream text;
  text << v;
  return text.str();
}

std::string entry_name(long j, long dim) {
  return j == dim ? std::string("The label") : "Attribute " + std::to_string(j + 1);
}

}  // namespace

example_set_c::scale_form example_set_c::chosen_form(long present, long stored) const {
  // Dense lines hold every value, zeros included: centring them costs no
  // more than the text did. Sparse lines hold only the values that are
  // not zero; there centring would store a pair for every attribute that
  // occurs in every example.
  if (!format.sparse) return scale_form::centred;
  const double centred_pairs = static_cast<double>(example_count) * static_cast<double>(present);
  return centred_pairs > 2.0 * static_cast<double>(stored) ? scale_form::spread
                                                            : scale_form::centred;
}

void example_set_c::scale(int scale_y, scale_form form) {
  const long n = example_count;
  if (n == 0) return;
  const std::size_t entries = static_cast<std::size_t>(dim) + 1;

  // First pass: the largest magnitude of every attribute and of the
  // labels. Each value is then divided by a power of two near it before it
  // is summed or squared, so that no sum or square can overflow; dividing
  // by a power of two is exact, so the figures are those of the plain sums
  // wherever those did not overflow.
  zeroed_doubles shift = zeroed(entries);
  long present = 0;  // attributes with a value other than 0
  long stored = 0;   // pairs held
  auto widen = [](double& reach, double a) {
    if (a > reach || std::isnan(a)) reach = a;  // a NaN stays
  };
  for (const slot& s : slots) {
    if (!s.owned) continue;
    const svm_example& e = s.example;
    for (long k = 0; k < e.length; k++) {
      double& reach = shift[e.pairs[k].index];
      const double a = std::fabs(double(e.pairs[k].value));
      if (reach == 0 && a != 0) present++;
      widen(reach, a);
    }
    stored += e.length;
    widen(shift[dim], std::fabs(e.y));
  }
  for (long j = 0; j <= dim; j++) {
    const double reach = shift[j];
    if (reach == 0) continue;
    if (!std::isfinite(reach)) {
      shift[j] = 0;  // a value beyond the doubles poisons the figures as it always did
      continue;
    }
    if (reach >= largest_scalable && (j < dim || scale_y)) {
      throw general_exception(entry_name(j, dim) + " cannot be scaled: it holds a value of " +
                              figure(reach) +
                              ", and scaling needs every value below " +
                              figure(largest_scalable) +
                              ". Scale the data down, or train without scaling (no_scale).");
    }
    int exponent = 0;
    std::frexp(reach, &exponent);  // reach / 2^exponent lies in [0.5, 1)
    shift[j] = exponent;
  }
  if (form == scale_form::chosen) form = chosen_form(present, stored);

  zeroed_doubles mean = zeroed(entries);
  zeroed_doubles spread = zeroed(entries);
  // The labels, and in the centred form the attributes: plain sums of the
  // values and of their squares.
  const bool centred = form == scale_form::centred;
  for (const slot& s : slots) {
    if (!s.owned) continue;
    const svm_example& e = s.example;
    if (centred) {
      for (long k = 0; k < e.length; k++) {
        const long j = e.pairs[k].index;
        const double v = shrunk(e.pairs[k].value, shift[j]);
        mean[j] += v;
        spread[j] += v * v;
      }
    }
    const double y = shrunk(e.y, shift[dim]);
    mean[dim] += y;
    spread[dim] += y * y;
  }
  for (long j = centred ? 0 : dim; j <= dim; j++) {
    // An attribute no example holds stays at 0 and 0, and is not written.
    if (mean[j] == 0 && spread[j] == 0) continue;
    mean[j] = mean[j] / n;
    if (n > 1) {
      spread[j] = (spread[j] - n * mean[j] * mean[j]) / (n - 1);
      spread[j] = spread[j] > 0 ? std::sqrt(spread[j]) : 0;
    } else {
      spread[j] = 0;  // one example has no spread
    }
    mean[j] = shrunk(mean[j], -shift[j]);
    spread[j] = shrunk(spread[j], -shift[j]);
  }
  if (!centred) spread_statistics(shift.get(), mean.get(), spread.get());
  if (!scale_y) {
    mean[dim] = 0;
    spread[dim] = 0;
  }
  exp.reset(mean.release());
  var.reset(spread.release());
  applied_form = form;
  do_scale();
}

void example_set_c::spread_statistics(const double* shift, double* mean, double* spread) const {
  // The spread of each attribute over all examples (those without it hold
  // 0), from the values held alone: Welford's running mean and sum of
  // squared deviations over the held values, then the zeros added in one
  // step. A value that is the same in every example gives exactly 0 (the
  // plain sums leave a trace of rounding, which the values, left unshifted,
  // would be divided by). The means recorded are 0: the map moves nothing.
  const long n = example_count;
  zeroed_doubles count = zeroed(static_cast<std::size_t>(dim) + 1);
  for (const slot& s : slots) {
    if (!s.owned) continue;
    const svm_example& e = s.example;
    for (long k = 0; k < e.length; k++) {
      const long j = e.pairs[k].index;
      const double v = shrunk(e.pairs[k].value, shift[j]);
      count[j] += 1;
      const double delta = v - mean[j];
      mean[j] += delta / count[j];
      spread[j] += delta * (v - mean[j]);
    }
  }
  for (long j = 0; j < dim; j++) {
    const double held = count[j];
    if (held == 0) continue;
    const double zeros = static_cast<double>(n) - held;
    const double squares = spread[j] + mean[j] * mean[j] * (held * zeros / static_cast<double>(n));
    const double variance = n > 1 ? squares / static_cast<double>(n - 1) : 0;
    spread[j] = variance > 0 ? shrunk(std::sqrt(variance), -shift[j]) : 0;
    mean[j] = 0;
  }
}

void example_set_c::scale(const double* exp_in, const double* var_in, long d) {
  if (exp_in == nullptr || var_in == nullptr) return;
  if (dim < d) set_dim(d);
  const auto held_exp = std::move(exp);  // the source may be this set's own data
  const auto held_var = std::move(var);
  new_scaling_arrays();
  // Attributes the source set does not have are dropped (they stay 0); of
  // the others only those with data are written.
  copy_scaling(exp_in, var_in, std::min(dim, d));
  exp[dim] = exp_in[d];
  var[dim] = var_in[d];
  do_scale();
}

void example_set_c::put_Exp_Var(const double* exp_in, const double* var_in) {
  if (exp_in == nullptr || var_in == nullptr) return;
  const auto held_exp = std::move(exp);  // the source may be this set's own data
  const auto held_var = std::move(var);
  new_scaling_arrays();
  copy_scaling(exp_in, var_in, dim + 1);
}

void example_set_c::copy_scaling(const double* exp_in, const double* var_in, long count) {
  for (long j = 0; j < count; j++) {
    if (exp_in[j] != 0 || var_in[j] != 0) {
      exp[j] = exp_in[j];
      var[j] = var_in[j];
    }
  }
}

void example_set_c::do_scale() {
  // The attributes that take part (scale not 0; a NaN counts as not 0) and,
  // of those, the ones whose map moves 0 (mean not 0). A scaled example has
  // a pair for each of the latter and for each value it holds of the
  // others: a set scaled without moving its attributes keeps its sparse
  // form, and costs its own pairs however high the indices go.
  std::vector<int32_t> moved;
  for (long j = 0; j < dim; j++) {
    if (var[j] != 0 && exp[j] != 0) moved.push_back(static_cast<int32_t>(j));
  }
  const double* const mean = exp.get();
  const double* const spread = var.get();
  auto scaled = [mean, spread](double v, long j) {
    double r = (v - mean[j]) / spread[j];
    // A value of a test set far beyond the training set's can make v -
    // mean overflow where the quotient itself is finite.
    if (!std::isfinite(r) && std::isfinite(v) && std::isfinite(mean[j]) &&
        std::isfinite(spread[j])) {
      r = v / spread[j] - mean[j] / spread[j];
    }
    return r;
  };
  // Walks the scaled example's attributes in order: `emit(j, v)` with v the
  // held value, or 0.
  auto walk = [&moved, spread](const svm_example& e, auto&& emit) {
    long held = 0;
    std::size_t next = 0;
    for (;;) {
      while (held < e.length && spread[e.pairs[held].index] == 0) held++;
      const bool more_held = held < e.length;
      const bool more_moved = next < moved.size();
      if (!more_held && !more_moved) return;
      const int32_t j_held = more_held ? e.pairs[held].index : INT32_MAX;
      const int32_t j_moved = more_moved ? moved[next] : INT32_MAX;
      if (j_held <= j_moved) {
        emit(j_held, double(e.pairs[held].value));
        held++;
        if (j_held == j_moved) next++;
      } else {
        emit(j_moved, 0.0);
        next++;
      }
    }
  };
  for (slot& s : slots) {
    if (!s.owned) continue;
    svm_example& e = s.example;
    long length = 0;
    walk(e, [&length](int32_t, double) { length++; });
    std::unique_ptr<attribute_pair[]> pairs(new attribute_pair[length]);
    long made = 0;
    walk(e, [&](int32_t j, double v) {
      pairs[made].index = j;
      pairs[made].value = scaled(v, j);
      made++;
    });
    s.owned = std::move(pairs);
    e.pairs = s.owned.get();
    e.length = length;
    if (var[dim] != 0) {
      e.y = (e.y - exp[dim]) / var[dim];
    } else {
      e.y = e.y - exp[dim];
    }
  }
  // The labels changed: keep the label cache in step with the slots.
  if (ys_cache) {
    for (long i = 0; i < ys_cache_length; i++) ys_cache[i] = get_y(i);
  }
  scale_initialised = 1;
}

double example_set_c::unscale_y(double y) const {
  if (!exp || !var) return y;
  if (var[dim] == 0) return y + exp[dim];
  return y * var[dim] + exp[dim];
}

double example_set_c::get_y_var() const {
  if (!var || var[dim] == 0) return 1;
  return var[dim];
}

const double* example_set_c::get_exp() const { return exp.get(); }
const double* example_set_c::get_var() const { return var.get(); }

void example_set_c::scale_alphas(double factor) {
  long count = get_slot_count();
  for (long i = 0; i < count; i++) put_alpha(i, get_alpha(i) * factor);
  if (alphas_cache) {
    for (long i = 0; i < alphas_cache_length; i++) alphas_cache[i] = get_alpha(i);
  }
}
