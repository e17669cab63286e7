// Kernels of the Brindle engine: the kernel interface with its
// least-recently-used cache of kernel-matrix rows, the ten elementary
// kernels, the composite and user kernels, and the reader of kernel
// definitions (kernel_container_c).
#ifndef BRINDLE_KERNEL_H
#define BRINDLE_KERNEL_H

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/globals.h"

class example_set_c;

// The attribute values of a set in which every example holds every
// attribute, stored attribute by attribute (values[k * n + j] is attribute
// k of example j): a row of kernel values then walks memory in order and
// the compiler can vectorise it. Follows the set's swaps through swap().
struct dense_columns {
  long n = 0;
  long dim = 0;
  std::vector<double> values;
  // Copies `set`; false (and left empty) when some example lacks an
  // attribute, or the set has none.
  bool build(const example_set_c& set);
  // The same for a list of examples of `dim` attributes.
  bool build(const std::vector<svm_example>& examples, long dim);
  void swap(long i, long j);
  bool empty() const { return values.empty(); }
};

// Base of every kernel. Besides the kernel function it owns a cache of
// whole kernel-matrix rows of the bound example set.
//
// What the cache promises:
// 1. get_row lends a pointer into memory the kernel owns; never free it,
//    never write through it.
// 2. The row stays valid until the next get_row, overwrite,
//    set_examples_size, init or clean_cache on the same kernel.
// 3. Entry j of the row of i is calculate_K(example i, example j) for the
//    examples as they stood when the row was computed; the cache learns of
//    changes only through overwrite and set_examples_size.
// 4. After overwrite(i, j): the row of i is the former row of j (both
//    cached) or is recomputed on demand; entry i of every cached row holds
//    its former entry j; entry j is left as it was.
// 5. calculate_K never touches the cache.
class kernel_c {
 public:
  kernel_c();
  virtual ~kernel_c();
  kernel_c(const kernel_c&) = delete;
  kernel_c& operator=(const kernel_c&) = delete;

  // Reads the kernel's parameter lines (the stream stands after the
  // keyword of the `type` line) up to a line beginning with '@' (left
  // unread) or the end of input. Throws read_exception.
  virtual void input(std::istream& in);
  // Writes the kernel's definition text.
  virtual void output(std::ostream& out) const;

  // Binds the kernel to `examples` (not owned) and sizes an empty cache of
  // `kernel_cache` megabytes (at least one row) for all its examples.
  virtual void init(long kernel_cache, example_set_c* examples);
  // The example at position i has been replaced by the one at position j.
  virtual void overwrite(long i, long j);
  // K of examples i and j of the bound set; never uses the cache.
  virtual double calculate_K(long i, long j) const;
  // The kernel function itself; the base version is the dot product.
  virtual double calculate_K(const svm_example& x, const svm_example& y) const;
  // Fills row[j] = calculate_K(example i, example j), j < examples_size.
  virtual void compute_row(long i, double* row) const;

  // Scratch a row routine may use while it runs; one per thread.
  struct row_scratch {
    std::vector<double> values;
    std::vector<unsigned char> present;
  };
  // Entries [from, to) of the row of example i, exactly as compute_row
  // gives them, into out[0 .. to - from). With `cols`, the entries are
  // those of the examples cols[from .. to) instead. When rows_in_parallel()
  // is true this reads only constant state and `scratch`, so several
  // threads may call it at once, each with its own scratch. The base
  // version goes through compute_row (for kernels that have only that).
  virtual void compute_row_part(long i, const long* cols, long from, long to, double* out,
                                row_scratch& scratch) const;
  // calculate_K(i, j) of the bound set for the same columns, into out; the
  // same rule on threads.
  virtual void compute_K_part(long i, const long* cols, long from, long to, double* out) const;
  // Whether the two routines above may run on several threads at once.
  virtual bool rows_in_parallel() const { return false; }
  // Whether the kernel has a routine for sets held as dense_columns, whose
  // values equal both compute_row's and calculate_K's on such a set.
  virtual bool uses_dense_columns() const { return false; }
  // That routine: the values of example i against the columns (as for
  // compute_row_part) of `d`, which mirrors the bound set. Thread-safe.
  virtual void dense_part(const dense_columns& d, long i, const long* cols, long from, long to,
                          double* out) const;
  // The same for `count` examples at once over the columns from .. to:
  // out[r][c - from] is the value of examples[r] against column c. A kernel
  // that computes them in one pass reads each column once for all the rows;
  // this version calls dense_part for each.
  virtual void dense_rows(const dense_columns& d, const long* examples, long count, long from,
                          long to, double* const* out) const;
  // The values of `count` examples that are not in `d`, each given by all
  // d.dim of its attributes (xs[r][k]), against the columns from .. to of
  // `d`: out[r][c - from] equals calculate_K(column c, x_r) for an x_r
  // that holds every attribute. Thread-safe. False (nothing written) for a
  // kernel without such a routine.
  virtual bool dense_values(const dense_columns& d, const double* const* xs, long count, long from,
                            long to, double* const* out) const;

