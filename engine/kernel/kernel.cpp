// kernel_c: the kernel interface, the sparse products and the
// least-recently-used cache of kernel-matrix rows.
#include "engine/kernel/kernel.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/thread_pool.h"
#include "engine/data/example_set.h"

kernel_c::kernel_c() = default;

kernel_c::~kernel_c() { clean_cache(); }

void kernel_c::input(std::istream&) {
  throw read_exception("ERROR: Attempt to read in abstract kernel.");
}

void kernel_c::output(std::ostream& out) const { out << "Abstract kernel\n"; }

std::istream& operator>>(std::istream& in, kernel_c& kernel) {
  kernel.input(in);
  return in;
}

std::ostream& operator<<(std::ostream& out, const kernel_c& kernel) {
  kernel.output(out);
  return out;
}

// ---------------------------------------------------------------------------
// Sparse products. Both walk the two sorted attribute lists together by
// ascending index. When both examples hold every attribute from 0 on (the
// dense case), the terms are added in four interleaved partial sums, so
// that the additions do not wait on each other; the value then equals the
// one-by-one sum to rounding.

namespace {

// Both examples hold exactly the attributes 0 .. length - 1.
inline bool both_dense(const svm_example& x, const svm_example& y) {
  const long n = x.length;
  return n >= 8 && y.length == n && x.pairs[n - 1].index == n - 1 &&
         y.pairs[n - 1].index == n - 1;
}

// The dense sums keep four partial sums, s0 .. s3 for the terms k mod 4
// (the last terms into s0), and add them as (s0 + s1) + (s2 + s3). With
// SSE2 s0, s1 and s2, s3 are the two halves of two registers, each value
// read by a plain 8-byte load: left to itself GCC 12 pairs the loads of
// neighbouring 12-byte pairs through the stack, which took six times as
// long. Each half adds exactly what its scalar sum would.
#if defined(__SSE2__)
inline __m128d value_of(const attribute_pair& p) {
  return _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p)));
}

// The values of pairs k and k + 1.
inline __m128d two_values(const attribute_pair* p, long k) {
  return _mm_castsi128_pd(_mm_unpacklo_epi64(_mm_castpd_si128(value_of(p[k])),
                                             _mm_castpd_si128(value_of(p[k + 1]))));
}

inline double add_halves(__m128d s01, __m128d s23) {
  return (_mm_cvtsd_f64(s01) + _mm_cvtsd_f64(_mm_unpackhi_pd(s01, s01))) +
         (_mm_cvtsd_f64(s23) + _mm_cvtsd_f64(_mm_unpackhi_pd(s23, s23)));
}

// Term(a, b) is the product or the squared difference of two registers.
template <class Term>
double dense_sum(const attribute_pair* a, const attribute_pair* b, long n, Term term) {
  __m128d s01 = _mm_setzero_pd();
  __m128d s23 = _mm_setzero_pd();
  long k = 0;
  for (; k + 4 <= n; k += 4) {
    s01 = _mm_add_pd(s01, term(two_values(a, k), two_values(b, k)));
    s23 = _mm_add_pd(s23, term(two_values(a, k + 2), two_values(b, k + 2)));
  }
  for (; k < n; ++k) s01 = _mm_add_sd(s01, term(value_of(a[k]), value_of(b[k])));
  return add_halves(s01, s23);
}

struct product_term {
  __m128d operator()(__m128d x, __m128d y) const { return _mm_mul_pd(x, y); }
};
struct squared_difference_term {
  __m128d operator()(__m128d x, __m128d y) const {
    const __m128d d = _mm_sub_pd(x, y);
    return _mm_mul_pd(d, d);
  }
};
#else
template <class Term>
double dense_sum(const attribute_pair* a, const attribute_pair* b, long n, Term term) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  long k = 0;
  for (; k + 4 <= n; k += 4) {
    s0 += term(a[k].value, b[k].value);
    s1 += term(a[k + 1].value, b[k + 1].value);
    s2 += term(a[k + 2].value, b[k + 2].value);
    s3 += term(a[k + 3].value, b[k + 3].value);
  }
  for (; k < n; ++k) s0 += term(a[k].value, b[k].value);
  return (s0 + s1) + (s2 + s3);
}

