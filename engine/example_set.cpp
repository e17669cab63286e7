// example_set_c: the container of examples and its scaling.
#include "engine/example_set.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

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

void example_set_c::scale(int scale_y) {
  const long n = example_count;
  if (n == 0) return;
  new_scaling_arrays();
  for (const slot& s : slots) {
    if (!s.owned) continue;
    const svm_example& e = s.example;
    for (long k = 0; k < e.length; k++) {
      double v = e.pairs[k].value;
      exp[e.pairs[k].index] += v;
      var[e.pairs[k].index] += v * v;
    }
    exp[dim] += e.y;
    var[dim] += e.y * e.y;
  }
  for (long j = 0; j <= dim; j++) {
    // An attribute no example holds stays at 0 and 0, and is not written.
    if (exp[j] == 0 && var[j] == 0) continue;
    exp[j] = exp[j] / n;
    if (n > 1) {
      var[j] = (var[j] - n * exp[j] * exp[j]) / (n - 1);
      var[j] = var[j] > 0 ? std::sqrt(var[j]) : 0;
    } else {
      var[j] = 0;  // one example has no spread
    }
  }
  if (!scale_y) {
    exp[dim] = 0;
    var[dim] = 0;
  }
  do_scale();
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
  // The attributes that take part (scale not 0; a NaN counts as not 0),
  // found once: each example then costs its own pairs plus one pair per
  // taking part attribute, however high the attribute indices go.
  std::vector<int32_t> kept;
  for (long j = 0; j < dim; j++) {
    if (var[j] != 0) kept.push_back(static_cast<int32_t>(j));
  }
  const long k = static_cast<long>(kept.size());
  for (slot& s : slots) {
    if (!s.owned) continue;
    svm_example& e = s.example;
    std::unique_ptr<attribute_pair[]> pairs(new attribute_pair[k]);
    long old = 0;
    for (long made = 0; made < k; made++) {
      const int32_t j = kept[made];
      while (old < e.length && e.pairs[old].index < j) old++;
      const bool present = old < e.length && e.pairs[old].index == j;
      const double v = present ? double(e.pairs[old].value) : 0;
      pairs[made].index = j;
      pairs[made].value = (v - exp[j]) / var[j];
    }
    s.owned = std::move(pairs);
    e.pairs = s.owned.get();
    e.length = k;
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