  // Row of example i through the cache (see the promises above). Returns
  // nullptr only when the cache has no slots (no examples).
  const double* get_row(long i);
  // Changes the number of examples the cache covers.
  void set_examples_size(long n);
  // 1 if a valid row of example i is cached.
  int cached(long i) const;
  // First slot whose index is >= i, or cache_rows.
  long lookup(long i) const;
  // Drops every row and the cache arrays; the binding stays.
  void clean_cache();
  // Diagnostic consistency check written to output_stream; 1 when sound.
  int check();

  static double innerproduct(const svm_example& x, const svm_example& y);
  static double norm2(const svm_example& x, const svm_example& y);

  // Number of attributes the kernel works with; set by init, or by an
  // enclosing composite kernel after the sub-kernel's init.
  long get_dim() const { return dim; }
  void set_dim(long d) { dim = d; }
  example_set_c* get_examples() const { return examples; }

  // Read-only views of the cache, for diagnostics and tests.
  long get_counter() const { return counter; }
  long get_cache_rows() const { return cache_rows; }
  int64_t get_cache_mem() const { return cache_mem; }
  long get_examples_size() const { return examples_size; }
  long index_at(long k) const { return index[k]; }  // k <= cache_rows
  long last_used_at(long k) const { return last_used[k]; }
  // Buffer of slot k, nullptr when the slot never received one.
  const double* row_at(long k) const { return rows[k].empty() ? nullptr : rows[k].data(); }

  // Bytes one cached row costs: 8 per entry plus 12 of bookkeeping.
  static int64_t row_cost(long n) { return static_cast<int64_t>(n) * 8 + 12; }

 protected:
  long counter = 0;
  long cache_rows = 0;
  int64_t cache_mem = 0;
  long examples_size = 0;
  std::vector<std::vector<double>> rows;  // empty vector: no buffer yet
  // Slots of `rows` with a buffer: while there is none (a kernel whose
  // rows come from a trainer's own cache), overwrite has nothing to do.
  long buffers = 0;
  std::vector<long> last_used;            // 0: the slot holds no valid row
  std::vector<long> index;                // cache_rows + 1 entries, last is a sentinel
  example_set_c* examples = nullptr;      // borrowed
  long dim = 0;
  // Whether the row of x may be computed by spreading x over the dense
  // scratch below: x must be sparse against the bound set's attributes, and
  // the scratch (allocated at the first such row) must not cost more than
  // an eighth of the cache budget or 1 MB.
  bool spread_row_ready(const svm_example& x, row_scratch& scratch) const;
  // Scratch of compute_row (values and presence per attribute of the
  // example whose row is being computed), all zero between rows.
  mutable row_scratch own_scratch;
};

std::istream& operator>>(std::istream& in, kernel_c& kernel);
std::ostream& operator<<(std::ostream& out, const kernel_c& kernel);

