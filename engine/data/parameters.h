// The settings of a training run: the task and its constants, the loss,
// the search for C, cross-validation, scaling, the optimizer's limits, the
// verbosity and the default line format of example sets, with the text of
// a parameter section in both directions.
#ifndef BRINDLE_PARAMETERS_H
#define BRINDLE_PARAMETERS_H

#include <iosfwd>

#include "engine/core/globals.h"

// Settings chosen in the main window. The commands fill them before the
// input file is read; the parameter reader applies C, epsilon or nu and the
// task type at the end of every parameter section, so the window wins over
// the file for these.
extern bool windows_is_pattern;
extern bool windows_is_regression;
extern bool windows_is_C;
extern double windows_C;
extern bool windows_is_epsilon;
extern double windows_epsilon;
extern bool windows_is_nu;
extern double windows_nu;
// True (the window): C and epsilon or nu are always applied. False (the
// command line): only what was named is, C when windows_is_C, epsilon when
// windows_is_epsilon, nu when windows_is_nu; the file's values stand
// otherwise.
extern bool windows_names_all;

class parameters_c {
 public:
  parameters_c() { clear(); }

  // Every field back to its default.
  void clear();

  // Bounds of the multipliers on the positive and the negative side.
  double get_Cpos() const { return C * Lpos; }
  double get_Cneg() const { return C * Lneg; }

  double C;
  double Lpos;
  double Lneg;
  // 1 when L, L+ or L- was set: distribution estimation then bounds its
  // multipliers by them; else by 1/n, which makes nu its share of examples.
  int L_given;
  double epsilon_pos;
  double epsilon_neg;
  int quadraticLossPos;
  int quadraticLossNeg;
  int balance_cost;
  int scale;
  int scale_y;
  example_format default_format;
  int pattern;
  int is_linear;  // no key: copied from the kernel reader by the commands
  int distribution;
  int biased;
  int cross_validation;
  int cv_window;
  int cv_inorder;
  char search_C;  // 'n' none, 'a' additive, 'm' multiplicative, 'g' golden
  int search_stop;
  double Cmin;
  double Cmax;
  double Cdelta;
  double is_zero;
  double nu;
  int nu_given;
  int max_iterations;
  int working_set_size;
  // 1: working sets are chosen with second-order information (the pairs
  // whose step lowers the objective most); 0: by the gradient alone.
  int second_order;
  // 1: the working set's QP steps on the pair of the most violating
  // variable and the partner whose step lowers the objective most; 0: on
  // the most violating variable under a multiplier estimate and the
  // partner whose gradient differs most.
  int second_order_solver;
  // 1: the nu trainers start with as few multipliers as the constraints
  // allow, each at its bound; 0: with every example sharing nu evenly.
  int bounded_nu_start;
  int shrink_const;
  double descend;
  double convergence_epsilon;
  int kernel_cache;  // megabytes
  int use_min_prediction;
  double min_prediction = 0;  // meaningful only while use_min_prediction is 1
  int verbosity;
  int print_w;
  int loo_estim;
};

// Reads a parameter section up to end of input or the next "@" (left
// unread), then applies the window settings. Throws read_exception with a
// message naming the key on an invalid value or an unknown key.
std::istream& operator>>(std::istream& in, parameters_c& parameters);

// Writes the parameters as a section body the reader accepts.
std::ostream& operator<<(std::ostream& out, const parameters_c& parameters);

#endif
