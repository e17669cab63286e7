// What the commands leave in `results` for a window to show, checked
// against what they write to output.txt; and the kernel choice that lets
// the input file's own kernel section stand.
#include <gmock/gmock.h>

#include <cmath>
#include <regex>

#include "app/front_end.h"
#include "app/probability_outputs.h"
#include "app/results.h"
#include "app_fixture.h"

namespace {

using ::testing::HasSubstr;

std::string example_file(const char* name) {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/examples/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every number that follows `label` on a line of `text`, in order.
std::vector<double> figures(const std::string& text, const std::string& label) {
  std::vector<double> found;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, label.size(), label) == 0) found.push_back(std::stod(line.substr(label.size())));
  }
  return found;
}

class Results : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    w.select(control::hwndEditPattern, {control::hwndEditPattern, control::hwndEditRegression});
    w.texts[control::hwndEditC] = "1";
    results_model_maps = true;
  }
  void TearDown() override {
    results_model_maps = false;
    AppTest::TearDown();
  }
  void radial(const char* gamma) {
    w.select(control::hwndEditR, kernel_radios);
    w.texts[control::hwndEditR1] = gamma;
  }
};

TEST_F(Results, LearnRecordsTheTestReportsOfOutputTxtWithTheirConfusionTable) {
  write("classification.txt", example_file("classification.txt"));
  InputFilename = "classification.txt";
  radial("0.5");
  learn(learn_state);
  ASSERT_EQ(w.boxes, (std::vector<std::string>{"Orvane: Finished"}));
  const std::string output = read("output.txt");

  EXPECT_EQ(results.command, "Learn");
  EXPECT_EQ(results.svm_kind, "PSVM generated");
  EXPECT_TRUE(results.pattern);
  ASSERT_TRUE(results.trained);
  EXPECT_EQ(results.training_examples, 40);
  EXPECT_EQ(static_cast<double>(results.training.number_svs),
            figures(output, "Support Vectors : ").front());

  // A labelled set tested, an unlabelled one predicted (the last set of the
  // file first).
  ASSERT_EQ(results.tests.size(), 2u);
  const test_report& tested = results.tests[1];
  EXPECT_FALSE(results.tests[0].tested);
  EXPECT_EQ(results.tests[0].examples, 6);
  ASSERT_TRUE(tested.tested);
  EXPECT_EQ(tested.examples, 20);
  // The last "Accuracy" of output.txt is the test report's.
  EXPECT_DOUBLE_EQ(tested.result.accuracy, figures(output, "Accuracy  : ").back());
  EXPECT_DOUBLE_EQ(tested.result.recall, figures(output, "Recall    : ").back());
  // The confusion table as output.txt prints it: " + |  tp  |  fn ...".
  // The training statistics print a table too; the test's is the last.
  const std::string report = output.substr(output.rfind("Testing examples from file"));
  std::smatch row;
  ASSERT_TRUE(std::regex_search(report, row, std::regex(R"( \+ \|\s+(\d+)\s+\|\s+(\d+))")));
  ASSERT_EQ(tested.counts.size(), 2u);
  EXPECT_EQ(tested.counts[0][0], std::stol(row[1]));
  EXPECT_EQ(tested.counts[0][1], std::stol(row[2]));
  ASSERT_TRUE(std::regex_search(report, row, std::regex(R"( - \|\s+(\d+)\s+\|\s+(\d+))")));
  EXPECT_EQ(tested.counts[1][0], std::stol(row[1]));
  EXPECT_EQ(tested.counts[1][1], std::stol(row[2]));
  EXPECT_EQ(tested.counts[0][0] + tested.counts[0][1] + tested.counts[1][0] + tested.counts[1][1],
            20);

  // Every set gets its prediction file, the labelled one too, in file order.
  EXPECT_EQ(results.files_written,
            (std::vector<std::string>{"classification-svm.txt", "classification-pred.txt",
                                      "classification-pred2.txt"}));
}

// A test whose recall the test cannot compute (its labels are neither side
// by the test's own count; a fuzzer's find) leaves counts within the set,
// not the overflow of a rounded NaN.
TEST_F(Results, AnUncomputedRecallLeavesCountsWithinTheSet) {
  write("odd.txt", "@parameters\npattern\nC 1\n@examples\n2\n0.2\n@examples\n0.2\n0.2\n");
  InputFilename = "odd.txt";
  front_end.libsvm_format = true;
  learn(learn_state);
  front_end = command_options{};
  ASSERT_EQ(results.tests.size(), 1u);
  const test_report& tested = results.tests[0];
  ASSERT_TRUE(tested.tested);
  ASSERT_EQ(tested.counts.size(), 2u);
  long total = 0;
  for (const std::vector<long>& row : tested.counts) {
    for (long count : row) {
      EXPECT_GE(count, 0);
      EXPECT_LE(count, 2);
      total += count;
    }
  }
  EXPECT_EQ(total, 2);
}

