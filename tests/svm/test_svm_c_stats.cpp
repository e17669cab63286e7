// Prediction, loss, the test report with its confusion table, and the
// statistics report of a training run.
#include <gtest/gtest.h>

#include <string>

#include "test_svm_c_fixture.h"

using namespace svm_test;

namespace {

// A stored linear model of one attribute with f(x) = x: one support vector
// x = 1 with alpha 1, b = 0.
struct identity_model {
  // The parameters are copied into p, and pattern overrides whatever they held, so that it matches
  // the trainer type created below. The trainer is handed the addresses of this object's own
  // kernel and p, so an instance must stay where it was built. kernel.init is not called here, as
  // nothing is trained.
  identity_model(bool pattern, parameters_c params) : p(params) {
    model = make_set({{1, {1.0}}}, 1);
    model->put_alpha(0, 1.0);
    model->put_b(0);
    p.pattern = pattern;
    if (pattern) {
      svm = std::make_unique<svm_pattern_c>();
    } else {
      svm = std::make_unique<svm_regression_c>();
    }
    svm->init(&kernel, &p);
    svm->set_svs(model.get());
  }
  // Members are destroyed in reverse order of declaration, so svm goes first, while the model,
  // kernel and parameters it was given still exist. Keep svm last.
  parameters_c p;
  kernel_dot_c kernel;
  std::unique_ptr<example_set_c> model;
  std::unique_ptr<svm_c> svm;
};

// Rows of the table below fill these fields by position, so a new or moved field means changing
// each row.
struct loss_case {
  const char* name;
  bool pattern;
  double eps;
  double Lpos;
  double Lneg;
  int quadratic_pos;
  double prediction;
  double y;
  double expected;
};

class LossCase : public ::testing::TestWithParam<loss_case> {};

// Calls loss directly with a prediction and a label; the stored model plays no part in the value.
TEST_P(LossCase, MatchesTheLossFunction) {
  const loss_case& c = GetParam();
  parameters_c p = quiet_parameters(c.pattern, 1.0);
  // One eps sets both tube sides; the table tells the sides apart by Lpos and Lneg instead.
  p.epsilon_pos = p.epsilon_neg = c.eps;
  p.Lpos = c.Lpos;
  p.Lneg = c.Lneg;
  p.quadraticLossPos = c.quadratic_pos;
  identity_model m(c.pattern, p);
  EXPECT_NEAR(m.svm->loss(c.prediction, c.y), c.expected, 1e-12);
}

// Lpos weighs a prediction above y, Lneg one below it. In classification a right sign costs
// nothing, even inside the margin; a wrong one costs its distance to the label: 0.5 against -1
// gives 2 * 1.5 = 3. In regression eps is taken off first: 2.3 against 2 gives 2 * (0.3 - 0.1) =
// 0.4, or 2 * 0.2 * 0.2 = 0.08 when quadratic, and 1.7 against 2 gives 3 * 0.2 = 0.6.
const loss_case loss_cases[] = {
    {"pattern_right_side", true, 0, 1, 1, 0, 0.3, 1, 0},
    {"pattern_wrong_side", true, 0, 1, 1, 0, -0.2, 1, 1.2},
    {"pattern_negative_wrong_side", true, 0, 2, 1, 0, 0.5, -1, 3.0},
    {"pattern_zero_counts_as_negative", true, 0, 1, 1, 0, 0.0, -1, 0},
    {"regression_inside_tube", false, 0.1, 2, 1, 0, 2.05, 2, 0},
    {"regression_above_tube", false, 0.1, 2, 1, 0, 2.3, 2, 0.4},
    {"regression_above_tube_quadratic", false, 0.1, 2, 1, 1, 2.3, 2, 0.08},
    {"regression_below_tube", false, 0.1, 2, 3, 0, 1.7, 2, 0.6},
};

// The name field becomes part of the test name, so it must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, LossCase, ::testing::ValuesIn(loss_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST(Predict, IsTheDecisionFunctionBoundedByMinPrediction) {
  parameters_c p = quiet_parameters(false, 1.0);
  identity_model m(false, p);
  auto probe_set = make_set({{0, {-0.5}}, {0, {2.5}}}, 1);
  EXPECT_DOUBLE_EQ(m.svm->predict(probe_set->get_example(0)), -0.5);
  // Changed after init on purpose: the trainer reads m.p through its pointer, so the bound applies
  // from the next prediction. It lifts -0.5 to 0 and leaves 2.5 alone.
  m.p.use_min_prediction = 1;
  m.p.min_prediction = 0;
  EXPECT_DOUBLE_EQ(m.svm->predict(probe_set->get_example(0)), 0.0);
  EXPECT_DOUBLE_EQ(m.svm->predict(probe_set->get_example(1)), 2.5);
}