struct product_term {
  double operator()(double x, double y) const { return x * y; }
};
struct squared_difference_term {
  double operator()(double x, double y) const {
    const double d = x - y;
    return d * d;
  }
};
#endif

}  // namespace

// GCC's straight-line vectoriser pairs the values of neighbouring
// attributes into vector registers through the stack (the twelve-byte
// pairs hold their doubles unaligned), one store-forwarding stall per
// pair: the two products below ran four times slower than with plain
// scalar loads. Each sum adds the same terms in the same order either way.
#if defined(__GNUC__) && !defined(__clang__)
#define BRINDLE_SCALAR_PAIRS __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define BRINDLE_SCALAR_PAIRS
#endif

BRINDLE_SCALAR_PAIRS
double kernel_c::innerproduct(const svm_example& x, const svm_example& y) {
  if (both_dense(x, y)) return dense_sum(x.pairs, y.pairs, x.length, product_term());
  const attribute_pair* a = x.pairs;
  const attribute_pair* a_end = a + x.length;
  const attribute_pair* b = y.pairs;
  const attribute_pair* b_end = b + y.length;
  double sum = 0.0;
  while (a < a_end && b < b_end) {
    const int32_t ia = a->index;
    const int32_t ib = b->index;
    if (ia == ib) {
      sum += a->value * b->value;
      ++a;
      ++b;
    } else if (ia < ib) {
      ++a;
    } else {
      ++b;
    }
  }
  return sum;
}

BRINDLE_SCALAR_PAIRS
double kernel_c::norm2(const svm_example& x, const svm_example& y) {
  if (both_dense(x, y)) return dense_sum(x.pairs, y.pairs, x.length, squared_difference_term());
  const attribute_pair* a = x.pairs;
  const attribute_pair* a_end = a + x.length;
  const attribute_pair* b = y.pairs;
  const attribute_pair* b_end = b + y.length;
  double sum = 0.0;
  while (a < a_end && b < b_end) {
    const int32_t ia = a->index;
    const int32_t ib = b->index;
    if (ia == ib) {
      const double d = a->value - b->value;
      sum += d * d;
      ++a;
      ++b;
    } else if (ia < ib) {
      sum += a->value * a->value;
      ++a;
    } else {
      sum += b->value * b->value;
      ++b;
    }
  }
  for (; a < a_end; ++a) sum += a->value * a->value;
  for (; b < b_end; ++b) sum += b->value * b->value;
  return sum;
}

// ---------------------------------------------------------------------------
// Kernel values.

double kernel_c::calculate_K(const svm_example& x, const svm_example& y) const {
  return innerproduct(x, y);
}

double kernel_c::calculate_K(long i, long j) const {
  return calculate_K(examples->get_example(i), examples->get_example(j));
}

bool kernel_c::spread_row_ready(const svm_example& x, row_scratch& scratch) const {
  const long set_dim = examples->get_dim();
  // On dense examples the plain merge is as fast and needs no scratch.
  if (2 * x.length >= set_dim) return false;
  if (static_cast<long>(scratch.values.size()) >= set_dim) return true;
  const int64_t bytes = static_cast<int64_t>(set_dim) * 9;
  if (bytes > std::max<int64_t>(int64_t(1) << 20, cache_mem / 8)) return false;
  // Once per binding (or when the set gained attributes): like a row
  // buffer, the scratch is then reused by every row.
  scratch.values.assign(static_cast<size_t>(set_dim), 0.0);
  scratch.present.assign(static_cast<size_t>(set_dim), 0);
  return true;
}

void kernel_c::compute_row(long i, double* row) const {
  const svm_example x = examples->get_example(i);
  for (long j = 0; j < examples_size; ++j) {
    row[j] = calculate_K(x, examples->get_example(j));
  }
}

void kernel_c::compute_row_part(long i, const long* cols, long from, long to, double* out,
                                row_scratch& scratch) const {
  // A kernel that only knows whole rows: compute the row and copy out the
  // columns asked for.
  (void)scratch;
  std::vector<double> row(static_cast<size_t>(std::max(examples_size, long(1))));
  // compute_row fills examples_size entries; a column beyond them (one the
  // kernel has not been told about) is computed pair by pair.
  compute_row(i, row.data());
  const svm_example x = examples->get_example(i);
  for (long c = from; c < to; ++c) {
    const long j = cols ? cols[c] : c;
    out[c - from] = j < examples_size ? row[j] : calculate_K(x, examples->get_example(j));
  }
}