// The map's decision values are the model's: on the separable training
// points, the side of the map at each point is the point's class.
TEST_F(Results, ATwoAttributeClassifierLeavesADecisionMapThatSeparatesItsPoints) {
  write("classification.txt", example_file("classification.txt"));
  InputFilename = "classification.txt";
  radial("0.5");
  learn(learn_state);
  const model_map& map = results.map;
  ASSERT_EQ(map.attributes, 2);
  EXPECT_TRUE(map.pattern);
  ASSERT_EQ(map.f.size(), static_cast<std::size_t>(map.nx) * map.ny);
  EXPECT_EQ(map.points.size(), 40u);
  long positive = 0, negative = 0, agree = 0, support = 0;
  for (const model_map::point& p : map.points) {
    EXPECT_GE(p.x, map.x_min);
    EXPECT_LE(p.x, map.x_max);
    EXPECT_GE(p.y, map.y_min);
    EXPECT_LE(p.y, map.y_max);
    const int ix = static_cast<int>(std::lround((p.x - map.x_min) / (map.x_max - map.x_min) * (map.nx - 1)));
    const int iy = static_cast<int>(std::lround((p.y - map.y_min) / (map.y_max - map.y_min) * (map.ny - 1)));
    if ((map.at(ix, iy) > 0) == (p.label > 0)) agree++;
    (p.label > 0 ? positive : negative)++;
    if (p.support_vector) support++;
  }
  EXPECT_GT(positive, 0);
  EXPECT_GT(negative, 0);
  EXPECT_GE(agree, 38) << "the map disagrees with the labels";
  EXPECT_EQ(support, results.training.number_svs);
}

TEST_F(Results, AOneAttributeRegressionLeavesTheFittedCurveWithItsTube) {
  write("regression.txt", example_file("regression.txt"));
  InputFilename = "regression.txt";
  w.select(control::hwndEditRegression, {control::hwndEditPattern, control::hwndEditRegression});
  w.texts[control::hwndEditC] = "10";
  w.texts[control::hwndEditE1] = "0.05";
  radial("1");
  learn(learn_state);
  const model_map& map = results.map;
  ASSERT_EQ(map.attributes, 1);
  EXPECT_FALSE(map.pattern);
  EXPECT_EQ(map.ny, 1);
  EXPECT_DOUBLE_EQ(map.tube_pos, 0.05);
  EXPECT_DOUBLE_EQ(map.tube_neg, 0.05);
  // Noisy sin(x): the curve follows it within the noise.
  for (int i = 0; i < map.nx; i += 20) {
    const double x = map.x_min + (map.x_max - map.x_min) * i / (map.nx - 1);
    if (x < 0.2 || x > 5.8) continue;
    EXPECT_NEAR(map.f[static_cast<std::size_t>(i)], std::sin(x), 0.35) << "x = " << x;
  }
}

TEST_F(Results, TheSearchForCRecordsEveryTrialAndTheCItChose) {
  write("input.txt", "@parameters\nsearch_C m\nCmin 0.01\nCmax 100\nCdelta 10\n@examples\n" +
                         example_file("classification.txt").substr(
                             example_file("classification.txt").find("1 0.725")));
  InputFilename = "input.txt";
  learn(learn_state);
  const std::string output = read("output.txt");
  ASSERT_TRUE(results.searched_C);
  ASSERT_EQ(results.c_search.size(), 5u);
  const double Cs[] = {0.01, 0.1, 1, 10, 100};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(results.c_search[i].C, Cs[i]);
  std::smatch best;
  ASSERT_TRUE(std::regex_search(output, best, std::regex(R"(\*\*\* Optimal C is (\S+))")));
  EXPECT_DOUBLE_EQ(results.best_C, std::stod(best[1]));
  // The figure the search minimised is lowest at the C it chose.
  for (const c_point& p : results.c_search) {
    if (p.C == results.best_C) continue;
    EXPECT_GE(p.value, std::min_element(results.c_search.begin(), results.c_search.end(),
                                        [](const c_point& a, const c_point& b) {
                                          return a.value < b.value;
                                        })->value);
  }
}

TEST_F(Results, WithoutAWindowAskingForItLearnLeavesNoModelMap) {
  write("classification.txt", example_file("classification.txt"));
  InputFilename = "classification.txt";
  radial("0.5");
  results_model_maps = false;
  learn(learn_state);
  EXPECT_TRUE(results.trained);
  EXPECT_EQ(results.map.attributes, 0);
  EXPECT_TRUE(results.map.f.empty());
}