TEST(Predict, ReplacesTheLabelsAndCopiesB) {
  parameters_c p = quiet_parameters(false, 1.0);
  identity_model m(false, p);
  // Set after set_svs, and still seen by predict: 1 + 0.25 = 1.25 and -3 + 0.25 = -2.75 replace
  // the labels of 9.
  m.model->put_b(0.25);
  auto set = make_set({{9, {1.0}}, {9, {-3.0}}}, 1);
  m.svm->predict(set.get());
  EXPECT_DOUBLE_EQ(set->get_y(0), 1.25);
  EXPECT_DOUBLE_EQ(set->get_y(1), -2.75);
  EXPECT_DOUBLE_EQ(set->get_b(), 0.25);
  EXPECT_TRUE(set->initialised_y());
}

TEST(Test, ThreePositivesTwoNegativesReport) {
  parameters_c p = quiet_parameters(true, 1.0);
  identity_model m(true, p);
  // Predictions equal x: one false negative (x = -0.3), no false positive.
  auto set = make_set({{1, {0.5}}, {1, {2.0}}, {1, {-0.3}}, {-1, {-1.0}}, {-1, {-2.0}}}, 1);
  capture out;
  svm_result r = m.svm->test(set.get(), 1);
  // Four of five signs are right, both positive predictions are true, and two of the three
  // positives are found.
  EXPECT_DOUBLE_EQ(r.accuracy, 0.8);
  EXPECT_DOUBLE_EQ(r.precision, 1.0);
  EXPECT_DOUBLE_EQ(r.recall, 2.0 / 3.0);
  // Loss counts the wrong sign alone, 1 + 0.3 = 1.3. The absolute errors are 0.5, 1, 1.3, 0 and 1,
  // together 3.8; their squares add up to 3.94.
  EXPECT_DOUBLE_EQ(r.loss, 1.3 / 5);
  EXPECT_DOUBLE_EQ(r.MAE, 3.8 / 5);
  EXPECT_DOUBLE_EQ(r.MSE, 3.94 / 5);
  EXPECT_DOUBLE_EQ(global_MSE, r.MSE);
  EXPECT_DOUBLE_EQ(r.loss_pos, 0.0);  // y = 1 under p = 2: counted, no loss
  // Three predictions lie below their label: 0.5, -0.3 and -2. The exact hit at -1 counts on
  // neither side, so the two counts add up to 4, not 5.
  EXPECT_DOUBLE_EQ(r.loss_neg, 1.3 / 3);
  EXPECT_EQ(r.number_svs, 0);
  const std::vector<std::string> expected = {
      "Average loss  : 0.26",
      "Avg. loss pos : 0\t (1 occurences)",
      "Avg. loss neg : 0.433333\t (3 occurences)",
      "Mean absolute error : 0.76",
      "Mean squared error  : 0.788",
      "Accuracy  : 0.8",
      "Precision : 1",
      "Recall    : 0.666667",
      "",
      "Predicted values:",
      "   | +  | -",
      "---+----+----",
      " + |  2  |  1    (true pos)",
      " - |  0  |  2    (true neg)",
      "",
  };
  EXPECT_EQ(out.lines(), expected);
}