void kernel_c::compute_K_part(long i, const long* cols, long from, long to, double* out) const {
  const svm_example x = examples->get_example(i);
  for (long c = from; c < to; ++c) {
    out[c - from] = calculate_K(x, examples->get_example(cols ? cols[c] : c));
  }
}

void kernel_c::dense_part(const dense_columns&, long i, const long* cols, long from, long to,
                          double* out) const {
  compute_K_part(i, cols, from, to, out);
}

void kernel_c::dense_rows(const dense_columns& d, const long* examples, long count, long from,
                          long to, double* const* out) const {
  for (long r = 0; r < count; ++r) dense_part(d, examples[r], nullptr, from, to, out[r]);
}

bool kernel_c::dense_values(const dense_columns&, const double* const*, long, long, long,
                            double* const*) const {
  return false;
}

// ---------------------------------------------------------------------------
// Values against a fixed list of examples.

support_kernel_c::support_kernel_c(const kernel_c& kernel, std::vector<svm_example> listed,
                                   long dim)
    : kernel_(kernel), listed_(std::move(listed)), dim_(dim) {
  if (!kernel_.uses_dense_columns() || !dense_.build(listed_, dim_)) {
    dense_ = dense_columns();
    return;
  }
  // A kernel that says it uses dense copies may still lack the routine for
  // examples outside them.
  std::vector<double> x(static_cast<size_t>(dim_), 0.0);
  std::vector<double> value(1);
  const double* xs = x.data();
  double* out = value.data();
  if (!kernel_.dense_values(dense_, &xs, 1, 0, 1, &out)) dense_ = dense_columns();
}

void support_kernel_c::rows(const svm_example* xs, long count, double* const* out,
                            std::vector<double>& scratch) const {
  const long m = size();
  // The examples that hold every attribute, their attributes side by side.
  std::vector<const double*> dense_x;
  std::vector<double*> dense_out;
  if (!dense_.empty()) {
    scratch.resize(static_cast<size_t>(count * dim_));
    for (long r = 0; r < count; ++r) {
      const svm_example& x = xs[r];
      if (x.length != dim_ || x.pairs[dim_ - 1].index != dim_ - 1) continue;
      double* copy = scratch.data() + r * dim_;
      for (long k = 0; k < dim_; ++k) copy[k] = x.pairs[k].value;
      dense_x.push_back(copy);
      dense_out.push_back(out[r]);
    }
    if (!dense_x.empty()) {
      kernel_.dense_values(dense_, dense_x.data(), static_cast<long>(dense_x.size()), 0, m,
                           dense_out.data());
    }
  }
  std::size_t next_dense = 0;
  for (long r = 0; r < count; ++r) {
    if (next_dense < dense_out.size() && dense_out[next_dense] == out[r]) {
      ++next_dense;
      continue;
    }
    for (long j = 0; j < m; ++j) {
      out[r][j] = kernel_.calculate_K(listed_[static_cast<size_t>(j)], xs[r]);
    }
  }
}

void support_kernel_c::rows_of(const example_set_c& set,
                               const std::function<void(long i, const double* row)>& take) const {
  const long n = set.size();
  if (n == 0) return;
  const long m = size();
  constexpr long block = 8;
  thread_pool_c& pool = thread_pool_c::shared();
  const int threads = in_parallel() ? pool.threads() : 1;
  struct scratch {
    std::vector<double> values;
    std::vector<double> attributes;
  };
  std::vector<scratch> scratches(static_cast<size_t>(threads));
  auto part = [&](long begin, long end, int worker) {
    scratch& own = scratches[static_cast<size_t>(worker)];
    own.values.resize(static_cast<size_t>(block * m));
    svm_example xs[block];
    double* out[block];
    for (long r0 = begin; r0 < end; r0 += block) {
      const long count = std::min(block, end - r0);
      for (long r = 0; r < count; ++r) {
        xs[r] = set.get_example(r0 + r);
        out[r] = own.values.data() + r * m;
      }
      rows(xs, count, out, own.attributes);
      for (long r = 0; r < count; ++r) take(r0 + r, out[r]);
    }
  };
  if (threads > 1) {
    pool.run(n, part, 2 * block);
  } else {
    part(0, n, 0);
  }
}