// The kernel values of many examples against a fixed list of examples (a
// model's support vectors), a block of examples at a time. When the kernel
// has a dense routine and the listed examples hold every attribute, they
// are copied attribute by attribute and every example that holds every
// attribute too is computed against all of them in one vectorised pass;
// the others take the pair kernel. Either way each value equals
// calculate_K(listed example, x) bit for bit.
class support_kernel_c {
 public:
  // `kernel` and the examples' attributes must outlive this object.
  support_kernel_c(const kernel_c& kernel, std::vector<svm_example> listed, long dim);
  long size() const { return static_cast<long>(listed_.size()); }
  // out[r][j] = calculate_K(listed j, xs[r]) for r < count, j < size().
  // Thread-safe when the kernel's rows_in_parallel() is; `scratch` is the
  // caller's (one per thread).
  void rows(const svm_example* xs, long count, double* const* out,
            std::vector<double>& scratch) const;
  // Whether rows() may run on several threads at once.
  bool in_parallel() const { return kernel_.rows_in_parallel(); }
  // Calls take(i, row) for every example i of `set` with its row of
  // values (as rows() gives it, valid during the call), examples a block
  // at a time, on the thread pool when in_parallel(): `take` must then be
  // safe to call for different examples at once.
  void rows_of(const example_set_c& set,
               const std::function<void(long i, const double* row)>& take) const;

 private:
  const kernel_c& kernel_;
  std::vector<svm_example> listed_;
  long dim_;
  dense_columns dense_;  // empty: every value through the pair kernel
};

// ---------------------------------------------------------------------------
// Elementary kernels. Each constructor with arguments sets the parameters
// directly (for code that builds a kernel without reading a definition).

class kernel_dot_c final : public kernel_c {
 public:
  using kernel_c::calculate_K;
  void input(std::istream& in) override;
  void output(std::ostream& out) const override;
  double calculate_K(const svm_example& x, const svm_example& y) const override;
  void compute_row(long i, double* row) const override;
  void compute_row_part(long i, const long* cols, long from, long to, double* out,
                        row_scratch& scratch) const override;
  void compute_K_part(long i, const long* cols, long from, long to, double* out) const override;
  bool rows_in_parallel() const override { return true; }
  bool uses_dense_columns() const override { return true; }
  void dense_part(const dense_columns& d, long i, const long* cols, long from, long to,
                  double* out) const override;
  bool dense_values(const dense_columns& d, const double* const* xs, long count, long from,
                    long to, double* const* out) const override;
};

class kernel_lin_dot_c final : public kernel_c {
 public:
  kernel_lin_dot_c() = default;
  kernel_lin_dot_c(double a_in, double b_in) : a(a_in), b(b_in) {}
  using kernel_c::calculate_K;
  void input(std::istream& in) override;
  void output(std::ostream& out) const override;
  double calculate_K(const svm_example& x, const svm_example& y) const override;
  void compute_row(long i, double* row) const override;
  void compute_row_part(long i, const long* cols, long from, long to, double* out,
                        row_scratch& scratch) const override;
  void compute_K_part(long i, const long* cols, long from, long to, double* out) const override;
  bool rows_in_parallel() const override { return true; }
  bool uses_dense_columns() const override { return true; }
  void dense_part(const dense_columns& d, long i, const long* cols, long from, long to,
                  double* out) const override;
  bool dense_values(const dense_columns& d, const double* const* xs, long count, long from,
                    long to, double* const* out) const override;
  double a = 1.0;
  double b = 0.0;
};

