// Probability outputs of trained machines, as pure functions over decision
// values: the sigmoid that turns a two-class decision value into the
// probability of the positive class, fitted on held-out decision values
// (Platt's method with the regularised targets and the Newton steps with
// backtracking of Lin, Lin and Weng, 2007); the coupling of pairwise
// probabilities into one probability per class (the second method of Wu,
// Lin and Weng, 2004); and the scale of the Laplace distribution of a
// regression's held-out residuals.
//
// Nothing here trains or predicts: the caller gathers the decision values
// (cross-validated, so that they are not the training set's own) and hands
// them over. Every function is deterministic and keeps no state.
#ifndef BRINDLE_PROBABILITY_H
#define BRINDLE_PROBABILITY_H

#include <vector>

// P(positive | f) = 1 / (1 + exp(A f + B)).
struct sigmoid_c {
  double A = 0;
  double B = 0;
};

// How a fit ended: converged (the gradient vanished), or stopped because a
// line search found no step that lowers the objective, or after the
// largest number of Newton iterations. The sigmoid is usable either way.
enum class sigmoid_fit_end { converged, line_search_failed, iteration_limit };

struct sigmoid_fit_c {
  sigmoid_c sigmoid;
  sigmoid_fit_end end = sigmoid_fit_end::converged;
  int iterations = 0;
};

// Fits the sigmoid to decision values `f` whose example is of the positive
// class where `positive` is true (the two vectors have one entry per
// example). The targets are (N+ + 1) / (N+ + 2) for positive examples and
// 1 / (N- + 2) for negative ones, so that separable values and one-class
// values still give a finite fit. Empty input gives A = 0, B = 0.
sigmoid_fit_c fit_sigmoid(const std::vector<double>& f, const std::vector<bool>& positive);

// The probability of the positive class for decision value `f`, computed
// without overflow for any A f + B.
double sigmoid_probability(double f, const sigmoid_c& s);

// The smallest pairwise probability the coupling works with: a pair's
// probability is kept within [pairwise_floor, 1 - pairwise_floor], so that
// no class is ruled out by one machine alone and the coupling's matrix has
// no zero on its diagonal.
constexpr double pairwise_floor = 1e-7;

// One probability per class from the pairwise ones: r[i][j] (i != j) is
// the probability of class i given that the example is of class i or j,
// with r[j][i] = 1 - r[i][j]; the diagonal is not read. Minimises
// sum over i, j != i of (r[j][i] p_i - r[i][j] p_j)^2 subject to sum p = 1
// by the fixed-point iteration of Wu, Lin and Weng, which stops when every
// component of Q p is within 0.005 / k of p'Q p (k classes), or after
// max(100, k) sweeps. One class gives {1}; two give {r[0][1], r[1][0]},
// the exact minimum.
std::vector<double> couple_probabilities(const std::vector<std::vector<double>>& r);

// The position of the largest probability; the first of equal ones.
long most_probable(const std::vector<double>& p);

// The probability of each of `classes` classes for one example, from its
// decision values `values`, one per machine of the pairs (0,1), (0,2), ...
// (1,2), ..., each positive for the pair's larger class and turned into
// that class's pairwise probability by the machine's sigmoid (kept within
// the pairwise floor), then coupled.
std::vector<double> class_probabilities(std::size_t classes, const std::vector<sigmoid_c>& sigmoids,
                                        const std::vector<double>& values);

// The scale sigma of a zero-mean Laplace distribution,
// density exp(-|z| / sigma) / (2 sigma), fitted to held-out residuals
// (label minus prediction): the mean absolute residual, after dropping the
// residuals beyond five standard deviations of the first estimate
// (sigma * sqrt(2)). 0 for no residuals.
double laplace_scale(const std::vector<double>& residuals);

#endif
