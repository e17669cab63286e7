#include "engine/tasks/probability.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// The fit's objective, the cross-entropy of the targets against the
// sigmoid, each term written so that no exponential can overflow.
double cross_entropy(const std::vector<double>& f, const std::vector<double>& t, double A,
                     double B) {
  double total = 0;
  for (std::size_t i = 0; i < f.size(); i++) {
    const double z = f[i] * A + B;
    total += z >= 0 ? t[i] * z + std::log1p(std::exp(-z)) : (t[i] - 1) * z + std::log1p(std::exp(z));
  }
  return total;
}

}  // namespace

sigmoid_fit_c fit_sigmoid(const std::vector<double>& f, const std::vector<bool>& positive) {
  // Newton's method stops once both gradient components are this small; a
  // step is halved until it lowers the objective by a small share of what
  // the gradient promises, and given up below min_step.
  const int max_iterations = 100;
  const double min_step = 1e-10;
  const double tolerance = 1e-5;
  // Keeps the Hessian invertible when every decision value is the same.
  const double ridge = 1e-12;

  sigmoid_fit_c fit;
  const std::size_t n = std::min(f.size(), positive.size());
  double n_pos = 0;
  for (std::size_t i = 0; i < n; i++) n_pos += positive[i] ? 1 : 0;
  const double n_neg = static_cast<double>(n) - n_pos;
  if (n == 0) return fit;

  const double high = (n_pos + 1) / (n_pos + 2);
  const double low = 1 / (n_neg + 2);
  std::vector<double> values(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<double> t(n);
  for (std::size_t i = 0; i < n; i++) t[i] = positive[i] ? high : low;

  double A = 0;
  double B = std::log((n_neg + 1) / (n_pos + 1));
  double objective = cross_entropy(values, t, A, B);

  int iteration = 0;
  for (; iteration < max_iterations; iteration++) {
    double h11 = ridge, h22 = ridge, h21 = 0, g1 = 0, g2 = 0;
    for (std::size_t i = 0; i < n; i++) {
      const double z = values[i] * A + B;
      // p is the sigmoid's probability, q = 1 - p.
      double p, q;
      if (z >= 0) {
        const double e = std::exp(-z);
        p = e / (1 + e);
        q = 1 / (1 + e);
      } else {
        const double e = std::exp(z);
        p = 1 / (1 + e);
        q = e / (1 + e);
      }
      const double d2 = p * q;
      h11 += values[i] * values[i] * d2;
      h22 += d2;
      h21 += values[i] * d2;
      const double d1 = t[i] - p;
      g1 += values[i] * d1;
      g2 += d1;
    }
    if (std::fabs(g1) < tolerance && std::fabs(g2) < tolerance) break;

    const double det = h11 * h22 - h21 * h21;
    const double dA = -(h22 * g1 - h21 * g2) / det;
    const double dB = -(-h21 * g1 + h11 * g2) / det;
    const double slope = g1 * dA + g2 * dB;
    double step = 1;
    while (step >= min_step) {
      const double new_A = A + step * dA;
      const double new_B = B + step * dB;
      const double new_objective = cross_entropy(values, t, new_A, new_B);
      if (new_objective < objective + 0.0001 * step * slope) {
        A = new_A;
        B = new_B;
        objective = new_objective;
        break;
      }
      step /= 2;
    }
    if (step < min_step) {
      fit.end = sigmoid_fit_end::line_search_failed;
      break;
    }
  }
  if (iteration >= max_iterations) fit.end = sigmoid_fit_end::iteration_limit;
  fit.iterations = iteration;
  fit.sigmoid.A = A;
  fit.sigmoid.B = B;
  return fit;
}

double sigmoid_probability(double f, const sigmoid_c& s) {
  const double z = f * s.A + s.B;
  if (z >= 0) {
    const double e = std::exp(-z);
    return e / (1 + e);
  }
  return 1 / (1 + std::exp(z));
}

std::vector<double> couple_probabilities(const std::vector<std::vector<double>>& r) {
  const std::size_t k = r.size();
  if (k == 0) return {};
  // Q[t][t] = sum over j != t of r[j][t]^2, Q[t][j] = -r[j][t] r[t][j].
  std::vector<std::vector<double>> Q(k, std::vector<double>(k, 0));
  for (std::size_t t = 0; t < k; t++) {
    for (std::size_t j = 0; j < k; j++) {
      if (j == t) continue;
      Q[t][t] += r[j][t] * r[j][t];
      Q[t][j] = -r[j][t] * r[t][j];
    }
  }
  std::vector<double> p(k, 1.0 / static_cast<double>(k));
  if (k == 1) return p;
  // Two classes: the minimum is 0, at exactly the pair's own probabilities;
  // the iteration would stop short of it by up to its tolerance.
  if (k == 2) return {r[0][1], r[1][0]};
  // Q p and p'Q p, kept up to date through every change of p.
  std::vector<double> Qp(k, 0);
  double pQp = 0;
  for (std::size_t t = 0; t < k; t++) {
    for (std::size_t j = 0; j < k; j++) Qp[t] += Q[t][j] * p[j];
    pQp += p[t] * Qp[t];
  }
  const double tolerance = 0.005 / static_cast<double>(k);
  const std::size_t sweeps = std::max<std::size_t>(100, k);
  for (std::size_t sweep = 0; sweep < sweeps; sweep++) {
    double worst = 0;
    for (std::size_t t = 0; t < k; t++) worst = std::max(worst, std::fabs(Qp[t] - pQp));
    if (worst < tolerance) break;
    for (std::size_t t = 0; t < k; t++) {
      // p_t moves to the point where the t-th optimality condition holds,
      // and p is normalised again (its sum is then 1 + step).
      const double step = (pQp - Qp[t]) / Q[t][t];
      p[t] += step;
      const double grown = 1 + step;
      pQp = (pQp + step * (step * Q[t][t] + 2 * Qp[t])) / (grown * grown);
      for (std::size_t j = 0; j < k; j++) {
        Qp[j] = (Qp[j] + step * Q[t][j]) / grown;
        p[j] /= grown;
      }
    }
  }
  return p;
}

long most_probable(const std::vector<double>& p) {
  return static_cast<long>(std::max_element(p.begin(), p.end()) - p.begin());
}

double laplace_scale(const std::vector<double>& residuals) {
  if (residuals.empty()) return 0;
  double mae = 0;
  for (double r : residuals) mae += std::fabs(r);
  mae /= static_cast<double>(residuals.size());
  // A Laplace distribution of scale sigma has the standard deviation
  // sigma * sqrt(2); residuals beyond five of them are taken as outliers.
  const double outlier = 5 * std::sqrt(2 * mae * mae);
  double kept_sum = 0;
  long kept = 0;
  for (double r : residuals) {
    if (std::fabs(r) > outlier) continue;
    kept_sum += std::fabs(r);
    kept++;
  }
  return kept > 0 ? kept_sum / static_cast<double>(kept) : mae;
}

std::vector<double> class_probabilities(std::size_t classes, const std::vector<sigmoid_c>& sigmoids,
                                        const std::vector<double>& values) {
  std::vector<std::vector<double>> r(classes, std::vector<double>(classes, 0.0));
  std::size_t m = 0;
  for (std::size_t a = 0; a < classes; a++) {
    for (std::size_t c = a + 1; c < classes; c++, m++) {
      const double q = std::min(std::max(sigmoid_probability(values[m], sigmoids[m]), pairwise_floor),
                                1 - pairwise_floor);
      r[c][a] = q;
      r[a][c] = 1 - q;
    }
  }
  return couple_probabilities(r);
}