// ---------------------------------------------------------------------------
// Dense copies of dense sets.

bool dense_columns::build(const example_set_c& set) {
  std::vector<svm_example> all(static_cast<size_t>(set.size()));
  for (long j = 0; j < set.size(); ++j) all[static_cast<size_t>(j)] = set.get_example(j);
  return build(all, set.get_dim());
}

bool dense_columns::build(const std::vector<svm_example>& examples, long new_dim) {
  values.clear();
  n = static_cast<long>(examples.size());
  dim = new_dim;
  if (n == 0 || dim == 0) return false;
  for (const svm_example& e : examples) {
    if (e.length != dim || e.pairs[dim - 1].index != dim - 1) return false;
  }
  values.resize(static_cast<size_t>(n) * static_cast<size_t>(dim));
  for (long j = 0; j < n; ++j) {
    const svm_example& e = examples[static_cast<size_t>(j)];
    for (long k = 0; k < dim; ++k) values[static_cast<size_t>(k) * n + j] = e.pairs[k].value;
  }
  return true;
}

void dense_columns::swap(long i, long j) {
  if (values.empty()) return;
  for (long k = 0; k < dim; ++k) {
    double* column = values.data() + static_cast<size_t>(k) * n;
    std::swap(column[i], column[j]);
  }
}

// ---------------------------------------------------------------------------
// Binding and the cache.

void kernel_c::init(long kernel_cache, example_set_c* new_examples) {
  clean_cache();
  examples = new_examples;
  dim = examples->get_dim();
  cache_mem = static_cast<int64_t>(kernel_cache) * 1048576;
  const long s = examples->size();
  // At least one row always fits.
  if (cache_mem < row_cost(s)) cache_mem = row_cost(s);
  set_examples_size(s);
}

void kernel_c::clean_cache() {
  counter = 0;
  buffers = 0;
  rows.clear();
  rows.shrink_to_fit();
  last_used.clear();
  last_used.shrink_to_fit();
  index.clear();
  index.shrink_to_fit();
  cache_rows = 0;
  examples_size = 0;
}