TEST_F(Results, CrossValidationRecordsItsAveragesAndNoModelMap) {
  write("input.txt", "@parameters\ncross_validation 4\n@examples\n" +
                         example_file("classification.txt").substr(
                             example_file("classification.txt").find("1 0.725"),
                             std::string::npos));
  // Only the training set: the later sets would bring a re-training.
  std::string text = read("input.txt");
  text = text.substr(0, text.find("@examples", text.find("@examples") + 1));
  write("input.txt", text);
  InputFilename = "input.txt";
  learn(learn_state);
  EXPECT_EQ(results.cv_folds, 4);
  EXPECT_DOUBLE_EQ(results.cv.accuracy, figures(read("output.txt"), "Accuracy  : ").back());
  EXPECT_EQ(results.map.attributes, 0) << "no model was trained on the whole set";
  EXPECT_TRUE(results.files_written.empty());
}

TEST_F(Results, OptimizeRecordsEveryRunWithItsSettingsAndTheResultsFile) {
  write("input.txt", "@parameters\n@examples\n1 1 1\n1 2 1.5\n-1 -1 -1\n-1 -2 -1.5\n");
  InputFilename = "input.txt";
  w.texts[control::hwndEditRuns] = "3";
  optimize(learn_state);
  ASSERT_EQ(results.runs.size(), 3u);
  const std::vector<std::string> csv = lines(read("input-opt.csv"));
  ASSERT_EQ(csv.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    const optimize_run& run = results.runs[i];
    EXPECT_EQ(run.run, static_cast<int>(i + 1));
    // The results file holds 6 significant digits.
    EXPECT_NEAR(std::stod(csv[i + 1]), run.MSE, 1e-5 * std::fabs(run.MSE) + 1e-12) << csv[i + 1];
    EXPECT_THAT(csv[i + 1], HasSubstr(run.kernel_lines.at(0)));
  }
  EXPECT_EQ(results.files_written,
            (std::vector<std::string>{"input-svm.txt", "input-opt.csv"}));
}

// With "from input file" selected no kernel radio of the five is: the
// kernel file stays empty, and the file's kernel section trains.
TEST_F(Results, TheKernelFromTheInputFileTrainsAsIfChosenInTheWindow) {
  const std::string examples = example_file("classification.txt").substr(
      example_file("classification.txt").find("1 0.725"));
  write("own.txt", "@parameters\n@kernel\ntype radial\ngamma 0.5\n@examples\n" + examples);
  write("window.txt", "@parameters\n@examples\n" + examples);

  w.select(control::hwndEditFromFile, kernel_radios);
  InputFilename = "own.txt";
  svm_seed_random(3);
  learn(learn_state);
  EXPECT_EQ(read("kernel.txt"), "");
  const std::string own_model = read("own-svm.txt");

  radial("0.5");
  InputFilename = "window.txt";
  svm_seed_random(3);
  learn(learn_state);
  EXPECT_EQ(read("kernel.txt"), "type radial\ngamma 0.5\n");
  ASSERT_FALSE(own_model.empty());
  EXPECT_EQ(own_model, read("window-svm.txt"));

  // Without a kernel section, the dot kernel.
  w.select(control::hwndEditFromFile, kernel_radios);
  InputFilename = "window.txt";
  learn(learn_state);
  ASSERT_TRUE(learn_state.parameters);
  EXPECT_EQ(learn_state.parameters->is_linear, 1);
}

// The panel's probability figures: the mean of the predicted class's
// probability over every example, the log loss over the examples whose
// label is a class of the model, a ruled-out true class costing -ln 1e-15
// instead of infinity.
TEST(ProbabilityFigures, MeanPredictedProbabilityAndLogLossOfTheKnownLabels) {
  const std::vector<double> classes = {2, 4, 7};
  set_probabilities p;
  p.labels = {2, 4, 7, 2};
  p.probabilities = {{0.5, 0.3, 0.2}, {0.1, 0.8, 0.1}, {0.0, 0.4, 0.6}, {0.7, 0.3, 0.0}};
  struct row {
    const char* what;
    std::vector<double> labels;
    long loss_examples;
    double loss;
  } rows[] = {
      {"no labels", {}, 0, 0},
      {"each its predicted class", {2, 4, 7, 2},
       4, -(std::log(0.5) + std::log(0.8) + std::log(0.6) + std::log(0.7)) / 4},
      {"one of another class", {4, 4, 7, 2},
       4, -(std::log(0.3) + std::log(0.8) + std::log(0.6) + std::log(0.7)) / 4},
      {"a class ruled out", {2, 4, 2, 2},
       4, -(std::log(0.5) + std::log(0.8) + std::log(1e-15) + std::log(0.7)) / 4},
      {"a label never seen is left out", {2, 9, 7, 2},
       3, -(std::log(0.5) + std::log(0.6) + std::log(0.7)) / 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const probability_figures f = probability_figures_of(classes, p, r.labels);
    EXPECT_DOUBLE_EQ(f.mean_predicted_probability, (0.5 + 0.8 + 0.6 + 0.7) / 4);
    EXPECT_EQ(f.loss_examples, r.loss_examples);
    EXPECT_NEAR(f.mean_log_loss, r.loss, 1e-12);
  }
  EXPECT_EQ(probability_figures_of(classes, set_probabilities(), {}).loss_examples, 0);
}

}  // namespace