TEST(Test, ConfusionTablePadsCountsToTheWidthOfTheTotal) {
  parameters_c p = quiet_parameters(true, 1.0);
  identity_model m(true, p);
  // 120 examples: 100 positives all right, 20 negatives of which 3 wrong.
  std::vector<row> rows;
  for (int i = 0; i < 100; i++) rows.push_back({1, {1.0}});
  for (int i = 0; i < 20; i++) rows.push_back({-1, {i < 3 ? 1.0 : -1.0}});
  auto set = make_set(rows, 1);
  capture out;
  m.svm->test(set.get(), 1);
  const std::vector<std::string> lines = out.lines();
  ASSERT_GE(lines.size(), 5u);
  // The table is the last five lines, blank one included; the assertion above keeps this range
  // valid.
  const std::vector<std::string> table(lines.end() - 5, lines.end());
  // w = 3 digits; pad(c) = w - digits(c) - 1 blanks, none for 0.
  const std::vector<std::string> expected = {
      "   |   +  |   -",
      "---+------+------",
      " + |  100  |  0    (true pos)",
      " - |   3  |  17    (true neg)",
      "",
  };
  // The total of 120 sets w = 3, so 3 gets 3 - 1 - 1 = 1 extra blank, while 17 and 100 get none.
  EXPECT_EQ(table, expected);
}

TEST(Test, RegressionWritesNoAccuracyAndReturnsMinusOne) {
  parameters_c p = quiet_parameters(false, 1.0);
  identity_model m(false, p);
  auto set = make_set({{1, {0.5}}, {2, {2.0}}}, 1);
  capture out;
  svm_result r = m.svm->test(set.get(), 1);
  // -1 marks a measure that does not apply to regression, as 0 would read as a real result.
  EXPECT_EQ(r.accuracy, -1);
  EXPECT_EQ(r.precision, -1);
  EXPECT_EQ(r.recall, -1);
  // The errors are 0.5 and 0, so the mean square is 0.25 / 2.
  EXPECT_DOUBLE_EQ(r.MSE, 0.125);
  EXPECT_EQ(out.text().find("Accuracy"), std::string::npos);
  EXPECT_EQ(out.text().find("Predicted values:"), std::string::npos);
  // These are the three loss lines and the two error lines.
  EXPECT_EQ(out.lines().size(), 5u);
}

TEST(Statistics, EmptyTrainingSetGivesLossMinusOneAndZeros) {
  parameters_c p = quiet_parameters(true, 1.0);
  kernel_dot_c kernel;
  // Zero examples of one attribute: the report stops at its message, with loss -1 as the mark and
  // the other checked fields at 0, unlike the -1 accuracy of a regression test.
  example_set_c empty(0, 1);
  svm_pattern_c svm;
  svm.init(&kernel, &p);
  svm.set_svs(&empty);
  capture out;
  svm_result r = svm.print_statistics();
  EXPECT_EQ(out.text(), "No training set given\n");
  EXPECT_EQ(r.loss, -1);
  EXPECT_EQ(r.MSE, 0);
  EXPECT_EQ(r.accuracy, 0);
  EXPECT_EQ(r.number_svs, 0);
}

namespace {

// Linear classifier on two attributes, trained at the given verbosity.
std::string train_linear_pattern(int verbosity, int print_w, svm_result* result) {
  auto set = make_set(classes(60, 2, 41, 1.0), 2);
  parameters_c p = quiet_parameters(true, 1.0);
  p.verbosity = verbosity;
  p.print_w = print_w;
  p.is_linear = 1;
  kernel_dot_c kernel;
  // The kernel gets its cache and the training set before training starts.
  kernel.init(p.kernel_cache, set.get());
  svm_pattern_c svm;
  svm.init(&kernel, &p);
  capture out;
  *result = svm.train(set.get());
  return out.text();
}

}  // namespace