class kernel_polynomial_c final : public kernel_c {
 public:
  kernel_polynomial_c() = default;
  explicit kernel_polynomial_c(long degree_in) : degree(degree_in) {}
  kernel_polynomial_c(long degree_in, double a_in, double b_in)
      : degree(degree_in), a(a_in), b(b_in) {}
  using kernel_c::calculate_K;
  void input(std::istream& in) override;
  void output(std::ostream& out) const override;
  double calculate_K(const svm_example& x, const svm_example& y) const override;
  void compute_row(long i, double* row) const override;
  void compute_row_part(long i, const long* cols, long from, long to, double* out,
                        row_scratch& scratch) const override;
  void compute_K_part(long i, const long* cols, long from, long to, double* out) const override;
  bool rows_in_parallel() const override { return true; }
  bool uses_dense_columns() const override { return true; }
  void dense_part(const dense_columns& d, long i, const long* cols, long from, long to,
                  double* out) const override;
  bool dense_values(const dense_columns& d, const double* const* xs, long count, long from,
                    long to, double* const* out) const override;
  // K(x, y) = (a <x, y> + b)^degree; a and b are 1 unless the definition
  // names them (LIBSVM's gamma and coef0).
  long degree = 1;
  double a = 1.0;
  double b = 1.0;
};

class kernel_radial_c final : public kernel_c {
 public:
  kernel_radial_c() = default;
  explicit kernel_radial_c(double gamma_in) : gamma(gamma_in) {}
  using kernel_c::calculate_K;
  void input(std::istream& in) override;
  void output(std::ostream& out) const override;
  double calculate_K(const svm_example& x, const svm_example& y) const override;
  void compute_row(long i, double* row) const override;
  void compute_row_part(long i, const long* cols, long from, long to, double* out,
                        row_scratch& scratch) const override;
  void compute_K_part(long i, const long* cols, long from, long to, double* out) const override;
  bool rows_in_parallel() const override { return true; }
  bool uses_dense_columns() const override { return true; }
  void dense_part(const dense_columns& d, long i, const long* cols, long from, long to,
                  double* out) const override;
  bool dense_values(const dense_columns& d, const double* const* xs, long count, long from,
                    long to, double* const* out) const override;
  void dense_rows(const dense_columns& d, const long* examples, long count, long from, long to,
                  double* const* out) const override;
  double gamma = 1.0;
};

class kernel_neural_c final : public kernel_c {
 public:
  kernel_neural_c() = default;
  kernel_neural_c(double a_in, double b_in) : a(a_in), b(b_in) {}
  using kernel_c::calculate_K;
  void input(std::istream& in) override;
  void output(std::ostream& out) const override;
  double calculate_K(const svm_example& x, const svm_example& y) const override;
  void compute_row(long i, double* row) const override;
  void compute_row_part(long i, const long* cols, long from, long to, double* out,
                        row_scratch& scratch) const override;
  void compute_K_part(long i, const long* cols, long from, long to, double* out) const override;
  bool rows_in_parallel() const override { return true; }
  bool uses_dense_columns() const override { return true; }
  void dense_part(const dense_columns& d, long i, const long* cols, long from, long to,
                  double* out) const override;
  bool dense_values(const dense_columns& d, const double* const* xs, long count, long from,
                    long to, double* const* out) const override;
  double a = 1.0;
  double b = 1.0;
};

class kernel_anova_c final : public kernel_c {
 public:
  kernel_anova_c() = default;
  kernel_anova_c(double gamma_in, long degree_in) : degree(degree_in), gamma(gamma_in) {}
  using kernel_c::calculate_K;
  void input(std::istream& in) override;
  void output(std::ostream& out) const override;
  double calculate_K(const svm_example& x, const svm_example& y) const override;
  void compute_row(long i, double* row) const override;
  void compute_row_part(long i, const long* cols, long from, long to, double* out,
                        row_scratch& scratch) const override;
  bool rows_in_parallel() const override { return true; }
  long degree = 1;
  double gamma = 1.0;
};

class kernel_exponential_c final : public kernel_c {
 public:
  kernel_exponential_c() = default;
  explicit kernel_exponential_c(double lambda_in) : lambda(lambda_in) {}
  using kernel_c::calculate_K;
  void input(std::istream& in) override;
  void output(std::ostream& out) const override;
  double calculate_K(const svm_example& x, const svm_example& y) const override;
  void compute_row(long i, double* row) const override;
  void compute_row_part(long i, const long* cols, long from, long to, double* out,
                        row_scratch& scratch) const override;
  bool rows_in_parallel() const override { return true; }
  double lambda = 1.0;
};

