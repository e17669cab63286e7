// example_set_c: a set of sparse examples with labels, multipliers, the
// threshold b, per-attribute scaling data and the layout of its text form.
#ifndef BRINDLE_EXAMPLE_SET_H
#define BRINDLE_EXAMPLE_SET_H

#include <cstdlib>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/globals.h"

class example_set_c {
 public:
  example_set_c();
  example_set_c(long ignored, long dim);
  ~example_set_c();
  example_set_c(const example_set_c&) = delete;
  example_set_c& operator=(const example_set_c&) = delete;

  void init(long ignored, long dim);
  void clear();

  void set_format(const example_format& new_format);
  const example_format& get_format() const;
  void set_filename(const std::string& name);
  const std::string& get_filename() const;
  // The number of examples the text declared ("number") when the examples
  // read did not match it; 0 when they did or none was declared. A model
  // file cut short shows here.
  long get_declared_number() const { return declared_number; }
  void set_declared_number(long declared) { declared_number = declared; }
  void set_dim(long d);  // throws general_exception when d < dim
  long get_dim() const;

  long size() const;
  long size_pos() const;
  long size_neg() const;

  // values: dim attribute values, then y, then alpha.
  void put_example(long pos, const double* values);
  void put_example(const double* values);
  void put_example(long pos, const svm_example& e);
  void put_example(const svm_example& e);
  svm_example get_example(long i) const;

  void put_y(long i, double y);
  double get_y(long i) const;
  void put_alpha(long i, double a);
  double get_alpha(long i) const;
  void put_b(double new_b);
  double get_b() const;
  double* get_alphas();  // owned by the set; invalid after the slot count changes
  double* get_ys();

  int initialised_y() const;
  int initialised_alpha() const;
  int initialised_scale() const;
  int initialised_pattern_y() const;
  void set_initialised_y();
  void set_initialised_alpha();

  void resize(long n);
  void compress();
  void swap(long i, long j);
  void permute();  // uniform shuffle with the process-wide generator

  void clear_alpha();
  double sum() const;

  // Scaling. `centred` moves every attribute to mean 0 and divides it by
  // its spread (the sample standard deviation); `spread` divides it by its
  // spread only, so that zeros stay zeros and a sparse set stays sparse
  // (the means it records are 0, and test sets and the way back follow).
  // `chosen` lets the set pick: spread for a set read from sparse lines
  // that centring would give more than twice the pairs it holds, centred
  // otherwise. The labels, one per example, are centred in either form.
  // Throws general_exception, with the set unchanged, when an attribute
  // (or a label to be scaled) holds a value too large to scale.
  enum class scale_form { chosen, centred, spread };
  void scale(int scale_y = 1, scale_form form = scale_form::chosen);
  // The form the last scale(scale_y, form) applied; chosen before any.
  scale_form get_scale_form() const { return applied_form; }
  void scale(const double* exp_in, const double* var_in, long d);
  void put_Exp_Var(const double* exp_in, const double* var_in);
  void do_scale();
  double unscale_y(double y) const;
  double get_y_var() const;
  const double* get_exp() const;  // nullptr when absent
  const double* get_var() const;
  void scale_alphas(double factor);

  // Text form.
  void output_ys(std::ostream& out) const;
  friend std::istream& operator>>(std::istream& in, example_set_c& set);
  friend std::ostream& operator<<(std::ostream& out, example_set_c& set);

  long get_slot_count() const;  // number of slots, for tests of the growth rule

  // Stores an example given by its pairs (sorted by strictly increasing
  // index, every index below dim) at position `pos`, with the growth,
  // counting, cache and label rules of put_example.
  void put_example_pairs(long pos, const attribute_pair* pairs, long length,
                         double y, double alpha);

 private:
  friend class example_set_reader;

  // One slot: the example and the pairs array it owns. A slot holds an
  // example when `owned` is set (an example without attributes owns an
  // empty array).
  struct slot {
    svm_example example;
    std::unique_ptr<attribute_pair[]> owned;
  };

  void store(long pos, std::unique_ptr<attribute_pair[]> pairs, long length,
             double y, double alpha);
  void free_caches();
  // Replaces exp and var by dim + 1 zeros each.
  void new_scaling_arrays();
  // The form scale(scale_y, chosen) takes for this set.
  scale_form chosen_form(long present, long stored) const;
  // The spread form's figures for the attributes (the label entry is left
  // alone): `mean` and `spread` come in as zeros and leave as 0 and the
  // spread; `shift` holds the power of two each attribute is divided by.
  void spread_statistics(const double* shift, double* mean, double* spread) const;
  // Copies entries 0 .. count - 1 of the two arrays that hold data.
  void copy_scaling(const double* exp_in, const double* var_in, long count);
  void label_rule(double y);

  long example_count = 0;
  std::vector<slot> slots;  // slots.size() is the slot count
  double b = 0;
  // The scaling arrays come from calloc (see new_scaling_arrays).
  struct free_deleter {
    void operator()(double* p) const { std::free(p); }
  };
  std::unique_ptr<double[], free_deleter> exp;  // dim + 1 entries, or none
  std::unique_ptr<double[], free_deleter> var;
  int y_initialised = 0;
  int alpha_initialised = 0;
  int scale_initialised = 0;
  scale_form applied_form = scale_form::chosen;
  int pattern_y_initialised = 1;
  std::unique_ptr<double[]> alphas_cache;
  long alphas_cache_length = 0;
  std::unique_ptr<double[]> ys_cache;
  long ys_cache_length = 0;
  long dim = 0;
  std::string filename;
  long declared_number = 0;
  example_format format;
};

std::istream& operator>>(std::istream& in, example_set_c& set);
std::ostream& operator<<(std::ostream& out, example_set_c& set);

// Reads one set of LIBSVM lines ("LABEL INDEX:VALUE ..." with increasing
// indices, as svm-train reads them) into `set` as a sparse labelled set,
// up to a line beginning with "@" or the end of input. A line of any other
// shape ends the read with read_exception. A set whose items use index 0
// counts its attributes from 0 (format first_index 0).
void read_libsvm(std::istream& in, example_set_c& set);
// Makes an unscaled set that counts its sparse items from 1 count them
// from 0: every attribute moves one place up (a set of the same file, or
// of the same run, that holds index 0).
void count_attributes_from_zero(example_set_c& set);

#endif