TEST(Statistics, LinearPlaneReportEndsWithTheSeparatingLineBeforeTheTimes) {
  svm_result r;
  const std::string text = train_linear_pattern(2, 0, &r);
  const std::vector<std::string> order = {
      "----------------------------------------",
      "The results are valid with an epsilon of ",
      "Average loss  : ",
      "Support Vectors : ",
      "Bounded SVs     : ",
      "min SV: ",
      "max SV: ",
      "|w| = ",
      "max |x| = ",
      "VCdim <= ",
      "performance :",
      "Accuracy  : ",
      "Predicted values:",
      "w[0] = ",
      "w[1] = ",
      "b = ",
      "x1 = ",
      "Time for learning:",
      "init        : ",
      "=============",
      "all         : ",
  };
  // Each search starts where the last piece was found, so the pieces must appear in this order,
  // with other text allowed between them.
  std::size_t at = 0;
  for (const std::string& piece : order) {
    const std::size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << "\n" << text;
    at = found;
  }
  EXPECT_GT(r.number_svs, 0);
  EXPECT_GT(r.VCdim, 1);
  EXPECT_DOUBLE_EQ(r.pred_accuracy, r.accuracy);
}

TEST(Statistics, VerbosityOneWritesOnlyTheConvergenceAndTheWeights) {
  svm_result r;
  const std::string text = train_linear_pattern(1, 1, &r);
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  // Asserted, not expected, because the lines are indexed below. rfind with position 0 tests for a
  // prefix.
  ASSERT_EQ(lines.size(), 5u) << text;
  EXPECT_EQ(lines[0], "*** Convergence");
  EXPECT_EQ(lines[1].rfind("w[0] = ", 0), 0u);
  EXPECT_EQ(lines[2].rfind("w[1] = ", 0), 0u);
  EXPECT_EQ(lines[3].rfind("b = ", 0), 0u);
  EXPECT_EQ(lines[4].rfind("x1 = ", 0), 0u);
}

TEST(Statistics, WeightsOfAScaledRegressionAreInTheUnitsOfTheData) {
  // y = 3 x0 - 2 x1 + 5 exactly; trained on scaled attributes and labels,
  // the report gives the plane in the units the data was read in.
  lcg g(77);
  std::vector<row> rows;
  for (int i = 0; i < 80; i++) {
    const double x0 = 4 * g.uniform() + 1;
    const double x1 = 10 * g.uniform() - 3;
    rows.push_back({3 * x0 - 2 * x1 + 5, {x0, x1}});
  }
  auto set = make_set(rows, 2);
  // Scaling comes before kernel.init and training; the scale flags set below go with it.
  set->scale(1);
  parameters_c p = quiet_parameters(false, 100.0);
  p.scale = p.scale_y = 1;
  p.is_linear = 1;
  p.print_w = 1;
  p.verbosity = 1;
  // The narrow tube and the high C hold the fit close to the exact plane, which the tolerances at
  // the end rely on.
  p.epsilon_pos = p.epsilon_neg = 0.001;
  kernel_dot_c kernel;
  kernel.init(p.kernel_cache, set.get());
  svm_regression_c svm;
  svm.init(&kernel, &p);
  capture out;
  svm.train(set.get());
  // Starting from 0 makes a missing line fail, since 3, -2 and 5 are all far from it. The substr
  // offsets are the prefix lengths, 7 and 4.
  double w0 = 0, w1 = 0, b = 0;
  for (const std::string& line : out.lines()) {
    if (line.rfind("w[0] = ", 0) == 0) w0 = std::stod(line.substr(7));
    if (line.rfind("w[1] = ", 0) == 0) w1 = std::stod(line.substr(7));
    if (line.rfind("b = ", 0) == 0) b = std::stod(line.substr(4));
  }
  EXPECT_NEAR(w0, 3, 0.01) << out.text();
  EXPECT_NEAR(w1, -2, 0.01);
  EXPECT_NEAR(b, 5, 0.05);
}
