// The probability outputs' pure functions: the sigmoid fit against LIBSVM's
// own fits (tests/data/libsvm/sigmoid_*.txt, made by make_fixtures.py
// there on decision values LIBSVM's folds cannot change), the coupling of
// pairwise probabilities, and the Laplace scale of residuals.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tasks/probability.h"

namespace {

struct sigmoid_fixture {
  double A = 0, B = 0;
  std::vector<double> values;
  std::vector<bool> positive;
};

sigmoid_fixture read_fixture(const std::string& name) {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/tests/data/libsvm/sigmoid_" + name + ".txt");
  sigmoid_fixture f;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string first;
    if (!(words >> first)) continue;
    if (first == "probA") {
      words >> f.A;
    } else if (first == "probB") {
      words >> f.B;
    } else {
      double v;
      words >> v;
      f.values.push_back(v);
      f.positive.push_back(std::stod(first) > 0);
    }
  }
  return f;
}

class SigmoidFit : public testing::TestWithParam<const char*> {};

// separable: values of both signs, a finite fit only thanks to the
// regularised targets; one_class: a fold that trained on one class gives
// -1 to the positive example too; equal: every value the same, the Hessian
// singular but for its ridge.
TEST_P(SigmoidFit, ReproducesLibsvmsProbAAndProbB) {
  const sigmoid_fixture f = read_fixture(GetParam());
  ASSERT_GT(f.values.size(), 20u);
  const sigmoid_fit_c fit = fit_sigmoid(f.values, f.positive);
  EXPECT_NEAR(fit.sigmoid.A, f.A, 1e-6);
  EXPECT_NEAR(fit.sigmoid.B, f.B, 1e-6);
  EXPECT_EQ(fit.end, sigmoid_fit_end::converged);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SigmoidFit, testing::Values("separable", "one_class", "equal"));

TEST(SigmoidFit, AllOfOneClassStaysFinite) {
  // The targets keep the probability below 1 even without a negative.
  const sigmoid_fit_c fit = fit_sigmoid({0.5, 1.0, 2.0, 3.0}, {true, true, true, true});
  ASSERT_TRUE(std::isfinite(fit.sigmoid.A) && std::isfinite(fit.sigmoid.B));
  const double p = sigmoid_probability(1.5, fit.sigmoid);
  EXPECT_GT(p, 0.5);
  EXPECT_LT(p, 5.0 / 6.0 + 1e-3);  // (N+ + 1) / (N+ + 2)
}

TEST(SigmoidFit, EmptyInputGivesTheEvenSigmoid) {
  const sigmoid_fit_c fit = fit_sigmoid({}, {});
  EXPECT_EQ(fit.sigmoid.A, 0);
  EXPECT_EQ(fit.sigmoid.B, 0);
  EXPECT_EQ(sigmoid_probability(3.0, fit.sigmoid), 0.5);
}

TEST(SigmoidProbability, NeverOverflows) {
  sigmoid_c s;
  s.A = -1;
  s.B = 0;
  EXPECT_EQ(sigmoid_probability(1e6, s), 1.0);
  EXPECT_EQ(sigmoid_probability(-1e6, s), 0.0);
  EXPECT_NEAR(sigmoid_probability(2.0, s), 1 / (1 + std::exp(-2.0)), 1e-15);
}

// Pairwise probabilities consistent with class probabilities p:
// r[i][j] = p_i / (p_i + p_j).
std::vector<std::vector<double>> pairwise_of(const std::vector<double>& p) {
  std::vector<std::vector<double>> r(p.size(), std::vector<double>(p.size(), 0));
  for (std::size_t i = 0; i < p.size(); i++) {
    for (std::size_t j = 0; j < p.size(); j++) {
      if (i != j) r[i][j] = p[i] / (p[i] + p[j]);
    }
  }
  return r;
}

TEST(CoupleProbabilities, RecoversConsistentPairwiseProbabilities) {
  for (const std::vector<double>& p : {std::vector<double>{0.5, 0.3, 0.2},
                                       std::vector<double>{0.05, 0.7, 0.15, 0.1},
                                       std::vector<double>{0.2, 0.2, 0.2, 0.2, 0.2}}) {
    const std::vector<double> q = couple_probabilities(pairwise_of(p));
    ASSERT_EQ(q.size(), p.size());
    double sum = 0;
    for (std::size_t i = 0; i < p.size(); i++) {
      // The iteration stops once Q p is within 0.005 / k of p'Q p.
      EXPECT_NEAR(q[i], p[i], 0.01) << i;
      sum += q[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_EQ(most_probable(q), most_probable(p));
  }
}

TEST(CoupleProbabilities, TwoClassesAreThePairsOwn) {
  // The exact minimum, not where the iteration would stop.
  const std::vector<double> q = couple_probabilities({{0, 0.0504992}, {0.9495008, 0}});
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0], 0.0504992);
  EXPECT_EQ(q[1], 0.9495008);
  EXPECT_EQ(couple_probabilities({{0}}), std::vector<double>{1.0});
}

TEST(MostProbable, TheFirstOfEqualOnesWins) {
  EXPECT_EQ(most_probable({0.25, 0.375, 0.375}), 1);
  EXPECT_EQ(most_probable({0.5, 0.5}), 0);
}

TEST(LaplaceScale, MeanAbsoluteResidualWithoutOutliers) {
  std::vector<double> residuals;
  for (int i = 0; i < 20; i++) residuals.push_back(i % 2 ? 1.0 : -1.0);
  EXPECT_DOUBLE_EQ(laplace_scale(residuals), 1.0);
  // 1000 lies beyond five standard deviations of the first estimate
  // (mean 1020 / 21, times sqrt 2): it is dropped.
  residuals.push_back(1000);
  EXPECT_DOUBLE_EQ(laplace_scale(residuals), 1.0);
  // Within them it counts.
  EXPECT_DOUBLE_EQ(laplace_scale({1, -2, 3, -6}), 3.0);
  EXPECT_EQ(laplace_scale({}), 0.0);
}

}  // namespace
