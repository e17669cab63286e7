// example_set_c: a set of sparse examples with labels, multipliers, the
// threshold b, per-attribute scaling data and the layout of its text form.
#ifndef BRINDLE_EXAMPLE_SET_H
#define BRINDLE_EXAMPLE_SET_H

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "engine/globals.h"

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

  // Scaling.
  void scale(int scale_y = 1);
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

 private:
  // Filled in by the implementation.
};

std::istream& operator>>(std::istream& in, example_set_c& set);
std::ostream& operator<<(std::ostream& out, example_set_c& set);

#endif