class kernel_fourier_c final : public kernel_c {
 public:
  kernel_fourier_c() = default;
  explicit kernel_fourier_c(long n_in) : N(n_in) {}
  using kernel_c::calculate_K;
  void input(std::istream& in) override;
  void output(std::ostream& out) const override;
  double calculate_K(const svm_example& x, const svm_example& y) const override;
  void compute_row(long i, double* row) const override;
  void compute_row_part(long i, const long* cols, long from, long to, double* out,
                        row_scratch& scratch) const override;
  bool rows_in_parallel() const override { return true; }
  long N = 1;
};

class kernel_reg_fourier_c final : public kernel_c {
 public:
  kernel_reg_fourier_c() = default;
  explicit kernel_reg_fourier_c(double q_in) : q(q_in) {}
  using kernel_c::calculate_K;
  void input(std::istream& in) override;
  void output(std::ostream& out) const override;
  double calculate_K(const svm_example& x, const svm_example& y) const override;
  void compute_row(long i, double* row) const override;
  void compute_row_part(long i, const long* cols, long from, long to, double* out,
                        row_scratch& scratch) const override;
  bool rows_in_parallel() const override { return true; }
  double q = 0.5;
};

class kernel_zero_c final : public kernel_c {
 public:
  using kernel_c::calculate_K;
  void input(std::istream& in) override;
  void output(std::ostream& out) const override;
  double calculate_K(const svm_example& x, const svm_example& y) const override;
  void compute_row(long i, double* row) const override;
  void compute_row_part(long i, const long* cols, long from, long to, double* out,
                        row_scratch& scratch) const override;
  bool rows_in_parallel() const override { return true; }
};

// ---------------------------------------------------------------------------
// Composite kernels. They own their sub-kernels. A definition whose parts
// or ranges are missing is rejected when read, so a composite that came
// out of a successful read always has all of them.

// Sum of part kernels, each applied to its own range of attributes
// (renumbered from 0 within the range).
class kernel_aggregation_c : public kernel_c {
 public:
  kernel_aggregation_c() = default;
  using kernel_c::calculate_K;
  void input(std::istream& in) override;
  void output(std::ostream& out) const override;
  void init(long kernel_cache, example_set_c* examples) override;
  double calculate_K(const svm_example& x, const svm_example& y) const override;
  // Writes the text shared by both aggregation kernels.
  void output_aggregation(std::ostream& out) const;

  // Adds a part over the 0-based attribute range [from, to), for code that
  // builds an aggregation without reading a definition.
  void add_part(std::unique_ptr<kernel_c> part, long from_index, long to_index);
  long get_number_parts() const { return number_parts; }
  const kernel_c* get_part(long i) const { return parts[i].get(); }

 protected:
  // Restricts x to part i's range into `part` (storage grows as needed).
  void restrict_to_part(const svm_example& x, long i, std::vector<attribute_pair>& storage,
                        svm_example& part) const;

  long number_parts = 0;
  std::vector<std::unique_ptr<kernel_c>> parts;
  std::vector<long> from;  // first attribute index of each part, 0-based
  std::vector<long> to;    // attribute index bound of each part, exclusive
  // Scratch for the restricted examples; grows when an example needs more.
  mutable std::vector<attribute_pair> x_storage;
  mutable std::vector<attribute_pair> y_storage;
};

// Product of the part kernels.
class kernel_prod_aggregation_c final : public kernel_aggregation_c {
 public:
  using kernel_c::calculate_K;
  void output(std::ostream& out) const override;
  double calculate_K(const svm_example& x, const svm_example& y) const override;
};

// a * K + b of one sub-kernel K.
class kernel_lintransform_c final : public kernel_c {
 public:
  kernel_lintransform_c() = default;
  kernel_lintransform_c(std::unique_ptr<kernel_c> sub, double a_in, double b_in)
      : sub_kernel(std::move(sub)), a(a_in), b(b_in) {}
  using kernel_c::calculate_K;
  void input(std::istream& in) override;
  void output(std::ostream& out) const override;
  void init(long kernel_cache, example_set_c* examples) override;
  double calculate_K(const svm_example& x, const svm_example& y) const override;
  const kernel_c* get_sub_kernel() const { return sub_kernel.get(); }
  std::unique_ptr<kernel_c> sub_kernel;
  double a = 1.0;
  double b = 0.0;
};