long kernel_c::lookup(long i) const {
  long low = 0;
  long high = cache_rows;
  while (low < high) {
    const long mid = (low + high) / 2;
    if (index[mid] >= i) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return high;
}

int kernel_c::cached(long i) const {
  if (cache_rows == 0) return 0;
  const long pos = lookup(i);
  return (pos < cache_rows && index[pos] == i && last_used[pos] != 0) ? 1 : 0;
}

const double* kernel_c::get_row(long i) {
  if (cache_rows == 0) return nullptr;
  const long pos = lookup(i);
  long cand = (pos == cache_rows) ? pos - 1 : pos;

  if (!(index[cand] == i && last_used[cand] != 0)) {
    // Miss: choose the slot to reuse.
    long victim;
    if (index[cand] == i) {
      victim = cand;  // an invalidated row of i: recompute in place
    } else {
      // Least recently used; the last slot wins a tie, otherwise the
      // lowest-numbered slot with the smallest clock value.
      victim = cache_rows - 1;
      long min = last_used[victim];
      for (long k = 0; k < cache_rows; ++k) {
        if (last_used[k] < min) {
          min = last_used[k];
          victim = k;
        }
      }
    }
    std::vector<double> buffer = std::move(rows[victim]);
    // Close the gap so that index stays sorted.
    long target;
    if (pos <= victim) {
      for (long k = victim; k > pos; --k) {
        rows[k] = std::move(rows[k - 1]);
        index[k] = index[k - 1];
        last_used[k] = last_used[k - 1];
      }
      target = pos;
    } else {
      for (long k = victim; k <= pos - 2; ++k) {
        rows[k] = std::move(rows[k + 1]);
        index[k] = index[k + 1];
        last_used[k] = last_used[k + 1];
      }
      target = pos - 1;
    }
    if (buffer.empty()) {
      buffer.resize(static_cast<size_t>(examples_size));
      ++buffers;
    }
    rows[target] = std::move(buffer);
    compute_row(i, rows[target].data());
    index[target] = i;
    cand = target;
  }
  ++counter;
  last_used[cand] = counter;
  return rows[cand].data();
}

void kernel_c::overwrite(long i, long j) {
  if (cache_rows == 0 || buffers == 0) return;
  const long pi = lookup(i);
  const long pj = lookup(j);
  const bool has_i = pi < cache_rows && index[pi] == i;
  const bool has_j = pj < cache_rows && index[pj] == j;
  if (has_i && has_j) {
    std::swap(rows[pi], rows[pj]);
    last_used[pi] = last_used[pj];
  } else if (has_i) {
    last_used[pi] = 0;
  } else if (has_j) {
    last_used[pj] = 0;
  }
  for (long k = 0; k < cache_rows; ++k) {
    std::vector<double>& row = rows[k];
    if (!row.empty()) row[i] = row[j];
  }
}

void kernel_c::set_examples_size(long n) {
  const long es = examples_size;
  if (n > es) {
    clean_cache();
    examples_size = n;
    cache_rows = static_cast<long>(std::min<int64_t>(n, cache_mem / row_cost(n)));
    rows.assign(static_cast<size_t>(cache_rows), std::vector<double>());
    last_used.assign(static_cast<size_t>(cache_rows), 0);
    index.assign(static_cast<size_t>(cache_rows) + 1, n);
  } else if (n < es) {
    const long r = static_cast<long>(std::min<int64_t>(n, cache_mem / row_cost(n)));
    if (r >= cache_rows) return;  // the cache would not get smaller
    std::vector<std::vector<double>> new_rows(static_cast<size_t>(r));
    std::vector<long> new_last_used(static_cast<size_t>(r), 0);
    std::vector<long> new_index(static_cast<size_t>(r) + 1, n);
    long kept = 0;
    for (long k = 0; k < cache_rows && kept < r; ++k) {
      if (last_used[k] > 0) {
        // The buffer is handed over as it is. Copying every kept row to
        // the new length cost a pass over the whole cache each time the
        // trainer shrank by a few examples (the nu trainers do so every few
        // iterations), more than the training itself. Only the first n
        // entries are read, and the kept buffers never hold more than the
        // cache held before.
        new_rows[kept] = std::move(rows[k]);
        new_last_used[kept] = last_used[k];
        new_index[kept] = index[k];
        ++kept;
      }
    }
    rows = std::move(new_rows);
    buffers = 0;
    for (const std::vector<double>& row : rows) buffers += row.empty() ? 0 : 1;
    last_used = std::move(new_last_used);
    index = std::move(new_index);
    cache_rows = r;
    examples_size = n;
  }
}

int kernel_c::check() {
  int result = 1;
  output_stream << "Checking cache\n";
  for (long k = 0; k < cache_rows; ++k) {
    if (rows[k].empty()) {
      output_stream << "ERROR: row[" << k << "] = 0\n";
      result = 0;
    }
  }
  output_stream << "rows[i] checked\n";
  if (!index.empty()) {
    long prev = index[0];
    for (long k = 0; k <= cache_rows; ++k) {
      if (index[k] < 0) {
        output_stream << "ERROR: index[" << k << "] = " << index[k] << "\n";
        result = 0;
      }
      if (index[k] > examples_size) {
        output_stream << "ERROR: index[" << k << "] = " << index[k] << "\n";
        result = 0;
      }
      if (index[k] < prev) {
        output_stream << "ERROR: index[" << k << "] descending\n";
        result = 0;
      }
      prev = index[k];
    }
  }
  output_stream << "index[i] checked\n";
  for (long k = 0; k < cache_rows; ++k) {
    if (last_used[k] < 0) {
      output_stream << "ERROR: last_used[" << k << "] = " << last_used[k] << "\n";
      result = 0;
    }
    if (last_used[k] > counter) {
      output_stream << "ERROR: last_used[" << k << "] = " << last_used[k] << "\n";
      result = 0;
    }
  }
  output_stream << "last_used[i] checked\n";
  // Touch every buffer by moving it to a fresh copy, so that a row with a
  // damaged extent shows up under a memory checker.
  output_stream << "complete cache test\n";
  for (long k = 0; k < cache_rows; ++k) {
    output_stream << k << " ";
    output_stream.flush();
    if (!rows[k].empty()) {
      std::vector<double> copy(rows[k]);
      rows[k] = std::move(copy);
    }
  }
  output_stream << "cache test succeeded\n";
  return result;
}