// Normalised kernel K(x, y) / sqrt(K(x, x) K(y, y)) of an inner kernel.
// Rows use the square roots of K(i, i) computed at init.
class kernel_regularized_c final : public kernel_c {
 public:
  kernel_regularized_c() = default;
  explicit kernel_regularized_c(std::unique_ptr<kernel_c> inner_in) : inner(std::move(inner_in)) {}
  using kernel_c::calculate_K;
  void input(std::istream& in) override;
  void output(std::ostream& out) const override;
  void init(long kernel_cache, example_set_c* examples) override;
  void overwrite(long i, long j) override;
  double calculate_K(const svm_example& x, const svm_example& y) const override;
  void compute_row(long i, double* row) const override;
  const kernel_c* get_inner() const { return inner.get(); }
  double norm_at(long i) const { return norms[i]; }

 private:
  std::vector<double> norms;
  std::unique_ptr<kernel_c> inner;
};

// User kernels: free parameter slots; the value is the dot product (user)
// or the squared distance (user2).
class kernel_user_c final : public kernel_c {
 public:
  using kernel_c::calculate_K;
  void input(std::istream& in) override;
  void output(std::ostream& out) const override;
  double calculate_K(const svm_example& x, const svm_example& y) const override;
  long param_i_1 = 0, param_i_2 = 0, param_i_3 = 0, param_i_4 = 0, param_i_5 = 0;
  double param_f_1 = 0.0, param_f_2 = 0.0, param_f_3 = 0.0, param_f_4 = 0.0, param_f_5 = 0.0;
};

class kernel_user2_c final : public kernel_c {
 public:
  using kernel_c::calculate_K;
  void input(std::istream& in) override;
  void output(std::ostream& out) const override;
  double calculate_K(const svm_example& x, const svm_example& y) const override;
  static constexpr long number_param = 100;
  std::vector<long> param_i = std::vector<long>(number_param, 0);
  std::vector<double> param_f = std::vector<double>(number_param, 0.0);
};

// ---------------------------------------------------------------------------
// Reads a kernel definition: comment and empty lines, the head line
// "type KEYWORD", then the kernel's own lines, up to a line beginning with
// '@' or the end of input. An empty definition means the dot kernel.
class kernel_container_c {
 public:
  kernel_container_c() = default;
  ~kernel_container_c() = default;  // destroys a kernel nobody took
  kernel_container_c(const kernel_container_c&) = delete;
  kernel_container_c& operator=(const kernel_container_c&) = delete;

  // Hands the kernel read over to the caller; when none is held, a dot
  // kernel (is_linear 1). The container is empty afterwards.
  std::unique_ptr<kernel_c> get_kernel();
  // Drops a held kernel.
  void clear();
  // The held kernel, nullptr when none (the container keeps it).
  const kernel_c* held_kernel() const { return kernel.get(); }

  // 1 when the kernel read is the plain dot kernel (a `dot` definition, an
  // empty definition, or the default of get_kernel); 0 after any other
  // `type` line, also when that kernel's reader then failed.
  int is_linear = 0;

  friend std::istream& operator>>(std::istream& in, kernel_container_c& container);
  friend std::ostream& operator<<(std::ostream& out, const kernel_container_c& container);

 private:
  std::unique_ptr<kernel_c> kernel;
};

// Reads one definition. Throws read_exception ("kernel type has to be
// defined first", "Unknown kernel type: " KEYWORD, or the kernel's own).
std::istream& operator>>(std::istream& in, kernel_container_c& container);
// Writes the held kernel's definition, or "Empty kernel".
std::ostream& operator<<(std::ostream& out, const kernel_container_c& container);

#endif
